// The factory presets: the embedded ".xmlpreset" resources, listed in table
// order, found by their exact file name, and loaded through the state manager.

#include "juce_controller_rig.h"
#include "support/factory_preset_names.h"

#include "engine/host_controls.h"
#include "sdk/resources/binary_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace
{
using namespace vt_test;

const std::vector<std::string>& kFactoryNames = factoryPresetNames;

TEST_F(JuceControllerTest, FactoryPresetsAreTheEmbeddedPresetFilesInTableOrder)
{
    ZvJuceController& c = make();
    const auto entries = c.scanFactoryPresets();
    std::vector<std::string> names;
    for (const auto& e : entries)
    {
        names.push_back(e.name);
        EXPECT_EQ(e.category, "") << e.name;
        EXPECT_EQ(e.filename, std::wstring(e.name.begin(), e.name.end()) + L".xmlpreset");
    }
    EXPECT_EQ(names, kFactoryNames);

    // Each sets every host-visible parameter, read against the state's table.
    for (const std::string& name : kFactoryNames)
    {
        const std::string xml = c.getFactoryPresetXml(name + ".xmlpreset");
        const DawPreset preset(state.parameterTable, xml);
        EXPECT_EQ(preset.name, name);
        for (MpParameterJuce* p : c.nativeParameters)
            EXPECT_TRUE(preset.params.count(p->handle)) << name << " lacks " << p->handle;
    }
}

// Each further instance takes the list the first one scanned, but only
// while it reads the presets against the same parameters: a controller
// without CEILING gets hashes of its own, as a fresh parse gives them.
TEST_F(JuceControllerTest, FactoryPresetsScannedOnceAreReadAgainstEachDescription)
{
    const auto hashes = [](const std::vector<MpController::presetInfo>& entries) {
        std::vector<size_t> h;
        for (const auto& e : entries)
            h.push_back(e.hash);
        return h;
    };
    const auto parsedAfresh = [&](ZvJuceController& c) {
        std::vector<MpController::presetInfo> entries;
        for (const std::string& name : kFactoryNames)
        {
            const std::wstring file = std::wstring(name.begin(), name.end()) + L".xmlpreset";
            entries.push_back(c.parsePreset(file, c.getFactoryPresetXml(name + ".xmlpreset")));
        }
        return hashes(entries);
    };

    const auto shipped = hashes(make().scanFactoryPresets());
    EXPECT_EQ(hashes(make().scanFactoryPresets()), shipped);
    EXPECT_EQ(parsedAfresh(*controller), shipped);

    std::string description = juceShippedDescription();
    const auto at = description.find("<Parameter Name=\"CEILING\"");
    ASSERT_NE(at, std::string::npos);
    description.erase(at, description.find("/>", at) + 2 - at);
    ZvJuceController& other = make(description);
    const auto own = hashes(other.scanFactoryPresets());
    EXPECT_NE(own, shipped) << "the fixture must change what the presets hash to";
    EXPECT_EQ(own, parsedAfresh(other));
    EXPECT_EQ(hashes(make().scanFactoryPresets()), shipped);
}

// An instance lists the factory presets without reading each in full; the
// list is the one a full read gives, and a factory preset applied as a whole
// (its name and every value, as a host's state gives it back) is still found
// in it by its hash, also when it is not the list's first entry.
TEST_F(JuceControllerTest, TheFactoryListAnInstanceStartsWithMatchesPresetsAsAFullReadDoes)
{
    ZvJuceController& c = make();
    // The list is sorted; compare by file name.
    const auto byFile = [](const std::vector<MpController::presetInfo>& entries) {
        std::map<std::wstring, std::pair<std::string, std::string>> m;
        for (const auto& e : entries)
            if (e.isFactory || !e.isSession)
                m[e.filename] = {e.name, e.category};
        return m;
    };
    std::vector<MpController::presetInfo> listed;
    for (const auto& e : c.presets)
        if (e.isFactory)
            listed.push_back(e);
    EXPECT_EQ(byFile(listed), byFile(c.scanFactoryPresets()));

    MpParameter* program = c.getHostParameter(HC_PROGRAM);
    ASSERT_NE(program, nullptr);
    for (const std::string& name : {kFactoryNames.back(), kFactoryNames.front(), kFactoryNames[kFactoryNames.size() / 2]})
    {
        SCOPED_TRACE(name);
        const DawPreset preset(state.parameterTable, c.getFactoryPresetXml(name + ".xmlpreset"));
        c.setPreset(&preset);
        const auto at = std::find_if(c.presets.begin(), c.presets.end(),
                                     [&](const auto& e) { return e.name == name && e.isFactory; });
        ASSERT_NE(at, c.presets.end());
        const std::string raw = program->getValueRaw(zmpi::Field::Value, 0);
        int32_t shown = -2;
        ASSERT_EQ(raw.size(), sizeof(shown));
        std::memcpy(&shown, raw.data(), sizeof(shown));
        EXPECT_EQ(shown, static_cast<int32_t>(at - c.presets.begin()));
        EXPECT_FALSE(c.isPresetModified()) << "found by its name alone, it would read as modified";
        EXPECT_EQ(std::count_if(c.presets.begin(), c.presets.end(), [](const auto& e) { return e.isSession; }), 0)
            << "a factory preset applied unchanged is no session entry";
    }
}

TEST_F(JuceControllerTest, AFactoryPresetIsFoundOnlyByItsWholeFileName)
{
    ZvJuceController& c = make();
    int size = 0;
    const char* data = BinaryData::getNamedResource("Soft_Clipper_xmlpreset", size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(c.getFactoryPresetXml("Soft Clipper.xmlpreset"), std::string(data, static_cast<size_t>(size)));
    EXPECT_EQ(c.getFactoryPresetXml("Soft Clipper"), "");
    EXPECT_EQ(c.getFactoryPresetXml("soft clipper.xmlpreset"), "");
    EXPECT_EQ(c.getFactoryPresetXml("Soft_Clipper_xmlpreset"), "") << "a resource name is no file name";
}

TEST_F(JuceControllerTest, ChoosingAFactoryProgramLoadsItOnTheNextTick)
{
    ZvJuceController& c = make();
    const auto found = std::find_if(c.presets.begin(), c.presets.end(),
                                    [](const auto& e) { return e.name == "Slow Limiter" && e.isFactory; });
    ASSERT_NE(found, c.presets.end());
    const int32_t index = static_cast<int32_t>(found - c.presets.begin());
    const int release = c.nativeParameters[0]->handle;

    MpParameter* program = c.getHostParameter(HC_PROGRAM);
    ASSERT_NE(program, nullptr);
    c.setParameterValue(RawView(&index, sizeof(index)), program->handle, zmpi::Field::Value, 0);
    c.timerCallback();

    float value = 0.0f;
    const std::string raw = c.findParameter(release)->getValueRaw(zmpi::Field::Value, 0);
    ASSERT_EQ(raw.size(), sizeof(value));
    std::memcpy(&value, raw.data(), sizeof(value));
    EXPECT_FLOAT_EQ(value, 300.0f);
    EXPECT_EQ(state.getPreset()->name, "Slow Limiter");
}
} // namespace
