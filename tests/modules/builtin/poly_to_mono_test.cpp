// "ZV Poly to Mono": of the voices reaching its input, only the one switched
// on most recently is passed on; when it is switched off the latest voice
// still on takes over, and without one the output is silent. The voices'
// reports are played here by hand; that the helper really sits in every
// voice is shown in a patch the graph builder makes
// (tests/runtime/library_patches_test.cpp).

#include <gtest/gtest.h>

#include <vector>

#include "modules/builtin/builtin_rig.h"
#include "modules/builtin/ug_adder2.h"

using namespace builtin_test;

namespace
{
using P = Probe::Seen;

struct PolyRig : Rig
{
    explicit PolyRig(int voices)
    {
        reporter = addOwn<framework_test::Plain>();
        for (int v = 0; v < voices; ++v)
        {
            Source* s = source();
            s->wave = {0.1f * static_cast<float>(v + 1)};
            inputs.push_back(s);
        }
        selector = static_cast<ug_poly_to_monoB*>(add(L"ZV Poly to Mono"));
        // The helper built with it stands for one voice; the reporter's plugs
        // stand for each voice here.
        if (selector)
            selector->GetPlug(ug_poly_to_monoB::LastVoice)->DeleteConnectors();
        probe = Rig::probe();
        for (int v = 0; v < voices; ++v)
        {
            // Each voice's helper reports on its own connection.
            auto* out = new UPlug(reporter, DR_OUT, DT_MIDI);
            reporter->AddPlug(out);
            reporter->connect(out, selector->GetPlug(ug_poly_to_monoB::LastVoice));
            selector->NewConnection(inputs[static_cast<size_t>(v)]->GetPlug(0));
        }
        wire(selector, ug_poly_to_monoB::Output, probe, 0);
    }
    void start()
    {
        open();
        for (Source* s : inputs)
            s->stream();
    }
    void voice(int64_t time, int v, bool on)
    {
        const unsigned char message[] = {0xF0, static_cast<unsigned char>(v), static_cast<unsigned char>(on ? 1 : 0)};
        selector->SetPinValue(time, ug_poly_to_monoB::LastVoice, DT_MIDI, message, 3);
    }
    float at(int64_t t) const { return probe->samples[static_cast<size_t>(t)]; }

    framework_test::Plain* reporter = nullptr;
    std::vector<Source*> inputs;
    ug_poly_to_monoB* selector = nullptr;
    Probe* probe = nullptr;
};

TEST(PolyToMono, PassesTheLatestVoiceThenTheOneBeforeThenNothing)
{
    PolyRig rig(2);
    ASSERT_NE(rig.selector, nullptr);
    rig.start();
    rig.voice(100, 0, true);
    rig.voice(200, 1, true);
    rig.voice(300, 1, false);
    rig.voice(400, 0, false);
    rig.process(400 + 2 * 96 + 96);

    EXPECT_EQ(rig.at(99), 0.0f) << "silent before any voice";
    EXPECT_EQ(rig.at(100), 0.1f);
    EXPECT_EQ(rig.at(199), 0.1f);
    EXPECT_EQ(rig.at(200), 0.2f) << "the later voice";
    EXPECT_EQ(rig.at(299), 0.2f);
    EXPECT_EQ(rig.at(300), 0.1f) << "the earlier voice again";
    EXPECT_EQ(rig.at(399), 0.1f);
    EXPECT_EQ(rig.at(400), 0.0f);
    EXPECT_EQ(rig.probe->samples.back(), 0.0f);
    EXPECT_EQ(rig.probe->audioSeen(),
              (std::vector<P>{{0, 0, ST_ONE_OFF, 0.0f}, {100, 0, ST_RUN, 0.0f}, {400, 0, ST_ONE_OFF, 0.0f}}));
    EXPECT_TRUE(rig.selector->sleeping) << "asleep a block after the last voice went";
}

TEST(PolyToMono, ASingleVoiceSwitchedOffStaysCurrent)
{
    PolyRig rig(1);
    rig.start();
    rig.voice(50, 0, true);
    rig.voice(150, 0, false);
    rig.process(3 * 96);
    EXPECT_EQ(rig.selector->currentVoice(), 0);
    EXPECT_EQ(rig.at(200), 0.1f);
}

TEST(PolyToMono, AVoiceSwitchedOnAtTimeZeroCountsAsOn)
{
    PolyRig rig(2);
    rig.start();
    rig.voice(0, 0, true);
    rig.voice(100, 1, true);
    rig.voice(200, 1, false);
    rig.process(3 * 96);
    EXPECT_EQ(rig.at(150), 0.2f);
    EXPECT_EQ(rig.at(250), 0.1f) << "the voice switched on at 0 takes over";
    EXPECT_EQ(rig.selector->currentVoice(), 0);
}

TEST(PolyToMono, AHeldVoiceIsPassedAsAConstantAndReportsOfUnknownVoicesAreIgnored)
{
    PolyRig rig(2);
    rig.open();
    rig.inputs[0]->stream();
    rig.inputs[1]->hold();
    rig.voice(10, 1, true);
    rig.voice(20, 5, true); // no such voice
    rig.process(3 * 96);
    EXPECT_EQ(rig.at(10), 0.2f);
    EXPECT_EQ(rig.probe->samples.back(), 0.2f);
    EXPECT_EQ(rig.selector->currentVoice(), 1);
    EXPECT_EQ(rig.probe->audioSeen(), (std::vector<P>{{0, 0, ST_ONE_OFF, 0.0f}, {10, 0, ST_ONE_OFF, 0.0f}}));
    EXPECT_TRUE(rig.selector->sleeping);
}
} // namespace
