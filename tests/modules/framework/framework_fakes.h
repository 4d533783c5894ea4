#pragma once
// Former place of tools/test_support/framework_rig.h, kept for tests written
// against it.
#include "tools/test_support/framework_rig.h"

namespace framework_test
{
using Graph = FrameworkRig;
} // namespace framework_test
