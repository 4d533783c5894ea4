// "ZV Unit Converter" (control values) and "ZV Unit Converter (Volts)"
// (audio in engine units, 1.0 = 10 V).

#include "modules/sdk/UnitConverter.h"
#include "modules/sdk/sdk_host.h"
#include "tools/test_support/no_allocations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace sdk_test;

// Checks the unit converters at hand-worked points, in round trips and in sweeps. The control-rate
// module takes Mode and Value events and sends Converted, while the audio module turns the samples
// of A into samples of B. Modes 0 to 4 turn frequencies or levels into volts, and the same number
// plus 100 goes back. The static UnitConverter::convert exposes the control-rate formulas
// directly, and the sweep uses it as the reference for the audio module's approximations.
struct ConversionCase
{
    std::string name;
    int32_t mode;
    float x;
    float expected;
    // Absolute, in the unit of the result. 0 asks for the exact value and is used where the result
    // is a fixed end point, such as the -60 dB limit.
    float tolerance;
};

TEST(UnitConverter, ConvertsEachModesUnits)
{
    // Mode 0 gives 5 + log2(Hz / 440) volts, so 880 Hz is 6 V. Its inverse limits the input to 20
    // V, which is 15 octaves above 440 Hz, a factor of 32768. Mode 1 is a line losing 9 V over 35
    // dB: at -34.9 dB it gives 10 - 34.9 * 9 / 35 = 1.0257 V. At -35 dB the exponential branch
    // takes over with 0.9138 V, where the line would give 1 V.
    const std::vector<ConversionCase> cases = {
        {"440 Hz is 5 V", 0, 440.0f, 5.0f, 1e-5f},
        {"880 Hz is 6 V", 0, 880.0f, 6.0f, 1e-5f},
        {"0 Hz is 0 V", 0, 0.0f, 0.0f, 0.0f},
        {"5 V is 440 Hz", 100, 5.0f, 440.0f, 1e-3f},
        {"30 V is limited to 20 V", 100, 30.0f, 440.0f * 32768.0f, 1.0f},
        {"0 dB is 10 V", 1, 0.0f, 10.0f, 1e-5f},
        {"-35 dB takes the exponential branch", 1, -35.0f, 0.9137564f, 1e-4f},
        {"-34.9 dB is on the line", 1, -34.9f, 1.0257143f, 1e-4f},
        {"0 dB is 10 V on the exp curve", 2, 0.0f, 10.0f, 1e-5f},
        {"very low levels reach 0 V on the exp curve", 2, -1000.0f, 0.0f, 1e-4f},
        {"-20 dB on the exp curve", 2, -20.0f, 3.5588524f, 1e-4f},
        {"1 kHz is 7.5 V at 2.5 V per decade", 3, 1000.0f, 7.5f, 1e-5f},
        {"7.5 V is 1 kHz at 2.5 V per decade", 103, 7.5f, 1000.0f, 1e-2f},
        {"1 kHz is 8.666666 V at 1 V per octave", 4, 1000.0f, 8.666666f, 1e-5f},
        {"1 Hz is 0 V at 1 V per octave", 4, 1.0f, 0.0f, 0.0f},
        {"8.666666 V is 1 kHz", 104, 8.666666f, 1000.0f, 1e-2f},
        {"0 V is 0 Hz", 104, 0.0f, 0.0f, 0.0f},
        {"10 VCA(dB) volts are 0 dB", 101, 10.0f, 0.0f, 1e-4f},
        {"negative VCA(dB) volts are -70 dB", 101, -3.0f, -70.0f, 0.0f},
        {"10 VCA(exp) volts are 0 dB", 102, 10.0f, 0.0f, 1e-4f},
        {"VCA(exp) volts far below reach -60 dB", 102, -100.0f, -60.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        // A new rig for each row, so the last value sent cannot come from an earlier row.
        SdkRig<UnitConverter> rig;
        rig.process(1, {graphStart(), intEvent(0, UnitConverter::Mode, c.mode), floatEvent(0, UnitConverter::Value, c.x)});
        // lastSent is empty when nothing was sent, so this has to stop the test before the
        // dereference below.
        ASSERT_TRUE(rig.lastSent(UnitConverter::Converted).has_value()) << c.name;
        EXPECT_NEAR(*rig.lastSent(UnitConverter::Converted), c.expected, c.tolerance) << c.name;
    }
}

TEST(UnitConverter, ModesAbove99InvertTheirCounterparts)
{
    // The inputs stay where the inverse has no limit to run into. Mode 1 keeps above -35 dB, on
    // the line; mode 2 keeps above the -60 dB floor of mode 102; and 10000 Hz in mode 0 is about
    // 9.5 V, well under the 20 V limit.
    const std::vector<std::pair<int32_t, std::vector<float>>> values = {
        {0, {20.0f, 261.6f, 10000.0f}},  {1, {-30.0f, -6.0f, 12.0f}}, {2, {-40.0f, -6.0f, 6.0f}},
        {3, {20.0f, 1000.0f, 20000.0f}}, {4, {20.0f, 440.0f, 20000.0f}},
    };
    for (const auto& [mode, xs] : values)
    {
        for (float x : xs)
        {
            const auto there = UnitConverter::convert(mode, x);
            ASSERT_TRUE(there);
            const auto back = UnitConverter::convert(mode + 100, *there);
            ASSERT_TRUE(back);
            // The relative part scales with the input and the absolute part keeps small inputs
            // from asking for too much: 20000 Hz may be off by about 2 Hz, -6 dB by 0.0016 dB.
            EXPECT_NEAR(*back, x, std::abs(x) * 1e-4f + 1e-3f) << "mode " << mode << " at " << x;
        }
    }
}

TEST(UnitConverter, SendsOnlyChangesAndIgnoresUnknownModes)
{
    SdkRig<UnitConverter> rig;
    // No Mode event is sent, so getting 5 V for 440 Hz also shows that the module starts in mode
    // 0.
    rig.process(1, {graphStart(), floatEvent(0, UnitConverter::Value, 440.0f)});
    rig.process(1, {floatEvent(0, UnitConverter::Value, 440.0f)});
    rig.process(1, {intEvent(0, UnitConverter::Mode, 0)});
    // The graph start's 0, then 5 V once.
    EXPECT_EQ(rig.sent<float>(UnitConverter::Converted), (std::vector<float>{0.0f, 5.0f}));

    // An unknown mode stops the output. The 880 Hz that follows would give 6 V in mode 0, yet the
    // number of values sent stays at two.
    rig.process(1, {intEvent(0, UnitConverter::Mode, 7)});
    rig.process(1, {floatEvent(0, UnitConverter::Value, 880.0f)});
    EXPECT_EQ(rig.sent<float>(UnitConverter::Converted).size(), 2u);
    EXPECT_FALSE(UnitConverter::convert(5, 1.0f).has_value());
}

// Like ConversionCase, but input and result are both in engine units: 0.5 is 5 V and -2.0 is -20
// dB. Frequencies count 1.0 as 10 kHz, so 440 Hz is 0.044.
struct VoltsCase
{
    std::string name;
    int32_t mode;
    float x;  // engine units
    float expected;
    float tolerance;
};

// Runs one block as long as `x`, with the events in `first`, and returns the samples of B. The rig
// belongs to the caller and keeps its mode and streaming state, so a later call on the same rig
// continues from there.
std::vector<float> convertVolts(SdkRig<UnitConverterVolts>& rig, const std::vector<float>& x,
                                std::vector<zmpi::MpEvent> first)
{
    return rig.run({{UnitConverterVolts::A, x}}, static_cast<int32_t>(x.size()), std::move(first))
        .at(UnitConverterVolts::B);
}

TEST(UnitConverterVolts, ConvertsAudioInEngineUnits)
{
    // In mode 1, -20 dB gives 10 - 20 * 9 / 35 = 4.857 V, or 0.4857. An input of 0 has no
    // logarithm, so mode 0 puts a lowest frequency in its place; the expected -17.07 V corresponds
    // to about 0.0001 Hz.
    const std::vector<VoltsCase> cases = {
        {"440 Hz as kHz volts is 5 V", 0, 0.044f, 0.5f, 1e-6f},
        {"an octave up is 1 V more", 0, 0.088f, 0.6f, 1e-6f},
        {"0 takes the lowest frequency", 0, 0.0f, -1.7069073f, 1e-5f},
        {"5 V is 440 Hz", 100, 0.5f, 0.044f, 1e-6f},
        {"6 V is 880 Hz", 100, 0.6f, 0.088f, 1e-6f},
        {"0 dB is 10 V", 1, 0.0f, 1.0f, 1e-6f},
        {"-20 dB is on the line", 1, -2.0f, 0.48571428f, 1e-6f},
        {"0 dB is 10 V on the exp curve", 2, 0.0f, 1.0f, 2e-3f},
        {"10 V is 0 dB", 101, 1.0f, 0.0f, 1e-6f},
        {"1 V is -35 dB", 101, 0.1f, -3.5f, 1e-6f},
        {"0 V is -70 dB", 101, 0.0f, -7.0f, 1e-6f},
        {"VCA(exp) 0 V stops at -60 dB", 102, 0.0f, -6.0f, 0.0f},
        {"VCA(exp) 10 V is about 0 dB", 102, 1.0f, 0.0f, 5e-3f},
    };
    for (const auto& c : cases)
    {
        SdkRig<UnitConverterVolts> rig;
        const auto y = convertVolts(rig, {c.x, c.x},
                                    {graphStart(), intEvent(0, UnitConverterVolts::Mode, c.mode),
                                     streamingEvent(0, UnitConverterVolts::A, true)});
        EXPECT_NEAR(y[1], c.expected, c.tolerance) << c.name;
    }
}

// The fast approximations follow the control-rate formulas, converted to
// engine units, within what the approximations allow.
TEST(UnitConverterVolts, FollowsTheControlRateConversions)
{
    struct Sweep
    {
        int32_t volts;
        int32_t control;
        float from, to;  // engine units
        // The allowed error is the reference times `relative`, plus `absolute`, which still leaves
        // some room where the reference is near 0.
        float relative, absolute;
    };
    // The two mode 1 ranges leave out -3.6 to -3.4, because the curve jumps at -35 dB, which is
    // -3.5 here, and an approximation could take the other branch close to it.
    const std::vector<Sweep> sweeps = {
        {0, 0, 0.002f, 2.0f, 1e-5f, 1e-5f},  // kHz volts to octave volts
        {100, 100, -1.5f, 2.0f, 2e-4f, 1e-5f},
        {1, 1, -3.4f, 3.0f, 1e-5f, 1e-5f},    // the linear part
        {1, 1, -10.0f, -3.6f, 0.04f, 1e-5f},  // the exponential part
        {101, 101, -0.5f, 3.0f, 1e-5f, 1e-5f},
        {102, 102, 0.4f, 2.0f, 0.0f, 0.06f},  // within 0.6 dB above -40 dB
    };
    for (const auto& s : sweeps)
    {
        std::vector<float> x(64);
        // Dividing by 63 for 64 points puts the first sample on `from` and the last on `to`, so
        // both ends are tested.
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = s.from + (s.to - s.from) * static_cast<float>(i) / 63.0f;
        SdkRig<UnitConverterVolts> rig;
        const auto y = convertVolts(rig, x,
                                    {graphStart(), intEvent(0, UnitConverterVolts::Mode, s.volts),
                                     streamingEvent(0, UnitConverterVolts::A, true)});
        for (size_t i = 0; i < x.size(); ++i)
        {
            // Mode 0 reads kHz volts; the control-rate mode 0 reads Hz.
            const float input = s.control == 0 ? x[i] * 10000.0f : x[i] * 10.0f;
            // Brings the control-rate result back to engine units: Hz are divided by 10000, volts
            // and dB by 10. An input of 0.5 in mode 100 is 5 V, then 440 Hz, then 0.044. The
            // dereference relies on the sweeps using known modes, as convert returns an empty
            // optional for others.
            const float reference = *UnitConverter::convert(s.control, input) / (s.control == 100 ? 10000.0f : 10.0f);
            EXPECT_NEAR(y[i], reference, std::abs(reference) * s.relative + s.absolute)
                << "mode " << s.volts << " at " << x[i];
        }
    }
}

TEST(UnitConverterVolts, UnknownModeKeepsTheRunningConversionAndOutputFollowsInputStreaming)
{
    SdkRig<UnitConverterVolts> rig;
    convertVolts(rig, {0.5f}, {graphStart(), intEvent(0, UnitConverterVolts::Mode, 100),
                               streamingEvent(0, UnitConverterVolts::A, true)});
    EXPECT_TRUE(rig.streamingReports(UnitConverterVolts::B).back());
    // Mode 55 does not exist, so mode 100 stays in force and 6 V still gives 880 Hz, or 0.088. The
    // same block turns streaming off at A, which B has to report in turn.
    const auto y = convertVolts(rig, {0.6f}, {intEvent(0, UnitConverterVolts::Mode, 55),
                                              streamingEvent(0, UnitConverterVolts::A, false)});
    EXPECT_NEAR(y[0], 0.088f, 1e-6f);
    EXPECT_FALSE(rig.streamingReports(UnitConverterVolts::B).back());
}

TEST(UnitConverterVolts, BadSamplesNeverReachTheBitTricksAndNothingAllocates)
{
    const float nan = std::nanf("");
    const float inf = INFINITY;
    for (const int32_t mode : {0, 1, 2, 100, 101, 102})
    {
        SdkRig<UnitConverterVolts> rig;
        // An ordinary sample runs first, so the graph start and the mode change are over before
        // allocations are counted.
        convertVolts(rig, {0.1f}, {graphStart(), intEvent(0, UnitConverterVolts::Mode, mode),
                                   streamingEvent(0, UnitConverterVolts::A, true)});
        const std::vector<float> bad = {nan, inf, -inf, 1e30f, -1e30f};
        // Writes straight into the rig's input buffer, so the counted call needs no new vector;
        // the buffer must have room for these five samples.
        std::copy(bad.begin(), bad.end(), rig.buffers.at(UnitConverterVolts::A).begin());
        rig.host.recording = false;
        {
            vt_test::NoAllocations guard;
            rig.process(static_cast<int32_t>(bad.size()));
            // Read while the guard is still in scope and before the checks below, whose failure
            // messages may allocate.
            EXPECT_EQ(guard.count(), 0);
        }
        for (size_t i = 0; i < bad.size(); ++i)
            EXPECT_FALSE(std::isnan(rig.buffers.at(UnitConverterVolts::B)[i])) << "mode " << mode << " sample " << i;
    }
}
} // namespace
