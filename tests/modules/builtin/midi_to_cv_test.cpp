// The MIDI-CV redirect in front of note sources and cloned classic modules,
// and "Midi to CV" in a polyphonic container.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "modules/builtin/ug_midi_to_cv.h"
#include "sdk/zmpi/mp_base.h"
#include "sdk/zmpi/mp_pins.h"
#include "tests/modules/builtin/container_rig.h"

using namespace builtin_test;

namespace
{
using Bytes = std::vector<unsigned char>;

// A classic module declared cloned, with a MIDI input and its channel.
class ClonedMidiModule : public MpBase
{
public:
    // Pin indices follow the order of the pins in the XML below: 0 is MIDI In, 1 is Channel.
    // Reordering one side without the other would connect the wrong pins.
    ClonedMidiModule()
    {
        initializePin(0, midiIn);
        initializePin(1, channel);
    }
    MidiInPin midiIn;
    MpControlPin<int32_t, MP_IN> channel;
};

zmpi::IMpUnknown* makeClonedMidiModule()
{
    return static_cast<zmpi::IMpPlugin2*>(new ClonedMidiModule);
}

// A static initialiser, so the module is registered before main runs the tests. The value is not
// read afterwards, hence maybe_unused. The id must match the one the redirect test passes to add.
[[maybe_unused]] const int32_t clonedRegistered = RegisterPluginWithXml_lib(0, R"(
<PluginList>
  <Plugin id="Test Cloned MIDI" name="Cloned MIDI" category="Tests" polyphonic="true" cloned="true">
    <Audio>
      <Pin name="MIDI In" datatype="midi" />
      <Pin name="Channel" datatype="enum" default="-1" />
    </Audio>
  </Plugin>
</PluginList>
)",
                                                                            &makeClonedMidiModule);

// Walks the voices in container order, so a module cloned into several voices gives one entry per
// clone, in voice order. NoteGraph::probeOf depends on that order to pair up modules of the same
// voice.
std::vector<ug_base*> modulesOf(ug_container* c, const wchar_t* id)
{
    std::vector<ug_base*> found;
    for (Voice* v : c->voices)
    {
        for (ZvModule* m : v->modules)
        {
            // The cast gives null for a module that is no ug_base, and moduleInfo is tested before
            // its id is read, so such modules are passed over.
            auto* u = dynamic_cast<ug_base*>(m);
            if (u && u->moduleInfo && u->moduleInfo->UniqueId() == id)
                found.push_back(u);
        }
    }
    return found;
}
} // namespace

TEST(MidiCvRedirect, ACloneDeclaredClassicModuleGetsItsRedirector)
{
    ContainerRig g;
    ug_container* voices = g.container(10, nullptr, "", "Polyphonic=\"1\"");
    // The test adds just this module. The redirector counted below has to come from adding it to a
    // polyphonic container.
    ug_base* module = g.add(L"Test Cloned MIDI", 11, voices);
    ASSERT_NE(module, nullptr);
    const auto redirectors = modulesOf(voices, L"ZV MIDICVRedirect");
    ASSERT_EQ(redirectors.size(), 1u);
    auto* redirect = dynamic_cast<ug_midi_to_cv_redirect*>(redirectors[0]);
    ASSERT_NE(redirect, nullptr);
    // The module's MIDI input and channel now lead to the redirect.
    EXPECT_EQ(module->GetPlug(0)->proxy, redirect->GetPlug(ug_midi_to_cv_redirect::MidiIn));
    EXPECT_EQ(module->GetPlug(1)->proxy, redirect->GetPlug(ug_midi_to_cv_redirect::Channel));
    // The MIDI takes a detour: the module's pin 0 names the redirect's input as its proxy, while
    // the redirect's output is wired to that same pin 0.
    const UPlug* out = redirect->GetPlug(ug_midi_to_cv_redirect::MidiOut);
    EXPECT_NE(std::find(out->connections.begin(), out->connections.end(), module->GetPlug(0)),
              out->connections.end());
}

