// "ADSR" in a graph: segment lengths from the rate law, sample-exact gate
// edges, release and re-attack from the level reached, the overall level,
// and sleep once the output holds.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "modules/builtin/container_rig.h"
#include "modules/builtin/signal_rig.h"
#include "modules/builtin/ug_midi_to_cv.h"

namespace
{
using namespace signal_test;

enum AdsrPin
{
    Gate,
    Attack,
    Decay,
    Sustain,
    Release,
    Overall,
    Out,
};

// Level change per sample at rate r (10 V = 1.0): one 10 V swing takes
// 2^(10 r - 20/3) seconds.
double step(double r, double sampleRate = 48000.0)
{
    return 1.0 / (sampleRate * std::pow(2.0, 10.0 * r - 20.0 / 3.0));
}

TEST(Adsr, GateOutputStartsAnAttackOfTheRateLawsLength)
{
    for (const auto& [rate, samples] : std::vector<std::pair<float, int>>{{48000.0f, 472}, {44100.0f, 434}})
    {
        SCOPED_TRACE(rate);
        Rig rig(32, rate);
        Source* on = rig.hold(0.5f);
        ug_base* gate = rig.add(L"OR Gate", R"(<Plug AutoCopy="1" />)");
        ug_base* adsr = rig.add(L"ADSR");
        rig.connect(on, 0, gate, 1);
        rig.connect(gate, 0, adsr, Gate);
        Probe* out = rig.recorder(adsr, Out);
        rig.open();
        rig.run(adsr, Out, samples / 32 + 2);

        const double up = step(0.0, rate);
        for (int i = 0; i < samples - 1; ++i)
            ASSERT_NEAR(out->samples[static_cast<size_t>(i)], (i + 1) * up, 2e-5) << i;
        EXPECT_EQ(out->samples[static_cast<size_t>(samples - 1)], 1.0f); // the attack's last sample is the peak
        EXPECT_NEAR(out->samples[static_cast<size_t>(samples)], 1.0 - step(0.5, rate), 1e-6); // decaying
        EXPECT_EQ(out->audioSeen().back(), (Probe::Seen{0, 0, ST_RUN, 0.0f})); // streaming from the gate-on
    }
}

struct StreamedGate
{
    explicit StreamedGate(const std::function<float(int64_t)>& gate, int blocks, std::vector<std::pair<int, float>> held = {})
    {
        Source* g = rig.stream(gate);
        std::vector<Source*> sources;
        for (const auto& h : held)
            sources.push_back(rig.hold(h.second));
        adsr = rig.add(L"ADSR");
        rig.connect(g, 0, adsr, Gate);
        for (size_t i = 0; i < held.size(); ++i)
            rig.connect(sources[i], 0, adsr, held[i].first);
        out = rig.recorder(adsr, Out);
        rig.open();
        rig.run(adsr, Out, blocks);
    }
    float at(int64_t t) const { return out->samples[static_cast<size_t>(t)]; }
    Rig rig;
    ug_base* adsr = nullptr;
    Probe* out = nullptr;
};

TEST(Adsr, StreamingGateEdgesStartSegmentsAtTheirSample)
{
    struct Case
    {
        const char* name;
        std::function<float(int64_t)> gate;
        int64_t edge;
        double expectedStep; // from the sample before the edge to the edge's
    };
    const double attack = step(0.0);
    const double release = step(0.4);
    const std::vector<Case> cases = {
        {"gate-off during the decay releases from the level reached", [](int64_t t) { return t < 1000 ? 0.5f : 0.0f; },
         1000, -release},
        {"gate-off during the attack skips the decay", [](int64_t t) { return t < 101 ? 0.5f : 0.0f; }, 101, -release},
        {"gate-on during the release attacks from the level reached",
         [](int64_t t) { return t < 600 || t >= 713 ? 0.5f : 0.0f; }, 713, attack},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StreamedGate r(c.gate, 40);
        // Within the float drift of a slope accumulated sample by sample.
        EXPECT_NEAR(r.at(c.edge) - r.at(c.edge - 1), c.expectedStep, 2e-5);
        EXPECT_GT(r.at(c.edge - 1), 0.1f); // nowhere near 0: no restart from 0
        // The sample before the edge still ran the old segment.
        EXPECT_GT(std::fabs((r.at(c.edge - 1) - r.at(c.edge - 2)) - c.expectedStep), 5e-5);
    }
}

TEST(Adsr, SustainAtTenVoltsHoldsAfterAOneSampleDecayAndSleeps)
{
    Rig rig;
    Source* on = rig.hold(0.5f);
    Source* sustain = rig.hold(1.0f);
    ug_base* adsr = rig.add(L"ADSR");
    rig.connect(on, 0, adsr, Gate);
    rig.connect(sustain, 0, adsr, Sustain);
    Probe* out = rig.recorder(adsr, Out);
    rig.open();
    rig.run(adsr, Out, 20);
    EXPECT_LT(out->samples[470], 1.0f);
    for (size_t t = 471; t < out->samples.size(); ++t)
        ASSERT_EQ(out->samples[t], 1.0f) << t;
    EXPECT_TRUE(adsr->sleeping);
    // Held at the sustain; announced static once it holds.
    EXPECT_EQ(out->audioSeen().back().state, ST_ONE_OFF);
}

TEST(Adsr, OverallLevelScalesOnlyTheOutput)
{
    // Overall 0 V for the first 200 samples: silence, while the attack runs on.
    Rig rig;
    Source* on = rig.hold(0.5f);
    Source* overall = rig.stream([](int64_t t) { return t < 200 ? 0.0f : 1.0f; });
    ug_base* adsr = rig.add(L"ADSR");
    rig.connect(on, 0, adsr, Gate);
    rig.connect(overall, 0, adsr, Overall);
    Probe* out = rig.recorder(adsr, Out);
    rig.open();
    rig.run(adsr, Out, 20);
    for (size_t t = 0; t < 200; ++t)
        ASSERT_EQ(out->samples[t], 0.0f) << t;
    EXPECT_NEAR(out->samples[200], 201 * step(0.0), 2e-5);
    EXPECT_EQ(out->samples[471], 1.0f);
}

TEST(Adsr, ControlChangesDuringTheDecay)
{
    // Gate held high; at 1000 (in the decay) "Attack" or "Decay" moves to 0 V.
    for (const auto& [plug, reaims] : std::vector<std::pair<int, bool>>{{Attack, false}, {Decay, true}})
    {
        SCOPED_TRACE(plug);
        Rig rig;
        Source* on = rig.hold(0.5f);
        Source* control = rig.hold(plug == Attack ? 0.0f : 0.5f);
        ug_base* adsr = rig.add(L"ADSR");
        rig.connect(on, 0, adsr, Gate);
        rig.connect(control, 0, adsr, plug);
        Probe* out = rig.recorder(adsr, Out);
        rig.open();
        rig.run(adsr, Out, 1000 / rig.block);
        control->wave.assign(static_cast<size_t>(rig.clock()), control->wave[0]);
        control->wave.push_back(plug == Attack ? 1.0f : 0.0f);
        const int64_t change = rig.clock();
        control->hold();
        rig.run(adsr, Out, 2);
        const double slope = out->samples[static_cast<size_t>(change + 1)] - out->samples[static_cast<size_t>(change)];
        EXPECT_NEAR(slope, reaims ? -step(0.0) : -step(0.5), 1e-6);
    }
}

TEST(Adsr, LowGateIdlesAtZeroAndSleeps)
{
    Rig rig;
    Source* off = rig.hold(0.0f);
    ug_base* adsr = rig.add(L"ADSR");
    rig.connect(off, 0, adsr, Gate);
    Probe* out = rig.recorder(adsr, Out);
    rig.open();
    rig.run(adsr, Out, 3);
    for (float v : out->samples)
        ASSERT_EQ(v, 0.0f);
    EXPECT_TRUE(adsr->sleeping);
}
} // namespace

