// The ids and factories each SDK module file hands to the registry, the pins
// the created modules register in index order, and the descriptions they
// are filed with (their own module XML or the module database).

#include "engine/module_factory.h"
#include "modules/sdk/sdk_host.h"
#include "modules/sdk/sdk_registration.h"
#include "tools/test_support/pin_signature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace sdk_test;

using vt_test::PinSignature;
using vt_test::audioIn;
using vt_test::audioOut;
using vt_test::floatIn;
using vt_test::floatOut;
using vt_test::intIn;

// Compares the modules that the SDK lists offer with a table written by hand, by two routes. The
// first test calls the factories directly, opens the modules and checks their ids, pins and
// reference counts. The second asks the registry for the same ids and compares the filed
// descriptions with the same table. Both reduce a pin to its datatype and direction, so a changed
// default or name goes unnoticed, while a moved, added or removed pin does not.
constexpr PinSignature textIn{DT_TEXT, MP_IN};
constexpr PinSignature textOut{DT_TEXT, MP_OUT};
constexpr PinSignature enumIn{DT_ENUM, MP_IN};
constexpr PinSignature boolIn{DT_BOOL, MP_IN};

// One row of the table: a module's id, its pins in index order and whether the registry is
// expected to know those pins.
struct EntryCase
{
    std::wstring id;
    std::vector<PinSignature> pins;
    // When false, the registry must still know the id but hold no pins for it, and the second test
    // checks exactly that.
    bool described = false;  // by its own module XML or the module database
};

// The row order matters, because the first test matches it by index with allEntries. The two
// Butterworth families differ here: BS comes before LS and HS in the first and after them in the
// second.
std::vector<EntryCase> expectedEntries()
{
    const std::vector<PinSignature> cutoff = {audioIn, floatIn, intIn, audioOut};
    const std::vector<PinSignature> band = {audioIn, floatIn, floatIn, intIn, audioOut};
    // Shelves take the same pins as the band filters: audio, two floats, an integer and the audio
    // output. Only bandShelf needs a third float.
    const std::vector<PinSignature> shelf = band;
    const std::vector<PinSignature> bandShelf = {audioIn, floatIn, floatIn, floatIn, intIn, audioOut};
    const std::vector<PinSignature> impulseResponse = {audioIn, audioIn, intIn, {DT_BLOB, MP_OUT}, floatOut};
    return {
        {L"ZV Butterworth LP", cutoff},
        {L"ZV Butterworth HP", cutoff},
        {L"ZV Butterworth BP", band},
        {L"ZV Butterworth BR", band},
        {L"ZV Butterworth BS", bandShelf},
        {L"ZV Butterworth LS", shelf},
        {L"ZV Butterworth HS", shelf},
        {L"ZV Octaves to Hz (Passband)", {floatIn, floatIn, floatOut}},
        {L"ZV Octaves to Hz (Passband)2", {floatIn, floatIn, floatOut, floatOut}},
        {L"ZV Butterworth LP2", cutoff},
        {L"ZV Butterworth HP2", cutoff},
        {L"ZV Butterworth BP2", band},
        {L"ZV Butterworth BR2", band},
        {L"ZV Butterworth LS2", shelf},
        {L"ZV Butterworth HS2", shelf},
        {L"ZV Butterworth BS2", bandShelf},
        {L"ZV Lookahead", {floatIn, audioIn, audioOut}},
        {L"ZV Blob2 Test", {{DT_BOOL, MP_IN}, {DT_OBJECT, MP_IN}, {DT_OBJECT, MP_OUT}}, true},
        {L"ZV SV Filter4", {audioIn, audioIn, audioIn, intIn, intIn, audioOut}},
        {L"ZV SV Filter4B", {audioIn, audioIn, audioIn, audioOut, audioOut, audioOut, audioOut}},
        {L"ZV BlobToBlob2", {{DT_BLOB, MP_IN}, {DT_OBJECT, MP_OUT}}, true},
        {L"ZV Blob2ToBlob", {{DT_OBJECT, MP_IN}, {DT_BLOB, MP_OUT}}, true},
        {L"ZV UserSettingText", {textIn, textOut}},
        {L"Zorvane Inverter2", {audioIn, audioOut}, true},
        {L"ZV Silence Gate", {audioIn, audioOut}},
        {L"ZV IDE Logger", {textIn}},
        {L"ZV Freq Analyser2", {{DT_BLOB, MP_OUT}, audioIn, intIn, intIn}},
        {L"ZV Freq Analyser3", {{DT_BLOB, MP_OUT}, audioIn, intIn, intIn}},
        {L"ZV Waveshaper3 XP", {audioIn, audioOut, textIn}},
        {L"ZV Waveshaper2 XP", {textIn, audioIn, audioOut}},
        {L"ZV Waveshaper2B", {textIn, audioIn, audioOut}, true},
        {L"ZV Scope3 XP",
         {{DT_BLOB, MP_OUT}, {DT_BLOB, MP_OUT}, audioIn, audioIn, floatIn, {DT_BOOL, MP_OUT}},
         true},
        {L"ZV Impulse Response", impulseResponse},
        {L"ZV Impulse Response2", impulseResponse},
        {L"korvath KV_SoftDist 1.2J", {audioIn, audioIn, audioIn, audioOut}},
        {L"ZV Unit Converter", {floatIn, floatOut, enumIn}},
        {L"ZV Unit Converter (Volts)", {audioIn, audioOut, enumIn}, true},
        {L"ZV BPM Clock3", {floatIn, floatIn, intIn, audioOut, boolIn, intIn, intIn, floatIn}},
        {L"ZV BPM Tempo", {floatIn, boolIn, audioOut, audioOut, intIn, {DT_BOOL, MP_OUT}}, true},
    };
}

