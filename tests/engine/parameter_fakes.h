#pragma once
// Former place of tools/test_support/parameter_rig.h, kept for tests written
// against it.
#include "tools/test_support/parameter_rig.h"

namespace engine_test
{
using ParameterGraph = ParameterRig;

template <typename T>
std::string raw(T value)
{
    return rawOf(value);
}
} // namespace engine_test
