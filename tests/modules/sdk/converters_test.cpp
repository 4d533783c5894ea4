// The converter modules: what they send and when, the volts converters'
// sample-exact events and constant outputs, the diagnostic modules, and the
// registry's entries against the module database.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/module_factory.h"
#include "tools/test_support/classic_module_rig.h"
#include "modules/sdk/converters.h"
#include "sdk/logger/console_relay.h"

using namespace zmpi_test;
using zmpi_test::bytesOf;
using zmpi_test::mpEvent;

namespace
{
zmpi::MpEvent intEvent(int32_t time, int32_t pin, int32_t value)
{
    return mpEvent(time, zmpi::EVENT_PIN_SET, pin, bytesOf(value));
}

// A text value longer than an event holds inline.
zmpi::MpEvent textEvent(int32_t time, int32_t pin, const std::wstring& text)
{
    // The event only points at the caller's characters, so the string must live until the rig has
    // processed it. Size is in bytes and leaves out the terminator.
    zmpi::MpEvent e = mpEvent(time, zmpi::EVENT_PIN_SET, pin);
    e.size = static_cast<int32_t>(text.size() * sizeof(wchar_t));
    e.payloadPointer = const_cast<wchar_t*>(text.data());
    return e;
}

// Rebuilds the texts sent to one pin from the recorded host calls, in sending order, repeats and
// empty texts included.
std::vector<std::wstring> sentTexts(const ModuleRig<StringConcat>& rig, int32_t pin)
{
    std::vector<std::wstring> texts;
    for (const auto& call : rig.host.calls)
    {
        if (call.kind == zmpi_test::HostCall::SetPin && call.pin == pin)
        {
            // The byte count gives the length. The copy is skipped for an empty text, whose data
            // pointer may be null.
            std::wstring t(call.bytes.size() / sizeof(wchar_t), L'\0');
            if (!t.empty())
                std::memcpy(t.data(), call.bytes.data(), t.size() * sizeof(wchar_t));
            texts.push_back(t);
        }
    }
    return texts;
}

TEST(SimpleConverter, SendsTheConvertedValueOnlyWhenItChanges)
{
    ModuleRig<SimpleConverter<float, int32_t>> rig;
    rig.process(64, {graphStart(), floatEvent(0, 0, 0.4f)});
    // Graph start sends the held 0; 0.4 converts to 0 again and is not sent.
    EXPECT_EQ(rig.sent<int32_t>(1), std::vector<int32_t>{0});
    // 2.9 and 2.1 both truncate to 2, so this block sends once. The -7.5 that follows gives -7,
    // toward zero and not down to -8.
    rig.process(64, {floatEvent(3, 0, 2.9f), floatEvent(9, 0, 2.1f)});
    rig.process(64, {floatEvent(5, 0, -7.5f)});
    EXPECT_EQ(rig.sent<int32_t>(1), (std::vector<int32_t>{0, 2, -7}));
    // Sent times run on across blocks: two blocks of 64 came before, so offset 5 in the third is
    // 133.
    EXPECT_EQ(rig.timedSent<int32_t>(1).back().first, 128 + 5);
}

// NaN compares unequal even to itself, so a plain comparison with the last value would take it for
// a change. Only the starting 0 leaves the first block, and the 0.5 after it still gets through.
TEST(SimpleConverter, NeverSendsANan)
{
    ModuleRig<SimpleConverter<double, float>> rig;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    rig.process(64, {graphStart(), mpEvent(0, zmpi::EVENT_PIN_SET, 0, bytesOf(nan))});
    rig.process(64, {mpEvent(1, zmpi::EVENT_PIN_SET, 0, bytesOf(0.5))});
    // 0.5 is exact in both double and float, so the narrowed value can be compared directly.
    EXPECT_EQ(rig.sent<float>(1), (std::vector<float>{0.0f, 0.5f}));
}

// A tiny positive sample is true and exactly zero is false. NaN at 9 counts as true, which a bare
// greater-than-zero test would not give, and the return to -0.5 at 10 sends false again.
TEST(VoltsToBool, SendsEachCrossingAtItsSample)
{
    ModuleRig<VoltsToBool> rig(48000.0f, 16);
    std::vector<float> signal(16, -0.5f);
    signal[3] = 1e-9f;
    signal[4] = 0.0f;
    signal[9] = std::numeric_limits<float>::quiet_NaN();
    rig.run({{0, signal}}, 16, {graphStart(), streamingEvent(0, 0, true)});
    const std::vector<std::pair<int64_t, bool>> expected = {{0, false}, {3, true}, {4, false}, {9, true}, {10, false}};
    EXPECT_EQ(rig.timedSent<bool>(1), expected);
}

TEST(VoltsToInt, SendsWholeVoltsAsTheyChange)
{
    // The ramp climbs from 0 to 0.1, which is 0 to 1 volt, so the whole-volt value can step just
    // once.
    ModuleRig<VoltsToInt> rig(48000.0f, 96);
    std::vector<float> ramp(96);
    for (int i = 0; i < 96; ++i)
        ramp[static_cast<size_t>(i)] = 0.1f * static_cast<float>(i) / 95.0f;
    rig.run({{0, ramp}}, 96, {graphStart(), streamingEvent(0, 0, true)});
    const auto sent = rig.timedSent<int32_t>(1);
    // Stops the test here if the count is wrong, because the next check indexes the second entry.
    ASSERT_EQ(sent.size(), 2u);
    // 0.05 (0.5 V) is first reached at i = 47.5, so sample 48 (0.0505).
    EXPECT_EQ(sent[1], (std::pair<int64_t, int32_t>{48, 1}));
}

// A sample is a tenth of its volts: 0.25 is 2.5 V and gives 3, where rounding halves to even would
// give 2. 3e8 is 3e9 V, beyond the int32 limit of 2147483647, and yields INT32_MIN, as NaN does.
TEST(VoltsToInt, RoundsHalvesAwayFromZeroAndRefusesWhatDoesNotFit)
{
    struct Case
    {
        float sample;
        int32_t volts;
    };
    for (const Case c : {Case{0.25f, 3}, Case{-0.25f, -3}, Case{0.04f, 0}, Case{-0.04f, 0},
                         Case{std::numeric_limits<float>::quiet_NaN(), INT32_MIN}, Case{3e8f, INT32_MIN},
                         Case{-3e8f, INT32_MIN}})
        EXPECT_EQ(VoltsToInt::wholeVolts(c.sample), c.volts) << c.sample;
}

TEST(EventToVolts, FillConstantOutputsMarkedNotStreaming)
{
    ModuleRig<BoolToVolts> toVolts(48000.0f, 32);
    toVolts.process(32, {graphStart(), boolEvent(0, 0, true)});
    // The event falls on sample 0, so all 32 samples carry the new value. True is 1.0, which is 10
    // V on this scale.
    EXPECT_EQ(toVolts.buffers.at(1), std::vector<float>(32, 1.0f));
    // Guards the back() below, which is undefined on an empty vector.
    ASSERT_FALSE(toVolts.streamingReports(1).empty());
    EXPECT_FALSE(toVolts.streamingReports(1).back());

    ModuleRig<IntToVolts> fromInt(48000.0f, 32);
    fromInt.process(32, {graphStart(), intEvent(0, 0, 3)});
    // The expectation is formed as volts times 0.1f so that the exact float comparison holds.
    EXPECT_EQ(fromInt.buffers.at(1), std::vector<float>(32, 3.0f * 0.1f));
    fromInt.process(32, {intEvent(0, 0, -2)});
    EXPECT_EQ(fromInt.buffers.at(1), std::vector<float>(32, -2.0f * 0.1f));
    EXPECT_FALSE(fromInt.streamingReports(1).back());
}

// The sizes show the order, an empty text first and then the full folder. They are measured
// against kFolder itself, so the literal in the last check is what pins down the path.
TEST(Diagnostics, CancellationFolderSendsEmptyTextThenTheFolder)
{
    ModuleRig<CancellationFolder> rig;
    rig.process(16, {graphStart()});
    std::vector<size_t> sizes;
    for (const auto& call : rig.host.calls)
    {
        if (call.kind == zmpi_test::HostCall::SetPin)
            sizes.push_back(call.bytes.size() / sizeof(wchar_t));
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{0, std::wstring(CancellationFolder::kFolder).size()}));
    EXPECT_EQ(rig.module->out.value, L"Documents/Zorvane/UnitTest/Output/");
}

