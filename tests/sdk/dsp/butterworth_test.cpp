// The Butterworth designs against the closed-form magnitudes of Butterworth
// responses (in prewarped frequency), their stability over the usable
// range, and the filter that runs them: in place, memories kept across a
// redesign, new stages from zero, reset.

#include "sdk/dsp/butterworth.h"
#include "sdk/dsp/simple_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Frequencies here are fractions of the sample rate, so 0.5 is Nyquist. The tangent is the
// frequency warping of the bilinear transform: 0.25 maps to 1 and values near 0.5 grow without
// bound. Its constant factor is left out because the closed forms use ratios, where it cancels.
double warped(double f)
{
    return std::tan(kPi * f);
}

// |H|^2 of a section list, evaluated here from the coefficients.
template <typename Cascade>
double powerGain(const Cascade& c, double f)
{
    // z^-1 on the unit circle at f. The sections are polynomials in z^-1, so this is the variable
    // to put in.
    const std::complex<double> zi = std::polar(1.0, -2.0 * kPi * f);
    std::complex<double> h = 1.0;
    // The cascade runs its sections in series, so their complex responses multiply. An empty
    // cascade leaves h at 1, a gain of 0 dB.
    for (int i = 0; i < c.stageCount(); ++i)
    {
        const Dsp::Biquad& s = c.stage(i);
        // The leading denominator coefficient is taken as 1, so the coefficients of a section must
        // already be normalised.
        h *= (s.b0 + s.b1 * zi + s.b2 * zi * zi) / (1.0 + s.a1 * zi + s.a2 * zi * zi);
    }
    // std::norm gives the squared magnitude, not the magnitude, which is why db() takes ten times
    // the logarithm.
    return std::norm(h);
}

// Takes a power, not an amplitude: db(0.5) is about -3.01. A power of zero gives minus infinity.
double db(double power)
{
    return 10.0 * std::log10(power);
}

// Closed forms: Butterworth |H|^2 = 1 / (1 + W^2N) in the prototype variable
// W; the shelf |H|^2 = (G + W^2N) / (1/G + W^2N) with G the linear gain.
double lowPassPower(int n, double fc, double f)
{
    // At f = fc the ratio is 1, so the result is 0.5 whatever the order.
    return 1.0 / (1.0 + std::pow(warped(f) / warped(fc), 2 * n));
}

// A band in prewarped frequency: w0 is the geometric mean of its two edges and bw their distance.
struct BandEdges
{
    double w0;
    double bw;
};

BandEdges edgesOf(double centre, double width)
{
    const double w1 = warped(centre - width / 2);
    const double w2 = warped(centre + width / 2);
    return {std::sqrt(w1 * w2), w2 - w1};
}

// Maps a band onto the prototype variable W: 0 at w0 and 1 at both edges, since (w2^2 - w1 w2) /
// ((w2 - w1) w2) = 1. Below w0 the quotient is negative, hence the absolute value. At f = 0 it
// would divide by zero, so callers stay off DC.
double bandVariable(const BandEdges& e, double f)
{
    const double w = warped(f);
    return std::abs((w * w - e.w0 * e.w0) / (e.bw * w));
}

// At W = 0 the power is g^2, the full gain; at W = 1 it is (g + 1) / (1/g + 1) = g, half the gain
// in dB; for large W it tends to 1, which is 0 dB.
double shelfPower(int n, double gainDb, double W)
{
    const double g = std::pow(10.0, gainDb / 20.0);
    const double w2n = std::pow(W, 2 * n);
    return (g + w2n) / (1.0 / g + w2n);
}

// Frequencies across the band, away from DC and Nyquist.
std::vector<double> grid()
{
    std::vector<double> f;
    // Steps by a constant ratio, so low frequencies are sampled as densely per octave as high
    // ones: 50 points, the last near 0.47.
    for (double x = 0.0005; x < 0.499; x *= 1.15)
        f.push_back(x);
    return f;
}

// Compares in dB where the response is not deep in a stop band, and as an
// absolute power difference there.
void expectPower(double actual, double expected, const std::string& where)
{
    // 1e-8 is -80 dB. Below it a rounding error that is tiny in absolute terms becomes large in
    // dB, above all where the expected value comes from 1 minus a number close to 1.
    if (expected > 1e-8)
        EXPECT_NEAR(db(actual), db(expected), 1e-6) << where;
    else
        EXPECT_NEAR(actual, expected, 1e-10) << where;
}

