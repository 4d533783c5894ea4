// The loudness meter against tones of known loudness, the EBU test signals
// (Tech 3341 case 1, Tech 3342 case 1), its block grid, gating, reset and
// output traffic.

#include "modules/product/ebu128_loudness_meter.h"
#include "modules/product/product_host.h"
#include "tools/test_support/signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace
{
using namespace product_test;
using Meter = Ebu128LoudnessMeter;

// Sentinel an output sends while it has no measurement. Tests compare it with EXPECT_EQ, so it has
// to arrive exactly, not merely close to it.
constexpr float none = Meter::minimalReturnValue;

// Pins by index: the four inputs come first and the outputs follow without gaps from FirstOutput,
// which is 4. Output i of the meter is therefore pin FirstOutput + i, a sum used throughout the
// tests, so a new input pin must go before FirstOutput.
enum Pin
{
    LeftIn,
    RightIn,
    Response,
    Reset,
    FirstOutput
};

using Readout = std::array<float, Meter::OutputCount>;

using vt_test::join;
using vt_test::tone;

// The events that have to reach the meter before any audio: both inputs marked as streaming,
// Response at 0 and Reset at false.
std::vector<zmpi::MpEvent> start()
{
    return {graphStart(), streamingEvent(0, LeftIn, true), streamingEvent(0, RightIn, true),
            zmpi_test::mpEvent(0, zmpi::EVENT_PIN_SET, Response, zmpi_test::bytesOf<int32_t>(0)),
            boolEvent(0, Reset, false)};
}

// The value each output sent last.
Readout readout(const ModuleRig<Meter>& rig)
{
    // An output that never sent stays NaN. NaN fails EXPECT_NEAR, EXPECT_EQ, EXPECT_LT and
    // EXPECT_LE alike, so a missing value can't pass for a reading.
    Readout r;
    for (int32_t i = 0; i < Meter::OutputCount; ++i)
        r[static_cast<size_t>(i)] = rig.lastSent(FirstOutput + i).value_or(std::numeric_limits<float>::quiet_NaN());
    return r;
}

// One meter fed in successive calls. Its state carries over from call to call, so a test can stop
// partway through a signal, look at what was sent, and go on.
class MeterRun
{
public:
    explicit MeterRun(float fs, int32_t blockSize = 512) : rig(fs, blockSize) {}

    void feed(const std::vector<float>& left, const std::vector<float>& right, int32_t chunk,
              std::vector<zmpi::MpEvent> events = {})
    {
        // The start events go in once, ahead of the caller's own. Sending them again in a later
        // call would be a second graph start in the middle of a measurement.
        if (!started_)
        {
            const auto first = start();
            events.insert(events.begin(), first.begin(), first.end());
            started_ = true;
        }
        rig.run({{LeftIn, left}, {RightIn, right}}, chunk, std::move(events));
    }
    void feed(const std::vector<float>& both, int32_t chunk, std::vector<zmpi::MpEvent> events = {})
    {
        feed(both, both, chunk, std::move(events));
    }

    ModuleRig<Meter> rig;

private:
    bool started_ = false;
};

// The outputs exactly after the first `n` samples of a signal. Sub-blocks
// longer than the output period make every call start with an output step,
// so a last empty call reports the state after sample n.
Readout after(float fs, const std::vector<float>& signal, size_t n)
{
    // Both the block size the meter is opened with and the upper limit for a chunk, so no chunk
    // computed below can exceed what the meter was told to expect.
    constexpr size_t longest = 8192;
    MeterRun run(fs, static_cast<int32_t>(longest));
    const std::vector<float> head(signal.begin(), signal.begin() + static_cast<std::ptrdiff_t>(n));
    // Rounds up twice to get nearly equal chunks: n = 48000 gives 6 calls of 8000 samples. Cutting
    // at 8192 instead would leave a single sample over for n = 8193, where this gives 4097 and
    // 4096. The max keeps the division below away from zero when n is 0.
    const size_t calls = std::max<size_t>(1, (n + longest - 1) / longest);
    run.feed(head, static_cast<int32_t>((n + calls - 1) / calls));
    run.rig.process(0);
    return readout(run.rig);
}

// ---------------------------------------------------------------- levels

struct RateCase
{
    const char* name;
    float fs;
    int32_t chunk;
    // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its
    // raw bytes.
    friend void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }
};

