/*
 * Filters interleaved samples with the K-weighting, sums their squares over 100 ms steps and turns
 * the finished steps into gated loudness values. add() cuts its input at step ends and calls
 * stepEnded() at each, which writes the step into a ring of 30 and derives a 400 ms block and a 3
 * s window from it. The histograms filled there are all that integrated() and range() read, so
 * both can be called at any time between add() calls and change nothing. Samples of a step not yet
 * complete are in no result.
 */
#include "tools/audio/loudness_meter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "sdk/core/vt_assert.h"

namespace vt_measure
{
namespace
{
// The analogue prototypes of the two K-weighting filters of BS.1770: a high
// shelf of +4 dB (its 48 kHz coefficients are the standard's table) and a
// high pass of the revised low-frequency B-curve.
constexpr double kShelfHz = 1681.974450955533;
constexpr double kShelfGainDb = 3.999843853973347;
constexpr double kShelfQ = 0.7071752369554196;
constexpr double kHighPassHz = 38.13547087602444;
constexpr double kHighPassQ = 0.5003270373238773;

// BS.1770's offset between the mean square and LUFS.
double lufs(double meanSquare)
{
    // The test keeps log10 from zero: digital silence gives -infinity, which fails every later
    // comparison with the -70 LUFS floor. A mean square of 1.0 gives -0.691.
    return meanSquare > 0.0 ? -0.691 + 10.0 * std::log10(meanSquare) : -std::numeric_limits<double>::infinity();
}
} // namespace

// A value of -23.0 LUFS is 47 LU above the floor and lands in bin 4700. The clamp comes before the
// cast because converting an infinite or out-of-range double to int is undefined.
int LoudnessMeter::binOf(double value)
{
    const double bin = std::floor((value - kFloorLufs) * 100.0);
    return static_cast<int>(std::clamp(bin, 0.0, static_cast<double>(kBins - 1)));
}

// The centre of the bin, not its lower edge: bin 0 gives -69.995, bin 4700 gives -22.995. The
// gates compare with this value, so a bin is kept or dropped as a whole.
double LoudnessMeter::lufsOfBin(int bin)
{
    return kFloorLufs + (bin + 0.5) * 0.01;
}

LoudnessMeter::LoudnessMeter(int channels, double sampleRate)
    : channels_(channels), sampleRate_(sampleRate), blockCounts_(kBins, 0), blockEnergies_(kBins, 0.0),
      shortTermCounts_(kBins, 0), shortTermEnergies_(kBins, 0.0)
{
    // state_ has two rows and add() knows only a one-channel and a two-channel path, so no other
    // count can be measured.
    VT_ASSERT(channels == 1 || channels == 2);
    VT_ASSERT(sampleRate >= 1.0);
    // Bilinear transform with the frequencies prewarped.
    const double shelfK = std::tan(std::numbers::pi * kShelfHz / sampleRate);
    // vh is the shelf's gain as a factor, about 1.585, and vb is close to its square root. With
    // the coefficients below the shelf passes DC unchanged and reaches vh at half the sample rate.
    const double vh = std::pow(10.0, kShelfGainDb / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    const double shelfA0 = 1.0 + shelfK / kShelfQ + shelfK * shelfK;
    shelf_ = {(vh + vb * shelfK / kShelfQ + shelfK * shelfK) / shelfA0, 2.0 * (shelfK * shelfK - vh) / shelfA0,
              (vh - vb * shelfK / kShelfQ + shelfK * shelfK) / shelfA0, 2.0 * (shelfK * shelfK - 1.0) / shelfA0,
              (1.0 - shelfK / kShelfQ + shelfK * shelfK) / shelfA0};
    const double highK = std::tan(std::numbers::pi * kHighPassHz / sampleRate);
    const double highA0 = 1.0 + highK / kHighPassQ + highK * highK;
    // The numerator 1, -2, 1 sums to zero, so DC is removed completely. It is not divided by
    // highA0, as in the BS.1770 table; scaling it would shift every reading.
    highPass_ = {1.0, -2.0, 1.0, 2.0 * (highK * highK - 1.0) / highA0, (1.0 - highK / kHighPassQ + highK * highK) / highA0};
    // The first step's end; at least 1, so that add() has a frame to take even where a tenth of
    // the rate rounds to zero.
    stepEnd_ = std::max<int64_t>(1, std::llround(sampleRate_ / 10.0));
}

namespace
{
// The two filters of every channel, in place, then the sum of the squares
// over the channels; the states live in registers for the run.
template <int Channels>
double weighAndSquare(const float* interleaved, int frames, const std::array<double, 5>& shelf,
                      const std::array<double, 5>& highPass, std::array<std::array<double, 8>, 2>& states)
{
    // A local copy, written back after the loop: the filters must go on from where the previous
    // run stopped, or each 100 ms step would begin with a transient.
    std::array<std::array<double, 8>, Channels> s;
    for (int c = 0; c < Channels; ++c)
        s[static_cast<size_t>(c)] = states[static_cast<size_t>(c)];
    double energy = 0.0;
    for (int f = 0; f < frames; ++f)
    {
        for (int c = 0; c < Channels; ++c)
        {
            // Slots 0 and 1 hold the last two inputs of the shelf, 2 and 3 its outputs, 4 and 5
            // the inputs of the high pass, 6 and 7 its outputs.
            auto& z = s[static_cast<size_t>(c)];
            const double x = interleaved[static_cast<size_t>(f) * Channels + static_cast<size_t>(c)];
            const double m = shelf[0] * x + shelf[1] * z[0] + shelf[2] * z[1] - shelf[3] * z[2] - shelf[4] * z[3];
            // The older value of a pair is overwritten first; the other way round both slots would
            // hold the newest sample.
            z[1] = z[0];
            z[0] = x;
            z[3] = z[2];
            z[2] = m;
            const double y =
                highPass[0] * m + highPass[1] * z[4] + highPass[2] * z[5] - highPass[3] * z[6] - highPass[4] * z[7];
            z[5] = z[4];
            z[4] = m;
            z[7] = z[6];
            z[6] = y;
            energy += y * y;
        }
    }
    for (int c = 0; c < Channels; ++c)
        states[static_cast<size_t>(c)] = s[static_cast<size_t>(c)];
    return energy;
}

// Both channels of a stereo signal in the two lanes of one register: the
// same arithmetic as above, half the instructions.
typedef double Pair __attribute__((vector_size(16)));

// add() picks this one for stereo. Lane 0 is the first channel and lane 1 the second, so the
// states are transposed on the way in and out, and the two sums are joined only at the end.
template <>
double weighAndSquare<2>(const float* interleaved, int frames, const std::array<double, 5>& shelf,
                         const std::array<double, 5>& highPass, std::array<std::array<double, 8>, 2>& states)
{
    std::array<Pair, 8> z;
    for (size_t k = 0; k < 8; ++k)
        z[k] = Pair{states[0][k], states[1][k]};
    Pair energy = {};
    for (int f = 0; f < frames; ++f)
    {
        const Pair x = {interleaved[2 * static_cast<size_t>(f)], interleaved[2 * static_cast<size_t>(f) + 1]};
        const Pair m = shelf[0] * x + shelf[1] * z[0] + shelf[2] * z[1] - shelf[3] * z[2] - shelf[4] * z[3];
        z[1] = z[0];
        z[0] = x;
        z[3] = z[2];
        z[2] = m;
        const Pair y = highPass[0] * m + highPass[1] * z[4] + highPass[2] * z[5] - highPass[3] * z[6] -
                       highPass[4] * z[7];
        z[5] = z[4];
        z[4] = m;
        z[7] = z[6];
        z[6] = y;
        energy += y * y;
    }
    for (size_t k = 0; k < 8; ++k)
    {
        states[0][k] = z[k][0];
        states[1][k] = z[k][1];
    }
    return energy[0] + energy[1];
}
} // namespace

void LoudnessMeter::add(const float* interleaved, int frames)
{
    // At 48 kHz a step is 4800 frames, so a first call with 10000 frames runs as 4800, 4800 and
    // 400, the last left open for the next call. stepEnd_ stays above frames_, so n is at least 1
    // and the loop ends.
    while (frames > 0)
    {
        // Up to the end of the current 100 ms step.
        const int n = static_cast<int>(std::min<int64_t>(frames, stepEnd_ - frames_));
        energy_ += channels_ == 1 ? weighAndSquare<1>(interleaved, n, shelf_, highPass_, state_)
                                  : weighAndSquare<2>(interleaved, n, shelf_, highPass_, state_);
        interleaved += static_cast<size_t>(n) * static_cast<size_t>(channels_);
        frames -= n;
        samplesInStep_ += n;
        frames_ += n;
        if (frames_ == stepEnd_)
            stepEnded();
    }
}

void LoudnessMeter::stepEnded()
{
    // The slot is taken before steps_ is advanced, and from the 31st step on it replaces the
    // oldest entry. sumOfLast() relies on this when it counts back from steps_ - 1.
    const size_t at = static_cast<size_t>(steps_ % kSteps);
    stepEnergy_[at] = energy_;
    stepLength_[at] = samplesInStep_;
    ++steps_;
    energy_ = 0.0;
    samplesInStep_ = 0;
    // Steps of 100 ms on average at any rate: their ends are rounded, not
    // their lengths.
    stepEnd_ = std::max(frames_ + 1, static_cast<int64_t>(std::llround(static_cast<double>(steps_ + 1) * sampleRate_ / 10.0)));

    const auto sumOfLast = [&](int count, int64_t& length) {
        double sum = 0.0;
        length = 0;
        for (int k = 0; k < count && k < steps_; ++k)
        {
            const size_t i = static_cast<size_t>((steps_ - 1 - k) % kSteps);
            sum += stepEnergy_[i];
            length += stepLength_[i];
        }
        return sum;
    };

    // A gating block: the last 400 ms.
    if (steps_ >= 4)
    {
        int64_t length = 0;
        // Divided by the frames really in the four steps, since their lengths can differ by
        // rounding. Consecutive blocks share three steps, an overlap of 75 %.
        const double z = sumOfLast(4, length) / static_cast<double>(length);
        if (lufs(z) > kFloorLufs)
        {
            const auto bin = static_cast<size_t>(binOf(lufs(z)));
            ++blockCounts_[bin];
            blockEnergies_[bin] += z;
        }
    }

    // Short-term: the last 3 s, silence before the start. The range takes
    // whole windows a second apart, as libebur128 does.
    int64_t length = 0;
    // The divisor is a full 3 s even when fewer steps exist, so the missing ones count as silence:
    // after one step the value is a thirtieth of that step's mean square.
    const double z = sumOfLast(kSteps, length) / (kSteps * sampleRate_ / 10.0);
    shortTermMax_ = std::max(shortTermMax_, z);
    // Range windows end at 3 s, 4 s, 5 s and so on; the maximum above takes every step and has no
    // gate.
    if (steps_ >= kSteps && steps_ % 10 == 0 && lufs(z) > kFloorLufs)
    {
        const auto bin = static_cast<size_t>(binOf(lufs(z)));
        ++shortTermCounts_[bin];
        shortTermEnergies_[bin] += z;
    }
}

// Two passes over the histogram: the mean of all blocks sets the relative gate, then the mean of
// the blocks above it is the result. The means use the stored energies, not the bin centres.
double LoudnessMeter::integrated() const
{
    uint64_t count = 0;
    double energy = 0.0;
    for (int b = 0; b < kBins; ++b)
    {
        count += blockCounts_[static_cast<size_t>(b)];
        energy += blockEnergies_[static_cast<size_t>(b)];
    }
    if (count == 0)
        return -std::numeric_limits<double>::infinity();
    const double gate = lufs(energy / static_cast<double>(count)) - 10.0;
    count = 0;
    energy = 0.0;
    for (int b = binOf(gate); b < kBins; ++b)
    {
        // Only the gate's own bin can be dropped here. With a gate of -32.993 it is bin 3700,
        // whose centre of -32.995 lies under the gate. A gate below -70 clamps to bin 0 and drops
        // nothing.
        if (lufsOfBin(b) <= gate)
            continue;
        count += blockCounts_[static_cast<size_t>(b)];
        energy += blockEnergies_[static_cast<size_t>(b)];
    }
    return count > 0 ? lufs(energy / static_cast<double>(count)) : -std::numeric_limits<double>::infinity();
}

double LoudnessMeter::range() const
{
    uint64_t count = 0;
    double energy = 0.0;
    for (int b = 0; b < kBins; ++b)
    {
        count += shortTermCounts_[static_cast<size_t>(b)];
        energy += shortTermEnergies_[static_cast<size_t>(b)];
    }
    if (count == 0)
        return 0.0;
    const double gate = lufs(energy / static_cast<double>(count)) - 20.0;
    int first = binOf(gate);
    while (first < kBins && lufsOfBin(first) <= gate)
        ++first;
    uint64_t gated = 0;
    for (int b = first; b < kBins; ++b)
        gated += shortTermCounts_[static_cast<size_t>(b)];
    // A spread needs two values; this also keeps gated - 1 from wrapping around at zero.
    if (gated < 2)
        return 0.0;
    // Nearest ranks of the two percentiles.
    const auto rankOf = [&](double share) {
        // Ranks count from 0. With 21 windows the 10th percentile is rank 2 and the 95th is rank
        // 19.
        return static_cast<uint64_t>(static_cast<double>(gated - 1) * share + 0.5);
    };
    const auto binAtRank = [&](uint64_t rank) {
        uint64_t seen = 0;
        for (int b = first; b < kBins; ++b)
        {
            seen += shortTermCounts_[static_cast<size_t>(b)];
            // The first bin whose running count exceeds the rank holds it: with counts of 3 and 5,
            // rank 2 is in the first bin and rank 3 in the second.
            if (seen > rank)
                return b;
        }
        return kBins - 1;
    };
    return lufsOfBin(binAtRank(rankOf(0.95))) - lufsOfBin(binAtRank(rankOf(0.10)));
}

double LoudnessMeter::shortTermMax() const
{
    // Kept as a mean square until here, since the logarithm preserves order and is then needed
    // once.
    return lufs(shortTermMax_);
}
} // namespace vt_measure
