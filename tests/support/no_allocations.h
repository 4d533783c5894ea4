#pragma once
// Former place of tools/test_support/no_allocations.h, kept for tests written against it.
#include "tools/test_support/no_allocations.h"
