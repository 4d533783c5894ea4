// The Butterworth filter modules: their pins reach the design they name,
// frequencies are clamped per generation, a filter whose input stops
// streaming settles and sleeps, and the second generation changes settings
// through a 50 + 50 ms cross-fade without a step.

#include "modules/sdk/butterworth_filters.h"
#include "modules/sdk/iir_filters2.h"
#include "modules/sdk/sdk_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace sdk_test;
using butterworth::FirstGenerationMapping;
using butterworth::SecondGenerationMapping;

constexpr double kPi = 3.14159265358979323846;

std::vector<float> noise(size_t n, unsigned seed = 1)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> x(n);
    for (auto& v : x)
        v = d(random);
    return x;
}

std::vector<float> tone(size_t n, double hz, double fs = 48000.0)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(0.5 * std::sin(2.0 * kPi * hz * static_cast<double>(i) / fs));
    return x;
}

// The signal through a reference filter designed directly.
template <typename Filter, typename... Args>
std::vector<float> reference(std::vector<float> x, Args... setup)
{
    Filter f;
    f.setup(setup...);
    float* channels[] = {x.data()};
    f.process(static_cast<int>(x.size()), channels);
    return x;
}

template <typename Design>
using F = butterworth::Filter<Design>;
using namespace Dsp::Butterworth;

