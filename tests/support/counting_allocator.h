#pragma once
// Former place of the counting allocation functions, kept for tests written
// against it: every test program now links them, and this only brings the
// counting scope.
#include "tools/test_support/no_allocations.h"