class MeterAtRate : public testing::TestWithParam<RateCase>
{
};

// The tone goes to both channels alike, so each contributes half the power, and the stereo sum is
// what reads -20.
TEST_P(MeterAtRate, SineAtMinus20ReadsMinus20)
{
    const auto& c = GetParam();
    MeterRun run(c.fs);
    // Long enough for the gating blocks of the first 300 ms, which still
    // hold silence from before the start, to weigh less than 0.1 LU.
    run.feed(tone(c.fs, 997.0, -20.0, 10.0), c.chunk);
    const auto r = readout(run.rig);
    EXPECT_NEAR(r[Meter::Momentary], -20.0f, 0.1f);
    EXPECT_NEAR(r[Meter::ShortTerm], -20.0f, 0.1f);
    EXPECT_NEAR(r[Meter::Integrated], -20.0f, 0.1f);
    EXPECT_NEAR(r[Meter::MomentaryMax], -20.0f, 0.1f);
    EXPECT_NEAR(r[Meter::ShortTermMax], -20.0f, 0.1f);
}

// The chunk lengths don't line up with the measuring blocks: 2205 samples aren't a multiple of 64,
// nor 2400 of 512. Block ends thus fall inside chunks.
INSTANTIATE_TEST_SUITE_P(Rates, MeterAtRate,
                         testing::Values(RateCase{"44k1", 44100.0f, 64}, RateCase{"48k", 48000.0f, 512},
                                         RateCase{"96k", 96000.0f, 333}));

TEST(Ebu128LoudnessMeter, Tech3341Case1)
{
    for (const float fs : {44100.0f, 48000.0f})
    {
        MeterRun run(fs);
        run.feed(tone(fs, 1000.0, -23.0, 20.0), 512);
        const auto r = readout(run.rig);
        EXPECT_NEAR(r[Meter::Momentary], -23.0f, 0.1f) << fs;
        EXPECT_NEAR(r[Meter::ShortTerm], -23.0f, 0.1f) << fs;
        EXPECT_NEAR(r[Meter::Integrated], -23.0f, 0.1f) << fs;
    }
}

TEST(Ebu128LoudnessMeter, Tech3341GatedIntegration)
{
    // Stereo 1 kHz tones (level, seconds) one after the other; the quiet
    // parts of cases 3 to 5 fall below the relative or absolute gate.
    const struct
    {
        const char* name;
        // Case 3 worked through: 20 s at -36 and 60 s at -23 average to about -24.2, which puts
        // the relative gate, 10 LU lower, near -34.2. The -36 parts drop out and -23 remains. Case
        // 4 adds -72, which the absolute gate at -70 removes first. In case 5 everything passes:
        // 40 s at -26 and 20.1 s at -20 average to -23.0.
        std::vector<std::pair<double, double>> parts;
        float integrated;
    } cases[] = {
        {"case 2", {{-33.0, 20.0}}, -33.0f},
        {"case 3", {{-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}}, -23.0f},
        {"case 4", {{-72.0, 10.0}, {-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}, {-72.0, 10.0}}, -23.0f},
        {"case 5", {{-26.0, 20.0}, {-20.0, 20.1}, {-26.0, 20.0}}, -23.0f},
    };
    const float fs = 48000.0f;
    for (const auto& c : cases)
    {
        std::vector<float> program;
        for (const auto& [level, seconds] : c.parts)
            program = join(std::move(program), tone(fs, 1000.0, level, seconds));
        MeterRun run(fs);
        run.feed(program, 512);
        EXPECT_NEAR(readout(run.rig)[Meter::Integrated], c.integrated, 0.1f) << c.name;
    }
}

