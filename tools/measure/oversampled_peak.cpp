#include "tools/measure/oversampled_peak.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace vt_measure
{
namespace
{
// Symmetric pairs of taps of the two half-bands, and the Kaiser window's
// beta for the stopband each needs (69 dB).
constexpr std::array<int, 2> kPairs = {36, 5};
constexpr std::array<double, 2> kBeta = {6.65, 6.6};
constexpr int kMaxPairs = 36;
// The last interpolator reads this many 4x samples each side of a gap.
constexpr int kReach = 4;
constexpr double kReachBeta = 6.0;
// A 4x sample next to the largest point of the 16x grid is at least 0.913
// of it: the signal holds nothing above 0.53 of the input's rate (a quarter
// of the 2x rate plus the transition), so its curvature is bounded
// (Bernstein). Gaps whose ends both stay under this share of the largest
// value so far cannot hold it and are not interpolated further.
constexpr float kCandidateShare = 0.89f;

constexpr int kChunk = OversampledPeak::kChunk;

// Four floats in one register; GCC and Clang both know the type.
typedef float Lanes __attribute__((vector_size(16)));
typedef int Mask __attribute__((vector_size(16)));
constexpr int kLanes = 4;

Lanes load(const float* p)
{
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

Lanes magnitude(Lanes v)
{
    return v < 0 ? -v : v;
}

Lanes larger(Lanes a, Lanes b)
{
    return a > b ? a : b;
}

float largestOf(Lanes v)
{
    return std::max(std::max(v[0], v[1]), std::max(v[2], v[3]));
}

double kaiser(double u, double beta)
{
    return std::abs(u) >= 1.0 ? 0.0
                              : std::cyl_bessel_i(0.0, beta * std::sqrt(1.0 - u * u)) / std::cyl_bessel_i(0.0, beta);
}

double sinc(double t)
{
    return t == 0.0 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
}

struct Filters
{
    // Half-band weights of the pairs around a new midpoint: weight k belongs
    // to the samples k + 1/2 before and after it. A half-band's other taps
    // are zero but the centre, which keeps the samples as they are.
    std::array<std::array<float, kMaxPairs>, 2> halfBand{};
    // The 4x to 16x interpolator: the weights of sample m - kReach + 1 of a
    // gap for its points 1/4, 2/4 and 3/4 along, in lanes 0 to 2.
    std::array<Lanes, 2 * kReach> quarters{};
};

const Filters& filters()
{
    static const Filters f = [] {
        Filters d;
        for (size_t s = 0; s < kPairs.size(); ++s)
            for (int k = 0; k < kPairs[s]; ++k)
            {
                const double t = k + 0.5; // input samples from the midpoint
                d.halfBand[s][static_cast<size_t>(k)] =
                    static_cast<float>(sinc(t) * kaiser(t / kPairs[s], kBeta[s]));
            }
        for (int m = 0; m < 2 * kReach; ++m)
            for (int p = 1; p <= 3; ++p)
            {
                const double t = p / 4.0 - (m - kReach + 1);
                d.quarters[static_cast<size_t>(m)][p - 1] = static_cast<float>(sinc(t) * kaiser(t / kReach, kReachBeta));
            }
        return d;
    }();
    return f;
}

// The kChunk midpoints after x[P - 1 + i]: the pairs of samples around
// each, weighted. x holds the 2P - 1 samples before the first of them. The
// lanes of the chunk add up side by side, not one after the other.
template <int P>
void midpoints(const float* x, const std::array<float, kMaxPairs>& w, Lanes (&sum)[kChunk / kLanes])
{
    static_assert(kChunk == 4 * kLanes);
    Lanes s0 = {}, s1 = {}, s2 = {}, s3 = {};
    for (int k = 0; k < P; ++k)
    {
        const float weight = w[static_cast<size_t>(k)];
        const float* before = x + (P - 1 - k);
        const float* after = x + (P + k);
        s0 += weight * (load(before) + load(after));
        s1 += weight * (load(before + kLanes) + load(after + kLanes));
        s2 += weight * (load(before + 2 * kLanes) + load(after + 2 * kLanes));
        s3 += weight * (load(before + 3 * kLanes) + load(after + 3 * kLanes));
    }
    sum[0] = s0;
    sum[1] = s1;
    sum[2] = s2;
    sum[3] = s3;
}

// The first half-band, which costs most, in lanes of eight: AVX2 where the
// processor has it (a clone the loader picks), pairs of SSE registers
// otherwise.
typedef float Wide __attribute__((vector_size(32)));

// By reference, not by value: a 32-byte vector is passed differently with
// AVX and without.
void loadWide(Wide& v, const float* p)
{
    std::memcpy(&v, p, sizeof v);
}

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
__attribute__((target_clones("avx2", "default")))
#endif
int firstStage(const std::vector<float>& in, const std::array<float, kMaxPairs>& w, std::vector<float>& out)
{
    constexpr int P = kPairs[0];
    static_assert(kChunk == 16);
    constexpr int history = 2 * P - 1;
    const int ready = (static_cast<int>(in.size()) - history) / kChunk * kChunk;
    if (ready <= 0)
        return 0;
    const size_t at = out.size();
    out.resize(at + 2 * static_cast<size_t>(ready));
    float* o = out.data() + at;
    const float* x = in.data();
    for (int i = 0; i < ready; i += kChunk, o += 2 * kChunk)
    {
        Wide low = {}, high = {}, a, b, c, d;
        for (int k = 0; k < P; ++k)
        {
            const float* before = x + i + (P - 1 - k);
            const float* after = x + i + (P + k);
            loadWide(a, before);
            loadWide(b, after);
            loadWide(c, before + 8);
            loadWide(d, after + 8);
            low += w[static_cast<size_t>(k)] * (a + b);
            high += w[static_cast<size_t>(k)] * (c + d);
        }
        Wide ownLow, ownHigh;
        loadWide(ownLow, x + i + (P - 1));
        loadWide(ownHigh, x + i + (P - 1) + 8);
        const Wide parts[4] = {__builtin_shufflevector(ownLow, low, 0, 8, 1, 9, 2, 10, 3, 11),
                               __builtin_shufflevector(ownLow, low, 4, 12, 5, 13, 6, 14, 7, 15),
                               __builtin_shufflevector(ownHigh, high, 0, 8, 1, 9, 2, 10, 3, 11),
                               __builtin_shufflevector(ownHigh, high, 4, 12, 5, 13, 6, 14, 7, 15)};
        std::memcpy(o, parts, sizeof parts);
    }
    return ready;
}

// A half-band stage over every whole chunk of `in`: its samples and the
// midpoints, interleaved, onto `out`. Returns the samples taken.
template <int P>
int doubleRate(const std::vector<float>& in, const std::array<float, kMaxPairs>& w, std::vector<float>& out)
{
    constexpr int history = 2 * P - 1;
    const int ready = (static_cast<int>(in.size()) - history) / kChunk * kChunk;
    if (ready <= 0)
        return 0;
    const size_t at = out.size();
    out.resize(at + 2 * static_cast<size_t>(ready));
    float* o = out.data() + at;
    Lanes mid[kChunk / kLanes];
    for (int i = 0; i < ready; i += kChunk)
    {
        midpoints<P>(in.data() + i, w, mid);
        for (int v = 0; v < kChunk / kLanes; ++v, o += 2 * kLanes)
        {
            const Lanes own = load(in.data() + i + v * kLanes + (P - 1));
            const Lanes low = __builtin_shufflevector(own, mid[v], 0, 4, 1, 5);
            const Lanes high = __builtin_shufflevector(own, mid[v], 2, 6, 3, 7);
            std::memcpy(o, &low, sizeof low);
            std::memcpy(o + kLanes, &high, sizeof high);
        }
    }
    return ready;
}

// The 4x samples of every whole chunk of gaps, and the 16x points of the
// gaps that may hold the peak, into `peak`. Gap i lies between in[i +
// kReach - 1] and in[i + kReach]. Returns the samples taken.
int quarterPoints(const std::vector<float>& in, const Filters& f, float& peak)
{
    constexpr int history = 2 * kReach - 1;
    const int ready = (static_cast<int>(in.size()) - history) / kChunk * kChunk;
    for (int g = 0; g < ready; g += kChunk)
    {
        const float* left = in.data() + g + (kReach - 1);
        Lanes ends[kChunk / kLanes];
        Lanes largest = {};
        for (int v = 0; v < kChunk / kLanes; ++v)
        {
            const Lanes a = magnitude(load(left + v * kLanes));
            largest = larger(largest, a);
            ends[v] = larger(a, magnitude(load(left + v * kLanes + 1)));
        }
        peak = std::max(peak, largestOf(largest));
        const Lanes threshold = Lanes{} + kCandidateShare * peak;
        // Most chunks hold no candidate: one test for all of them.
        Mask any = {};
        for (int v = 0; v < kChunk / kLanes; ++v)
            any |= ends[v] > threshold;
        any |= __builtin_shufflevector(any, any, 2, 3, 0, 1);
        any |= __builtin_shufflevector(any, any, 1, 0, 3, 2);
        if (!any[0])
            continue;
        for (int v = 0; v < kChunk / kLanes; ++v)
        {
            const Mask candidates = ends[v] > threshold;
            for (int j = 0; j < kLanes; ++j)
            {
                if (!candidates[j])
                    continue;
                const float* x = in.data() + g + v * kLanes + j;
                Lanes points = {};
                for (int m = 0; m < 2 * kReach; ++m)
                    points += x[m] * f.quarters[static_cast<size_t>(m)];
                const Lanes size = magnitude(points);
                peak = std::max(peak, std::max(std::max(size[0], size[1]), size[2]));
            }
        }
    }
    return std::max(ready, 0);
}

constexpr std::array<int, OversampledPeak::kStages> kHistory = {2 * kPairs[0] - 1, 2 * kPairs[1] - 1, 2 * kReach - 1};
// Silence after the signal that every point depending on it needs, in
// whole chunks.
constexpr std::array<int, OversampledPeak::kStages> kFlush = {2 * kPairs[0] + kChunk, 2 * kPairs[1] + kChunk,
                                                              2 * kReach + kChunk};
} // namespace

OversampledPeak::OversampledPeak(int channels) : channels_(static_cast<size_t>(std::max(channels, 0)))
{
    // Silence before the signal: its first gaps are interpolated too.
    for (auto& c : channels_)
        for (int s = 0; s < kStages; ++s)
            c.pending[static_cast<size_t>(s)].assign(static_cast<size_t>(kHistory[static_cast<size_t>(s)]), 0.0f);
}

void OversampledPeak::run(Channel& c, int stage)
{
    const Filters& f = filters();
    for (int s = stage; s < kStages; ++s)
    {
        auto& in = c.pending[static_cast<size_t>(s)];
        int done = 0;
        switch (s)
        {
        case 0: done = firstStage(in, f.halfBand[0], c.pending[1]); break;
        case 1: done = doubleRate<kPairs[1]>(in, f.halfBand[1], c.pending[2]); break;
        default: done = quarterPoints(in, f, c.peak); break;
        }
        in.erase(in.begin(), in.begin() + done);
    }
}

void OversampledPeak::add(const float* interleaved, int frames)
{
    if (frames <= 0)
        return;
    const size_t count = channels_.size();
    for (size_t ch = 0; ch < count; ++ch)
    {
        Channel& c = channels_[ch];
        auto& in = c.pending[0];
        const size_t at = in.size();
        in.resize(at + static_cast<size_t>(frames));
        for (int f = 0; f < frames; ++f)
            in[at + static_cast<size_t>(f)] = interleaved[static_cast<size_t>(f) * count + ch];
        run(c, 0);
    }
}

void OversampledPeak::finish()
{
    for (auto& c : channels_)
    {
        for (int s = 0; s < kStages; ++s)
        {
            auto& in = c.pending[static_cast<size_t>(s)];
            in.insert(in.end(), static_cast<size_t>(kFlush[static_cast<size_t>(s)]), 0.0f);
            run(c, s);
        }
    }
}

double OversampledPeak::peak() const
{
    float p = 0.0f;
    for (const auto& c : channels_)
        p = std::max(p, c.peak);
    return p;
}
} // namespace vt_measure