TEST(ButterworthDesign, LowAndHighPassFollowTheClosedFormAtEveryOrder)
{
    const double fc = 1000.0 / 48000.0;
    for (int n = 1; n <= 12; ++n)
    {
        Dsp::Butterworth::LowPass<12> lp;
        lp.setup(n, 48000.0, 1000.0);
        Dsp::Butterworth::HighPass<12> hp;
        hp.setup(n, 48000.0, 1000.0);
        // A second-order section holds two poles and an odd order needs one more section for its
        // single real pole: order 5 takes 3 stages.
        EXPECT_EQ(lp.stageCount(), (n + 1) / 2) << n;
        EXPECT_EQ(hp.stageCount(), (n + 1) / 2) << n;
        EXPECT_NEAR(db(powerGain(lp, fc)), db(0.5), 1e-9) << "-3 dB at the cutoff, order " << n;
        EXPECT_NEAR(db(powerGain(hp, fc)), db(0.5), 1e-9) << "-3 dB at the cutoff, order " << n;
        for (double f : grid())
        {
            expectPower(powerGain(lp, f), lowPassPower(n, fc, f), "low-pass order " + std::to_string(n));
            // Low-pass and high-pass of the same order and cutoff are power complementary, so the
            // two closed forms add up to 1.
            expectPower(powerGain(hp, f), 1.0 - lowPassPower(n, fc, f), "high-pass order " + std::to_string(n));
        }
    }
}

TEST(ButterworthDesign, SlopeIsSixDecibelsPerOctaveAndOrder)
{
    // A hundred and a thousand times the cutoff in prewarped frequency: the
    // stop band falls by 20 N dB per decade.
    const double fc = 100.0 / 48000.0;
    // Undoes warped(): the frequency whose tangent is a hundred times that of the cutoff.
    // Multiplying fc itself would not give exact decades, because the warping bends the scale.
    const double f10 = std::atan(100.0 * warped(fc)) / kPi;
    const double f100 = std::atan(1000.0 * warped(fc)) / kPi;
    for (int n = 1; n <= 12; ++n)
    {
        Dsp::Butterworth::LowPass<12> lp;
        lp.setup(n, 1.0, fc);
        // For order 1 the powers are 1 / (1 + 10^4) and 1 / (1 + 10^6), a fall of 19.9996 dB. The
        // small shortfall from 20 is why the tolerance is 0.01 and not tighter.
        const double fall = db(powerGain(lp, f10)) - db(powerGain(lp, f100));
        EXPECT_NEAR(fall, 20.0 * n, 0.01) << n;
    }
}

TEST(ButterworthDesign, BandPassAndStopHaveTheirEdgesAtCentrePlusMinusHalfTheWidth)
{
    struct Band
    {
        double centre;
        double width;
    };
    // The last band runs from 0.00005 to 0.01995, so its lower edge almost touches DC, and the
    // second spans 0.025 to 0.175, several times its lower edge.
    for (const Band b : {Band{0.02, 0.01}, Band{0.1, 0.15}, Band{0.3, 0.02}, Band{0.01, 0.0199}})
    {
        const BandEdges e = edgesOf(b.centre, b.width);
        for (int n = 1; n <= 12; ++n)
        {
            const std::string where = "centre " + std::to_string(b.centre) + " order " + std::to_string(n);
            Dsp::Butterworth::BandPass<12> bp;
            bp.setup(n, 1.0, b.centre, b.width);
            Dsp::Butterworth::BandStop<12> bs;
            bs.setup(n, 1.0, b.centre, b.width);
            // The band transform turns one prototype pole into two, so order n needs n sections,
            // twice the count of a low-pass of even order.
            EXPECT_EQ(bp.stageCount(), n) << where;
            EXPECT_EQ(bs.stageCount(), n) << where;
            for (double edge : {b.centre - b.width / 2, b.centre + b.width / 2})
            {
                EXPECT_NEAR(db(powerGain(bp, edge)), db(0.5), 1e-6) << where;
                EXPECT_NEAR(db(powerGain(bs, edge)), db(0.5), 1e-6) << where;
            }
            for (double f : grid())
            {
                // The band-stop power is the complement of the band-pass power. Written as x2n /
                // (1 + x2n) it needs no subtraction and stays accurate close to w0, where it goes
                // to zero.
                const double x2n = std::pow(bandVariable(e, f), 2 * n);
                expectPower(powerGain(bp, f), 1.0 / (1.0 + x2n), "band-pass " + where);
                expectPower(powerGain(bs, f), x2n / (1.0 + x2n), "band-stop " + where);
            }
        }
    }
}

