// The patch-memory relays and the slider.

#include "modules/sdk/Slider.h"
#include "modules/sdk/patch_memory.h"
#include "modules/sdk/sdk_host.h"
#include "modules/sdk/sdk_registration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace sdk_test;

// Drives the patch-memory modules and the slider with hand-made events and compares what reaches
// the host. The relay tests read the rig's log of pin sends, which grows over the life of the rig,
// so their expected lists are cumulative. The slider tests read the output buffer instead and
// count frames against a ramp rate worked out by hand. The last test needs no rig: it creates
// modules through the registry and compares the pins they register with the pins in their filed
// descriptions.
zmpi::MpEvent textEvent(int32_t time, int32_t pin, const std::wstring& text)
{
    static std::vector<std::wstring> keep; // the payload outlives the call
    keep.push_back(text);
    zmpi::MpEvent e = zmpi_test::mpEvent(time, zmpi::EVENT_PIN_SET, pin);
    // The size counts bytes and leaves out the terminator, so L"Loud" gives 4 * sizeof(wchar_t).
    e.size = static_cast<int32_t>(keep.back().size() * sizeof(wchar_t));
    // Point at the stored copy, not at `text`: the callers pass a literal, so `text` is a
    // temporary that dies with their expression.
    e.payloadPointer = keep.back().data();
    return e;
}

TEST(PatchMemory, RelaysEachNewValueOnce)
{
    SdkRig<PatchMemoryFloat> rig;
    rig.process(16, {graphStart(), floatEvent(0, 0, 0.0f)});
    rig.process(16, {floatEvent(3, 0, 0.5f)});
    rig.process(16, {floatEvent(2, 0, 0.5f)});
    // NaN compares unequal to any number, so a plain "has it changed" test would relay it. The -1
    // that follows shows that the relay still works afterwards.
    rig.process(16, {floatEvent(1, 0, std::nanf(""))});
    rig.process(16, {floatEvent(4, 0, -1.0f)});
    // The start sends the held 0 once; a repeat and a NaN send nothing.
    EXPECT_EQ(rig.sent<float>(1), (std::vector<float>{0.0f, 0.5f, -1.0f}));
}

// The 3 arrives at time 0 in the same block as the graph start, yet the held 0 goes out first,
// giving 0, 3, 1. The bool relay follows the same pattern with false, true, false.
TEST(PatchMemory, IntegerListAndBoolRelays)
{
    SdkRig<PatchMemoryList> list;
    list.process(8, {graphStart(), intEvent(0, 0, 3)});
    list.process(8, {intEvent(0, 0, 3)});
    list.process(8, {intEvent(0, 0, 1)});
    EXPECT_EQ(list.sent<int32_t>(1), (std::vector<int32_t>{0, 3, 1}));

    SdkRig<PatchMemoryBool> flag;
    flag.process(8, {graphStart(), boolEvent(0, 0, true)});
    flag.process(8, {boolEvent(0, 0, true)});
    flag.process(8, {boolEvent(0, 0, false)});
    EXPECT_EQ(flag.sent<bool>(1), (std::vector<bool>{false, true, false}));
}

// Sends are counted rather than decoded. "Louder" begins with "Loud", so a comparison that stopped
// at the shorter length would miss the third send.
TEST(PatchMemory, AnIdenticalTextIsNotSentAgain)
{
    SdkRig<PatchMemoryText> rig;
    rig.process(8, {graphStart()});
    rig.process(8, {textEvent(0, 0, L"Loud")});
    rig.process(8, {textEvent(0, 0, L"Loud")});
    rig.process(8, {textEvent(0, 0, L"Louder")});
    size_t sends = 0;
    for (const auto& call : rig.host.calls)
        sends += call.kind == zmpi_test::HostCall::SetPin && call.pin == 1;
    EXPECT_EQ(sends, 3u) << "the start, then two new texts";
}

