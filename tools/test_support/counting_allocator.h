#pragma once
// The counting allocation functions are linked into every test program
// (counting_allocator.cpp); including this only brings the counting scope.
#include "tools/test_support/no_allocations.h"
