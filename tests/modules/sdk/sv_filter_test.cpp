// The state-variable filters: the pitch table and the input mappings, the
// responses against the closed form of the analog state-variable filter in
// prewarped frequency, settling and the bounds on the mode and section pins.

#include "modules/sdk/sdk_host.h"
#include "modules/sdk/sv_filter4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace sdk_test;

constexpr double kPi = 3.14159265358979323846;
// Shared by the test tones and the closed forms, so rigs compared against either must run at 48000
// Hz.
constexpr double kFs = 48000.0;

std::vector<float> sine(size_t n, double hz, double amplitude = 0.5)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * static_cast<double>(i) / kFs));
    return x;
}

// Amplitude of a steady sine from its RMS over the last `tail` samples (a
// whole number of periods).
double amplitude(const std::vector<float>& y, size_t tail)
{
    // Over whole periods the mean square of a sine is half its squared amplitude: amplitude 0.5
    // gives 0.125, and sqrt(2 * 0.125) is 0.5 again. The tail must not be longer than y, because
    // the start index is an unsigned difference.
    double sum = 0.0;
    for (size_t i = y.size() - tail; i < y.size(); ++i)
        sum += static_cast<double>(y[i]) * y[i];
    return std::sqrt(2.0 * sum / static_cast<double>(tail));
}

TEST(StateVariableFilter, PitchAndResonanceMapToTheirCoefficients)
{
    SdkRig<StateVariableFilter3> rig(48000.0f, 64);
    const auto& m = *rig.module;
    // The pitch pin carries volts divided by 10, one octave per volt, so 0.5 is 5 V. The
    // coefficient is the prewarped cutoff tan(pi * f / fs).
    const float at440 = static_cast<float>(std::tan(kPi * 440.0 / kFs));
    // 11 V is 28160 Hz, above 0.49 fs at 48 kHz.
    const float at11V = static_cast<float>(std::tan(kPi * 0.49));
    // -4 V is nine octaves below 5 V, so the cutoff is 440 / 512, about 0.86 Hz.
    const float atMinus4V = static_cast<float>(std::tan(kPi * 440.0 * std::pow(2.0, -9.0) / kFs));
    EXPECT_FLOAT_EQ(m.pitchToG(0.5f), at440) << "5 V is 440 Hz";
    EXPECT_FLOAT_EQ(m.pitchToG(1.1f), at11V);
    EXPECT_EQ(m.pitchToG(3.0f), m.pitchToG(1.1f)) << "above 11 V as 11 V";
    EXPECT_FLOAT_EQ(m.pitchToG(-0.4f), atMinus4V);
    EXPECT_EQ(m.pitchToG(-2.0f), m.pitchToG(-0.4f)) << "below -4 V as -4 V";
    // NaN must land on the lowest pitch, giving a finite coefficient.
    EXPECT_EQ(m.pitchToG(std::nanf("")), m.pitchToG(-0.4f));
    // Halfway between two semitones, linearly between their entries.
    const float s0 = static_cast<float>(std::tan(kPi * 440.0 / kFs));
    const float s1 = static_cast<float>(std::tan(kPi * 440.0 * std::pow(2.0, 1.0 / 12.0) / kFs));
    // One volt is 0.1 on the pin and spans 12 semitones, so a semitone is 1/120 and half of one is
    // 0.5/120.
    EXPECT_NEAR(m.pitchToG(0.5f + 0.5f / 120.0f), (s0 + s1) / 2, 1e-6);

    struct Case
    {
        float resonance;
        float R;
    };
    // R is 1 - resonance with a floor of 0.001: resonance 4 would give -3 and is raised to 0.001.
    // There is no ceiling at 1, so -1 gives 2.
    for (const Case c : {Case{0.0f, 1.0f}, Case{1.0f, 0.001f}, Case{4.0f, 0.001f}, Case{-1.0f, 2.0f}, Case{0.25f, 0.75f}})
        EXPECT_EQ(StateVariableFilterBase::resonanceToR(c.resonance), c.R) << c.resonance;
}

TEST(StateVariableFilter, PitchesAboveNearlyNyquistAreLimitedThere)
{
    // At 22.05 kHz, 10 V (14080 Hz) lies above 0.49 fs.
    SdkRig<StateVariableFilter3> rig(22050.0f, 64);
    // The limit here is 0.49 * 22050 = 10804.5 Hz. The expected coefficient is the same as at 48
    // kHz, because it depends only on the ratio to the sample rate.
    EXPECT_FLOAT_EQ(rig.module->pitchToG(1.0f), static_cast<float>(std::tan(kPi * 0.49)));
}

TEST(StateVariableFilter, TheSharedPitchTableIsFilledOncePerSampleRate)
{
    SdkRig<StateVariableFilter3> first(48000.0f, 64);
    ASSERT_EQ(first.host.tables.count(L"StateVariableFilter3:Pitch"), 1u);
    EXPECT_EQ(first.host.tables.at(L"StateVariableFilter3:Pitch").size(), 184u);
    // With one entry per semitone, 5 V lies 9 * 12 = 108 entries above -4 V. Entry 109 therefore
    // puts -4 V at entry 1 and 11 V at entry 181, inside the 184 entries.
    EXPECT_FLOAT_EQ(first.host.tables.at(L"StateVariableFilter3:Pitch")[109],
                    static_cast<float>(std::tan(kPi * 440.0 / kFs)));
}

