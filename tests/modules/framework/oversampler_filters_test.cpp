// The oversampler's rate-boundary filters on plain buffers: kernels, the
// elliptic sets, latency, rate limits, clocks, and whole up/down paths
// measured against sines worked out in double precision.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "modules/framework/oversampler_filters.h"
#include "tools/test_support/no_allocations.h"

using namespace Oversampling;

namespace
{
constexpr double kPi = std::numbers::pi;

std::vector<float> upsamplingTable(int factor, bool gaussian)
{
    std::vector<float> t(static_cast<size_t>(kUpsamplerTaps * factor));
    if (gaussian)
        fillUpsamplingGaussian(t.data(), factor);
    else
        fillUpsamplingSinc(t.data(), factor);
    return t;
}

std::vector<float> downsamplingTable(int setting, int factor, bool gaussian)
{
    const int taps = firTaps(setting, factor);
    std::vector<float> t(static_cast<size_t>(taps));
    if (gaussian)
        fillDownsamplingGaussian(t.data(), taps, setting, factor);
    else
        fillDownsamplingSinc(t.data(), taps, setting, factor);
    return t;
}

// |H| in dB of a FIR at `f` cycles per sample.
double firGainDb(const std::vector<float>& h, double f)
{
    std::complex<double> sum;
    for (size_t k = 0; k < h.size(); ++k)
        sum += static_cast<double>(h[k]) * std::polar(1.0, -2.0 * kPi * f * static_cast<double>(k));
    return 20.0 * std::log10(std::abs(sum));
}

// |H| of a cascade of sections at `f` cycles per sample.
double iirGain(const IirSection* s, int count, double f)
{
    const std::complex<double> zi = std::polar(1.0, -2.0 * kPi * f);
    std::complex<double> h = 1.0;
    for (int i = 0; i < count; ++i)
        h *= (static_cast<double>(s[i].b0) + (static_cast<double>(s[i].b1) + static_cast<double>(s[i].b2) * zi) * zi) /
             (1.0 + (static_cast<double>(s[i].a1) + static_cast<double>(s[i].a2) * zi) * zi);
    return std::abs(h);
}

std::vector<float> sine(int count, double cyclesPerSample, double phase = 0.0)
{
    std::vector<float> x(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        x[static_cast<size_t>(i)] = static_cast<float>(std::sin(2.0 * kPi * cyclesPerSample * i + phase));
    return x;
}

// A whole up / down path at one factor, driven in calls of `chunk` inner
// samples the way the stages are: outer samples in per call, (count + phase)
// / factor of them.
struct Path
{
    Path(int factor, int setting, int blockSize)
        : factor(factor), upKernel(upsamplingTable(factor, false)), downKernel(downsamplingTable(setting, factor, false))
    {
        const OutputLatency l = outputStageLatency(setting, factor, inputStageLatency(factor));
        up.init(upKernel.data(), blockSize);
        down.init(downKernel.data(), static_cast<int>(downKernel.size()), l.predelay, blockSize);
    }

    std::vector<float> run(const std::vector<float>& input, const std::vector<int>& chunks)
    {
        std::vector<float> output(input.size(), 0.0f);
        std::vector<float> inner(4096);
        size_t in = 0, out = 0;
        int phase = 0;
        for (size_t c = 0; in < input.size(); ++c)
        {
            int count = chunks[c % chunks.size()];
            const int outer = (count + phase) / factor;
            if (in + static_cast<size_t>(outer) > input.size())
                break;
            up.write(input.data() + in, outer);
            up.process_pt2(count, inner.data(), phase, factor);
            down.process(inner.data(), count, output.data() + out, outer, factor);
            in += static_cast<size_t>(outer);
            out += static_cast<size_t>(outer);
            phase = (count + phase) % factor;
        }
        output.resize(out);
        return output;
    }

    int factor;
    std::vector<float> upKernel, downKernel;
    UpsamplingInterpolator3<kUpsamplerTaps> up;
    SincFilter down;
};

TEST(OversamplerKernels, UpsamplingRowsSumToOneAndSincRowZeroPassesSamplesThrough)
{
    for (int factor : {2, 3, 4, 8, 16, 32})
        for (bool gaussian : {false, true})
        {
            SCOPED_TRACE(std::to_string(factor) + (gaussian ? " gaussian" : " sinc"));
            const std::vector<float> t = upsamplingTable(factor, gaussian);
            for (int j = 0; j < factor; ++j)
            {
                double sum = 0.0;
                for (int k = 0; k < kUpsamplerTaps; ++k)
                    sum += t[static_cast<size_t>(j * kUpsamplerTaps + k)];
                EXPECT_NEAR(sum, 1.0, 1e-6) << "row " << j;
            }
            for (int k = 0; k < kUpsamplerTaps && !gaussian; ++k)
                EXPECT_EQ(t[static_cast<size_t>(k)], k == 7 ? 1.0f : 0.0f) << "tap " << k;
        }
}

TEST(OversamplerKernels, MidwayRowIsSymmetricAndRowsMirrorEachOther)
{
    // Row j sits j / n after tap 7; row n - j sits as far before tap 8, so
    // they are each other read backwards, and the half-way row is symmetric.
    const int n = 4;
    for (bool gaussian : {false, true})
    {
        const std::vector<float> t = upsamplingTable(n, gaussian);
        auto at = [&](int j, int k) { return t[static_cast<size_t>(j * kUpsamplerTaps + k)]; };
        for (int k = 0; k < kUpsamplerTaps; ++k)
        {
            EXPECT_NEAR(at(2, k), at(2, 15 - k), 1e-6) << k;
            EXPECT_NEAR(at(1, k), at(3, 15 - k), 1e-6) << k;
        }
    }
    // Sinc half-way weights fall off as 1/t with alternating sign:
    // the taps beside the centre are the largest and equal.
    const std::vector<float> s = upsamplingTable(2, false);
    EXPECT_GT(s[kUpsamplerTaps + 7], 0.6f);
    EXPECT_LT(s[kUpsamplerTaps + 6], 0.0f);
}

TEST(OversamplerKernels, FirLengthCutoffAndLatency)
{
    struct Case
    {
        int setting, factor, taps;
    };
    for (Case c : {Case{13, 4, 256}, Case{14, 4, 512}, Case{15, 4, 1024}, Case{16, 4, 2048}, Case{11, 2, 32},
                   Case{11, 1, 16}, Case{20, 4, 40}, Case{21, 2, 20}})
        EXPECT_EQ(firTaps(c.setting, c.factor), c.taps) << c.setting << " x" << c.factor;

    EXPECT_NEAR(firCutoff(14, 4), 0.12125, 1e-12);
    EXPECT_NEAR(firCutoff(16, 4), 0.495 / 4, 1e-12);

    const OutputLatency l = outputStageLatency(14, 4, inputStageLatency(4));
    EXPECT_EQ(l.selfLatency, 260);
    EXPECT_EQ(l.flushLength, 520);
    EXPECT_EQ(l.predelay, 4);
    EXPECT_EQ(outputStageLatency(3, 2, inputStageLatency(2)).selfLatency, 2);
}

TEST(OversamplerKernels, TwoStagesDelayByWholeOuterSamples)
{
    // FIR settings: 14 + 2^(s - 8) outer samples at every factor; IIR: 14.
    for (int factor : {2, 3, 4, 8, 16})
        for (int setting : {0, 3, 5, 7, 9, 13, 14, 15, 16})
        {
            const int in = inputStageLatency(factor);
            const int total = in + outputStageLatency(setting, factor, in).selfLatency;
            const int expected = setting <= kLastIirSetting ? 14 : 14 + (1 << (setting - 8));
            EXPECT_EQ(total % factor, 0) << setting << " x" << factor;
            EXPECT_EQ(reportedOuterLatency(total, factor), expected) << setting << " x" << factor;
            EXPECT_EQ(compensatedOuterDelay(total, factor), expected) << setting << " x" << factor;
        }
}

TEST(OversamplerKernels, DownsamplingSincPassesTheBandAndStopsAboveOuterNyquist)
{
    // x4 at 48 kHz: the inner rate is 192 kHz.
    const std::vector<float> h = downsamplingTable(14, 4, false);
    const double inner = 192000.0;
    for (double hz : {0.0, 100.0, 1000.0, 10000.0, 18000.0})
        EXPECT_NEAR(firGainDb(h, hz / inner), 0.0, 0.01) << hz;
    // Above the outer Nyquist the Hann-windowed sinc stays at least 43 dB down.
    for (double hz = 25000.0; hz < 96000.0; hz += 250.0)
        EXPECT_LT(firGainDb(h, hz / inner), -43.0) << hz;
    // Linear phase: symmetric about tap taps/2.
    for (size_t i = 1; i < h.size() / 2; ++i)
        EXPECT_EQ(h[i], h[h.size() - i]) << i;
    EXPECT_EQ(h[0], 0.0f);
}

TEST(OversamplerKernels, DownsamplingGaussianSumsToOne)
{
    for (int setting : {13, 14, 16})
    {
        const std::vector<float> g = downsamplingTable(setting, 4, true);
        double sum = 0.0;
        for (float v : g)
            sum += v;
        EXPECT_NEAR(sum, 1.0, 1e-5) << setting;
    }
}

TEST(OversamplerIir, EverySetHasUnityDcAndItsStopBand)
{
    struct Case
    {
        int setting, sections;
        double stopDb;
    };
    for (Case c : {Case{3, 2, 11.0}, Case{5, 3, 30.0}, Case{7, 4, 49.0}, Case{9, 5, 67.0}})
        for (int factor : {2, 4, 8, 16, 32})
        {
            SCOPED_TRACE(std::to_string(c.setting) + " x" + std::to_string(factor));
            IirSection s[kMaxIirSections];
            ASSERT_EQ(iirSections(c.setting, factor, s), c.sections);
            EXPECT_NEAR(iirGain(s, c.sections, 0.0), 1.0, 2e-3);
            // Elliptic ripple of 1 dB in the pass band, -3 dB at 0.46 to 0.475
            // of the outer rate.
            double corner = 0.3;
            for (; corner < 0.5; corner += 0.0005)
            {
                const double db = 20.0 * std::log10(iirGain(s, c.sections, corner / factor));
                if (db < -3.0)
                    break;
                if (corner < 0.4)
                {
                    EXPECT_GT(db, -1.05) << corner;
                }
            }
            EXPECT_GT(corner, 0.46);
            EXPECT_LT(corner, 0.476);
            for (double f = 0.55; f < 0.5 * factor; f += 0.01)
                EXPECT_LT(20.0 * std::log10(iirGain(s, c.sections, f / factor)), -c.stopDb + 1.0) << f;
        }
}

TEST(OversamplerIir, SettingsPickTheirSetAndRow)
{
    IirSection s[kMaxIirSections];
    struct Case
    {
        int setting, factor, sections;
        float firstA1;
    };
    for (Case c : {Case{3, 2, 2, -0.192343f}, Case{3, 3, 2, -0.192343f}, Case{3, 7, 2, -1.39629f},
                   Case{5, 8, 3, -1.84905f}, Case{1, 2, 1, -0.24094f}, Case{6, 64, 3, -1.98591f},
                   Case{8, 4, 3, -1.46733f}, Case{10, 4, 3, -1.46733f}, Case{9, 15, 5, -1.86439f}})
    {
        EXPECT_EQ(iirSections(c.setting, c.factor, s), c.sections) << c.setting << " x" << c.factor;
        EXPECT_EQ(s[0].a1, c.firstA1) << c.setting << " x" << c.factor;
    }
    EXPECT_EQ(iirSections(0, 4, s), 0);
    EXPECT_EQ(iirSections(-2, 4, s), 0);
}

TEST(OversamplerIir, NoSectionsKeepsEveryFactorthSampleAcrossCalls)
{
    CascadeFilter2 f;
    f.init(nullptr, 0);
    std::vector<float> in(40);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(i);
    std::vector<float> out(10, -1.0f);
    int phase = 0, pos = 0;
    size_t done = 0;
    for (int count : {3, 1, 6, 2, 7, 5, 4, 12})
    {
        f.process(in.data() + done, count, out.data() + pos, phase, 4);
        pos += (count + phase) / 4;
        phase = (count + phase) % 4;
        done += static_cast<size_t>(count);
    }
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(out[static_cast<size_t>(k)], 4.0f * k) << k;
}

TEST(OversamplerIir, CascadeSettlesOnItsInputAndIgnoresHowCallsAreCut)
{
    IirSection s[kMaxIirSections];
    const int count = iirSections(7, 4, s);
    const std::vector<float> x = sine(960, 1000.0 / 192000.0);
    std::vector<float> whole(240), cut(240);
    CascadeFilter2 a, b;
    a.init(s, count);
    b.init(s, count);
    a.process(x.data(), 960, whole.data(), 0, 4);
    int phase = 0, pos = 0;
    for (size_t done = 0, c = 0; done < x.size(); ++c)
    {
        const int n = std::min<int>(static_cast<int>(x.size() - done), 1 + static_cast<int>(c * 7 % 13));
        b.process(x.data() + done, n, cut.data() + pos, phase, 4);
        pos += (n + phase) / 4;
        phase = (n + phase) % 4;
        done += static_cast<size_t>(n);
    }
    EXPECT_EQ(whole, cut);

    CascadeFilter2 dc;
    dc.init(s, count);
    std::vector<float> ones(4000, 0.25f), out(1000);
    dc.process(ones.data(), 4000, out.data(), 0, 4);
    EXPECT_NEAR(out.back(), 0.25f, 1e-3);
}

// The engine's blocks can be a single sample, and the oversampler then runs
// the input stage one inner sample at a time: whatever the block, the
// interpolator gives the inner samples it gives with room for 512.
TEST(OversamplerPath, TheInterpolatorDoesNotDependOnTheBlockSize)
{
    const int factor = 4;
    const std::vector<float> kernel = upsamplingTable(factor, false);
    const std::vector<float> x = sine(600, 0.13);
    UpsamplingInterpolator3<kUpsamplerTaps> wide;
    wide.init(kernel.data(), 512);
    std::vector<float> expected(x.size() * factor);
    for (size_t at = 0; at < x.size(); at += 120)
    {
        wide.write(x.data() + at, 120);
        wide.process_pt2(120 * factor, expected.data() + at * factor, 0, factor);
    }

    for (const int blockSize : {1, 2, 3, 4, 5})
    {
        SCOPED_TRACE(blockSize);
        UpsamplingInterpolator3<kUpsamplerTaps> up;
        up.init(kernel.data(), blockSize);
        std::vector<float> inner(expected.size());
        int phase = 0;
        size_t written = 0;
        for (size_t i = 0; i < inner.size(); ++i)
        {
            // As the input stage: the outer samples the call completes, then its inner ones.
            const int outer = (1 + phase) / factor;
            up.write(x.data() + written, outer);
            written += static_cast<size_t>(outer);
            up.process_pt2(1, inner.data() + i, phase, factor);
            phase = (1 + phase) % factor;
        }
        // Only the grouping of the sums may differ, where the ring wraps.
        for (size_t i = 0; i < inner.size(); ++i)
            ASSERT_NEAR(inner[i], expected[i], 1e-6f) << i;
    }
}

TEST(OversamplerPath, FirFourteenAtFourDelaysByItsLatencyWithUnityGain)
{
    // 1 kHz at 48 kHz comes out as the dry sine 78 samples late.
    for (const std::vector<int>& chunks : {std::vector<int>{384}, std::vector<int>{40, 7, 129, 1, 207}})
    {
        Path p(4, 14, 96 * 4);
        const std::vector<float> x = sine(4800, 1000.0 / 48000.0);
        const std::vector<float> y = p.run(x, chunks);
        ASSERT_GT(y.size(), 4000u);
        double worst = 0.0;
        for (size_t i = 1000; i < y.size(); ++i)
            worst = std::max(worst, std::fabs(static_cast<double>(y[i]) - x[i - 78]));
        EXPECT_LT(worst, 2e-3);
    }
}

TEST(OversamplerPath, ProcessingAllocatesNothing)
{
    SKIP_WITHOUT_COUNTING();
    Path p(4, 14, 384);
    IirSection s[kMaxIirSections];
    CascadeFilter2 iir;
    iir.init(s, iirSections(9, 4, s));
    std::vector<float> outer(96, 0.5f), inner(384), out(96);
    vt_test::NoAllocations none;
    for (int b = 0; b < 8; ++b)
    {
        p.up.write(outer.data(), 96);
        p.up.process_pt2(384, inner.data(), 0, 4);
        p.down.process(inner.data(), 384, out.data(), 96, 4);
        p.down.skip(384, 96, 4);
        iir.process(inner.data(), 384, out.data(), 0, 4);
    }
    EXPECT_EQ(none.count(), 0);
}

TEST(OversamplerPath, ConstantAndImpulseThroughEachStage)
{
    // The interpolator's phase-0 sample is the outer sample 13 before.
    const std::vector<float> kernel = upsamplingTable(4, false);
    UpsamplingInterpolator3<kUpsamplerTaps> up;
    up.init(kernel.data(), 64);
    std::vector<float> impulse(40, 0.0f), inner(160);
    impulse[0] = 1.0f;
    for (int i = 0; i < 40; ++i)
    {
        up.write(&impulse[static_cast<size_t>(i)], 1);
        up.process_pt2(4, inner.data() + 4 * i, 0, 4);
    }
    for (int i = 0; i < 160; i += 4)
        EXPECT_EQ(inner[static_cast<size_t>(i)], i == 52 ? 1.0f : 0.0f) << i;

    // A constant reaches the output scaled by the FIR's sum.
    const std::vector<float> h = downsamplingTable(13, 4, false);
    double sum = 0.0;
    for (float v : h)
        sum += v;
    SincFilter down;
    down.init(h.data(), static_cast<int>(h.size()), 4, 64);
    std::vector<float> ones(64, 1.0f), out(16);
    for (int b = 0; b < 20; ++b)
        down.process(ones.data(), 64, out.data(), 16, 4);
    EXPECT_NEAR(out.back(), sum, 1e-5);
}

// The stages' loops read each window once for all its phases, copy a unit
// row, and sum several windows at once on wide vectors; every inner and
// outer sample must still be the ring's own dot product of its window, bit
// for bit, however calls are cut and wherever the ring wraps.
TEST(OversamplerPath, FastLoopsGiveTheRingsOwnDotOfEveryWindow)
{
    struct Case
    {
        const char* name;
        int factor;
        bool gaussian;
        int blockSize;
        std::vector<int> chunks;
        bool resting = false; // a gain that rests at one value for a while, then moves
        int skipEvery = 0;    // every so many calls the pin idles instead
        bool signedZeros = false; // silence of both signs: a sum of only -0 products
        int upBlock = 0;          // outer samples the interpolator opens for; 0: blockSize
    };
    const Case cases[] = {
        {"x4 sinc, whole blocks", 4, false, 384, {384}},
        {"x4 sinc, cut anywhere", 4, false, 384, {40, 7, 129, 1, 207, 3}},
        {"x4 gaussian, cut anywhere", 4, true, 256, {13, 250, 2, 96}},
        {"x2 sinc, small blocks", 2, false, 64, {64, 5, 31}},
        {"x4 sinc, blocks of 32", 4, false, 32, {32, 13, 32, 3}},
        {"x8 sinc", 8, false, 512, {512, 9, 300}},
        {"x4 sinc, a resting gain", 4, false, 256, {256, 17, 64}, true},
        {"x4 sinc, a resting gain that idles", 4, false, 256, {256, 33}, true, 7},
        {"x4 sinc, zeros of both signs", 4, false, 256, {256, 19}, false, 0, true},
        {"x4 gaussian, zeros of both signs", 4, true, 256, {256, 19}, false, 0, true},
        // The up-sampler's ring as short as its block allows: every split of
        // a wrapping window comes round, one window a call, several, or a
        // call that ends inside the run of wrapping windows.
        {"x4 sinc, the shortest ring", 4, false, 4, {4}, false, 0, false, 1},
        {"x4 sinc, the shortest ring cut anywhere", 4, false, 4, {3, 4, 1, 2, 4}, false, 0, false, 1},
        {"x4 sinc, outer blocks of 7", 4, false, 28, {28, 28, 5, 23, 28}, false, 0, false, 7},
        {"x4 gaussian, outer blocks of 32", 4, true, 128, {128, 128, 36, 92, 128}, false, 0, false, 32},
        {"x4 sinc, outer blocks of 32, zeros of both signs", 4, false, 128, {128, 64, 128}, false, 0, true, 32},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int setting = 14;
        const std::vector<float> upKernel = upsamplingTable(c.factor, c.gaussian);
        const std::vector<float> downKernel = downsamplingTable(setting, c.factor, c.gaussian);
        const int taps = static_cast<int>(downKernel.size());
        const int predelay = outputStageLatency(setting, c.factor, inputStageLatency(c.factor)).predelay;
        UpsamplingInterpolator3<kUpsamplerTaps> up;
        SincFilter down;
        const int upBlock = c.upBlock > 0 ? c.upBlock : c.blockSize;
        up.init(upKernel.data(), upBlock);
        down.init(downKernel.data(), taps, predelay, c.blockSize);
        // The same rings as the stages', read one window at a time.
        MirroredRing upRef, downRef;
        upRef.init(UpsamplingInterpolator3<kUpsamplerTaps>::ringLength(upBlock), kUpsamplerTaps + 4, 0);
        downRef.init(predelay + taps + c.blockSize + 4, predelay + taps + 4, 4);

        uint32_t seed = 12345;
        auto random = [&] {
            seed = seed * 1664525u + 1013904223u;
            // Some exact zeros among values of both signs.
            return (seed >> 28) == 0 ? 0.0f : static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.0f;
        };
        // Resting: runs of 1, of another value, and of noise, each up to a
        // few windows long, so windows rest, leave a run and come back.
        int runLeft = 0;
        uint32_t zeroIndex = 0;
        float runValue = 1.0f;
        auto next = [&] {
            if (c.signedZeros)
            {
                // Stretches of -0, then signs that flip with the sinc rows'
                // taps every 16, so that some windows meet -0 products only.
                const uint32_t n = zeroIndex++;
                const bool negative = (n / 256) % 2 == 0 || ((n & 1) ^ ((n >> 4) & 1)) != 0;
                return negative ? -0.0f : 0.0f;
            }
            if (!c.resting)
                return random();
            if (runLeft == 0)
            {
                runLeft = 1 + static_cast<int>((seed >> 8) % 3000);
                const uint32_t kind = (seed >> 4) % 4;
                runValue = kind == 0 ? 0.5f : kind == 3 ? NAN : 1.0f;
                random();
            }
            --runLeft;
            return std::isnan(runValue) ? random() : runValue;
        };
        std::vector<float> outer(static_cast<size_t>(c.blockSize)), inner(static_cast<size_t>(c.blockSize)),
            innerRef(inner.size()), out(inner.size()), outRef(inner.size());
        int phase = 0, mismatches = 0;
        for (int call = 0; call < 600 && mismatches == 0; ++call)
        {
            const int count = std::min(c.chunks[static_cast<size_t>(call) % c.chunks.size()], c.blockSize);
            const int outerCount = (count + phase) / c.factor;
            if (c.skipEvery > 0 && call % c.skipEvery == c.skipEvery - 1)
            {
                // An idle pin keeps the clock; its history stays as it was.
                down.skip(count, outerCount, c.factor);
                downRef.advanceWrite(count);
                downRef.advanceRead(outerCount * c.factor);
                phase = (count + phase) % c.factor;
                continue;
            }
            for (int i = 0; i < outerCount; ++i)
                outer[static_cast<size_t>(i)] = next();
            up.write(outer.data(), outerCount);
            up.process_pt2(count, inner.data(), phase, c.factor);
            upRef.write(outer.data(), outerCount);
            for (int i = 0, p = phase; i < count; ++i)
            {
                innerRef[static_cast<size_t>(i)] = upRef.dot(upKernel.data() + p * kUpsamplerTaps, kUpsamplerTaps);
                if (++p == c.factor)
                {
                    p = 0;
                    upRef.advanceRead(1);
                }
            }
            for (int i = 0; i < count; ++i)
                if (std::memcmp(&inner[static_cast<size_t>(i)], &innerRef[static_cast<size_t>(i)], sizeof(float)) != 0)
                {
                    ADD_FAILURE() << "inner sample " << i << " of call " << call << ": " << inner[static_cast<size_t>(i)]
                                  << " against " << innerRef[static_cast<size_t>(i)];
                    ++mismatches;
                    break;
                }
            // A resting gain is made at the inner rate, as the stages' inner
            // modules make it.
            if (c.resting)
                for (int i = 0; i < count; ++i)
                    innerRef[static_cast<size_t>(i)] = next();
            down.process(innerRef.data(), count, out.data(), outerCount, c.factor);
            downRef.write(innerRef.data(), count);
            for (int i = 0; i < outerCount; ++i)
            {
                outRef[static_cast<size_t>(i)] = downRef.dot(downKernel.data(), taps);
                downRef.advanceRead(c.factor);
            }
            for (int i = 0; i < outerCount; ++i)
                if (std::memcmp(&out[static_cast<size_t>(i)], &outRef[static_cast<size_t>(i)], sizeof(float)) != 0)
                {
                    ADD_FAILURE() << "outer sample " << i << " of call " << call << ": " << out[static_cast<size_t>(i)]
                                  << " against " << outRef[static_cast<size_t>(i)];
                    ++mismatches;
                    break;
                }
            phase = (count + phase) % c.factor;
        }
    }
}

// The x4 up-sampler on each of its loops, with and without the AVX ones: a
// run of windows from every place in rings down to the shortest, so that
// every split of a window at the wrap comes, first, last or inside a run,
// and each inner sample is the ring's own dot of its window, bit for bit.
TEST(OversamplerPath, EveryWindowThatWrapsGivesTheRingsOwnDot)
{
    const std::vector<float> sinc = upsamplingTable(4, false), gaussian = upsamplingTable(4, true);
    uint32_t seed = 99;
    auto random = [&] {
        seed = seed * 1664525u + 1013904223u;
        const uint32_t kind = seed >> 27;
        // Now and then a zero of either sign or an infinity among the values.
        if (kind == 0)
            return (seed & 0x100u) != 0 ? -0.0f : 0.0f;
        if (kind == 1)
            return (seed & 0x100u) != 0 ? -INFINITY : INFINITY;
        return static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.0f;
    };
    for (const bool wide : {false, true})
    {
        if (wide && !hasWideVectors())
            continue;
        for (const bool isSinc : {true, false})
        {
            const float* kernel = isSinc ? sinc.data() : gaussian.data();
            float spread[kSpreadFloats], columns[kColumnFloats];
            spreadRows(kernel, spread);
            columnRows(kernel, columns);
            for (const int block : {1, 2, 7, 32})
            {
                const int length = UpsamplingInterpolator3<kUpsamplerTaps>::ringLength(block);
                for (int start = 0; start < length - 4; ++start)
                    for (const int windows : {1, 3, 9, 40})
                    {
                        SCOPED_TRACE(::testing::Message() << (wide ? "wide" : "narrow") << (isSinc ? " sinc" : " gaussian")
                                                          << ", ring " << length << ", from " << start << ", "
                                                          << windows << " windows");
                        MirroredRing ring;
                        ring.init(length, 4, 4);
                        std::vector<float> x(static_cast<size_t>(length - 4));
                        for (float& v : x)
                            v = random();
                        ring.write(x.data(), static_cast<int>(x.size()));
                        ring.advanceRead(start);
                        MirroredRing reference = ring;
                        std::vector<float> out(static_cast<size_t>(4 * windows)), expected(out.size());
                        upsample16(ring, kernel, wide ? spread : nullptr, columns, isSinc, wide, 4 * windows,
                                   out.data(), 0, 4);
                        for (int w = 0; w < windows; ++w)
                        {
                            for (int p = 0; p < 4; ++p)
                                expected[static_cast<size_t>(4 * w + p)] =
                                    p == 0 && isSinc ? *reference.at(reference.readIndex() + 7 < length
                                                                          ? reference.readIndex() + 7
                                                                          : reference.readIndex() + 7 - length + 4) +
                                                           0.0f
                                                     : reference.dot(kernel + p * kUpsamplerTaps, kUpsamplerTaps);
                            reference.advanceRead(1);
                        }
                        ASSERT_EQ(std::memcmp(out.data(), expected.data(), sizeof(float) * out.size()), 0);
                        EXPECT_EQ(ring.readIndex(), reference.readIndex());
                    }
            }
        }
    }
}

TEST(OversamplerPath, ToneAboveOuterNyquistIsStopped)
{
    // 30 kHz at the 192 kHz inner rate aliases at 48 kHz; it must leave at
    // least 43 dB down.
    const std::vector<float> h = downsamplingTable(14, 4, false);
    SincFilter down;
    down.init(h.data(), static_cast<int>(h.size()), 4, 384);
    const std::vector<float> x = sine(19200, 30000.0 / 192000.0);
    std::vector<float> y(4800);
    for (int b = 0; b < 50; ++b)
        down.process(x.data() + b * 384, 384, y.data() + b * 96, 96, 4);
    double peak = 0.0;
    for (size_t i = 1000; i < y.size(); ++i)
        peak = std::max(peak, std::fabs(static_cast<double>(y[i])));
    EXPECT_LT(20.0 * std::log10(peak), -43.0);
}

TEST(OversamplerClocks, TimesConvertBothWays)
{
    struct Case
    {
        int64_t inner;
        int factor;
        int64_t offset, outer;
    };
    for (Case c : {Case{7, 4, 0, 1}, Case{8, 4, 0, 2}, Case{11, 4, 3, 2}, Case{1, 4, 3, 0}, Case{1000, 2, 0, 500}})
        EXPECT_EQ(toOuterTime(c.inner, c.factor, c.offset), c.outer) << c.inner;
    EXPECT_EQ(toInnerTime(5, 4, 3), 23);
    for (int64_t t : {0, 1, 17, 1000003})
        EXPECT_EQ(toOuterTime(toInnerTime(t, 8, -5), 8, -5), t);
    EXPECT_EQ(reportedOuterLatency(314, 4), 79);
    EXPECT_EQ(compensatedOuterDelay(314, 4), 78);
}

TEST(OversamplerClocks, FactorFallsBackAtHighRates)
{
    struct Case
    {
        int requested, rate, factor;
    };
    for (Case c : {Case{4, 44100, 4}, Case{4, 48000, 4}, Case{4, 88200, 2}, Case{4, 96000, 2}, Case{4, 176400, 0},
                   Case{4, 192000, 0}, Case{32, 48000, 32}, Case{8, 96000, 4}, Case{1, 48000, 0}, Case{2, 192000, 0}})
        EXPECT_EQ(factorForRate(c.requested, c.rate), c.factor) << c.requested << " at " << c.rate;
}
TEST(OversamplerStreams, InputPinDrainsThenFillsABlockThenFallsIdle)
{
    // Factor 4, block 64: a stopped pin interpolates for 26 x 4 inner
    // samples, then writes the outer value into one block, then nothing.
    const std::vector<float> kernel = upsamplingTable(4, false);
    UpsamplingInterpolator3<kUpsamplerTaps> up;
    up.init(kernel.data(), 64);
    PinStream pin{26 * 4, PIN_DRAINING};
    const std::vector<float> outer(16, 0.75f);
    struct Step
    {
        int phaseAfter, countdownAfter;
        bool oneOff;
        int oneOffAt, filled;  // inner samples that hold the outer value
    };
    const Step steps[] = {
        {PIN_DRAINING, 64, false, 0, 0},  {PIN_DRAINING, 24, false, 0, 0}, {PIN_FILLING, 48, true, 24, 16},
        {PIN_FILLING, 8, false, 0, 40},   {PIN_IDLE, 0, false, 0, 8},      {PIN_IDLE, 0, false, 0, 0},
    };
    for (size_t s = 0; s < std::size(steps); ++s)
    {
        SCOPED_TRACE("call " + std::to_string(s));
        std::vector<float> inner(40, -9.0f);
        const StreamChange c = upsamplePin(up, pin, outer.data(), inner.data(), 40, 0, 4, 64);
        EXPECT_EQ(pin.phase, steps[s].phaseAfter);
        EXPECT_EQ(pin.countdown, steps[s].countdownAfter);
        EXPECT_EQ(c.oneOff, steps[s].oneOff);
        if (c.oneOff)
        {
            EXPECT_EQ(c.at, steps[s].oneOffAt);
        }
        const int filledFrom = steps[s].oneOff ? steps[s].oneOffAt : 0;
        const int interpolated = pin.phase == PIN_DRAINING ? 40 : (steps[s].oneOff ? steps[s].oneOffAt : 0);
        for (int i = 0; i < 40; ++i)
        {
            const float v = inner[static_cast<size_t>(i)];
            if (i < interpolated)
                EXPECT_NE(v, -9.0f) << i;
            else if (i < filledFrom + steps[s].filled)
                EXPECT_EQ(v, 0.75f) << i;
            else
                EXPECT_EQ(v, -9.0f) << i;
        }
    }
}

TEST(OversamplerStreams, IirPinDrainsUntilSettledThenFillsAndSendsOneOffOnce)
{
    IirSection s[kMaxIirSections];
    CascadeFilter2 f;
    f.init(s, iirSections(3, 2, s));
    PinStream pin{-1, PIN_DRAINING};
    const std::vector<float> inner(64, 0.5f);
    int drainingCalls = 0, oneOffs = 0, filled = 0;
    for (int call = 0; call < 400 && pin.phase != PIN_IDLE; ++call)
    {
        std::vector<float> outer(32, -9.0f);
        const int before = pin.phase;
        const StreamChange c = downsampleIirPin(f, pin, inner.data(), outer.data(), 64, 0, 2, 48);
        if (before == PIN_DRAINING)
        {
            ++drainingCalls;
            // Draining ends on the first call whose first output is within 1e-6.
            EXPECT_EQ(pin.phase == PIN_FILLING, std::fabs(outer[0] - 0.5f) < 1e-6f) << call;
        }
        if (before == PIN_FILLING)
        {
            const int expected = std::min(32, 48 - filled);
            for (int k = 0; k < 32; ++k)
                EXPECT_EQ(outer[static_cast<size_t>(k)], k < expected ? 0.5f : -9.0f) << call << ":" << k;
            filled += expected;
            if (c.oneOff)
            {
                EXPECT_EQ(c.at, expected);
            }
        }
        oneOffs += c.oneOff;
    }
    EXPECT_GT(drainingCalls, 1);
    EXPECT_EQ(pin.phase, PIN_IDLE);
    EXPECT_EQ(filled, 48);
    EXPECT_EQ(oneOffs, 1);
    std::vector<float> outer(32, -9.0f);
    EXPECT_FALSE(downsampleIirPin(f, pin, inner.data(), outer.data(), 64, 0, 2, 48).oneOff);
    EXPECT_EQ(outer[0], -9.0f);
}

TEST(OversamplerStreams, FirPinFlushesItsLengthThenOneBlockMore)
{
    // x4 FIR-14: flush length 520 inner samples, calls of 64 at block 64.
    const std::vector<float> h = downsamplingTable(14, 4, false);
    const OutputLatency l = outputStageLatency(14, 4, inputStageLatency(4));
    SincFilter f;
    f.init(h.data(), static_cast<int>(h.size()), l.predelay, 64);
    PinStream pin{l.flushLength, PIN_DRAINING};
    const std::vector<float> inner(64, 0.0f);
    std::vector<float> outer(16);
    std::vector<int> phases;
    int oneOffAt = -1;
    for (int call = 0; call < 16; ++call)
    {
        const StreamChange c = downsampleFirPin(f, pin, inner.data(), outer.data(), 64, 0, 4, 64);
        if (c.oneOff)
            oneOffAt = call * 64 + c.at;
        phases.push_back(pin.phase);
    }
    // 520 = 8 x 64 + 8: the state goes out 8 samples into the ninth call;
    // then (64 + 1) x 4 - 56 = 204 more samples fill: four calls.
    EXPECT_EQ(oneOffAt, 8 * 64 + 8);
    const std::vector<int> expected = {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
    EXPECT_EQ(phases, expected);
}

TEST(OversamplerStreams, IdleFirPinKeepsItsClockForWhenItStreamsAgain)
{
    // An idle pin only moves its indexes: streaming again later, an impulse
    // still leaves after exactly the stage's latency.
    const std::vector<float> h = downsamplingTable(13, 4, false);
    const OutputLatency l = outputStageLatency(13, 4, inputStageLatency(4));
    SincFilter f;
    f.init(h.data(), static_cast<int>(h.size()), l.predelay, 64);
    PinStream pin{0, PIN_IDLE};
    std::vector<float> inner(64, 0.0f), outer(16 * 40, 0.0f);
    for (int call = 0; call < 5; ++call)
        downsampleFirPin(f, pin, inner.data(), outer.data(), 64, 0, 4, 64);
    pin.phase = PIN_STREAMING;
    // Flush the stale history with silence, then one impulse.
    for (int call = 0; call < 10; ++call)
        downsampleFirPin(f, pin, inner.data(), outer.data(), 64, 0, 4, 64);
    std::fill(outer.begin(), outer.end(), 0.0f);
    inner[0] = 1.0f;
    for (int call = 0; call < 40; ++call)
    {
        downsampleFirPin(f, pin, inner.data(), outer.data() + 16 * call, 64, 0, 4, 64);
        inner[0] = 0.0f;
    }
    const auto peak = std::max_element(outer.begin(), outer.end()) - outer.begin();
    EXPECT_EQ(peak * 4, l.selfLatency);
}
} // namespace
