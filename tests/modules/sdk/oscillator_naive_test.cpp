// The naive oscillator: pitch to frequency, the four waveforms at known
// phases, hard sync and phase modulation.

#include "modules/sdk/OscillatorNaive.h"
#include "modules/sdk/sdk_host.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace sdk_test;

constexpr float kRate = 48000.0f;

// Runs one oscillator block by block. The constructor fills the inputs and prepares the start
// events, which wait in `first` until the first run delivers them.
class Oscillator
{
public:
    // Static inputs; `phaseMod` moves the phase to 5 - phaseMod / 2 at once.
    explicit Oscillator(float pitch, int32_t shape = OscillatorNaive::Saw, float width = 0.5f, float phaseMod = 0.0f)
    {
        fill(OscillatorNaive::Pitch, pitch);
        fill(OscillatorNaive::PulseWidth, width);
        fill(OscillatorNaive::Sync, 0.0f);
        fill(OscillatorNaive::PhaseMod, phaseMod);
        first = {graphStart(), intEvent(0, OscillatorNaive::Waveform, shape)};
        for (int32_t pin : {OscillatorNaive::Pitch, OscillatorNaive::PulseWidth, OscillatorNaive::Sync,
                            OscillatorNaive::PhaseMod})
            first.push_back(streamingEvent(0, pin, false));
    }

    // Changes the buffer alone. After the first run, a test that changes an input also sends a
    // streaming event for that pin, as the phase modulation test does.
    void fill(int32_t pin, float v) { std::fill(rig.buffers.at(pin).begin(), rig.buffers.at(pin).end(), v); }

    std::vector<float> run(int32_t n, std::vector<zmpi::MpEvent> events = {})
    {
        // The start events go in front of the caller's. A caller that marks a pin as streaming at
        // time 0 therefore comes after the static mark from the constructor and overrides it.
        events.insert(events.begin(), first.begin(), first.end());
        // Emptied so that a second run continues the same graph instead of starting it again.
        first.clear();
        rig.process(n, events);
        const auto& out = rig.buffers.at(OscillatorNaive::AudioOut);
        return {out.begin(), out.begin() + n};
    }

    // Blocks of up to 8192 samples, which leaves room for the longest run here, 8001.
    SdkRig<OscillatorNaive> rig{kRate, 8192};
    std::vector<zmpi::MpEvent> first;
};

// The phase step, read off the saw over n samples (n x step below 1).
double measuredIncrement(float pitch, int32_t n)
{
    Oscillator osc(pitch);
    const auto out = osc.run(n + 1);
    // Averaging over many samples keeps float rounding small. At -10 V one step is about 2.8e-7,
    // close to the spacing of floats near 0.5, while 8000 steps add up to about 0.0022.
    double d = static_cast<double>(out[static_cast<size_t>(n)]) - out[0];
    // A negative difference means that the saw wrapped once, which adds back one full cycle.
    if (d < 0.0)
        d += 1.0;
    return d / n;
}

TEST(OscillatorNaive, PitchInVoltsSetsTheFrequency)
{
    struct Case
    {
        const char* name;
        // In tenths of the voltage, so 0.5 stands for 5 V. -10 V is 15 octaves below 440 Hz, hence
        // the division by 32768, and 11 V is 6 octaves above, hence the factor 64.
        float pitch;
        double hertz;
        int32_t span;
    };
    // 440 Hz x 2^(volts - 5), from -10 V up to 11 V.
    const std::vector<Case> cases = {
        {"5 V is 440 Hz", 0.5f, 440.0, 100},
        {"3 V", 0.3f, 110.0, 400},
        {"between table entries, 5.5 V", 0.55f, 440.0 * std::sqrt(2.0), 50},
        {"-10 V", -1.0f, 440.0 / 32768.0, 8000},
        {"below -10 V holds -10 V", -3.0f, 440.0 / 32768.0, 8000},
        {"11 V", 1.1f, 440.0 * 64.0, 1},
        {"above 11 V holds 11 V", 2.0f, 440.0 * 64.0, 1},
    };
    // Compares a ratio with 1, so the tolerance is 0.1 % at the lowest pitch as well as at the
    // highest.
    for (const auto& c : cases)
        EXPECT_NEAR(measuredIncrement(c.pitch, c.span) / (c.hertz / kRate), 1.0, 1e-3) << c.name;
}

TEST(OscillatorNaive, TheSawStartsAtTheBottomAndRisesByTheIncrement)
{
    Oscillator osc(0.5f);
    const auto out = osc.run(3);
    EXPECT_EQ(out[0], -0.5f);
    EXPECT_NEAR(out[1] - out[0], 440.0f / kRate, 1e-6f);
    EXPECT_NEAR(out[2] - out[1], 440.0f / kRate, 1e-6f);
}