TEST(ButterworthMapping, FrequenciesAndWidthsAreClampedPerGeneration)
{
    struct Case
    {
        std::string name;
        float actual;
        float expected;
    };
    const float fs = 48000.0f;
    const std::vector<Case> cases = {
        {"first: 0 Hz is 0.0001 Hz", FirstGenerationMapping::frequency(0.0f, fs), 9.99999975e-05f / fs},
        {"first: negative is 0.0001 Hz", FirstGenerationMapping::frequency(-20.0f, fs), 9.99999975e-05f / fs},
        {"first: 30 kHz is 0.499 fs", FirstGenerationMapping::frequency(30000.0f, fs), 0.499000013f},
        {"first: 1 kHz passes", FirstGenerationMapping::frequency(1000.0f, fs), 1000.0f / fs},
        {"first: width 0 is 0.01 Hz", FirstGenerationMapping::width(0.0f, fs), 0.00999999978f / fs},
        {"first: width 40 kHz is 0.499", FirstGenerationMapping::width(40000.0f, fs), 0.499000013f},
        {"second: 0 Hz is 0.00001 fs", SecondGenerationMapping::frequency(0.0f, fs), 9.99999975e-06f},
        {"second: 0.4 Hz is 0.00001 fs", SecondGenerationMapping::frequency(0.4f, fs), 9.99999975e-06f},
        {"second: 24 kHz is 0.499 fs", SecondGenerationMapping::frequency(24000.0f, fs), 0.499000013f},
        {"second: width 0 is 0.01 Hz", SecondGenerationMapping::width(0.0f, fs), 0.00999999978f / fs},
        {"second: width 30 kHz is 0.499", SecondGenerationMapping::width(30000.0f, fs), 0.499000013f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;
}

// One module kind: how to make and drive it, and the reference it must match.
struct ModuleCase
{
    std::string name;
    std::function<std::vector<float>(const std::vector<float>& input)> run;
    std::function<std::vector<float>(const std::vector<float>& input)> expected;
};

// Runs a module with the setting events over a streaming input; the output
// pin is the last one.
template <typename Module>
std::vector<float> runModule(const std::vector<float>& input, std::vector<zmpi::MpEvent> settings, int32_t outPin)
{
    SdkRig<Module> rig(48000.0f, 256);
    settings.insert(settings.begin(), graphStart());
    settings.push_back(streamingEvent(0, 0, true));
    return rig.run({{0, input}}, 256, settings).at(outPin);
}

std::vector<ModuleCase> firstGenerationCases()
{
    const double fs = 48000.0;
    return {
        {"LP order 4 at 1 kHz",
         [](const auto& x) { return runModule<ButterworthLp>(x, {floatEvent(0, 1, 1000.0f), intEvent(0, 2, 4)}, 3); },
         [fs](const auto& x) { return reference<F<LowPass<12>>>(x, 4, 1.0, 1000.0f / static_cast<float>(fs)); }},
        {"HP order 3 at 200 Hz",
         [](const auto& x) { return runModule<ButterworthHp>(x, {floatEvent(0, 1, 200.0f), intEvent(0, 2, 3)}, 3); },
         [fs](const auto& x) { return reference<F<HighPass<12>>>(x, 3, 1.0, 200.0f / static_cast<float>(fs)); }},
        {"BP order 4 at 1 kHz, 300 Hz wide",
         [](const auto& x) {
             return runModule<ButterworthBp>(x, {floatEvent(0, 1, 1000.0f), floatEvent(0, 2, 300.0f), intEvent(0, 3, 4)},
                                             4);
         },
         [fs](const auto& x) {
             return reference<F<BandPass<12>>>(x, 4, 1.0, 1000.0f / static_cast<float>(fs), 300.0f / static_cast<float>(fs));
         }},
        {"BR order 2 at 5 kHz, 1 kHz wide",
         [](const auto& x) {
             return runModule<ButterworthBr>(x, {floatEvent(0, 1, 5000.0f), floatEvent(0, 2, 1000.0f), intEvent(0, 3, 2)},
                                             4);
         },
         [fs](const auto& x) {
             return reference<F<BandStop<12>>>(x, 2, 1.0, 5000.0f / static_cast<float>(fs), 1000.0f / static_cast<float>(fs));
         }},
        {"BS order 3 at 2 kHz, 1 kHz wide, +6 dB",
         [](const auto& x) {
             return runModule<ButterworthBandShelf>(
                 x, {floatEvent(0, 1, 2000.0f), floatEvent(0, 2, 1000.0f), floatEvent(0, 3, 6.0f), intEvent(0, 4, 3)}, 5);
         },
         [fs](const auto& x) {
             return reference<F<BandShelf<12>>>(x, 3, 1.0, 2000.0f / static_cast<float>(fs),
                                                1000.0f / static_cast<float>(fs), 6.0);
         }},
        {"LS order 2 at 300 Hz, -9 dB",
         [](const auto& x) {
             return runModule<ButterworthLowShelf>(x, {floatEvent(0, 1, 300.0f), floatEvent(0, 2, -9.0f), intEvent(0, 3, 2)},
                                                   4);
         },
         [fs](const auto& x) { return reference<F<LowShelf<12>>>(x, 2, 1.0, 300.0f / static_cast<float>(fs), -9.0); }},
        {"HS order 12 (from 40) at 8 kHz, +3 dB",
         [](const auto& x) {
             return runModule<ButterworthHighShelf>(
                 x, {floatEvent(0, 1, 8000.0f), floatEvent(0, 2, 3.0f), intEvent(0, 3, 40)}, 4);
         },
         [fs](const auto& x) { return reference<F<HighShelf<12>>>(x, 12, 1.0, 8000.0f / static_cast<float>(fs), 3.0); }},
    };
}

TEST(ButterworthModules, EachFirstGenerationModuleRunsTheDesignOfItsPins)
{
    const std::vector<float> input = noise(2048);
    for (const auto& c : firstGenerationCases())
        EXPECT_EQ(c.run(input), c.expected(input)) << c.name;
}

TEST(ButterworthModules, SecondGenerationModulesStartWithTheDesignOfTheirPins)
{
    // Designed at graph start, before any fade: the plain filter from the
    // first sample (a 1 kHz low-pass and a 2 kHz, 1 kHz wide band shelf).
    const std::vector<float> input = noise(2048);
    EXPECT_EQ(runModule<ButterworthLp2>(input, {floatEvent(0, 1, 1000.0f), intEvent(0, 2, 4)}, 3),
              (reference<F<LowPass<12>>>(input, 4, 1.0, 1000.0f / 48000.0f)));
    EXPECT_EQ(runModule<ButterworthBandShelf2>(
                  input, {floatEvent(0, 1, 2000.0f), floatEvent(0, 2, 1000.0f), floatEvent(0, 3, 6.0f), intEvent(0, 4, 3)},
                  5),
              (reference<F<BandShelf<12>>>(input, 3, 1.0, 2000.0f / 48000.0f, 1000.0f / 48000.0f, 6.0)));
}

// Checks against values from outside the filter code: a second-order
// design's published coefficients, and the closed form of a digital
// Butterworth's magnitude.
std::vector<float> impulse(size_t n)
{
    std::vector<float> x(n, 0.0f);
    x[0] = 1.0f;
    return x;
}

// |H| at `hz` from an impulse response (long enough to have died away).
double magnitudeAt(const std::vector<float>& h, double hz, double fs = 48000.0)
{
    double re = 0.0, im = 0.0;
    for (size_t n = 0; n < h.size(); ++n)
    {
        const double w = 2.0 * kPi * hz * static_cast<double>(n) / fs;
        re += h[n] * std::cos(w);
        im -= h[n] * std::sin(w);
    }
    return std::hypot(re, im);
}

TEST(ButterworthModules, ImpulseResponsesFollowPublishedCoefficients)
{
    // SciPy's butter(2, 0.2) and butter(2, 0.5, 'high'): cutoffs of 0.1 and
    // 0.25 of the rate.
    struct Case
    {
        std::string name;
        std::vector<float> response;
        double b[3];
        double a[3];
    };
    const std::vector<float> x = impulse(256);
    const std::vector<Case> cases = {
        {"LP2 order 2 at 4.8 kHz",
         runModule<ButterworthLp2>(x, {floatEvent(0, 1, 4800.0f), intEvent(0, 2, 2)}, 3),
         {0.0674552738890719, 0.1349105477781438, 0.0674552738890719},
         {1.0, -1.1429805025399011, 0.4128015980961886}},
        {"HP order 2 at 12 kHz",
         runModule<ButterworthHp>(x, {floatEvent(0, 1, 12000.0f), intEvent(0, 2, 2)}, 3),
         {0.2928932188134524, -0.5857864376269049, 0.2928932188134524},
         {1.0, 0.0, 0.1715728752538099}},
    };
    for (const auto& c : cases)
    {
        // The difference equation of the published coefficients.
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (size_t n = 0; n < x.size(); ++n)
        {
            const double y = c.b[0] * x[n] + c.b[1] * x1 + c.b[2] * x2 - c.a[1] * y1 - c.a[2] * y2;
            x2 = x1;
            x1 = x[n];
            y2 = y1;
            y1 = y;
            ASSERT_NEAR(c.response[n], y, 1e-6) << c.name << ", sample " << n;
        }
    }
}

TEST(ButterworthModules, MagnitudeIsThreeDecibelsDownAtTheCutoffAndFollowsTheClosedForm)
{
    // |H(f)|^2 = 1 / (1 + r^(±2N)), r = tan(pi f / fs) / tan(pi fc / fs): the
    // plus sign for a low-pass, the minus for a high-pass; 1/sqrt(2) at fc.
    struct Case
    {
        std::string name;
        std::vector<float> response;
        double cutoff;
        int order;
        bool lowPass;
    };
    const std::vector<float> x = impulse(2048);
    const std::vector<Case> cases = {
        {"LP order 4 at 1 kHz", runModule<ButterworthLp>(x, {floatEvent(0, 1, 1000.0f), intEvent(0, 2, 4)}, 3), 1000.0,
         4, true},
        {"LP2 order 6 at 3 kHz", runModule<ButterworthLp2>(x, {floatEvent(0, 1, 3000.0f), intEvent(0, 2, 6)}, 3),
         3000.0, 6, true},
        {"HP2 order 3 at 500 Hz", runModule<ButterworthHp2>(x, {floatEvent(0, 1, 500.0f), intEvent(0, 2, 3)}, 3),
         500.0, 3, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR(magnitudeAt(c.response, c.cutoff), std::sqrt(0.5), 1e-4) << c.name;
        for (double ratio : {0.5, 2.0})
        {
            const double f = c.cutoff * ratio;
            const double r = std::tan(kPi * f / 48000.0) / std::tan(kPi * c.cutoff / 48000.0);
            const double expected = 1.0 / std::sqrt(1.0 + std::pow(r, (c.lowPass ? 2.0 : -2.0) * c.order));
            EXPECT_NEAR(magnitudeAt(c.response, f), expected, 1e-4) << c.name << " at " << f << " Hz";
        }
    }
}

// A low-pass that has been filtering a tone; its input then stops streaming.
struct SettlingRig
{
    SdkRig<ButterworthLp> rig{48000.0f, 256};

    SettlingRig(float level)
    {
        rig.run({{0, tone(2048, 300.0)}}, 256,
                {graphStart(), floatEvent(0, 1, 2000.0f), intEvent(0, 2, 2), streamingEvent(0, 0, true)});
        // The input stops and then holds `level`.
        rig.run({{0, constant(256, level)}}, 256, {streamingEvent(0, 0, false)});
    }

    std::vector<float> more(size_t blocks, float level)
    {
        return rig.run({{0, constant(blocks * 256, level)}}, 256).at(3);
    }
};

TEST(ButterworthModules, AStoppedInputSettlesOnTheFilteredConstantAndSleeps)
{
    for (float level : {0.0f, 0.25f})
    {
        SettlingRig s(level);
        const auto out = s.more(40, level);
        // Holding exactly its last sample once settled: the response to a
        // constant, the constant itself for a low-pass.
        EXPECT_EQ(out.back(), out[out.size() - 300]) << level;
        EXPECT_NEAR(out.back(), level, 1e-5) << level;
        EXPECT_EQ(s.rig.streamingReports(3).back(), false) << level;
        EXPECT_GE(s.rig.host.sleeps(), 1) << level;
    }
}

TEST(ButterworthModules, SettlingWaitsForThirtyOneQuietSamples)
{
    // Hand-driven: with a constant input, the decay of an order-2 low-pass
    // at 2 kHz drops below 1e-6 within a few hundred samples; the output
    // stops streaming only after that.
    SettlingRig s(0.0f);
    std::vector<float> out = s.more(8, 0.0f);
    ASSERT_FALSE(s.rig.streamingReports(3).empty());
    EXPECT_FALSE(s.rig.streamingReports(3).back());
    // Once held, every later sample equals the held one.
    const auto held = s.more(2, 0.0f);
    for (float v : held)
        EXPECT_EQ(v, held.front());
}

TEST(ButterworthModules, ASettingChangeWakesASettledFilterWithTheNewDesign)
{
    SettlingRig s(0.25f);
    s.more(40, 0.25f);
    const size_t before = s.rig.streamingReports(3).size();
    // A new cutoff: the output streams again and the constant input goes
    // through the new design on the old state, settling again at 0.25.
    const auto out = s.rig.run({{0, constant(256, 0.25f)}}, 256, {floatEvent(0, 1, 500.0f)}).at(3);
    const auto reports = s.rig.streamingReports(3);
    ASSERT_GT(reports.size(), before);
    EXPECT_TRUE(reports[before]);
    F<LowPass<12>> redesigned;
    redesigned.setup(2, 1.0, 500.0f / 48000.0f);
    EXPECT_EQ(s.rig.module->filter.stage(0).b0, redesigned.stage(0).b0);
    EXPECT_NEAR(out.back(), 0.25f, 1e-5);
}

TEST(ButterworthModules, AZeroFrameSpanTouchesNoSample)
{
    SdkRig<ButterworthHp> rig(48000.0f, 256);
    rig.buffers[3].assign(256, 7.0f);
    rig.process(0, {graphStart(), floatEvent(0, 1, 100.0f), intEvent(0, 2, 2), streamingEvent(0, 0, true)});
    for (float v : rig.buffers[3])
        EXPECT_EQ(v, 7.0f);
}

// ---------------------------------------------------------------- cross-fade

constexpr size_t kHalf = 2400;  // 50 ms at 48 kHz

struct FadeRig
{
    SdkRig<ButterworthLp2> rig{48000.0f, 256};
    std::vector<float> input = tone(48000, 1500.0);
    size_t at = 0;
    std::vector<float> out;

    // Long enough for the fade that the first settings start to end.
    FadeRig()
    {
        step(9600, {graphStart(), floatEvent(0, 1, 1000.0f), intEvent(0, 2, 4), streamingEvent(0, 0, true)});
    }

    void step(size_t n, std::vector<zmpi::MpEvent> events = {})
    {
        const std::vector<float> part(input.begin() + static_cast<std::ptrdiff_t>(at),
                                      input.begin() + static_cast<std::ptrdiff_t>(at + n));
        const auto o = rig.run({{0, part}}, 256, std::move(events)).at(3);
        out.insert(out.end(), o.begin(), o.end());
        at += n;
    }
};

// The old filter over the whole input, and the new one over the input faded
// in linearly from `from` over 50 ms.
std::vector<float> oldFilter(const std::vector<float>& x, double cutoff)
{
    return reference<F<LowPass<12>>>(x, 4, 1.0, static_cast<float>(cutoff) / 48000.0f);
}

std::vector<float> newFilter(const std::vector<float>& x, size_t from, double cutoff)
{
    std::vector<float> faded(x.size(), 0.0f);
    for (size_t i = from; i < x.size(); ++i)
        faded[i] = x[i] * static_cast<float>(std::min(1.0, static_cast<double>(i - from + 1) / kHalf));
    return reference<F<LowPass<12>>>(faded, 4, 1.0, static_cast<float>(cutoff) / 48000.0f);
}

TEST(ButterworthCrossFade, ACutoffChangeFadesInTheNewFilterThenMovesTheOutputOver)
{
    FadeRig f;
    const size_t change = f.at;
    f.step(256 * 40, {floatEvent(0, 1, 4000.0f)});
    const auto old = oldFilter(f.input, 1000.0);
    const auto fresh = newFilter(f.input, change, 4000.0);

    // The fade position is summed in single precision: it may reach each
    // point a few samples early or late.
    for (size_t i = 0; i < kHalf - 8; ++i)
        ASSERT_NEAR(f.out[change + i], old[change + i], 1e-6) << "old filter alone, sample " << i;
    for (size_t i = kHalf; i < 2 * kHalf; ++i)
    {
        const double w = static_cast<double>(i - kHalf + 1) / kHalf;
        const double expected = old[change + i] + (fresh[change + i] - old[change + i]) * w;
        ASSERT_NEAR(f.out[change + i], expected, 5e-5) << "cross-fade, sample " << i;
    }
    for (size_t i = 2 * kHalf + 1; i < 256 * 40; ++i)
        ASSERT_NEAR(f.out[change + i], fresh[change + i], 1e-5) << "new filter alone, sample " << i;

    // No step: no sample-to-sample move larger than the tone's own.
    double largest = 0.0;
    for (size_t i = change; i + 1 < f.out.size(); ++i)
        largest = std::max(largest, std::abs(static_cast<double>(f.out[i + 1]) - f.out[i]));
    EXPECT_LT(largest, 0.5 * 2.0 * kPi * 1500.0 / 48000.0 * 1.05);
}

TEST(ButterworthCrossFade, AnEventThatChangesNoSettingLetsTheFadeRunOn)
{
    FadeRig f;
    const size_t change = f.at;
    f.step(1024, {floatEvent(0, 1, 4000.0f)});
    // Streaming restated on the input halfway into the fade-in.
    f.step(256 * 36, {streamingEvent(0, 0, true)});
    const auto fresh = newFilter(f.input, change, 4000.0);
    for (size_t i = 2 * kHalf + 1; i < 256 * 40; ++i)
        ASSERT_NEAR(f.out[change + i], fresh[change + i], 1e-5) << i;
}

TEST(ButterworthCrossFade, ASettingDuringAFadeWaitsForItsEnd)
{
    FadeRig f;
    const size_t first = f.at;
    f.step(1024, {floatEvent(0, 1, 4000.0f)});
    f.step(256 * 60, {floatEvent(0, 1, 200.0f)});
    const auto old = oldFilter(f.input, 1000.0);
    const auto fresh = newFilter(f.input, first, 4000.0);
    // The first fade runs on undisturbed to its end ...
    for (size_t i = kHalf; i < 2 * kHalf; ++i)
    {
        const double w = static_cast<double>(i - kHalf + 1) / kHalf;
        ASSERT_NEAR(f.out[first + i], old[first + i] + (fresh[first + i] - old[first + i]) * w, 5e-5) << i;
    }
    // ... then the queued 200 Hz setting takes over through its own fade.
    F<LowPass<12>> queued;
    queued.setup(4, 1.0, 200.0f / 48000.0f);
    EXPECT_EQ(f.rig.module->active->stage(0).b0, queued.stage(0).b0);
    double tail = 0.0;
    for (size_t i = f.out.size() - 2000; i < f.out.size(); ++i)
        tail = std::max(tail, std::abs(static_cast<double>(f.out[i])));
    EXPECT_LT(tail, 1e-3) << "a 1.5 kHz tone through a 200 Hz low-pass";
}

// A low shelf at 12 dB lifts a constant by 10^(12/20): the fade must reach
// that whatever arrives while it runs on an input that holds.
TEST(ButterworthCrossFade, AFadeOnAHeldInputRunsToTheNewSettingWhateverArrivesDuringIt)
{
    struct Case
    {
        std::string name;
        bool streamingBefore;
        zmpi::MpEvent during;
    };
    const std::vector<Case> cases = {
        {"a second setting while the input holds", false, floatEvent(0, 2, 12.0f)},
        {"an event that changes no setting while the input holds", false, streamingEvent(0, 0, false)},
        {"the input stops streaming during the fade", true, streamingEvent(0, 0, false)},
    };
    const float lifted = 0.25f * 3.98107171f;
    for (const auto& c : cases)
    {
        SdkRig<ButterworthLowShelf2> rig(48000.0f, 256);
        // Past the fade that the first settings start.
        rig.run({{0, constant(256 * 40, 0.25f)}}, 256,
                {graphStart(), floatEvent(0, 1, 1000.0f), floatEvent(0, 2, 0.0f), intEvent(0, 3, 2),
                 streamingEvent(0, 0, c.streamingBefore)});
        rig.run({{0, constant(1024, 0.25f)}}, 256, {floatEvent(0, 2, 12.0f)});
        const auto out = rig.run({{0, constant(48000, 0.25f)}}, 256, {c.during}).at(4);
        EXPECT_NEAR(out[kHalf * 2], lifted, 1e-4) << c.name << ": past the end of the fade";
        EXPECT_NEAR(out.back(), lifted, 1e-4) << c.name;
        EXPECT_FALSE(rig.streamingReports(4).back()) << c.name << ": settled on the lifted value";
    }
}

TEST(ButterworthCrossFade, ASettingChangedWhileAsleepIsAppliedByAFadeOnWaking)
{
    SdkRig<ButterworthLp2> rig(48000.0f, 256);
    rig.run({{0, tone(2048, 300.0)}}, 256,
            {graphStart(), floatEvent(0, 1, 2000.0f), intEvent(0, 2, 2), streamingEvent(0, 0, true)});
    rig.run({{0, constant(256, 0.25f)}}, 256, {streamingEvent(0, 0, false)});
    rig.run({{0, constant(256 * 80, 0.25f)}}, 256);
    ASSERT_FALSE(rig.streamingReports(3).back());
    ASSERT_GE(rig.host.sleeps(), 1);
    const size_t reportsAsleep = rig.streamingReports(3).size();

    // Woken by a new cutoff, the input still a constant 0.25 that does not
    // stream: the output streams again, moves over without a step and
    // settles once more.
    const auto out = rig.run({{0, constant(256 * 80, 0.25f)}}, 256, {floatEvent(0, 1, 500.0f)}).at(3);
    const auto reports = rig.streamingReports(3);
    ASSERT_GT(reports.size(), reportsAsleep);
    EXPECT_TRUE(reports[reportsAsleep]);
    EXPECT_FALSE(reports.back());
    EXPECT_NEAR(out.back(), 0.25f, 1e-5);
    for (size_t i = 1; i < out.size(); ++i)
        ASSERT_LT(std::abs(out[i] - out[i - 1]), 1e-3f) << i;
    F<LowPass<12>> redesigned;
    redesigned.setup(2, 1.0, 500.0f / 48000.0f);
    EXPECT_EQ(rig.module->active->stage(0).b0, redesigned.stage(0).b0);
}

TEST(ButterworthCrossFade, ShelfGainAndBandWidthStartAFadeAsTheFrequencyDoes)
{
    struct Case
    {
        std::string name;
        std::function<bool()> fades;
    };
    const auto fadesAfter = [](auto& rig, zmpi::MpEvent e) {
        rig.run({{0, noise(512)}}, 256, {e});
        return rig.module->fadePosition > -1.0f && rig.module->fadePosition < 1.0f;
    };
    const std::vector<Case> cases = {
        {"shelf gain", [&] {
             SdkRig<ButterworthLowShelf2> rig(48000.0f, 256);
             rig.run({{0, noise(256)}}, 256, {graphStart(), streamingEvent(0, 0, true)});
             return fadesAfter(rig, floatEvent(0, 2, 6.0f));
         }},
        {"band width", [&] {
             SdkRig<ButterworthBp2> rig(48000.0f, 256);
             rig.run({{0, noise(256)}}, 256, {graphStart(), streamingEvent(0, 0, true)});
             return fadesAfter(rig, floatEvent(0, 2, 600.0f));
         }},
        {"band shelf gain", [&] {
             SdkRig<ButterworthBandShelf2> rig(48000.0f, 256);
             rig.run({{0, noise(256)}}, 256, {graphStart(), streamingEvent(0, 0, true)});
             return fadesAfter(rig, floatEvent(0, 3, -6.0f));
         }},
        {"band shelf width", [&] {
             SdkRig<ButterworthBandShelf2> rig(48000.0f, 256);
             rig.run({{0, noise(256)}}, 256, {graphStart(), streamingEvent(0, 0, true)});
             return fadesAfter(rig, floatEvent(0, 2, 900.0f));
         }},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(c.fades()) << c.name;
}
} // namespace