TEST(MidiCvRedirect, HandsTheMidiOfItsChannelToTheContainersVoices)
{
    struct Case
    {
        const char* name;
        // Counted from 0, with -1 for all channels, so 2 selects what the case names call channel
        // 3.
        int16_t channel;
        Bytes message;
        bool plays;
    };
    // The low half of a MIDI 1.0 status byte is the channel. 0x91 holds 1, which differs from the
    // selected 0, so that note is dropped. The second argument of midi2 plays the same part.
    const Case cases[] = {
        {"All takes MIDI 1.0 of any channel", -1, {0x93, 60, 100}, true},
        {"channel 1 takes MIDI 1.0 of channel 1", 0, {0x90, 60, 100}, true},
        {"channel 1 drops MIDI 1.0 of channel 2", 0, {0x91, 60, 100}, false},
        {"channel 1 takes MIDI 2.0 of channel 1", 0, midi2(9, 0, 60, 0x80000000), true},
        {"channel 3 drops MIDI 2.0 of channel 1", 2, midi2(9, 0, 60, 0x80000000), false},
        {"channel 3 takes MIDI 2.0 of channel 3", 2, midi2(9, 2, 60, 0x80000000), true},
    };
    for (const Case& c : cases)
    {
        ContainerRig g;
        ug_container* voices = g.container(10, nullptr, "", "Polyphonic=\"1\"");
        // The check below reads voices[1], so a second voice is appended by hand. This relies on
        // the container already holding exactly one voice, at index 0.
        voices->voices.push_back(new Voice(1));
        auto* redirect = static_cast<ug_midi_to_cv_redirect*>(g.add(L"ZV MIDICVRedirect", 11, voices));
        ASSERT_NE(redirect, nullptr) << c.name;
        // Written straight to the member before Open, so no pin event has to be processed first.
        redirect->midiChannel = c.channel;
        redirect->Open();
        // A direct call that bypasses the event queue, so the voice can be examined at once
        // without running a block.
        redirect->OnMidiData(static_cast<int>(c.message.size()), c.message.data());
        // A noteNum of -1 means that the voice was given no note.
        EXPECT_EQ(voices->voices[1]->noteNum, c.plays ? 60 : -1) << c.name;
    }
}