TEST(Ebu128LoudnessMeter, Tech3342LoudnessRange)
{
    // Stereo 1 kHz tones of 20 s at the given levels, one after the other.
    const struct
    {
        const char* name;
        // The range runs from the 10th to the 95th percentile of the short-term values left after
        // gating, here with a relative gate 20 LU below their mean. In case 4 the mean is about
        // -26.7 and the gate about -46.7, so the -50 parts vanish and the lower bound is -35. In
        // case 3 the gate lies near -43, so -40 stays in.
        std::vector<double> levels;
        float lowest, highest;
    } cases[] = {
        {"case 1", {-20.0, -30.0}, -30.0f, -20.0f},
        {"case 2", {-20.0, -15.0}, -20.0f, -15.0f},
        {"case 3", {-40.0, -20.0}, -40.0f, -20.0f},
        {"case 4", {-50.0, -35.0, -20.0, -35.0, -50.0}, -35.0f, -20.0f},
    };
    const float fs = 48000.0f;
    for (const auto& c : cases)
    {
        std::vector<float> program;
        for (const double level : c.levels)
            program = join(std::move(program), tone(fs, 1000.0, level, 20.0));
        MeterRun run(fs);
        run.feed(program, 512);
        const auto r = readout(run.rig);
        // The 1 LU tolerance applies to the range itself. The two checks on the bounds are
        // stricter: errors of 0.15 at each end can shift the range by 0.3 at most.
        EXPECT_NEAR(r[Meter::LraMax] - r[Meter::LraMin], c.highest - c.lowest, 1.0f) << c.name;
        EXPECT_NEAR(r[Meter::LraMax], c.highest, 0.15f) << c.name;
        EXPECT_NEAR(r[Meter::LraMin], c.lowest, 0.15f) << c.name;
    }
}

TEST(Ebu128LoudnessMeter, ConstantProgramIntegratesToItsLevel)
{
    const float fs = 48000.0f;
    // The length of 32 s matters: the 3 s ramp is about 9.4 % of the run, just under the 10th
    // percentile. At 20 s it would be 15 %, and LraMin would read a value from the ramp.
    for (const double level : {-10.0, -40.0, -59.0})
    {
        MeterRun run(fs);
        // Once the short-term values of the first 3 s, which still hold
        // silence from before the start, are below the 10th percentile,
        // both range bounds read the level.
        run.feed(tone(fs, 1000.0, level, 32.0), 512);
        const auto r = readout(run.rig);
        EXPECT_NEAR(r[Meter::Integrated], level, 0.1) << level;
        EXPECT_NEAR(r[Meter::LraMin], level, 0.1) << level;
        EXPECT_NEAR(r[Meter::LraMax], level, 0.1) << level;
    }
}

TEST(Ebu128LoudnessMeter, GatingKeepsQuietProgramsOutOfTheIntegratedValue)
{
    const float fs = 48000.0f;
    const struct
    {
        const char* name;
        double level;  // below -300: silence
        float momentary;
    } cases[] = {{"silence", -1000.0, none}, {"below the absolute gate", -75.0, -75.0f}};
    for (const auto& c : cases)
    {
        MeterRun run(fs);
        // Five seconds outlast the 3 s window, so the momentary and short-term values have settled
        // by the end.
        run.feed(c.level < -300.0 ? std::vector<float>(48000 * 5, 0.0f) : tone(fs, 1000.0, c.level, 5.0), 512);
        const auto r = readout(run.rig);
        // The momentary value isn't gated: it shows -75 although that lies under the absolute gate
        // of -70, while the integrated value and the range stay at the sentinel.
        EXPECT_NEAR(r[Meter::Momentary], c.momentary, 0.1f) << c.name;
        EXPECT_EQ(r[Meter::Integrated], none) << c.name;
        EXPECT_EQ(r[Meter::LraMin], none) << c.name;
        EXPECT_EQ(r[Meter::LraMax], none) << c.name;
        if (c.level < -300.0)
        {
            // The whole list of sent values is compared, so each output must report the sentinel
            // once at the start and not repeat it while nothing changes.
            for (int32_t i = 0; i < Meter::OutputCount; ++i)
                EXPECT_EQ(run.rig.sent<float>(FirstOutput + i), std::vector<float>{none}) << c.name << " " << i;
        }
    }
}

// ---------------------------------------------------------------- grid

struct GridCase
{
    const char* name;
    float fs;
    // block is in samples; momentary, ring and hop count blocks. At 48 kHz a block of 2400 samples
    // is 50 ms, so 8 blocks make the 400 ms window, 60 the 3 s window, and a hop of 2 is 100 ms.
    size_t block, momentary, ring, hop;
    friend void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }
};

class MeterGrid : public testing::TestWithParam<GridCase>
{
};

