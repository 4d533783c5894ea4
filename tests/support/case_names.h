#pragma once
// Former place of tools/test_support/case_names.h, kept for tests written
// against it, with the functor that named cases there.
#include "tools/test_support/case_names.h"

namespace vt_test
{
struct ByCaseName
{
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return identifierOf(info.param.name);
    }
};
} // namespace vt_test
