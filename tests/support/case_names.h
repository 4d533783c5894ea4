#pragma once
// Former place of tools/test_support/case_names.h, kept for tests written against it.
#include "tools/test_support/case_names.h"
