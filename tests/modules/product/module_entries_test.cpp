// The ids and factories each module file hands to the registry, and the pins
// the created modules register, in index order.

#include "modules/product/product_host.h"
#include "tools/test_support/pin_signature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace product_test;

using vt_test::PinSignature;
using vt_test::audioIn;
using vt_test::audioOut;
using vt_test::floatIn;
using vt_test::floatOut;

// Holds a hand-written table of module ids and pin signatures against what the module files really
// supply. The first test compares sizes and ids, so a module added, dropped or moved shows up by
// index. The second takes each entry through the life a host gives it: create, ask for the plugin
// interface, set the host, open, read the pins, release. Both tests pair entries and table rows by
// position, so the table must follow the order of allProductModules.
struct EntryCase
{
    std::wstring id;
    std::vector<PinSignature> pins;
};

std::vector<EntryCase> expectedEntries()
{
    return {
        {L"ZV Loudness",
         {audioIn, audioIn, {DT_ENUM, MP_IN}, {DT_BOOL, MP_IN}, floatOut, floatOut, floatOut, floatOut, floatOut,
          floatOut, floatOut}},
        {L"PN PDR", {{DT_BOOL, MP_IN}, floatIn, floatIn, audioIn, audioOut}},
        // The inputs come from the host's pin list at open.
        {L"VT SignalPeakScroller", {{DT_BLOB, MP_OUT}, audioIn, audioIn, audioIn, audioIn}},
        {L"ZV Peak", {audioIn, audioIn, audioOut}},
        {L"ZV Hard Knee", {floatIn, audioIn, audioOut}},
        {L"ZV Peak Hold", {floatIn, audioIn, audioOut}},
        {L"ZV SmootherG", {floatIn, audioIn, audioOut}},
        {L"ZV Integrator", {audioIn, audioOut}},
        {L"ZV ms2factor", {audioIn, audioOut}},
        {L"ZV factor2ms", {audioIn, audioOut}},
        {L"ZV PeakMeterHold", {floatIn, audioIn, floatOut}},
    };
}

TEST(ProductModuleEntries, IdsInRegistrationOrder)
{
    const auto entries = allProductModules();
    const auto expected = expectedEntries();
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(std::wstring(entries[i].id), expected[i].id) << i;
}

TEST(ProductModuleEntries, FactoriesMakeClassicModulesWithTheirPins)
{
    // Each module gets this same list, but only the peak history's row mirrors it; a row such as
    // ZV Peak expects three audio pins whatever the host lists.
    const std::vector<HostPin> graphPins = {
        {0, MP_OUT, DT_BLOB}, {1, MP_IN, DT_AUDIO}, {2, MP_IN, DT_AUDIO}, {3, MP_IN, DT_AUDIO}, {4, MP_IN, DT_AUDIO}};
    const auto entries = allProductModules();
    const auto expected = expectedEntries();
    // Bounded by both sizes because this test does not assert that they match.
    for (size_t i = 0; i < entries.size() && i < expected.size(); ++i)
    {
        const auto name = testing::PrintToString(expected[i].id);
        zmpi::IMpUnknown* object = entries[i].create();
        ASSERT_NE(object, nullptr) << name;
        void* face = nullptr;
        ASSERT_EQ(object->queryInterface(zmpi::MP_IID_PLUGIN2, &face), zmpi::MP_OK) << name;
        auto* plugin = static_cast<zmpi::IMpPlugin2*>(face);
        // The query added a second reference, so giving one back must leave exactly the one from
        // create.
        EXPECT_EQ(plugin->release(), 1) << name << ": created with one reference";

        ProductHost host;
        host.hasPinList = true;
        host.pinList = graphPins;
        plugin->setHost(static_cast<zmpi::IMpHost*>(&host));
        EXPECT_EQ(plugin->open(), zmpi::MP_OK) << name;
        auto* module = dynamic_cast<MpPluginBase*>(plugin);
        ASSERT_NE(module, nullptr) << name;
        std::vector<PinSignature> pins;
        // Ids run from 0 without gaps, and the first null pin ends the walk.
        for (int32_t id = 0; module->getPin(id); ++id)
            pins.push_back({module->getPin(id)->getDatatype(), module->getPin(id)->getDirection()});
        EXPECT_EQ(pins, expected[i].pins) << name;
        EXPECT_EQ(plugin->release(), 0) << name;
    }
}
} // namespace
