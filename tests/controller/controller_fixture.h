#pragma once
// Parameter descriptions for controller tests: the shipped one, the shipped
// one with private entries added, or only the given entries; and a fixture
// whose settings land in a folder of its own.

#include "tools/test_support/controller_double.h"

#include "controller/bundle/bundle_info.h"
#include "tools/test_support/scoped_environment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vt_test
{
inline std::string shippedDescription()
{
    return BundleInfo::instance().getResource("parameters.zv.xml");
}

// A description of the given "Parameter" elements; `rest` follows "PatchManager".
inline std::string description(const std::string& parameters, const std::string& rest = {})
{
    return "<?xml version=\"1.0\"?><Controller><PatchManager><Parameters>" + parameters +
           "</Parameters></PatchManager>" + rest + "</Controller>";
}

// The shipped description with `parameters` appended to its entries.
inline std::string shippedWith(const std::string& parameters)
{
    std::string text = shippedDescription();
    const size_t end = text.find("</Parameters>");
    if (end != std::string::npos)
        text.insert(end, parameters);
    return text;
}

inline float floatOf(const std::string& raw)
{
    float value = 0.0f;
    if (raw.size() == sizeof(value))
        std::memcpy(&value, raw.data(), sizeof(value));
    return value;
}

inline std::string wideRaw(const std::wstring& text)
{
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

// Handles of the shipped description.
inline constexpr int kRelease = 837332475;
inline constexpr int kCeiling = 754212439;
inline constexpr int kLufs = 200603810;
inline constexpr int kReset = 660300672;
inline constexpr int kBypass = 1868562756;
inline constexpr int kLoudness = 1386128269;

// An entry of the preset list.
inline MpController::presetInfo presetEntry(const std::string& name, const std::wstring& file, bool factory,
                                            bool session = false, size_t hash = 0)
{
    MpController::presetInfo e;
    e.name = name;
    e.filename = file;
    e.isFactory = factory;
    e.isSession = session;
    e.hash = hash;
    return e;
}

class ControllerTest : public ::testing::Test
{
protected:
    ControllerTest() { environment.set("XDG_CONFIG_HOME", folder.string()); }

    TemporaryFolder folder;
    ScopedEnvironment environment;
};
} // namespace vt_test
