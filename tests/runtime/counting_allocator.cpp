// The counting allocation functions, once for this test program.
#include "tools/test_support/counting_allocator.h"
