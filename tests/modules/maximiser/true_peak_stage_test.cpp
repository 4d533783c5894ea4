// The last stage: which path it takes, what it holds under the ceiling (the
// guard's true peak), and the exactness of bypass, dither and silence.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "modules/product/dsp/vt_true_peak_stage.h"
#include "tools/audio/oversampled_peak.h"
#include "tools/test_support/no_allocations.h"
#include "tools/test_support/true_peak_signals.h"

namespace
{
// Fixed inputs for both sides; the outputs of one call.
struct StageRun
{
    explicit StageRun(double rate = 48000.0) { stage.prepare(rate); }

    // The left output of n samples.
    const std::vector<float>& run(const VtTruePeakStageSettings& s, int n)
    {
        stage.setSettings(s);
        l.resize(static_cast<size_t>(n));
        r.resize(static_cast<size_t>(n));
        VtTruePeakStageInput in{};
        for (int c = 0; c < 2; ++c)
        {
            in.main[c] = main.data();
            in.limited[c] = limited.data();
            in.safety[c] = c == 0 ? safetyL.data() : safetyR.data();
            in.dry[c] = dry.data();
        }
        float* out[2] = {l.data(), r.data()};
        stage.process(in, out, n);
        return l;
    }

    static constexpr size_t n = 2048;
    VtTruePeakStage stage;
    std::vector<float> main = std::vector<float>(n, 0.5f);
    std::vector<float> limited = std::vector<float>(n, 0.8f);
    std::vector<float> safetyL = std::vector<float>(n, 0.5f);
    std::vector<float> safetyR = std::vector<float>(n, 0.25f);
    std::vector<float> dry = std::vector<float>(n, 0.3f);
    std::vector<float> l = std::vector<float>(n), r = std::vector<float>(n);
};

TEST(TruePeakStage, TakesItsPathsAfterTheLookAheadAndHoldsTheCeiling)
{
    // The chain's output leaves after the whole look-ahead, the limited
    // signal (which the patch's delays give the first two) after the
    // guard's, the input (which arrives as late as the output) at once.
    enum Delay
    {
        all,
        guard,
        none
    };
    const struct
    {
        const char* name;
        VtTruePeakStageSettings settings;
        float expected;
        Delay delay;
    } cases[] = {
        {"TPL off: the chain's output", {1.0f, false, false, false}, 0.5f, all},
        {"TPL on: limited under the smaller safety gain", {1.0f, true, false, false}, 0.8f * 0.25f, guard},
        {"the ceiling bounds the chain's output", {0.4f, false, false, false}, 0.4f, all},
        {"bypass: the input", {0.1f, true, false, true}, 0.3f, none},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StageRun r;
        // What the patch declares after the chain at 48 kHz (4 ms) less the
        // chain's own 77 samples.
        EXPECT_EQ(r.stage.latency(), 192 - 77);
        EXPECT_EQ(r.stage.undeclaredLatency(), 0);
        const auto out = r.run(c.settings, 512);
        const size_t from = static_cast<size_t>(c.delay == all     ? r.stage.latency()
                                                : c.delay == guard ? r.stage.guardLatency()
                                                                   : 0);
        if (from > 0)
            EXPECT_EQ(out[from - 1], 0.0f);
        EXPECT_FLOAT_EQ(out[from], c.expected);
        EXPECT_FLOAT_EQ(out.back(), c.expected);
    }
}

TEST(TruePeakStage, GainsFromThePatchAreKeptWithinZeroAndOneAndBadSamplesAreSilence)
{
    StageRun r;
    r.safetyL.assign(StageRun::n, 3.0f);
    r.safetyR.assign(StageRun::n, 2.0f);
    std::vector<float> out = r.run({1.0f, true, false, false}, 256);
    EXPECT_FLOAT_EQ(out.back(), 0.8f) << "gains above 1 count as 1";

    StageRun nan;
    nan.safetyL.assign(StageRun::n, std::numeric_limits<float>::quiet_NaN());
    out = nan.run({1.0f, true, false, false}, 256);
    EXPECT_EQ(out.back(), 0.0f) << "a gain that is not a number reduces fully";

    StageRun inf;
    inf.limited.assign(StageRun::n, std::numeric_limits<float>::infinity());
    out = inf.run({1.0f, true, false, false}, 256);
    EXPECT_EQ(out.back(), 0.0f);
}

TEST(TruePeakStage, DitherStaysOnTheGridUnderTheCeilingAndSilenceStaysZero)
{
    StageRun r;
    const float ceiling = 0.4999f;
    r.main.assign(StageRun::n, 0.6f);
    const auto out = r.run({ceiling, false, true, false}, 1024);
    const float lsb = std::ldexp(1.0f, -23);
    for (size_t i = 48; i < out.size(); ++i)
    {
        EXPECT_EQ(std::fmod(out[i], lsb), 0.0f) << i;
        EXPECT_LE(out[i], ceiling) << i;
    }

    // 20 ms of a silent input and the output is exact zeros, dither or not.
    StageRun quiet;
    quiet.dry.assign(StageRun::n, 0.0f);
    quiet.main.assign(StageRun::n, 1.0e-3f);
    const auto silent = quiet.run({1.0f, false, true, false}, 2048);
    for (size_t i = 960 + 48; i < silent.size(); ++i)
        ASSERT_EQ(silent[i], 0.0f) << i;
}

TEST(TruePeakStage, SwitchingGlidesAndNeverAllocates)
{
    StageRun r;
    r.run({1.0f, false, false, false}, 512);
    int allocations = 0;
    {
        vt_test::NoAllocations guard;
        r.run({1.0f, true, false, false}, 1024);
        allocations = guard.count();
    }
    EXPECT_EQ(allocations, 0);
    const std::vector<float>& out = r.l;
    // From the chain's 0.5 towards 0.2 over 10 ms (480 samples), once what
    // the guard's look-ahead holds has left.
    const auto guard = static_cast<size_t>(r.stage.guardLatency());
    ASSERT_GT(out.size(), guard + 479);
    EXPECT_EQ(out[guard - 1], 0.5f);
    EXPECT_LT(out[guard], 0.5f);
    EXPECT_GT(out[guard], 0.49f);
    EXPECT_FLOAT_EQ(out[guard + 479], 0.2f);
}

// The true-peak path as the patch feeds it: the limited signal arrives the
// two look-aheads behind the chain's output, the input as late as the
// output, under unity safety gains. Returns the stereo output from the frame the input's first
// comes out on.
std::vector<float> throughTheGuard(const std::vector<float>& interleaved, int rate, float ceiling, bool guard = true)
{
    VtTruePeakStage stage;
    stage.prepare(rate);
    stage.setSettings({ceiling, true, false, false, guard});
    const size_t latency = static_cast<size_t>(stage.latency());
    const size_t ahead = latency - static_cast<size_t>(stage.guardLatency());
    const size_t frames = interleaved.size() / 2 + latency;
    std::vector<float> chain[2], limited[2], dry[2], out[2];
    for (int c = 0; c < 2; ++c)
    {
        chain[c].assign(frames, 0.0f);
        limited[c].assign(frames, 0.0f);
        dry[c].assign(frames, 0.0f);
        out[c].assign(frames, 0.0f);
        for (size_t i = 0; i < interleaved.size() / 2; ++i)
        {
            chain[c][i] = interleaved[2 * i + static_cast<size_t>(c)];
            limited[c][i + ahead] = chain[c][i];
            dry[c][i + latency] = chain[c][i];
        }
    }
    const std::vector<float> unity(frames, 1.0f);
    for (size_t at = 0; at < frames; at += 512)
    {
        const int n = static_cast<int>(std::min<size_t>(512, frames - at));
        VtTruePeakStageInput in{};
        float* outs[2];
        for (int c = 0; c < 2; ++c)
        {
            in.main[c] = chain[c].data() + at;
            in.limited[c] = limited[c].data() + at;
            in.safety[c] = unity.data() + at;
            in.dry[c] = dry[c].data() + at;
            outs[c] = out[c].data() + at;
        }
        stage.process(in, outs, n);
    }
    std::vector<float> result(interleaved.size());
    for (size_t i = 0; i < result.size() / 2; ++i)
    {
        result[2 * i] = out[0][i + latency];
        result[2 * i + 1] = out[1][i + latency];
    }
    return result;
}

double truePeakDb(const std::vector<float>& interleaved)
{
    vt_measure::OversampledPeak meter(2);
    meter.add(interleaved.data(), static_cast<int>(interleaved.size() / 2));
    meter.finish();
    return 20.0 * std::log10(meter.peak());
}

double samplePeak(const std::vector<float>& interleaved)
{
    float m = 0.0f;
    for (float x : interleaved)
        m = std::max(m, std::fabs(x));
    return m;
}

TEST(TruePeakStage, TheGuardHoldsTheTruePeakAtTheCeilingAtEveryRate)
{
    // Band-limited material 6 dB over the ceiling (faded in and out: the
    // chain before the stage takes away what a step would put near half the
    // rate), measured at 16x.
    constexpr float ceiling = 0.5f;
    const double ceilingDb = 20.0 * std::log10(ceiling);
    for (int rate : {44100, 48000, 88200, 96000, 176400, 192000})
    {
        for (const auto& segment : vt_test::stressSegments(rate, 0.1))
        {
            // Tones and the sweep: the rest carries content up to half the
            // rate, which the chain before the stage takes away.
            const auto& name = segment.name;
            if (name.rfind("sine", 0) != 0 && name.rfind("two-tone", 0) != 0 && name.rfind("sweep", 0) != 0)
                continue;
            SCOPED_TRACE(::testing::Message() << rate << " Hz, " << name);
            auto driven = vt_test::faded(segment, rate, 0.002).samples;
            for (auto& x : driven)
                x *= 2.0f * ceiling;
            const auto out = throughTheGuard(driven, rate, ceiling);
            const double peak = truePeakDb(out);
            EXPECT_LE(peak, ceilingDb + 0.01);
            EXPECT_GT(peak, ceilingDb - 0.02) << "and not under it";
            EXPECT_LE(samplePeak(out), ceiling);
        }
    }
}

TEST(TruePeakStage, TheGuardLeavesWhatIsUnderTheCeilingBitForBit)
{
    // A quarter-rate sine whose samples sit at 45 degrees, 1 dB under the
    // ceiling; between them, 3 dB higher: its true peak 2 dB over. Under the
    // ceiling before and after.
    constexpr int rate = 48000;
    constexpr float ceiling = 0.5f;
    const float under = ceiling * std::pow(10.0f, -1.0f / 20.0f);
    std::vector<float> x(2 * 9600);
    for (size_t n = 0; n < x.size() / 2; ++n)
    {
        const bool over = n >= 3000 && n < 3480;
        const double amplitude = over ? under * std::sqrt(2.0) : 0.5 * under;
        x[2 * n] = x[2 * n + 1] = static_cast<float>(amplitude * std::sin(0.5 * 3.14159265358979 * n + 0.785398163));
    }
    const auto guarded = throughTheGuard(x, rate, ceiling);
    const auto plain = throughTheGuard(x, rate, ceiling, false);
    EXPECT_EQ(plain, x) << "off, the guard changes nothing";
    EXPECT_GT(truePeakDb(plain), 20.0 * std::log10(ceiling) + 1.9);
    EXPECT_LE(truePeakDb(guarded), 20.0 * std::log10(ceiling) + 0.01);
    // The gain comes in within the look-ahead before the peak and is back
    // at exactly 1 about as long after it.
    VtTruePeakStage stage;
    stage.prepare(rate);
    const auto reach = static_cast<size_t>(stage.guardLatency()) + 2;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const size_t n = i / 2;
        if (n < 3000 - reach || n >= 3480 + reach)
        {
            ASSERT_EQ(guarded[i], x[i]) << n;
        }
    }
}
} // namespace