// Pin 0 takes the value, pin 2 the latch switch and pin 3 the latched value; pins 1 and 4 are
// outputs that must send the same sequence throughout.
TEST(PatchMemory, LatchHoldsTheLatchedValue)
{
    SdkRig<PatchMemoryFloatLatchable> rig;
    rig.process(8, {graphStart()});
    // Graph start sends each output's held value, once.
    EXPECT_EQ(rig.sent<float>(4), std::vector<float>{0.0f});
    EXPECT_EQ(rig.sent<float>(1), std::vector<float>{0.0f});
    struct Step
    {
        const char* name;
        std::vector<zmpi::MpEvent> events;
        // The values this step adds to both outputs; empty means that neither may send.
        std::vector<float> newOnBoth;
    };
    // The steps share one rig and depend on their order, since each starts from the state the
    // previous one left. In the second step only 5 is new: turning the latch on adds no value of
    // its own.
    const std::vector<Step> steps = {
        {"latch off, value 1", {boolEvent(0, 2, false), floatEvent(0, 0, 1.0f)}, {1.0f}},
        {"latch on, latched 5", {boolEvent(0, 2, true), floatEvent(0, 3, 5.0f)}, {5.0f}},
        {"latched 6", {floatEvent(0, 3, 6.0f)}, {6.0f}},
        {"a value while latched changes nothing", {floatEvent(0, 0, 9.0f)}, {}},
        {"latch off keeps 6", {boolEvent(0, 2, false)}, {}},
        // The value that came while latched was overwritten: 9 never returns.
        {"a latched value while off changes nothing", {floatEvent(0, 3, 7.0f)}, {}},
        {"value 2 after the latch", {floatEvent(0, 0, 2.0f)}, {2.0f}},
    };
    // Start from what the graph start already sent, because the log is never cleared and is
    // compared as a whole after each step.
    std::vector<float> expected4 = rig.sent<float>(4);
    std::vector<float> expected1 = rig.sent<float>(1);
    for (const Step& s : steps)
    {
        rig.process(8, s.events);
        expected4.insert(expected4.end(), s.newOnBoth.begin(), s.newOnBoth.end());
        expected1.insert(expected1.end(), s.newOnBoth.begin(), s.newOnBoth.end());
        EXPECT_EQ(rig.sent<float>(4), expected4) << s.name;
        EXPECT_EQ(rig.sent<float>(1), expected1) << s.name;
    }
}

TEST(Slider, FirstChangeGlidesOverEightHundredFramesAtFortyEightKilohertz)
{
    SdkRig<Slider> rig(48000.0f, 2048);
    rig.process(64, {graphStart(), floatEvent(0, 0, 0.0f)});
    rig.process(2048, {floatEvent(0, 0, 10.0f)});
    // This is a reference into the rig, so later process calls overwrite what it shows. The ramp
    // must be checked before the next block runs.
    const std::vector<float>& out = rig.buffers.at(1);
    // 66.67 / sr lowered once by 0.9: 1 / (60 / 48000) = 800 frames.
    int arrived = -1;
    for (int i = 0; i < 2048; ++i)
    {
        if (out[static_cast<size_t>(i)] == 1.0f)
        {
            arrived = i;
            break;
        }
    }
    // If the target is never reached, `arrived` stays -1 and this check fails too.
    EXPECT_NEAR(arrived, 800, 2);
    // Halfway through 800 frames a straight ramp from 0 to 1 stands near 0.5; an output that
    // jumped or curved strongly would miss this window.
    EXPECT_GT(out[400], 0.45f);
    EXPECT_LT(out[400], 0.55f);
    EXPECT_EQ(out[2047], 1.0f) << "holds the target exactly";

    // The value the output already holds starts no ramp.
    rig.process(64, {floatEvent(0, 0, 10.0f)});
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(rig.buffers.at(1)[static_cast<size_t>(i)], 1.0f);
}


// The frames from `from` until the output first holds `target` exactly.
int framesToReach(const std::vector<float>& out, size_t from, float target)
{
    for (size_t i = from; i < out.size(); ++i)
    {
        // Exact equality is enough because the slider is expected to land on its target, not just
        // near it. Without a match the result is -1, which fails the callers' tolerance checks.
        if (out[i] == target)
            return static_cast<int>(i - from);
    }
    return -1;
}

TEST(Slider, RampsShortenWhileMovingAndLengthenWhenSettledAndReportTheirStreaming)
{
    // The rate starts at 66.67 / sr and is lowered by 0.9 for a change after
    // the output settled, raised by 1.05 for one while it moves; a ramp of
    // rate r lasts 1 / r frames whatever its size.
    constexpr float sr = 48000.0f;
    SdkRig<Slider> rig(sr, 4096);
    rig.process(64, {graphStart(), floatEvent(0, 0, 0.0f)});
    EXPECT_FALSE(rig.streamingReports(1).back()) << "the start value is taken at once";
    std::vector<float> out;
    // The rig's buffer holds just the latest block, so each block is appended to `out`, and only
    // its first `frames` samples, as the rest is left over. Indices into `out` count from the
    // first run, not from the graph start.
    auto run = [&](int frames, std::vector<zmpi::MpEvent> events) {
        rig.process(frames, std::move(events));
        out.insert(out.end(), rig.buffers.at(1).begin(), rig.buffers.at(1).begin() + frames);
    };

    // Taken before the change, so that the reports from the start do not count towards the two
    // expected below.
    const size_t reports = rig.streamingReports(1).size();
    run(2048, {floatEvent(0, 0, 10.0f)});
    const double settledRate = 66.67 * 0.9 / sr;
    EXPECT_NEAR(framesToReach(out, 0, 1.0f), 1.0 / settledRate, 2.0) << "the first change";
    EXPECT_EQ(rig.streamingReports(1).size(), reports + 2) << "streaming while it moves, then not";
    EXPECT_TRUE(rig.streamingReports(1)[reports]);
    EXPECT_FALSE(rig.streamingReports(1).back());

    const size_t settledAt = out.size();
    run(100, {floatEvent(0, 0, 0.0f)});
    const float moving = out.back();
    run(2048, {floatEvent(0, 0, 10.0f)});
    // The fall from 1 began after settling, so its rate was 66.67 * 0.81 / 48000, about 0.001125.
    // After 100 frames the output is near 0.89. Turning back while moving raises the rate by 1.05,
    // which gives about 847 frames for the short way up.
    const double movingRate = settledRate * 0.9 * 1.05;
    EXPECT_NEAR(framesToReach(out, settledAt + 100, 1.0f), 1.0 / movingRate, 2.0)
        << "a change while moving, from " << moving;
    EXPECT_GT(moving, 0.85f);
    EXPECT_LT(moving, 0.95f);
    EXPECT_FALSE(rig.streamingReports(1).back());

    // Settled again: the rate is lowered once more.
    const size_t again = out.size();
    run(2048, {floatEvent(0, 0, 0.0f)});
    // One more factor of 0.9 stretches the ramp from about 847 to about 941 frames.
    EXPECT_NEAR(framesToReach(out, again, 0.0f), 1.0 / (movingRate * 0.9), 2.0);
}