TEST(Diagnostics, StringConcatJoinsAndSendsOnlyAChange)
{
    ModuleRig<StringConcat> rig;
    // Named strings, because the events point into them and b is used again in the second block.
    const std::wstring a = L"first half, ";
    const std::wstring b = L"and the second";
    // Both texts arrive at sample 0 and give one joined send, with no half-joined text between.
    // The leading empty text comes from graph start.
    rig.process(16, {graphStart(), textEvent(0, 0, a), textEvent(0, 1, b)});
    rig.process(16, {textEvent(2, 1, b)});
    EXPECT_EQ(sentTexts(rig, 2), (std::vector<std::wstring>{L"", a + b}));
}

TEST(Diagnostics, StringConcatEchoesBothTextsOnEveryPinEventOnOneStream)
{
    ModuleRig<StringConcat> rig;
    auto& relay = zv_logger::ConsoleRelay::instance();
    // The relay is shared, so text still waiting from earlier work is flushed before capture
    // starts, or it would land in this test's output.
    relay.flush();
    testing::internal::CaptureStdout();
    // The temporary strings last until the end of this statement, which covers the whole process
    // call. No graph start is sent, so no empty text leads the list checked at the end.
    rig.process(16, {textEvent(0, 0, L"caf\u00e9"), textEvent(0, 1, L"B")});
    rig.process(16, {textEvent(3, 1, L"B")});  // unchanged: echoed, not sent
    // Pushes the relay's pending text out while stdout is still captured.
    relay.flush();
    // One echo covers both events of the first block. The second block echoes the same text again,
    // hence one + one below, with the accented letter as UTF-8 from both streams.
    const std::string one = "ZV StringConcat (cout): 'caf\xC3\xA9'\n 'B'\n"
                            "ZV StringConcat (wcout): 'caf\xC3\xA9'\n 'B'\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), one + one);
    EXPECT_EQ(sentTexts(rig, 2), (std::vector<std::wstring>{L"caf\u00e9B"}));
}

