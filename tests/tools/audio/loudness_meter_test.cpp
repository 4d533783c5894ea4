// Our BS.1770 loudness against libebur128, the independent reference, on
// programmes of 1 s and longer at the common rates, mono and stereo; and the
// values the standards fix.
#include "tools/audio/loudness_meter.h"

#include <gtest/gtest.h>

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tools/test_support/signals.h"

namespace
{
// Interleaved; each channel its own signal.
using Programme = std::function<std::vector<float>(double rate, int channels)>;

// The first side sets the frame count, so the list needs at least one side and none may be longer
// than the first. An empty or shorter side leaves its places at the zeros the vector starts with.
// Sides {a, b} and {c, d} come out as a, c, b, d.
std::vector<float> interleave(const std::vector<std::vector<float>>& sides)
{
    std::vector<float> out(sides[0].size() * sides.size());
    for (size_t c = 0; c < sides.size(); ++c)
        for (size_t i = 0; i < sides[c].size(); ++i)
            out[i * sides.size() + c] = sides[c][i];
    return out;
}

// Noise through a one-pole low pass, its level following `level` (dB) over time.
std::vector<float> shapedNoise(double rate, double seconds, unsigned seed, const std::function<double(double)>& level)
{
    // A fixed seed gives the same noise in every run, so a difference between the two meters can
    // be reproduced.
    std::mt19937 random(seed);
    std::normal_distribution<float> gauss(0.0f, 0.25f);
    std::vector<float> x(static_cast<size_t>(seconds * rate));
    // The pole follows the rate to keep the corner at 2 kHz: about 0.77 at 48000 Hz, 0.75 at 44100
    // Hz.
    const double pole = std::exp(-2.0 * 3.14159265358979 * 2000.0 / rate);
    double y = 0.0;
    for (size_t n = 0; n < x.size(); ++n)
    {
        // The two weights add up to 1, so the filter passes a constant unchanged whatever the
        // rate.
        y = gauss(random) * (1.0 - pole) + y * pole;
        // The factor 4 undoes the deviation of 0.25. The level is turned from decibels into a
        // factor: -20 dB multiplies by 0.1.
        x[n] = static_cast<float>(4.0 * y * std::pow(10.0, level(static_cast<double>(n) / rate) / 20.0));
    }
    return x;
}

struct Reference
{
    double integrated, range, shortTermMax;
};

// libebur128 over the same samples; the short-term value read every 100 ms.
Reference libebur128(const std::vector<float>& x, int channels, double rate)
{
    ebur128_state* st = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                                     EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_S);
    const size_t frames = x.size() / static_cast<size_t>(channels);
    double shortTermMax = -std::numeric_limits<double>::infinity();
    for (size_t at = 0, k = 1; at < frames; ++k)
    {
        // Each end is worked out from k and not added up, so rounding cannot build up. At 44100 Hz
        // the third piece ends at frame 13230; the last one is cut at the end of the programme.
        const auto next = std::min(frames, static_cast<size_t>(std::llround(static_cast<double>(k) * rate / 10.0)));
        ebur128_add_frames_float(st, x.data() + at * static_cast<size_t>(channels), next - at);
        at = next;
        double s = 0.0;
        if (ebur128_loudness_shortterm(st, &s) == EBUR128_SUCCESS)
            shortTermMax = std::max(shortTermMax, s);
    }
    Reference r{};
    ebur128_loudness_global(st, &r.integrated);
    ebur128_loudness_range(st, &r.range);
    r.shortTermMax = shortTermMax;
    // The state belongs to this function and is freed only after the last reading has been copied
    // out.
    ebur128_destroy(&st);
    return r;
}

vt_measure::LoudnessMeter measured(const std::vector<float>& x, int channels, double rate)
{
    vt_measure::LoudnessMeter meter(channels, rate);
    // Uneven pieces: nothing may depend on where they end.
    const int frames = static_cast<int>(x.size()) / channels;
    // The steps run 1, 8, 57, 400, 2801, 4599 and so on. The remainder can be zero, and the added
    // 1 then keeps the loop moving.
    for (int at = 0, step = 1; at < frames; at += step, step = step * 7 % 5003 + 1)
        meter.add(x.data() + static_cast<size_t>(at) * channels, std::min(step, frames - at));
    return meter;
}

