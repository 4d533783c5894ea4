#pragma once
// Former place of tools/test_support/scoped_environment.h, kept for tests written against it.
#include "tools/test_support/scoped_environment.h"