// Joins the lists in the order of the table above. A new list must be inserted at the matching
// place in both, or the later rows are compared with the wrong modules.
std::vector<zvsdk::ModuleEntry> allEntries()
{
    std::vector<zvsdk::ModuleEntry> all;
    for (const auto list : {zvsdk::butterworthModules(), zvsdk::butterworth2Modules(), zvsdk::lookaheadModules(),
                            zvsdk::blob2TestModules(), zvsdk::svFilterModules(), zvsdk::blobConverterModules(),
                            zvsdk::userSettingTextModules(), zvsdk::inverterModules(), zvsdk::silenceGateModules(),
                            zvsdk::ideLoggerModules(), zvsdk::freqAnalyserModules(),
                            zvsdk::waveshaperXpModules(), zvsdk::waveshaperModules(), zvsdk::scope3Modules(),
                            zvsdk::impulseResponseModules(), zvsdk::impulseResponse2Modules(),
                            zvsdk::softDistortionModules(), zvsdk::unitConverterModules(),
                            zvsdk::bpmClock3Modules(), zvsdk::bpmTempoModules()})
        all.insert(all.end(), list.begin(), list.end());
    return all;
}

std::vector<PinSignature> pinsOf(const MpPluginBase& module)
{
    std::vector<PinSignature> pins;
    // Asks for indices from 0 until getPin returns null, so the result is as long as the run of
    // registered pins.
    for (int32_t id = 0; module.getPin(id); ++id)
        pins.push_back({module.getPin(id)->getDatatype(), module.getPin(id)->getDirection()});
    return pins;
}

TEST(SdkModuleEntries, FactoriesMakeClassicModulesWithTheirPinsInOrder)
{
    const auto entries = allEntries();
    const auto expected = expectedEntries();
    // Stops the test on a difference in length, because the loop indexes both vectors with the
    // same i.
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto name = testing::PrintToString(expected[i].id);
        // Only an expectation, so a wrong id is reported and the loop goes on to the remaining
        // modules.
        EXPECT_EQ(std::wstring(entries[i].id), expected[i].id) << i;
        zmpi::IMpUnknown* object = entries[i].create();
        void* face = nullptr;
        ASSERT_EQ(object->queryInterface(zmpi::MP_IID_PLUGIN2, &face), zmpi::MP_OK) << name;
        auto* plugin = static_cast<zmpi::IMpPlugin2*>(face);
        // The object starts with one reference and queryInterface adds a second, so this release
        // must report 1. The object stays alive through `plugin`.
        EXPECT_EQ(plugin->release(), 1) << name << ": created with one reference";
        SdkHost host;
        // The host is set before open and lives on the stack of this pass, so the module must be
        // gone before the pass ends.
        plugin->setHost(static_cast<zmpi::IMpHost*>(&host));
        EXPECT_EQ(plugin->open(), zmpi::MP_OK) << name;
        // getPin belongs to the base class and not to the plugin interface, hence the cast.
        EXPECT_EQ(pinsOf(*dynamic_cast<MpPluginBase*>(plugin)), expected[i].pins) << name;
        // Zero shows that neither setHost nor open left an extra reference behind; the module ends
        // here, before its host.
        EXPECT_EQ(plugin->release(), 0) << name;
    }
}

TEST(SdkModuleEntries, EveryModuleIsFiledAtLoadAndItsDescriptionMatchesItsPins)
{
    CModuleFactory* registry = CModuleFactory::Instance();
    registry->RegisterExternalPluginsXmlOnce(nullptr);
    // Without the database the described modules could not match, so the test stops here with a
    // clear cause instead of failing row after row.
    ASSERT_TRUE(registry->databaseLoaded());
    for (const auto& expected : expectedEntries())
    {
        const auto name = testing::PrintToString(expected.id);
        const Module_Info* info = registry->GetById(expected.id);
        ASSERT_NE(info, nullptr) << name;
        zmpi::IMpUnknown* object = registry->Create(0, expected.id);
        ASSERT_NE(object, nullptr) << name;
        // Creation through the registry is all that is checked here; the first test has already
        // looked at the pins of the object itself.
        object->release();
        if (!expected.described)
        {
            // An empty pin list is the expected result for these ids. If one gains a description,
            // its row must be marked as described, and its pins are then compared as well.
            EXPECT_TRUE(info->getDspPins().empty()) << name;
            continue;
        }
        // Described pins in the order of their ids are the module's indices
        // 0, 1, 2 ...
        std::vector<PinSignature> described;
        // The description's datatype is cast to the enum so that both sides have the type
        // PinSignature holds.
        for (const auto& [pinId, pin] : info->getDspPins())
            described.push_back({static_cast<EPlugDataType>(pin->GetDatatype()), pin->GetDirection()});
        EXPECT_EQ(described, expected.pins) << name;
    }
    // The name differs from the id, so it must come from the description; a fallback to the id
    // would be caught.
    EXPECT_EQ(registry->GetById(L"ZV Blob2 Test")->GetName(), L"Object Test");
}
} // namespace