// One block of tone, then silence: the block enters each window when it
// completes and leaves it when the window has moved past it.
TEST_P(MeterGrid, BlocksAndWindows)
{
    const auto& c = GetParam();
    // The furthest reading below is at ring + 1 blocks, so the signal has one block to spare.
    std::vector<float> signal(c.block * (c.ring + 2), 0.0f);
    const auto burst = tone(c.fs, 997.0, -20.0, 1.0);
    std::copy_n(burst.begin(), c.block, signal.begin());

    // A window divides by its full length from the start, with blocks not yet received counted as
    // silence. One tone block out of 8 therefore reads -20 - 9.03 = -29.03, and one out of 60
    // reads -37.78.
    const double momentaryOfOne = -20.0 + 10.0 * std::log10(1.0 / static_cast<double>(c.momentary));
    const double shortTermOfOne = -20.0 + 10.0 * std::log10(1.0 / static_cast<double>(c.ring));

    // One sample short of a block, nothing has been measured yet. Each call of after() builds a
    // fresh meter, so these readings don't build on one another.
    const auto beforeFirst = after(c.fs, signal, c.block - 1);
    EXPECT_EQ(beforeFirst[Meter::Momentary], none);
    EXPECT_EQ(beforeFirst[Meter::ShortTerm], none);

    const auto first = after(c.fs, signal, c.block);
    EXPECT_NEAR(first[Meter::Momentary], momentaryOfOne, 0.15);
    EXPECT_NEAR(first[Meter::ShortTerm], shortTermOfOne, 0.15);

    // With 8 blocks in the window, the tone block is the oldest one still inside; the ninth block
    // pushes it out, and only the filter's decay is left.
    const auto lastMomentary = after(c.fs, signal, c.block * c.momentary);
    EXPECT_NEAR(lastMomentary[Meter::Momentary], first[Meter::Momentary], 0.01);
    const auto pastMomentary = after(c.fs, signal, c.block * (c.momentary + 1));
    EXPECT_LT(pastMomentary[Meter::Momentary], first[Meter::Momentary] - 20.0f);
    // The block's filter tail made the last value in the window the largest.
    EXPECT_EQ(pastMomentary[Meter::MomentaryMax], lastMomentary[Meter::Momentary]);

    const auto lastShortTerm = after(c.fs, signal, c.block * c.ring);
    EXPECT_NEAR(lastShortTerm[Meter::ShortTerm], first[Meter::ShortTerm], 0.01);
    const auto pastShortTerm = after(c.fs, signal, c.block * (c.ring + 1));
    EXPECT_LT(pastShortTerm[Meter::ShortTerm], first[Meter::ShortTerm] - 20.0f);
    // Exact equality across two separate meters, which may have been fed in different chunk
    // lengths: the result must not depend on how the signal is split.
    EXPECT_EQ(pastShortTerm[Meter::ShortTermMax], lastShortTerm[Meter::ShortTerm]);

    // Gating blocks come every hop.
    EXPECT_EQ(after(c.fs, signal, c.block * c.hop - 1)[Meter::Integrated], none);
    // The first gating block still has the tone in only one of its momentary blocks, about -29
    // with 8 of them and -26 with 4. That clears the absolute gate and the -40 limit used here.
    EXPECT_GT(after(c.fs, signal, c.block * c.hop)[Meter::Integrated], -40.0f);
}

// The 11.025 kHz case has blocks of about 100 ms, so 4 and 30 of them span the same 400 ms and 3
// s, and every block is a hop.
INSTANTIATE_TEST_SUITE_P(Rates, MeterGrid,
                         testing::Values(GridCase{"44k1", 44100.0f, 2205, 8, 60, 2},
                                         GridCase{"48k", 48000.0f, 2400, 8, 60, 2},
                                         GridCase{"11k025", 11025.0f, 1102, 4, 30, 1}));

// ---------------------------------------------------------------- reset, traffic