TEST(OscillatorNaive, WaveformsAtKnownPhases)
{
    struct Case
    {
        const char* name;
        int32_t shape;
        float width;
        double phase; // within the cycle
        float expected;
    };
    using O = OscillatorNaive;
    // With a width w the pulse is w when high and w - 1 when low. For 0.25 the low part runs from
    // 0.625 to 0.875, which the cases at 0.6, 0.7 and 0.95 bracket. The two bounded cases rule out
    // the saw, which gives -0.25 at a quarter, but the other three shapes all give 0.5 there.
    const std::vector<Case> cases = {
        {"sine at 0", O::Sine, 0.5f, 0.0, 0.0f},
        {"sine at a quarter", O::Sine, 0.5f, 0.25, 0.5f},
        {"sine at three quarters", O::Sine, 0.5f, 0.75, -0.5f},
        {"saw at a quarter", O::Saw, 0.5f, 0.25, -0.25f},
        {"saw at three quarters", O::Saw, 0.5f, 0.75, 0.25f},
        {"triangle at 0", O::Triangle, 0.5f, 0.0, 0.0f},
        {"triangle at an eighth", O::Triangle, 0.5f, 0.125, 0.25f},
        {"triangle peaks at a quarter", O::Triangle, 0.5f, 0.25, 0.5f},
        {"triangle at a half", O::Triangle, 0.5f, 0.5, 0.0f},
        {"triangle at three quarters", O::Triangle, 0.5f, 0.75, -0.5f},
        {"square, first half high", O::Pulse, 0.5f, 0.25, 0.5f},
        {"square, second half low", O::Pulse, 0.5f, 0.75, -0.5f},
        // Width 0.25: high (0.25) for 0.75 of the cycle, centred on a quarter.
        {"narrow low part, high at 0.6", O::Pulse, 0.25f, 0.6, 0.25f},
        {"narrow low part, low at 0.7", O::Pulse, 0.25f, 0.7, -0.75f},
        {"narrow low part, high at 0.95", O::Pulse, 0.25f, 0.95, 0.25f},
        {"width 1 is silent", O::Pulse, 1.0f, 0.75, 0.0f},
        {"width 0 is 0 off the three-quarter point", O::Pulse, 0.0f, 0.3, 0.0f},
        {"a waveform past the list is bounded", 9, 0.5f, 0.25, 0.5f},
        {"a negative waveform is bounded", -4, 0.5f, 0.25, 0.5f},
    };
    // The phase modulation passed in is -2 x phase, so the start lands on 5 + phase. A quarter
    // gives -0.5 and a start at 5.25, and the whole cycles do not show in the output.
    for (const auto& c : cases)
    {
        // The lowest pitch, so the phase barely moves over the block.
        Oscillator osc(-1.0f, c.shape, c.width, static_cast<float>(-2.0 * c.phase));
        const auto out = osc.run(64);
        EXPECT_NEAR(out[0], c.expected, 1e-5f) << c.name;
        // Wider than at the first sample, because 63 steps move the phase by about 0.00002 of a
        // cycle.
        EXPECT_NEAR(out[63], c.expected, 1e-3f) << c.name;
    }
}

TEST(OscillatorNaive, ARisingSyncRestartsTheCycleAtItsSample)
{
    Oscillator osc(0.5f);
    auto& sync = osc.rig.buffers.at(OscillatorNaive::Sync);
    std::fill(sync.begin() + 100, sync.end(), 1.0f);
    const auto out = osc.run(200, {streamingEvent(0, OscillatorNaive::Sync, true)});
    // The saw stands near 0.41 at this sample and would not wrap by itself until about sample 110,
    // so the drop at 100 must come from the sync.
    EXPECT_GT(out[99], -0.5f + 90.0f * 440.0f / kRate);
    EXPECT_EQ(out[100], -0.5f) << "phase 5 again";
    EXPECT_NEAR(out[101], -0.5f + 440.0f / kRate, 1e-6f);
    // Staying high does not sync again.
    EXPECT_NEAR(out[199], -0.5f + 99.0f * 440.0f / kRate, 1e-5f);
}

TEST(OscillatorNaive, PhaseModulationDelaysThePhase)
{
    Oscillator plain(0.5f);
    Oscillator stepped(0.5f);
    Oscillator streamed(0.5f);
    const auto ref = plain.run(100);
    stepped.run(50);
    // A static step from 0 to 0.2 moves the phase back by 0.1 cycle at once.
    stepped.fill(OscillatorNaive::PhaseMod, 0.2f);
    // This run begins where the first 50 samples ended, so its sample 0 matches ref[50], which is
    // about -0.04 and drops to about -0.14 without wrapping.
    const auto afterStep = stepped.run(50, {streamingEvent(0, OscillatorNaive::PhaseMod, false)});
    EXPECT_NEAR(afterStep[0], ref[50] - 0.1f, 1e-5f);

    // Streaming: a rise of 1.0 at sample 50 delays it by half a cycle there.
    auto& pm = streamed.rig.buffers.at(OscillatorNaive::PhaseMod);
    std::fill(pm.begin() + 50, pm.end(), 1.0f);
    const auto out = streamed.run(100, {streamingEvent(0, OscillatorNaive::PhaseMod, true)});
    // Exactly equal, since streaming the input must change nothing before the rise.
    EXPECT_EQ(out[49], ref[49]);
    // ref[60] is about 0.05, which puts the delayed saw near -0.45. The wrap below covers a value
    // that falls under the bottom.
    float shifted = ref[60] - 0.5f;
    if (shifted < -0.5f)
        shifted += 1.0f;
    EXPECT_NEAR(out[60], shifted, 1e-5f);
}

TEST(OscillatorNaive, AStreamingPitchChangesTheStepAtItsSample)
{
    Oscillator osc(0.5f);
    auto& pitch = osc.rig.buffers.at(OscillatorNaive::Pitch);
    std::fill(pitch.begin() + 20, pitch.end(), 0.6f); // 6 V, one octave up
    const auto out = osc.run(40, {streamingEvent(0, OscillatorNaive::Pitch, true)});
    // Sample 20 is still one old step above sample 19. The new pitch read there first shows in the
    // step to sample 21, twice as large.
    EXPECT_NEAR(out[20] - out[19], 440.0f / kRate, 1e-5f);
    EXPECT_NEAR(out[21] - out[20], 880.0f / kRate, 1e-5f);
    EXPECT_TRUE(osc.rig.streamingReports(OscillatorNaive::AudioOut).back());
}
} // namespace
