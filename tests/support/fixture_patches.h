#pragma once
// Patches the processor and renderer tests run instead of the embedded one,
// from tests/data/patches (VT_TEST_DATA).

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace vt_test
{
// Stereo in, each channel at half level, out; the parameters CEILING and
// Bypass with the product's handles, bound to no pin.
inline std::string halfLevelPatchPath()
{
    const char* data = std::getenv("VT_TEST_DATA");
    return std::string(data ? data : "tests/data") + "/patches/half_level.zv.xml";
}

inline std::string halfLevelPatch()
{
    std::ifstream in(halfLevelPatchPath(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
} // namespace vt_test