TEST(Ebu128LoudnessMeter, ResetTrueClearsEveryMeasurement)
{
    const float fs = 48000.0f;
    // The false case is the control: the same event at the same place must leave every measurement
    // as it was.
    for (const bool value : {false, true})
    {
        MeterRun run(fs);
        const auto program = join(tone(fs, 1000.0, -18.0, 4.0), tone(fs, 1000.0, -30.0, 10.0));
        run.feed(std::vector<float>(program.begin(), program.begin() + 48000 * 4), 512);
        // Marks where the recorded calls stand, so the loop below sees only what was sent during
        // the second feed.
        const size_t calls = run.rig.host.calls.size();

        run.feed(std::vector<float>(program.begin() + 48000 * 4, program.begin() + 48000 * 4 + 4800), 480,
                 {boolEvent(100, Reset, value)});
        // The first value each output sends after the event.
        Readout firstAfter;
        firstAfter.fill(std::numeric_limits<float>::quiet_NaN());
        for (size_t i = calls; i < run.rig.host.calls.size(); ++i)
        {
            const auto& call = run.rig.host.calls[i];
            // A pin below FirstOutput wraps to a huge index in the cast, so the size check below
            // rejects it along with pins past the last output.
            const auto output = static_cast<size_t>(call.pin - FirstOutput);
            // NaN marks a slot not filled yet, so only the first value after the event is kept and
            // later ones can't overwrite it.
            if (call.kind == zmpi_test::HostCall::SetPin && output < firstAfter.size() && std::isnan(firstAfter[output]))
                std::memcpy(&firstAfter[output], call.bytes.data(), sizeof(float));
        }
        for (size_t i = 0; i < firstAfter.size(); ++i)
        {
            // An output that sent nothing is still NaN, which fails the equality after a reset but
            // satisfies the inequality without one. That fits a maximum that holds its value and
            // so has nothing new to send.
            if (value)
                EXPECT_EQ(firstAfter[i], none) << i;
            else
                EXPECT_NE(firstAfter[i], none) << i;
        }

        run.feed(std::vector<float>(program.begin() + 48000 * 4 + 4800, program.end()), 512);
        const auto r = readout(run.rig);
        EXPECT_NEAR(r[Meter::Momentary], -30.0f, 0.1f) << value;
        // Without the reset both parts pass the relative gate.
        const double bothParts = 10.0 * std::log10((4.0 * std::pow(10.0, -1.8) + 10.0 * std::pow(10.0, -3.0)) / 14.0);
        // Without the reset, 4 s at -18 and 10 s at -30 average to about -22.8. The relative gate
        // then lies near -32.8, which is why the quiet part counts too. With it, any trace of the
        // loud part would lift the result above -30.
        EXPECT_NEAR(r[Meter::Integrated], value ? -30.0 : bothParts, 0.1) << value;
        EXPECT_NEAR(r[Meter::MomentaryMax], value ? -30.0f : -18.0f, 0.1f) << value;
    }
}

TEST(Ebu128LoudnessMeter, SteadyProgramSendsNoMoreValues)
{
    // A 1 kHz cycle repeated sample for sample: every 50 ms block is alike.
    const float fs = 48000.0f;
    // One period is 48 samples, so a 2400-sample block holds exactly 50 of them and starts at the
    // same phase each time.
    const auto cycle = tone(fs, 1000.0, -20.0, 48.0 / fs);
    std::vector<float> program;
    while (program.size() < 48000 * 10)
        program.insert(program.end(), cycle.begin(), cycle.end());

    MeterRun run(fs);
    // Six seconds fill the 3 s window and let the filters settle, so the counts are taken once the
    // readings have stopped moving.
    run.feed(std::vector<float>(program.begin(), program.begin() + 48000 * 6), 256);
    const auto sentBefore = [&](int32_t output) { return run.rig.sent<float>(FirstOutput + output).size(); };
    std::array<size_t, Meter::OutputCount> counts;
    for (int32_t i = 0; i < Meter::OutputCount; ++i)
        counts[static_cast<size_t>(i)] = sentBefore(i);

    run.feed(std::vector<float>(program.begin() + 48000 * 6, program.end()), 256);
    // Another 4 s must add no value to these four outputs, which holds only if the meter sends on
    // change and equal blocks give equal sums.
    for (const int32_t output : {Meter::Momentary, Meter::ShortTerm, Meter::MomentaryMax, Meter::ShortTermMax})
        EXPECT_EQ(sentBefore(output), counts[static_cast<size_t>(output)]) << output;
    // The integrated value still creeps as the first ramp's share shrinks.
    EXPECT_NEAR(readout(run.rig)[Meter::Integrated], -20.0f, 0.1f);
}