// Every id is filed with a description whose pins, in order, are those the
// module registers; the parameter-bound pins are the ones the database says.
TEST(PatchMemory, DescriptionsMatchTheModulesPins)
{
    CModuleFactory* registry = CModuleFactory::Instance();
    registry->RegisterExternalPluginsXmlOnce(nullptr);
    std::vector<zvsdk::ModuleEntry> entries;
    for (const auto list : {zvsdk::patchMemoryBoolModules(), zvsdk::patchMemoryFloatModules(),
                            zvsdk::patchMemoryIntModules(), zvsdk::patchMemoryListModules(),
                            zvsdk::patchMemoryTextModules(), zvsdk::sliderModules()})
        entries.insert(entries.end(), list.begin(), list.end());
    // The null factory is harmless here: the loop reads only the id and creates the module through
    // the registry.
    entries.push_back({L"ZV PatchMemory Float Latchable", nullptr});
    // Guards against a list that comes back empty, whose modules the loop would otherwise skip in
    // silence.
    ASSERT_EQ(entries.size(), 12u);

    for (const auto& entry : entries)
    {
        const std::wstring id = entry.id;
        SCOPED_TRACE(testing::PrintToString(id));
        const Module_Info* info = registry->GetById(id);
        ASSERT_NE(info, nullptr);
        zmpi::IMpUnknown* object = registry->Create(0, id);
        ASSERT_NE(object, nullptr);
        void* face = nullptr;
        ASSERT_EQ(object->queryInterface(zmpi::MP_IID_PLUGIN2, &face), zmpi::MP_OK);
        auto* plugin = static_cast<zmpi::IMpPlugin2*>(face);
        // queryInterface added a reference. Dropping it here leaves the one from creation, which
        // the release at the end of the loop gives back while `host` still exists.
        plugin->release();
        SdkHost host;
        plugin->setHost(static_cast<zmpi::IMpHost*>(&host));
        plugin->open();
        auto* module = dynamic_cast<MpPluginBase*>(plugin);
        std::vector<std::pair<int, int>> registered;
        // getPin returns null past the last pin, which ends the loop; the pins are therefore
        // numbered from 0 without gaps.
        for (int32_t pin = 0; module->getPin(pin); ++pin)
            registered.emplace_back(module->getPin(pin)->getDatatype(), module->getPin(pin)->getDirection());
        std::vector<std::pair<int, int>> described;
        for (const auto& [pinId, pin] : info->getDspPins())
            described.emplace_back(pin->GetDatatype(), pin->GetDirection());
        // Compared by position, on datatype and direction, so a swapped or absent pin shows up as
        // a difference.
        EXPECT_EQ(described, registered);
        plugin->release();
    }

    struct Bound
    {
        const wchar_t* id;
        int pinId;
    };
    // The inputs are bound in the plain modules and the outputs in the "Out" ones. In each case
    // the pin must point to parameter 0, and that parameter must exist.
    for (const Bound& b : {Bound{L"ZV PatchMemory Bool", 0}, Bound{L"ZV PatchMemory Bool Out", 1},
                           Bound{L"ZV PatchMemory Float", 0}, Bound{L"ZV PatchMemory Float Out", 1},
                           Bound{L"ZV PatchMemory Text Out", 1}, Bound{L"ZV Slider", 0}})
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(b.id)));
        const InterfaceObject* pin = registry->GetById(b.id)->getPinDescriptionById(b.pinId);
        ASSERT_NE(pin, nullptr);
        EXPECT_TRUE(pin->isParameterPlug());
        EXPECT_TRUE(pin->GetFlags() & IO_PRIVATE);
        EXPECT_EQ(pin->getParameterId(), 0);
        ASSERT_NE(registry->GetById(b.id)->getParameterById(0), nullptr);
    }
    EXPECT_NE(registry->GetById(L"ZV Slider")->getPinDescriptionById(6), nullptr) << "Signal Out";
}
} // namespace