TEST(ButterworthDesign, ShelvesReachTheirGainAndHalfOfItAtTheCorner)
{
    const double fc = 2000.0 / 44100.0;
    // A gain of 0 dB makes numerator and denominator of the closed form equal, so those designs
    // must come out flat.
    for (double gain : {-24.0, -6.0, 0.0, 3.0, 18.0})
    {
        for (int n = 1; n <= 12; ++n)
        {
            const std::string where = "gain " + std::to_string(gain) + " order " + std::to_string(n);
            Dsp::Butterworth::LowShelf<12> ls;
            ls.setup(n, 44100.0, 2000.0, gain);
            Dsp::Butterworth::HighShelf<12> hs;
            hs.setup(n, 44100.0, 2000.0, gain);
            EXPECT_NEAR(db(powerGain(ls, 0.0)), gain, 1e-9) << where;
            // 0.5 is evaluated directly at z = -1 and not through warped(), whose tangent has a
            // pole there.
            EXPECT_NEAR(db(powerGain(ls, 0.5)), 0.0, 1e-9) << where;
            EXPECT_NEAR(db(powerGain(hs, 0.5)), gain, 1e-9) << where;
            EXPECT_NEAR(db(powerGain(hs, 0.0)), 0.0, 1e-9) << where;
            EXPECT_NEAR(db(powerGain(ls, fc)), gain / 2, 1e-9) << where;
            EXPECT_NEAR(db(powerGain(hs, fc)), gain / 2, 1e-9) << where;
            for (double f : grid())
            {
                const double W = warped(f) / warped(fc);
                EXPECT_NEAR(db(powerGain(ls, f)), db(shelfPower(n, gain, W)), 1e-7) << where;
                // A high shelf is the low shelf mirrored about the corner, which in the closed
                // form means replacing W by 1 / W.
                EXPECT_NEAR(db(powerGain(hs, f)), db(shelfPower(n, gain, 1.0 / W)), 1e-7) << where;
            }

            Dsp::Butterworth::BandShelf<12> bsh;
            bsh.setup(n, 1.0, 0.05, 0.04, gain);
            const BandEdges e = edgesOf(0.05, 0.04);
            // The full gain is reached at the geometric centre in prewarped frequency, about f =
            // 0.0459, not at the nominal 0.05. The edges 0.03 and 0.07 carry half the gain in dB.
            EXPECT_NEAR(db(powerGain(bsh, std::atan(e.w0) / kPi)), gain, 1e-8) << where;
            EXPECT_NEAR(db(powerGain(bsh, 0.03)), gain / 2, 1e-8) << where;
            EXPECT_NEAR(db(powerGain(bsh, 0.07)), gain / 2, 1e-8) << where;
            for (double f : grid())
                EXPECT_NEAR(db(powerGain(bsh, f)), db(shelfPower(n, gain, bandVariable(e, f))), 1e-7) << where;
        }
    }
}

// Every section's poles inside the unit circle: |a2| < 1 and |a1| < 1 + a2.
template <typename Cascade>
bool stable(const Cascade& c)
{
    for (int i = 0; i < c.stageCount(); ++i)
    {
        const Dsp::Biquad& s = c.stage(i);
        // The condition is negated as a whole so that NaN coefficients fail: comparisons with NaN
        // are false. A double pole at 0.9 gives a1 = -1.8 and a2 = 0.81, and passes because 1.8 <
        // 1.81.
        if (!(std::abs(s.a2) < 1.0 && std::abs(s.a1) < 1.0 + s.a2))
            return false;
    }
    // An empty cascade does not count as stable, so a design that produced no sections cannot slip
    // through.
    return c.stageCount() > 0;
}