// Closed forms of the analog state-variable filter with k = 2R, in W = the
// prewarped frequency over the prewarped cutoff.
double analogGain(int modeIndex, double W, double k)
{
    // The common denominator is the magnitude of 1 - W^2 + jkW. At the cutoff, W = 1, it is just
    // k, so with k = 1 low-pass, high-pass and band-pass all have gain 1 and band reject has 0.
    const double re = 1.0 - W * W;
    const double im = k * W;
    const double d = std::sqrt(re * re + im * im);
    // The order matches the mode pin: 0 low-pass, 1 high-pass, 2 band-pass, 3 band reject.
    switch (modeIndex)
    {
    case 0: return 1.0 / d;
    case 1: return W * W / d;
    case 2: return W / d;
    default: return std::abs(1.0 - W * W) / d;
    }
}

TEST(StateVariableFilter, ResponsesFollowTheAnalogFilterInPrewarpedFrequency)
{
    // Cutoff 440 Hz (5 V), resonance 0.5 (k = 1). Tones with a whole number
    // of samples per period.
    const double wc = std::tan(kPi * 440.0 / kFs);
    for (int mode = 0; mode < 4; ++mode)
    {
        // The section pin counts from 0: value 0 runs one section and value 1 runs two.
        for (int sections : {0, 1})
        {
            // These tones have 400, 100, 50 and 10 samples per period, so the 4800 samples
            // measured at the end hold 12, 48, 96 and 480 whole periods.
            for (double hz : {120.0, 480.0, 960.0, 4800.0})
            {
                SdkRig<StateVariableFilter3> rig(48000.0f, 480);
                const auto out = rig.run({{0, sine(48000, hz)}, {1, constant(48000, 0.5f)}, {2, constant(48000, 0.5f)}},
                                         480,
                                         {graphStart(), intEvent(0, 3, sections), intEvent(0, 4, mode),
                                          streamingEvent(0, 0, true)})
                                     .at(5);
                const double W = std::tan(kPi * hz / kFs) / wc;
                // Sections in series multiply their gains. For the low-pass at 960 Hz, W is about
                // 2.184 and the gain 0.2295, so the expected amplitude is about 0.115 with one
                // section and 0.026 with two.
                const double expected = 0.5 * std::pow(analogGain(mode, W, 1.0), sections + 1);
                EXPECT_NEAR(amplitude(out, 4800), expected, 2e-3 * 0.5 + 1e-4)
                    << "mode " << mode << " sections " << sections + 1 << " at " << hz << " Hz";
            }
        }
    }
}

TEST(StateVariableFilter, TheFourOutputModuleGivesAllResponsesOfOneSection)
{
    const double wc = std::tan(kPi * 440.0 / kFs);
    const double hz = 960.0;
    SdkRig<StateVariableFilter3B> rig(48000.0f, 480);
    const auto out = rig.run({{0, sine(48000, hz)}, {1, constant(48000, 0.5f)}, {2, constant(48000, 0.5f)}}, 480,
                             {graphStart(), streamingEvent(0, 0, true)});
    const double W = std::tan(kPi * hz / kFs) / wc;
    // Output pins 3 to 6 follow the mode order of analogGain. This module is compared with a
    // single section's gain, so no power is taken.
    for (int mode = 0; mode < 4; ++mode)
        EXPECT_NEAR(amplitude(out.at(3 + mode), 4800), 0.5 * analogGain(mode, W, 1.0), 1e-3) << mode;
}

TEST(StateVariableFilter, ModeAndSectionPinsOutsideTheirRangeAreBounded)
{
    struct Case
    {
        std::string name;
        int32_t mode;
        int32_t sections;
        int32_t asMode;
        int32_t asSections;
    };
    const std::vector<Case> cases = {
        {"mode 9 as band reject", 9, 0, 3, 0},
        {"mode -2 as low-pass", -2, 0, 0, 0},
        {"sections 5 as two", 1, 5, 1, 1},
        {"sections -1 as one", 2, -1, 2, 0},
    };
    const auto input = sine(4800, 960.0);
    const auto run = [&input](int32_t mode, int32_t sections) {
        // Each run starts from a new rig, so two runs with the same effective settings can be
        // compared sample for sample.
        SdkRig<StateVariableFilter3> rig(48000.0f, 480);
        return rig.run({{0, input}, {1, constant(4800, 0.5f)}, {2, constant(4800, 0.2f)}}, 480,
                       {graphStart(), intEvent(0, 3, sections), intEvent(0, 4, mode), streamingEvent(0, 0, true)})
            .at(5);
    };
    // An out-of-range pin must act exactly as its bounded value, so the complete outputs are
    // compared without a tolerance.
    for (const auto& c : cases)
        EXPECT_EQ(run(c.mode, c.sections), run(c.asMode, c.asSections)) << c.name;
}

