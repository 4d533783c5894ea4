// Once a graph runs, the built-in modules allocate nothing: not while they
// process, change between their run and static variants, sleep and wake,
// ramp, meter or fade.

#include <gtest/gtest.h>

#include "modules/builtin/builtin_rig.h"
#include "modules/builtin/ug_adder2.h"
#include "modules/builtin/ug_clipper.h"
#include "modules/builtin/ug_float_to_volts.h"
#include "modules/builtin/ug_volts_to_float.h"
#include "engine/vst_time_info.h"
#include "modules/framework/latency_adjust.h"
#include "modules/framework/ug_patch_automator.h"
#include "modules/framework/ug_patch_automator_out.h"
#include "tools/test_support/no_allocations.h"

using namespace builtin_test;

namespace
{
// Runs two module graphs for 400 blocks of 64 samples and expects no heap allocation during the
// last 399. Each test wires its graph, reserves room in the probe and the shell, opens the rig and
// processes one block, all before the counting scope starts. Inside the loop the signal keeps
// changing between streaming and held, and events, mute values, tempo, automation and latency
// reports go in ahead of the process call. A second expectation on the probe shows that values
// really flowed, since an idle graph would count nothing either.
TEST(RealTime, BuiltinModulesAllocateNothingOnceOpen)
{
    SKIP_WITHOUT_COUNTING();
    Rig rig(64);
    Source* signal = rig.source();
    Source* held = rig.source();
    ug_base* clipper = rig.add(L"Clipper", R"(<Module><Plugs><Plug Idx="1" Default="5" /><Plug Idx="2" Default="-2" /></Plugs></Module>)");
    ug_base* rectifier = rig.add(L"Rectifier");
    auto* adder = static_cast<ug_adder2*>(rig.add(L"Float Adder2"));
    ug_base* meter = rig.add(L"VoltsToFloat2", R"(<Module><Plugs><Plug Idx="1" Default="0" /><Plug Idx="2" Default="60" /></Plugs></Module>)");
    auto* sender = rig.addOwn<FloatSender>();
    ug_base* toVolts = rig.add(L"FloatToVolts", R"(<Module><Plugs><Plug Idx="0" Default="1" /></Plugs></Module>)");
    ug_base* mute = rig.add(L"ZV Voice Mute", R"(<Module><Plugs><Plug Idx="3" Default="1" /></Plugs></Module>)");
    ug_base* fixed = rig.add(L"ZV:Fixed Values_Text", R"(<Module><Plugs><Plug AutoCopy="0" /><Plug Idx="0" Default="text" /></Plugs></Module>)");
    Probe* probe = rig.probe();
    Probe* other = rig.probe();

    Rig::wire(signal, 0, clipper, ug_clipper::SignalIn);
    Rig::wire(clipper, ug_clipper::SignalOut, rectifier, 0);
    adder->NewConnection(rectifier->GetPlug(1));
    adder->NewConnection(held->GetPlug(0));
    Rig::wire(adder, ug_adder2::Out, meter, ug_volts_to_float::VoltsIn);
    Rig::wire(meter, ug_volts_to_float::FloatOut, probe, 1);
    Rig::wire(sender, 0, toVolts, ug_float_to_volts::FloatIn);
    Rig::wire(toVolts, ug_float_to_volts::VoltsOut, mute, 0);
    Rig::wire(mute, 2, probe, 0);
    Rig::wire(fixed, 0, other, 2);
    // One block of a ramp, from -0.4 at t = 0 to 0.23 at t = 63; it crosses zero, so the rectifier
    // gets both signs.
    for (int t = 0; t < 64; ++t)
        signal->wave.push_back(0.01f * static_cast<float>(t % 90) - 0.4f);
    held->wave = {0.1f};
    for (Probe* p : {probe, other})
    {
        // Room for 400 blocks of 64, or 25600 samples, is taken now: a vector of the test growing
        // inside the scope would be counted against the modules.
        p->samples.reserve(1 << 16);
        p->seen.reserve(4096);
    }
    rig.shell.serviceFrames.reserve(4096);

    rig.open();
    signal->stream();
    held->hold();
    float v = 1.0f;
    mute->SetPinValue(0, 1, DT_FLOAT, &v, 4);
    rig.process(64);

    // Starts at a value the check rejects, so a 0 can only come from the scope's own count.
    int allocations = -1;
    {
        vt_test::NoAllocations scope;
        for (int block = 1; block < 400; ++block)
        {
            // The offsets added to this time, 5 and 9, fall inside the 64 samples about to be
            // processed.
            const int64_t now = rig.master.SampleClock();
            // Holds at blocks 7, 21 and 35 and streams again at 14, 28 and 42, so the modules
            // downstream keep going between changing and constant input.
            if (block % 7 == 0)
                block % 14 == 0 ? signal->stream() : signal->hold();
            if (block % 5 == 0)
            {
                held->wave[0] = 0.01f * static_cast<float>(block % 11);
                held->hold();
            }
            if (block % 3 == 0)
                sender->send(now + 5, static_cast<float>(block % 10));
            if (block % 40 == 0)
            {
                // Block 40 gives 0, 80 gives 1 and 120 gives -1; at 240 both divisors fit and the
                // first test wins, giving 1.
                v = block % 80 == 0 ? 1.0f : (block % 120 == 0 ? -1.0f : 0.0f);
                mute->SetPinValue(now + 9, 1, DT_FLOAT, &v, 4);
            }
            rig.process(64);
        }
        // Read while the scope is still alive; the scope then ends before the expectations, which
        // may allocate themselves.
        allocations = scope.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(probe->seen.size(), 10u) << "the meter read and sent on the way";
}

TEST(RealTime, AutomationAndLatencyModulesAllocateNothingOnceOpen)
{
    SKIP_WITHOUT_COUNTING();
    Rig rig(64);
    Source* signal = rig.source();
    auto* sender = rig.addOwn<FloatSender>();
    ug_base* audioDelay = rig.add(L"ZV LatencyAdjust");
    ASSERT_NE(LatencyAdjust::of(audioDelay), nullptr);
    LatencyAdjust::of(audioDelay)->setDelay(100);
    auto* eventDelay = static_cast<LatencyAdjustEventBased2*>(rig.add(L"ZV LatencyAdjust-eventbased2"));
    eventDelay->setDatatype(DT_FLOAT);
    eventDelay->latency = 30;
    auto* automator = static_cast<ug_patch_automator*>(rig.add(L"ZV Patch Automator"));
    automator->setTempoTransmit();
    auto* out = static_cast<ug_patch_automator_out*>(rig.add(L"MIDI Automator Output"));
    Probe* probe = rig.probe();
    Rig::wire(signal, 0, audioDelay, 0);
    Rig::wire(audioDelay, 1, probe, 0);
    Rig::wire(sender, 0, eventDelay, 0);
    Rig::wire(eventDelay, 1, probe, 1);
    Rig::wire(out, 2, automator, 1);
    probe->samples.reserve(1 << 16);
    probe->seen.reserve(4096);
    rig.shell.serviceFrames.reserve(4096);
    rig.open();
    signal->stream();
    rig.process(64);

    my_VstTimeInfo time;
    time.flags = my_VstTimeInfo::kVstTransportPlaying | my_VstTimeInfo::kVstPpqPosValid;
    int lastCc = 0x7FFFFFFF;
    int lastSysex = 0x7FFFFFFF;
    int allocations = -1;
    {
        vt_test::NoAllocations scope;
        for (int block = 1; block < 400; ++block)
        {
            const int64_t now = rig.master.SampleClock();
            // Advances 64/24000 of a quarter note per block, so block 375 stands at position 1.0.
            time.ppqPos = static_cast<double>(block) * 64.0 / 24000.0;
            automator->UpdateTempo(&time);
            if (block % 3 == 0)
                sender->send(now + 5, static_cast<float>(block % 10));
            if (block % 7 == 0)
                block % 14 == 0 ? signal->stream() : signal->hold();
            if (block % 5 == 0)
            {
                const float x = static_cast<float>(block % 11) / 10.0f;
                out->SendAutomation2(x, 1, 0x02000001, nullptr, &lastCc);
                out->SendAutomation2(x, 0, 0x05000000, L"F0 41 10 42 12 40 00 7F vv SS F7", &lastSysex);
            }
            // A module reporting a new latency, as a lookahead does.
            audioDelay->latency = block % 2 ? 100 : 101;
            // Reports 100 on odd blocks and 101 on even ones, so no two reports in a row are the
            // same.
            rig.master.SetModuleLatency(audioDelay->handle, audioDelay->latency);
            rig.process(64);
        }
        allocations = scope.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(probe->seen.size(), 10u) << "values arrived through the event adjuster";
}
} // namespace