TEST(ButterworthDesign, EveryDesignIsStableFromTenHertzToNearlyNyquist)
{
    const double fs = 48000.0;
    for (double f = 10.0; f <= 0.49 * fs; f *= 1.3)
    {
        for (int n = 1; n <= 12; ++n)
        {
            const std::string where = std::to_string(f) + " Hz order " + std::to_string(n);
            Dsp::Butterworth::LowPass<12> lp;
            lp.setup(n, fs, f);
            Dsp::Butterworth::HighPass<12> hp;
            hp.setup(n, fs, f);
            Dsp::Butterworth::LowShelf<12> ls;
            ls.setup(n, fs, f, 12.0);
            Dsp::Butterworth::HighShelf<12> hs;
            hs.setup(n, fs, f, -12.0);
            // A band an octave wide around f, cut at Nyquist.
            Dsp::Butterworth::BandPass<12> bp;
            // The edges lie at 0.65 f and 1.35 f. The last step of the loop, near 20.2 kHz, puts
            // the upper one at about 27.2 kHz, beyond the Nyquist frequency of 24 kHz.
            bp.setup(n, fs, f, f * 0.7);
            Dsp::Butterworth::BandStop<12> br;
            br.setup(n, fs, f, f * 0.7);
            Dsp::Butterworth::BandShelf<12> bsh;
            bsh.setup(n, fs, f, f * 0.7, 9.0);
            EXPECT_TRUE(stable(lp)) << where;
            EXPECT_TRUE(stable(hp)) << where;
            EXPECT_TRUE(stable(ls)) << where;
            EXPECT_TRUE(stable(hs)) << where;
            EXPECT_TRUE(stable(bp)) << where;
            EXPECT_TRUE(stable(br)) << where;
            EXPECT_TRUE(stable(bsh)) << where;
        }
    }
}

TEST(ButterworthDesign, OutOfRangeSettingsStayUsable)
{
    // Orders are clamped to 1..12; frequencies at or beyond the ends, and
    // NaN, still give a stable design with finite coefficients.
    Dsp::Butterworth::LowPass<12> clampedLow, one, clampedHigh, twelve;
    clampedLow.setup(0, 1.0, 0.1);
    one.setup(1, 1.0, 0.1);
    clampedHigh.setup(40, 1.0, 0.1);
    twelve.setup(12, 1.0, 0.1);
    EXPECT_EQ(clampedLow.stageCount(), 1);
    EXPECT_EQ(clampedHigh.stageCount(), 6);
    // Exact equality is meant: a clamped order has to lead to the same coefficients as the limit
    // itself, not merely similar ones.
    EXPECT_EQ(powerGain(clampedLow, 0.2), powerGain(one, 0.2));
    EXPECT_EQ(powerGain(clampedHigh, 0.2), powerGain(twelve, 0.2));

    Dsp::Butterworth::BandPass<12> bands[4];
    // The four cases are an order below 1 with an empty band at DC, an upper edge beyond Nyquist,
    // a NaN centre, and a lower edge below zero (0.0001 - 0.15).
    bands[0].setup(-3, 1.0, 0.0, 0.0);
    bands[1].setup(12, 1.0, 0.499, 0.499);
    bands[2].setup(4, 1.0, std::nan(""), 0.1);
    bands[3].setup(4, 1.0, 0.0001, 0.3);
    for (const auto& b : bands)
    {
        // stable() looks only at a1 and a2, so the b coefficients need their own check for
        // infinities and NaN.
        EXPECT_TRUE(stable(b));
        for (int i = 0; i < b.stageCount(); ++i)
            EXPECT_TRUE(std::isfinite(b.stage(i).b0) && std::isfinite(b.stage(i).b1) && std::isfinite(b.stage(i).b2));
    }
    Dsp::Butterworth::LowPass<12> extremes[3];
    extremes[0].setup(12, 1.0, 0.0);
    extremes[1].setup(12, 1.0, 0.7);
    extremes[2].setup(12, 1.0, std::nan(""));
    for (const auto& e : extremes)
        EXPECT_TRUE(stable(e));
}

using LowPassFilter = Dsp::SimpleFilter<Dsp::Butterworth::LowPass<12>, 1, Dsp::DirectFormII>;
using BandPassFilter = Dsp::SimpleFilter<Dsp::Butterworth::BandPass<12>, 1, Dsp::DirectFormII>;

std::vector<float> sine(double f, int count)
{
    std::vector<float> x(static_cast<size_t>(count));
    for (int n = 0; n < count; ++n)
        x[static_cast<size_t>(n)] = static_cast<float>(std::sin(2.0 * kPi * f * n));
    return x;
}

// Largest absolute sample from index from onward, which lets callers skip the settling of the
// filter. It is an amplitude, not a power, and 0 if from is past the end.
double peakOfTail(const std::vector<float>& x, size_t from)
{
    double peak = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        peak = std::max(peak, std::abs(static_cast<double>(x[i])));
    return peak;
}