TEST(Ebu128LoudnessMeter, MaximaComeFromTheSummedChannels)
{
    // The tone moves from one channel to the other at constant total power:
    // per-channel maxima would read 3 dB too high.
    const float fs = 48000.0f;
    const auto carrier = tone(fs, 1000.0, -20.0, 8.0);
    std::vector<float> left(carrier.size()), right(carrier.size());
    for (size_t n = 0; n < carrier.size(); ++n)
    {
        // Eight seconds make two full turns, so each channel carries the whole signal at some
        // moments and none at others. The powers are 2cos² and 2sin² of the carrier's, always 2
        // together, as with the plain tone in both channels. Separate peaks would add up to 4, the
        // 3 dB error.
        const double pan = std::numbers::pi * 0.5 * n / fs;  // a quarter turn per second
        left[n] = static_cast<float>(carrier[n] * std::cos(pan) * std::numbers::sqrt2);
        right[n] = static_cast<float>(carrier[n] * std::sin(pan) * std::numbers::sqrt2);
    }
    MeterRun run(fs);
    run.feed(left, right, 512);

    const auto largest = [&](int32_t output) {
        const auto values = run.rig.sent<float>(FirstOutput + output);
        // Needs at least one sent value, since an empty list has no element to dereference.
        return *std::max_element(values.begin(), values.end());
    };
    const auto r = readout(run.rig);
    EXPECT_LE(r[Meter::MomentaryMax], largest(Meter::Momentary) + 0.01f);
    EXPECT_LE(r[Meter::ShortTermMax], largest(Meter::ShortTerm) + 0.01f);
    EXPECT_NEAR(r[Meter::MomentaryMax], -20.0f, 0.1f);
    EXPECT_NEAR(r[Meter::ShortTermMax], -20.0f, 0.1f);
}

TEST(Ebu128LoudnessMeter, NonFiniteSamplesLeaveTheMeterWorking)
{
    const float fs = 48000.0f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 3.0e38 is still finite, just below the largest float, but its square overflows single
    // precision. It tests the case that a check for NaN and infinity on the input alone would let
    // through.
    for (const float bad : {nan, inf, -inf, 3.0e38f})
    {
        MeterRun run(fs);
        auto program = tone(fs, 1000.0, -20.0, 12.0);
        // Ten bad samples at 1 s, in both channels. The 11 s that follow are well beyond the 3 s
        // window, but a NaN caught in a filter's feedback would never decay and would still show
        // at the end.
        for (size_t n = 48000; n < 48010; ++n)
            program[n] = bad;
        run.feed(program, 512);
        for (int32_t i = 0; i < Meter::OutputCount; ++i)
        {
            // Checks every value sent along the way, not just the last, since a brief NaN on an
            // output would otherwise go unnoticed.
            for (const float v : run.rig.sent<float>(FirstOutput + i))
                ASSERT_TRUE(std::isfinite(v)) << bad << " output " << i;
        }
        // The windows have moved past the bad samples.
        const auto r = readout(run.rig);
        EXPECT_NEAR(r[Meter::Momentary], -20.0f, 0.1f) << bad;
        EXPECT_NEAR(r[Meter::ShortTerm], -20.0f, 0.1f) << bad;
    }
}
#if VT_ASSERTS
// Built only with assertions enabled; without them nothing would abort and the death tests would
// fail.
TEST(LoudnessPreconditions, AChannelOrBinOutsideItsRangeAborts)
{
    // The statement runs in a child process, whose error output must match the pattern; hence the
    // escaped brackets and ampersands' surroundings. Channel 2 is the first index past the valid 0
    // and 1.
    EXPECT_DEATH(
        {
            SecondOrderIIRFilter filter(1.0, 0.0, 0.0, 0.0, 0.0, {0.7, 1.0, 1.0, 1.0, 0.1});
            filter.process(2, 0.5f);
        },
        "VT_ASSERT\\(channel >= 0 && channel < 2\\) failed");
    LoudnessHistogram histogram;
    // One past highestBin is the smallest index that is out of range, so an off-by-one in the
    // bound would show here.
    EXPECT_DEATH(histogram.count(LoudnessHistogram::highestBin + 1), "VT_ASSERT");
}
#endif

} // namespace
