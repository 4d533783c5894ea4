// "ZV Voice Host Control Fanout": one output per direct-path host control,
// registered with the container's voice allocator, and the waiting notes it
// plays when a voice became free.

#include <gtest/gtest.h>

#include "container_rig.h"
#include "modules/framework/ug_voice_host_control_fanout.h"

using namespace builtin_test;

namespace
{
// Puts two Pass modules in one polyphonic container and leaves them unconnected, so each test
// decides through ConnectHostControl which host controls the fanout serves.
struct FanoutRig : ContainerRig
{
    FanoutRig()
    {
        voices = container(10, nullptr, "", "Polyphonic=\"1\"");
        a = addOwn<Pass>(L"Pass", 11, voices);
        b = addOwn<Pass>(L"Pass", 12, voices);
    }
    // The dynamic_cast yields null both for a missing fanout and for a module of another class, so
    // a null check on the result covers both.
    ug_voice_host_control_fanout* fanout()
    {
        return dynamic_cast<ug_voice_host_control_fanout*>(voices->GetVoiceHostControlFanout());
    }
    ug_container* voices = nullptr;
    Pass* a = nullptr;
    Pass* b = nullptr;
};
} // namespace

TEST(VoiceHostControlFanout, InputsOfOneHostControlShareAnOutput)
{
    FanoutRig r;
    r.voices->ConnectHostControl(HC_VOICE_GATE, r.a->GetPlug(Pass::In));
    r.voices->ConnectHostControl(HC_VOICE_GATE, r.b->GetPlug(Pass::In));
    ug_voice_host_control_fanout* f = r.fanout();
    ASSERT_NE(f, nullptr);
    // The second gate connection must not add an entry: the list stays at one host control, and
    // both inputs hang on the output at FirstOutput.
    ASSERT_EQ(f->hostControls, std::vector<int32_t>{HC_VOICE_GATE});
    UPlug* out = f->GetPlug(ug_voice_host_control_fanout::FirstOutput);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->connections.size(), 2u);
    const HostVoiceControl& gate = r.voices->directPathControls[HC_VOICE_GATE];
    // A second entry here would mean that connecting r.b registered the shared output with the
    // allocator again.
    ASSERT_EQ(gate.size(), 1u);
    EXPECT_EQ(gate[0], out);
    EXPECT_NE(out->flags & PF_VOICE_HOST_CONTROL, 0);
}

TEST(VoiceHostControlFanout, OnlyPolyphonicControlsOtherThanActiveMakeTheirTargetsPolyphonic)
{
    struct Case
    {
        const char* name;
        HostControls hostControl;
        // Whether the connected module must carry MF_DOWNSTREAM once polyphony has been propagated
        // from the fanout.
        bool polyphonicOutput;
    };
    const Case cases[] = {
        {"gate", HC_VOICE_GATE, true},
        {"pitch", HC_VOICE_PITCH, true},
        {"voice activity", HC_VOICE_ACTIVE, false},
        {"bender, one value for every voice", HC_BENDER, false},
    };
    for (const Case& c : cases)
    {
        FanoutRig r;
        r.voices->ConnectHostControl(c.hostControl, r.a->GetPlug(Pass::In));
        ASSERT_NE(r.fanout(), nullptr) << c.name;
        UPlug* out = r.fanout()->GetPlug(ug_voice_host_control_fanout::FirstOutput);
        ASSERT_NE(out, nullptr) << c.name;
        EXPECT_NE(out->flags & UPF_PENDING_OUTPUT, 0) << c.name << ": sent when opened";
        // This has to run before the next check, which reads the flag that propagation leaves on
        // r.a.
        EXPECT_EQ(r.fanout()->PropagatePolyphonicDownstream(), nullptr) << c.name;
        EXPECT_EQ((r.a->flags & MF_DOWNSTREAM) != 0, c.polyphonicOutput) << c.name;
    }
    // Voice activity is kept out of the polyphonic targets above, yet its output must still be
    // registered with the voices, exactly once.
    FanoutRig r;
    r.voices->ConnectHostControl(HC_VOICE_ACTIVE, r.a->GetPlug(Pass::In));
    EXPECT_EQ(r.voices->activeControl.size(), 1u);
}

TEST(VoiceHostControlFanout, PlaysWaitingNotesOnEvent20)
{
    FanoutRig r;
    r.voices->ConnectHostControl(HC_VOICE_GATE, r.a->GetPlug(Pass::In));
    ug_voice_host_control_fanout* f = r.fanout();
    ASSERT_NE(f, nullptr);
    // No playable voice yet: the note waits.
    r.voices->VoiceAllocationNoteOn(0, 60, -1);
    // Without this check the test could pass with a note that never waited, as the stack is
    // expected to be empty at the end.
    ASSERT_EQ(r.voices->noteStack.size(), 1);
    // The container already holds voice 0, so the pushed voice lands at index 1 and its number
    // matches its place in the list.
    r.voices->voices.push_back(new Voice(1));
    ZorvaneEvent e;
    e.eventType = UET_PLAY_WAITING_NOTES;
    e.timeStamp = 96;
    // The event goes straight to the handler, so no block has to be processed: this one call must
    // empty the stack and start note 60 on voice 1.
    f->HandleEvent(&e);
    EXPECT_TRUE(r.voices->noteStack.empty());
    EXPECT_EQ(r.voices->voices[1]->noteNum, 60);
}

TEST(VoiceHostControlFanout, OutsideAnOversamplerItAddsNoLatency)
{
    FanoutRig r;
    r.voices->ConnectHostControl(HC_VOICE_GATE, r.a->GetPlug(Pass::In));
    // The rig puts no oversampler around the container, so neither the compensation nor the
    // reported latency may add a frame.
    EXPECT_EQ(r.fanout()->calcDelayCompensation(), 0);
    EXPECT_EQ(r.fanout()->calcReportedLatency(), 0);
}