TEST(ButterworthFilter, RunsInPlaceWithTheDesignedGain)
{
    // A band pass of order 4 between 0.04 and 0.06: a tone at an edge comes
    // out at -3 dB, one at 0.2 nearly silent.
    for (const auto& [f, expected] : std::vector<std::pair<double, double>>{{0.04, std::sqrt(0.5)}, {0.2, 0.0}})
    {
        BandPassFilter filter;
        filter.setup(4, 1.0, 0.05, 0.02);
        std::vector<float> x = sine(f, 20000);
        float* channels[] = {x.data()};
        filter.process(static_cast<int>(x.size()), channels);
        // The tone at 0.04 has 25 samples per period, so in absolute value the samples miss the
        // true peak by at most a hundredth of a cycle. That reads up to 0.2 % low, about 0.0014 at
        // this level, within the tolerance.
        EXPECT_NEAR(peakOfTail(x, 10000), expected, 2e-3) << f;
    }
}

TEST(ButterworthFilter, RedesignKeepsTheMemoriesAndNewStagesStartFromZero)
{
    const std::vector<float> input = sine(0.01, 400);

    // One run straight through, and one split by a redesign with the same
    // settings: identical output.
    LowPassFilter whole, split;
    whole.setup(4, 1.0, 0.05);
    split.setup(4, 1.0, 0.05);
    std::vector<float> a = input, b = input;
    float* pa[] = {a.data()};
    whole.process(400, pa);
    float* pb[] = {b.data()};
    split.process(200, pb);
    split.setup(4, 1.0, 0.05);
    float* pb2[] = {b.data() + 200};
    split.process(200, pb2);
    // Compared bit for bit: had the redesign at sample 200 cleared or altered the memories, the
    // second half would differ.
    EXPECT_EQ(a, b);

    // Raising the order from 4 to 8 leaves the two running stages as they
    // were and starts the two new ones at rest.
    const double w1 = split.memory(0, 0).w1;
    const double w2 = split.memory(0, 1).w2;
    split.setup(8, 1.0, 0.05);
    EXPECT_EQ(split.memory(0, 0).w1, w1);
    EXPECT_EQ(split.memory(0, 1).w2, w2);
    // Without this the two comparisons above could hold simply because the memory was zero all
    // along.
    EXPECT_NE(w1, 0.0);
    for (int s : {2, 3})
    {
        EXPECT_EQ(split.memory(0, s).w1, 0.0);
        EXPECT_EQ(split.memory(0, s).w2, 0.0);
    }

    // Back down to 4 and up again: the stages left idle are cleared on reuse.
    split.setup(4, 1.0, 0.05);
    float* pb3[] = {b.data()};
    split.process(100, pb3);
    split.setup(8, 1.0, 0.05);
    EXPECT_EQ(split.memory(0, 3).w1, 0.0);

    split.reset();
    // Six stages are what order 12 needs. The current order of 8 uses four, so the loop also
    // covers memories outside the running design.
    for (int s = 0; s < 6; ++s)
        EXPECT_EQ(split.memory(0, s).w1, 0.0);
}

TEST(ButterworthFilter, AnUndesignedFilterPassesTheSignalAndZeroSamplesTouchNothing)
{
    LowPassFilter filter;
    std::vector<float> x = {0.5f, -0.25f, 1.0f};
    float* channels[] = {x.data()};
    filter.process(3, channels);
    EXPECT_EQ(x, (std::vector<float>{0.5f, -0.25f, 1.0f}));
    filter.setup(2, 1.0, 0.1);
    filter.process(0, channels);
    EXPECT_EQ(x, (std::vector<float>{0.5f, -0.25f, 1.0f}));
    EXPECT_EQ(filter.memory(0, 0).w1, 0.0);
}

TEST(ButterworthFilter, ImpulseResponsesDecayAtTheEndsOfTheRange)
{
    struct Case
    {
        double frequency;
        int order;
    };
    // Low cutoffs put poles close to z = 1 and high ones close to z = -1, where decay is slowest.
    // At 10 Hz and order 12 the slowest pair decays by about 0.00017 per sample, so after 390000
    // samples its envelope has shrunk by roughly e^-66.
    for (const Case c : {Case{10.0 / 48000.0, 12}, Case{0.49, 12}, Case{0.49, 1}, Case{10.0 / 48000.0, 1}})
    {
        LowPassFilter filter;
        filter.setup(c.order, 1.0, c.frequency);
        std::vector<float> x(400000, 0.0f);
        x[0] = 1.0f;
        float* channels[] = {x.data()};
        filter.process(static_cast<int>(x.size()), channels);
        EXPECT_LT(peakOfTail(x, 390000), 1e-7) << c.frequency << " order " << c.order;
    }
}
} // namespace
