#pragma once
// Parameter descriptions for controller tests: the shipped one, the shipped
// one with private entries added, or only the given entries; and a fixture
// whose settings land in a folder of its own.

#include "tools/test_support/controller_double.h"

#include "bundle/bundle_info.h"
#include "tools/test_support/scoped_environment.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>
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

// A module's controller part that records the values it is given.
class FakeChild : public zmpi::IMpController
{
public:
    int32_t queryInterface(const zmpi::MpGuid&, void** out) override
    {
        *out = nullptr;
        return zmpi::MP_NOSUPPORT;
    }
    int32_t addRef() override { return ++references; }
    int32_t release() override { return --references; }
    int32_t setParameter(int32_t handle, int32_t field, int32_t voice, const void*, int32_t size) override
    {
        values.push_back({handle, field, voice, size});
        return 0;
    }
    int32_t setHost(zmpi::IMpUnknown* h) override
    {
        host = h;
        return 0;
    }
    int32_t preSaveState() override { return 0; }
    int32_t open() override { return ++opened; }
    int32_t setPinDefault(int32_t, int32_t, const char*) override { return 0; }
    int32_t setPin(int32_t, int32_t, int32_t, const void*) override { return 0; }
    int32_t notifyPin(int32_t, int32_t) override { return 0; }
    int32_t onDelete() override { return 0; }

    int references = 1;
    int opened = 0;
    zmpi::IMpUnknown* host = nullptr;
    std::vector<std::array<int32_t, 4>> values;  // handle, field, voice, size
};

class ControllerTest : public ::testing::Test
{
protected:
    ControllerTest() { environment.set("XDG_CONFIG_HOME", folder.string()); }

    TemporaryFolder folder;
    ScopedEnvironment environment;
};
} // namespace vt_test