// Both meters get the very same samples, so the tolerance covers only the difference between the
// two implementations. Three programmes, three rates and two channel counts make 18 comparisons.
TEST(LoudnessMeter, ReadsAsLibebur128AtEveryCommonRateMonoAndStereo)
{
    const struct
    {
        const char* name;
        // Must agree with the length the programme's own function makes; it only decides whether
        // the range is compared.
        double seconds;
        Programme programme;
    } programmes[] = {
        {"a 997 Hz sine at -3 dBFS",
         1.0,
         [](double rate, int channels) {
             return interleave(std::vector<std::vector<float>>(static_cast<size_t>(channels),
                                                               vt_test::tone(rate, 997, -3, 1.0)));
         }},
        {"two sines of different levels",
         2.5,
         [](double rate, int channels) {
             std::vector<std::vector<float>> sides = {vt_test::tone(rate, 440, -12, 2.5),
                                                      vt_test::tone(rate, 5000, -20, 2.5)};
             // For mono this drops the second sine; for stereo it changes nothing.
             sides.resize(static_cast<size_t>(channels));
             return interleave(sides);
         }},
        {"noise that fades in, swells and drops to near silence, the gates at work",
         20.0,
         [](double rate, int channels) {
             std::vector<std::vector<float>> sides;
             for (int c = 0; c < channels; ++c)
                 sides.push_back(shapedNoise(rate, 20.0, 11u + static_cast<unsigned>(c), [](double t) {
                     return t < 2 ? -60 + 25 * t : t < 12 ? -10 - 8 * std::sin(t) : -45 - (t - 12);
                 }));
             return interleave(sides);
         }},
    };
    for (const auto& p : programmes)
    {
        for (const double rate : {44100.0, 48000.0, 96000.0})
        {
            for (const int channels : {1, 2})
            {
                SCOPED_TRACE(testing::Message() << p.name << ", " << rate << " Hz, " << channels << " channels");
                const std::vector<float> x = p.programme(rate, channels);
                const Reference reference = libebur128(x, channels, rate);
                const vt_measure::LoudnessMeter meter = measured(x, channels, rate);
                EXPECT_NEAR(meter.integrated(), reference.integrated, 0.02);
                EXPECT_NEAR(meter.shortTermMax(), reference.shortTermMax, 0.02);
                // The range is built from windows of 3 s, which programmes of 1 and 2.5 s cannot
                // fill, so only the 20 s one is compared.
                if (p.seconds >= 10)
                {
                    EXPECT_NEAR(meter.range(), reference.range, 0.02);
                }
            }
        }
    }
}

TEST(LoudnessMeter, TheValuesTheStandardsFix)
{
    const double rate = 48000.0;
    const auto stereo = [](const std::vector<float>& side) { return interleave({side, side}); };
    // A 1 kHz sine at -23 dBFS on both sides reads -23 LUFS (EBU Tech 3341);
    // on one side, 3 dB less; alone, as one channel, also 3 dB less.
    EXPECT_NEAR(measured(stereo(vt_test::tone(rate, 1000, -23, 20)), 2, rate).integrated(), -23.0, 0.05);
    // The silent side is 20 s at 48000 Hz, 960000 samples, to match the tone's length. Half the
    // power is 10 log10(2) = 3.01 dB less.
    EXPECT_NEAR(measured(interleave({vt_test::tone(rate, 1000, -23, 20), std::vector<float>(960000, 0.0f)}), 2, rate)
                    .integrated(),
                -26.01, 0.05);
    EXPECT_NEAR(measured(vt_test::tone(rate, 1000, -23, 20), 1, rate).integrated(), -26.01, 0.05);

    // 20 s at -20 dBFS then 20 s at -30 dBFS: a range of 10 LU (Tech 3342).
    const auto steps = stereo(vt_test::join(vt_test::tone(rate, 1000, -20, 20), vt_test::tone(rate, 1000, -30, 20)));
    // Each level lasts far longer than a 3 s window, and the quieter one is still above the
    // range's relative gate, so both ends of the spread are counted.
    EXPECT_NEAR(measured(steps, 2, rate).range(), 10.0, 0.1);

    // Silence: nothing passes the gates.
    const vt_measure::LoudnessMeter silent = measured(std::vector<float>(2 * 96000, 0.0f), 2, rate);
    // Compared for equality, since the difference of two infinities is not a number and no
    // tolerance could judge it.
    EXPECT_EQ(silent.integrated(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(silent.shortTermMax(), -std::numeric_limits<double>::infinity());
    // The range is a difference between levels, so with no level at all it is 0 and not minus
    // infinity.
    EXPECT_EQ(silent.range(), 0.0);
}
} // namespace