// A voice of a polyphonic container reused for a new note: the envelope the
// voice was suspended with starts again from 0 when the voice comes back.
namespace
{
using builtin_test::ContainerRig;

using builtin_test::ClockProbe;

// The envelope's probe, told apart from other clock probes.
class EnvelopeProbe : public ClockProbe
{
    ug_base* Create() override { return new EnvelopeProbe; }
};

template <class T> T* moduleOf(const Voice& v)
{
    for (ZvModule* m : v.modules)
    {
        if (auto* found = dynamic_cast<T*>(m))
            return found;
    }
    return nullptr;
}

// A voice with one note source and an envelope; the envelope's gate comes
// from the note source, or is left at its default (1 V: always high) while
// the note gate reaches the envelope's release input, which keeps the
// envelope in the voice and does not act outside the release.
struct VoiceEnvelope : ContainerRig
{
    explicit VoiceEnvelope(bool gateFromNotes) : ContainerRig(96)
    {
        voices = container(10, nullptr, "", "Polyphonic=\"1\"");
        ug_base* cv = add(L"Midi to CV", 11, voices);
        // Release 0 V: the voice falls silent within a few blocks.
        ug_base* adsr = add(L"ADSR", 12, voices, R"(<Plugs><Plug Idx="4" Default="0" /></Plugs>)");
        auto* probe = addOwn<EnvelopeProbe>(L"EnvelopeProbe", 13, voices);
        wire(cv, ug_midi_to_cv::GateOut, adsr, gateFromNotes ? Gate : Release);
        wire(adsr, Out, probe, 0);
        voices->setVoiceCount(1);
        voices->setVoiceReserveCount(0);
        finishAndOpen();
        process(96 * 2);
        out = voices->voices.size() == 2 ? moduleOf<EnvelopeProbe>(*voices->voices[1]) : nullptr;
    }
    void play(const std::vector<unsigned char>& message)
    {
        for (Voice* v : voices->voices)
        {
            for (ZvModule* m : v->modules)
            {
                auto* u = dynamic_cast<ug_base*>(m);
                if (u && u->moduleInfo && u->moduleInfo->UniqueId() == L"ZV MIDICVRedirect")
                    u->SetPinValue(master.SampleClock(), 0, DT_MIDI, message.data(), static_cast<int32_t>(message.size()));
            }
        }
    }
    // A note on and off, then blocks until the voice is suspended.
    bool playUntilSuspended()
    {
        play({0x90, 60, 100});
        process(96 * 8);
        play({0x80, 60, 0});
        const Voice& only = *voices->voices[1];
        for (int block = 0; block < 60 && only.voiceState != Voice::kSuspended; ++block)
            process(96);
        process(96 * 3);
        // A voice whose output holds still is put to sleep by the allocator.
        voices->suspendVoice(master.SampleClock(), 1);
        process(96);
        return only.voiceState == Voice::kSuspended;
    }
    // The attack of 0 V: 472 samples at 48 kHz.
    void expectAttackFrom(int64_t start) const
    {
        const double up = step(0.0);
        for (int i = 0; i < 471; ++i)
            ASSERT_NEAR(out->at(start + i), (i + 1) * up, 2e-5) << i;
        EXPECT_EQ(out->at(start + 471), 1.0f);
    }

    ug_container* voices = nullptr;
    EnvelopeProbe* out = nullptr;
};

TEST(Adsr, AReusedVoiceStartsItsAttackAgainFromZero)
{
    struct Case
    {
        const char* name;
        bool gateFromNotes;
        int64_t attackAfterNote; // samples
    };
    const std::vector<Case> cases = {
        // The gate rises 3 samples after the note.
        {"gate from the notes", true, 3},
        // Held high while the voice slept: the voice's return restarts it.
        {"gate held high", false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        VoiceEnvelope v(c.gateFromNotes);
        ASSERT_NE(v.out, nullptr);
        ASSERT_TRUE(v.playUntilSuspended());
        const int64_t note = v.master.SampleClock() + 10;
        v.process(10);
        v.play({0x90, 64, 100});
        v.process(96 * 8);
        EXPECT_EQ(v.voices->voices[1]->noteNum, 64) << "the same voice plays";

        v.expectAttackFrom(note + c.attackAfterNote);
    }
}
} // namespace
