#pragma once
// Former place of tools/test_support/counting_allocator.h, kept for tests written against it.
#include "tools/test_support/counting_allocator.h"