// Different bytes of equal length send nothing, since only the size is compared: 0 at start, 4,
// silence for the other four, then 0 for the empty blob.
TEST(Diagnostics, BlobSizeSendsANewSizeOnly)
{
    ModuleRig<BlobSize> rig;
    const std::vector<uint8_t> four = {1, 2, 3, 4};
    const std::vector<uint8_t> otherFour = {9, 9, 9, 9};
    rig.process(16, {graphStart(), mpEvent(0, zmpi::EVENT_PIN_SET, 0, four)});
    rig.process(16, {mpEvent(1, zmpi::EVENT_PIN_SET, 0, otherFour)});
    rig.process(16, {mpEvent(1, zmpi::EVENT_PIN_SET, 0, {})});
    EXPECT_EQ(rig.sent<int32_t>(1), (std::vector<int32_t>{0, 4, 0}));
}

// Kept by hand: a converter left out of this list is not checked by the registry test below.
const std::vector<std::wstring>& converterIds()
{
    static const std::vector<std::wstring> ids = {
        L"ZV IntToBool",   L"ZV IntToFloat",     L"ZV IntToText",       L"ZV IntToText8",   L"ZV IntToInt64",
        L"ZV Int64ToInt",  L"ZV FloatToInt",     L"ZV FloatToBool",     L"ZV FloatToText",  L"ZV FloatToText8",
        L"ZV FloatToFloat64", L"ZV Float64ToFloat", L"ZV BoolToInt",    L"ZV BoolToFloat",  L"ZV BoolToText",
        L"ZV BoolToText8", L"ZV TextToInt",      L"ZV TextToFloat",     L"ZV TextToBool",   L"ZV Text8ToBool",
        L"ZV Text8ToText", L"ZV TextToText8",    L"ZV ListToInt",       L"ZV VoltsToBool",  L"ZV BoolToVolts",
        L"ZV VoltsToInt",  L"ZV IntToVolts",     L"ZV CancellationFolder", L"ZV StringConcat", L"ZV BlobSize"};
    return ids;
}

TEST(ConverterRegistry, DatabaseEntriesMatchTheRegisteredPins)
{
    CModuleFactory* registry = CModuleFactory::Instance();
    registry->RegisterExternalPluginsXmlOnce(nullptr);
    // Without the database every lookup below would fail, so the test stops here.
    ASSERT_TRUE(registry->databaseLoaded());
    for (const std::wstring& id : converterIds())
    {
        // Turns the wide id into narrow text that the failure messages can stream.
        const auto name = testing::PrintToString(id);
        const Module_Info* info = registry->GetById(id);
        ASSERT_NE(info, nullptr) << name;
        const auto& described = info->getDspPins();
        ASSERT_FALSE(described.empty()) << name;

        zmpi::IMpUnknown* object = CModuleFactory::Instance()->Create(0, id);
        ASSERT_NE(object, nullptr) << name;
        void* face = nullptr;
        // The query adds a reference of its own, so the one from Create can be dropped next and
        // the plugin interface keeps the object alive.
        ASSERT_EQ(object->queryInterface(zmpi::MP_IID_PLUGIN2, &face), zmpi::MP_OK) << name;
        object->release();
        auto* plugin = static_cast<zmpi::IMpPlugin2*>(face);
        // A fresh host for each module, declared outside the plugin's last release so that it
        // outlives the plugin.
        ModuleHost host;
        plugin->setHost(static_cast<zmpi::IMpHost*>(&host));
        plugin->open();
        auto* module = dynamic_cast<MpPluginBase*>(plugin);
        ASSERT_NE(module, nullptr) << name;

        int32_t registered = 0;
        // getPin returns null past the last pin, so pins are counted from 0 up to the first
        // missing index.
        while (module->getPin(registered))
            ++registered;
        EXPECT_EQ(registered, static_cast<int32_t>(described.size())) << name;
        for (int32_t i = 0; i < registered; ++i)
        {
            // Looks the pin up by id, so the database ids must run from 0 without gaps, in step
            // with the registered indexes.
            const InterfaceObject* pin = info->getPinDescriptionById(i);
            ASSERT_NE(pin, nullptr) << name << " pin " << i;
            EXPECT_EQ(module->getPin(i)->getDirection(), pin->GetDirection()) << name << " pin " << i;
            // The list index arrives as the int it is held in.
            const EPlugDataType described = id == L"ZV ListToInt" && i == 0 ? DT_INT : pin->GetDatatype();
            // Here described is the expected datatype and hides the pin list of the same name.
            EXPECT_EQ(module->getPin(i)->getDatatype(), described) << name << " pin " << i;
        }
        // A result of 0 shows that this was the last reference, so nothing in the loop leaked one.
        EXPECT_EQ(plugin->release(), 0) << name;
    }
}
} // namespace