TEST(StateVariableFilter, AConstantInputSettlesAndTheOutputsStopStreaming)
{
    // All inputs static (as the engine starts unconnected audio inputs):
    // low-pass and band reject hold the input level, high-pass and band-pass
    // settle at exactly 0.
    SdkRig<StateVariableFilter3B> rig(48000.0f, 256);
    // The 60 blocks of 256 samples last 0.32 s, time for the step at the start to die away. At W =
    // 0 low-pass and band reject have gain 1, high-pass and band-pass gain 0.
    const auto out = rig.run({{0, constant(256 * 60, 0.3f)}, {1, constant(256 * 60, 0.6f)}, {2, constant(256 * 60, 0.1f)}},
                             256, {graphStart(), streamingEvent(0, 0, false), streamingEvent(0, 1, false)});
    EXPECT_NEAR(out.at(3).back(), 0.3f, 1e-5);
    EXPECT_NEAR(out.at(6).back(), 0.3f, 1e-5);
    // Compared exactly: a small remainder of the decay left on the output would fail.
    EXPECT_EQ(out.at(4).back(), 0.0f);
    EXPECT_EQ(out.at(5).back(), 0.0f);
    for (int32_t pin = 3; pin <= 6; ++pin)
        EXPECT_FALSE(rig.streamingReports(pin).back()) << pin;
    // Once everything has settled the module must also have told the host that it can sleep.
    EXPECT_GE(rig.host.sleeps(), 1);

    for (int32_t mode : {0, 1, 2, 3})
    {
        SdkRig<StateVariableFilter3> one(48000.0f, 256);
        const auto y = one.run({{0, constant(256 * 60, 0.3f)}, {1, constant(256 * 60, 0.6f)}, {2, constant(256 * 60, 0.1f)}},
                               256, {graphStart(), intEvent(0, 4, mode)})
                           .at(5);
        if (mode == 1 || mode == 2)
            EXPECT_EQ(y.back(), 0.0f) << mode;
        else
            EXPECT_NEAR(y.back(), 0.3f, 1e-5) << mode;
        EXPECT_FALSE(one.streamingReports(5).back()) << mode;
    }
}

TEST(StateVariableFilter, AModeChangeWhileSettledRestartsTheFilter)
{
    SdkRig<StateVariableFilter3> rig(48000.0f, 256);
    rig.run({{0, constant(256 * 60, 0.3f)}, {1, constant(256 * 60, 0.6f)}, {2, constant(256 * 60, 0.1f)}}, 256,
            {graphStart(), intEvent(0, 4, 0)});
    // The filter has to be at rest here, otherwise the mode change below would not show a restart.
    ASSERT_FALSE(rig.streamingReports(5).back());
    // Index of the first report made after the mode change, used to tell a new streaming report
    // from the old ones.
    const size_t before = rig.streamingReports(5).size();
    // To high-pass: streaming again, then settled on 0.
    const auto y = rig.run({{0, constant(256 * 60, 0.3f)}, {1, constant(256 * 60, 0.6f)}, {2, constant(256 * 60, 0.1f)}},
                           256, {intEvent(0, 4, 1)})
                       .at(5);
    const auto reports = rig.streamingReports(5);
    ASSERT_GT(reports.size(), before);
    EXPECT_TRUE(reports[before]);
    EXPECT_FALSE(reports.back());
    EXPECT_EQ(y.back(), 0.0f);
}

TEST(StateVariableFilter, AStreamingPitchSweepsTheCutoffPerSample)
{
    // The pitch input streams: the filter follows it sample by sample. A
    // low-pass whose cutoff sweeps from 40 Hz up to 14 kHz lets a 4.8 kHz
    // tone through only at the end.
    const size_t n = 48000;
    // From 0.1 to just under 1.0 on the pin is 1 V to 10 V, a sweep of nine octaves over one
    // second.
    std::vector<float> pitch(n);
    for (size_t i = 0; i < n; ++i)
        pitch[i] = 0.1f + 0.9f * static_cast<float>(i) / static_cast<float>(n);
    SdkRig<StateVariableFilter3> rig(48000.0f, 480);
    const auto out = rig.run({{0, sine(n, 4800.0)}, {1, pitch}, {2, constant(n, 0.3f)}}, 480,
                             {graphStart(), streamingEvent(0, 0, true), streamingEvent(0, 1, true)})
                         .at(5);
    // This window runs from 0.1 s to 0.2 s, where the pitch goes from 0.19 to 0.28 and the cutoff
    // from about 51 to 96 Hz, far below the tone. Skipping the first 4800 samples leaves out the
    // start of the tone.
    const std::vector<float> early(out.begin() + 4800, out.begin() + 9600);
    EXPECT_LT(amplitude(early, 4800), 0.01);
    // The cutoff still moves from about 7.5 to 14 kHz during the last 4800 samples, so the
    // amplitude is not quite steady and the tolerance is wider than in the fixed-cutoff tests.
    EXPECT_NEAR(amplitude(out, 4800), 0.5, 0.05);
}
} // namespace