TEST(MidiCvRedirect, MessagesWithoutAChannelCountAsTheFirst)
{
    struct Case
    {
        const char* name;
        Bytes message;
        int channel;
    };
    // 0x93 carries 3 in its low half. The second byte of the last packet, 0x16, has a 6 there, but
    // in a system exclusive packet that is a byte count, so the expected channel is 0 and not 6.
    const Case cases[] = {
        {"MIDI 1.0 note on channel 4", {0x93, 60, 100}, 3},
        {"MIDI 1.0 system exclusive", {0xF0, 0x7E, 0x7F, 0x08, 0x02, 0xF7}, 0},
        {"MIDI 2.0 channel voice on channel 6", midi2(9, 5, 60, 0x10000), 5},
        {"MIDI 2.0 utility packet", {0x00, 0x10, 0x00, 0x00}, 0},
        {"MIDI 2.0 system exclusive packet", {0x30, 0x16, 1, 2, 3, 4, 5, 6}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ug_midi_to_cv_redirect::channelOf(static_cast<int>(c.message.size()), c.message.data()), c.channel)
            << c.name;
}

// ---------------------------------------------------------------------------

namespace
{
// This probe and the two after it add no behaviour to ClockProbe. Separate types let each go into
// the container under its own id, and Create returns the same type, so a copy made through it
// stays findable by that id.
class GateProbe : public ClockProbe
{
    ug_base* Create() override { return new GateProbe; }
};
class PitchProbe : public ClockProbe
{
    ug_base* Create() override { return new PitchProbe; }
};
class VelocityProbe : public ClockProbe
{
    ug_base* Create() override { return new VelocityProbe; }
};

// "Midi to CV" in a polyphonic container, a probe on Gate, Pitch and
// Velocity of every voice; settings as plug defaults of the module.
struct NoteGraph : ContainerRig
{
    // Wiring has to be finished before finishAndOpen. The plugs argument is a run of plug()
    // results, and an empty string leaves the module at its own defaults. Two blocks then run, so
    // tests send their first note to a graph that is already going.
    explicit NoteGraph(const std::string& plugs = "")
    {
        voices = container(10, nullptr, "", "Polyphonic=\"1\"");
        cv = add(L"Midi to CV", 11, voices, plugs.empty() ? "" : "<Plugs>" + plugs + "</Plugs>");
        auto* g = addOwn<GateProbe>(L"GateProbe", 12, voices);
        auto* p = addOwn<PitchProbe>(L"PitchProbe", 13, voices);
        auto* v = addOwn<VelocityProbe>(L"VelocityProbe", 14, voices);
        wire(cv, ug_midi_to_cv::GateOut, g, 0);
        wire(cv, ug_midi_to_cv::PitchOut, p, 0);
        wire(cv, ug_midi_to_cv::VelocityOut, v, 0);
        finishAndOpen();
        process(96 * 2);
    }
    // Stamps the message with the current clock, which is the first frame of the next process
    // call. Messages sent without a process call between them share a frame, as the note and pedal
    // do in the hold pedal test.
    void send(const Bytes& message)
    {
        const auto redirects = modulesOf(voices, L"ZV MIDICVRedirect");
        // A failed ASSERT returns from send alone, and the calling test carries on without its
        // message having been sent.
        ASSERT_EQ(redirects.size(), 1u);
        redirects[0]->SetPinValue(master.SampleClock(), 0, DT_MIDI, message.data(),
                                  static_cast<int32_t>(message.size()));
    }
    // The probes of the voice whose gate went up first; null when none did.
    const ClockProbe* probeOf(const wchar_t* id) const
    {
        const auto gates = modulesOf(voices, L"GateProbe");
        const auto wanted = modulesOf(voices, id);
        // -1 stands for no gate seen yet, and the size of gates for no voice found.
        int64_t first = -1;
        size_t found = gates.size();
        for (size_t i = 0; i < gates.size() && i < wanted.size(); ++i)
        {
            const auto& s = static_cast<const ClockProbe*>(gates[i])->samples;
            for (size_t t = 0; t < s.size(); ++t)
            {
                // The strict comparison keeps the earlier voice in the list when two gates rise on
                // the same frame.
                if (s[t] > 0.0f && (first < 0 || static_cast<int64_t>(t) < first))
                {
                    first = static_cast<int64_t>(t);
                    found = i;
                }
            }
        }
        return found < wanted.size() ? static_cast<const ClockProbe*>(wanted[found]) : nullptr;
    }
    // Dereferences without a check, as do the two below. A note must have sounded first; the first
    // MidiToCv test asserts that before using them.
    const ClockProbe& gate() const { return *probeOf(L"GateProbe"); }
    const ClockProbe& pitch() const { return *probeOf(L"PitchProbe"); }
    const ClockProbe& velocity() const { return *probeOf(L"VelocityProbe"); }

    ug_container* voices = nullptr;
    ug_base* cv = nullptr;
};

// The results can be joined with +, since NoteGraph puts the enclosing element around the whole
// run.
std::string plug(int index, const char* value)
{
    return "<Plug Idx=\"" + std::to_string(index) + "\" Default=\"" + value + "\"/>";
}

// Key k is k/120 + 0.5 - 69/120 in volts/10.
float keyPitch(int key)
{
    // Key 69 gives 0.5, key 81 an octave above gives 0.6 and key 60 gives 0.425.
    return 0.5f + (key - 69) / 120.0f;
}
} // namespace

TEST(MidiToCv, GateRisesThreeSamplesAfterTheNoteAndFallsThreeAfterItsRelease)
{
    NoteGraph g;
    const int64_t on = g.master.SampleClock();
    g.send({0x90, 60, 127});
    // 384 frames, enough to reach the velocity check at on + 200.
    g.process(96 * 4);
    ASSERT_NE(g.probeOf(L"GateProbe"), nullptr) << "no voice sounded";
    EXPECT_EQ(g.gate().at(on + 2), 0.0f);
    EXPECT_EQ(g.gate().at(on + 3), 1.0f);
    EXPECT_NEAR(g.pitch().at(on + 3), keyPitch(60), 1e-6f);
    // Read long after the gate, when any smoothing of the velocity has ended. MIDI velocity 127 is
    // full scale, 1.0.
    EXPECT_NEAR(g.velocity().at(on + 200), 1.0f, 1e-3f);

    const int64_t off = g.master.SampleClock();
    g.send({0x80, 60, 64});
    g.process(96 * 4);
    EXPECT_EQ(g.gate().at(off + 2), 1.0f);
    EXPECT_EQ(g.gate().at(off + 3), 0.0f);
    EXPECT_EQ(g.gate().at(off + 20), 0.0f);
}

// The S-curve a cubic ramp follows from 0 at x = 0 to 1 at x = 1.
double sCurve(double x)
{
    // The slope is 0 at both ends. A quarter of the way gives 0.15625, halfway exactly 0.5.
    return 3.0 * x * x - 2.0 * x * x * x;
}

TEST(MidiToCv, MonoLegatoRetriggersOrGlidesTheVelocity)
{
    // Plugs: 7 Mono Mode, 8 Retrigger, 13 Polyphony Mode (not -1: the module's
    // settings, not the container's, pick the allocation mode).
    const float soft = 1.0f / 127.0f; // MIDI velocity 1
    {
        NoteGraph g(plug(7, "1") + plug(8, "1") + plug(13, "0"));
        g.send({0x90, 60, 127});
        g.process(96 * 2);
        const int64_t legato = g.master.SampleClock();
        // Key 60 has not been released, which makes this second note legato. Its velocity of 1 is
        // far from 127, so a jump and a glide are easy to tell apart.
        g.send({0x90, 64, 1});
        g.process(96 * 2);
        EXPECT_EQ(g.gate().at(legato), 0.0f) << "retrigger steps the gate down at once";
        EXPECT_EQ(g.gate().at(legato + 2), 0.0f);
        // The gate is down for three frames, legato to legato + 2, the same delay as for a first
        // note.
        EXPECT_EQ(g.gate().at(legato + 3), 1.0f);
        EXPECT_NEAR(g.velocity().at(legato), soft, 1e-6f) << "and the velocity with it";
    }
    {
        // The same two notes as above, with Retrigger off as the one difference.
        NoteGraph g(plug(7, "1") + plug(8, "0") + plug(13, "0"));
        g.send({0x90, 60, 127});
        g.process(96 * 2);
        const int64_t legato = g.master.SampleClock();
        g.send({0x90, 64, 1});
        g.process(96 * 4);
        for (int64_t t = legato; t < legato + 10; ++t)
            ASSERT_EQ(g.gate().at(t), 1.0f) << "legato keeps the gate up, frame " << t - legato;
        // The voice takes the new key's pitch without a new gate.
        EXPECT_NEAR(g.pitch().at(legato + 5), keyPitch(64), 1e-6f);

        // The velocity glides from 1 to the soft note's along the S-curve, over
        // trunc(60 + 60 x (1 - 1/127)) = 119 frames; frame j is at (j + 1) / 119.
        const int frames = 119;
        // Frame 0 is already one step along the curve, hence j + 1. At j = 58, x is 59/119, the
        // curve is at about 0.494 and the velocity at about 0.51.
        for (int j : {0, 29, 58, 88, 116})
            EXPECT_NEAR(g.velocity().at(legato + j), 1.0 + (soft - 1.0) * sCurve((j + 1) / double(frames)), 1e-4)
                << "frame " << j;
        // With one frame to go the glide is still about 2.1e-4 above its target, so a margin of
        // 1e-4 can detect an early arrival.
        EXPECT_GT(g.velocity().at(legato + frames - 2), soft + 1e-4f) << "not there a frame early";
        EXPECT_NEAR(g.velocity().at(legato + frames - 1), soft, 1e-6f);
        EXPECT_NEAR(g.velocity().at(legato + 200), soft, 1e-6f);

        // Releasing the second key returns to the first, legato again: back to velocity 1.
        const int64_t back = g.master.SampleClock();
        // Key 60 is still held, so the module must remember it and fall back to its pitch and
        // velocity while the gate stays up.
        g.send({0x80, 64, 0});
        g.process(96 * 4);
        EXPECT_EQ(g.gate().at(back + 5), 1.0f);
        EXPECT_NEAR(g.pitch().at(back + 5), keyPitch(60), 1e-6f);
        EXPECT_LT(g.velocity().at(back + 30), 0.5f) << "still on its way";
        EXPECT_FLOAT_EQ(g.velocity().at(back + 200), 1.0f);
    }
}

TEST(MidiToCv, MonoGlideByTimeOrByRate)
{
    // Plugs: 7 Mono Mode, 9 Portamento Time (5 V: 0.5 gives 78.7 ms), 15 Portamento Rate.
    const double t = std::pow(2.0, 10.0 * 0.5 - 8.666666984558105); // seconds
    const double frames = 48000.0 * t;
    struct Case
    {
        const char* name;
        const char* rate;
        int to;            // key; from key 69
        double arrival;    // frames
    };
    // Key 81 is 12 semitones above key 69 and key 93 is 24. Constant time takes 3780 frames for
    // both, whereas constant rate needs about 7560 for the second.
    const Case cases[] = {
        {"constant time: an octave in t", "0", 81, frames},
        {"constant time: two octaves in t too", "0", 93, frames},
        {"constant rate: an octave in t", "1", 81, frames},
        {"constant rate: two octaves in 2 t", "1", 93, 2 * frames},
    };
    for (const Case& c : cases)
    {
        NoteGraph g(plug(7, "1") + plug(9, "5") + plug(15, c.rate));
        g.send({0x90, 69, 100});
        g.process(96 * 2);
        const int64_t start = g.master.SampleClock();
        g.send({0x90, static_cast<unsigned char>(c.to), 100});
        // 8640 frames, which leaves room beyond the longest glide of about 7560.
        g.process(96 * 90);
        const auto half = static_cast<int64_t>(c.arrival / 2);
        // Halfway in time the pitch is halfway between the keys, 0.55 for 69 to 81. The tolerance
        // is about a quarter of a semitone.
        EXPECT_NEAR(g.pitch().at(start + half), (keyPitch(69) + keyPitch(c.to)) / 2, 2e-3f) << c.name;
        // Short of the target 20 frames early and on it 5 frames late: the two checks enclose the
        // arrival.
        EXPECT_LT(g.pitch().at(start + static_cast<int64_t>(c.arrival) - 20), keyPitch(c.to)) << c.name;
        EXPECT_NEAR(g.pitch().at(start + static_cast<int64_t>(c.arrival) + 5), keyPitch(c.to), 1e-6f) << c.name;
    }
}

TEST(MidiToCv, NoPortamentoTimeNeverGlides)
{
    // Plug 9 is left unset, so this also pins down that the default portamento time means no
    // glide.
    NoteGraph g(plug(7, "1"));
    g.send({0x90, 69, 100});
    g.process(96 * 2);
    const int64_t start = g.master.SampleClock();
    g.send({0x90, 81, 100});
    g.process(96 * 2);
    EXPECT_NEAR(g.pitch().at(start + 1), keyPitch(81), 1e-6f);
}

TEST(MidiToCv, HoldPedalKeepsTheGateUpUntilItIsLifted)
{
    NoteGraph g;
    g.send({0x90, 60, 100});
    // Controller 64 is the hold pedal: 127 presses it, and the 0 sent later lifts it.
    g.send({0xB0, 64, 127});
    g.process(96 * 2);
    const int64_t released = g.master.SampleClock();
    g.send({0x80, 60, 0});
    g.process(96 * 4);
    // An unheld gate would have fallen 3 frames after the release, so 300 frames leaves no doubt.
    EXPECT_EQ(g.gate().at(released + 300), 1.0f) << "held by the pedal";
    const int64_t lifted = g.master.SampleClock();
    g.send({0xB0, 64, 0});
    g.process(96 * 2);
    EXPECT_EQ(g.gate().at(lifted + 2), 1.0f);
    // Lifting the pedal ends the note with the same three-frame delay as an ordinary release.
    EXPECT_EQ(g.gate().at(lifted + 3), 0.0f);
}

TEST(MidiToCv, BendAddsItsRangeOverASixtiethOfASecond)
{
    // Plug 2: Bend Range 2 semitones; full bend up adds 2/120.
    NoteGraph g(plug(2, "2"));
    g.send({0x90, 69, 100});
    g.process(96 * 2);
    const int64_t bent = g.master.SampleClock();
    // The two data bytes form a 14-bit value, low part first. Both at 0x7F give 16383, the top of
    // the range.
    g.send({0xE0, 0x7F, 0x7F});
    g.process(96 * 12);
    const float full = keyPitch(69) + 2.0f / 120.0f;
    // A sixtieth of a second is 800 frames at 48 kHz. At 400 the pitch is midway between 0.5 and
    // 0.51667, and by 810 the ramp has ended.
    EXPECT_NEAR(g.pitch().at(bent + 400), (keyPitch(69) + full) / 2, 2e-4f);
    EXPECT_NEAR(g.pitch().at(bent + 810), full, 1e-4f);
}
