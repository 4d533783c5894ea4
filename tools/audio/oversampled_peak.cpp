#include "tools/audio/oversampled_peak.h"

#include "sdk/dsp/kaiser_window.h"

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
constexpr int kLanes = 4;

Lanes magnitude(Lanes v)
{
    return v < 0 ? -v : v;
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
                    static_cast<float>(sinc(t) * Dsp::kaiserWindow(t / kPairs[s], kBeta[s]));
            }
        for (int m = 0; m < 2 * kReach; ++m)
            for (int p = 1; p <= 3; ++p)
            {
                const double t = p / 4.0 - (m - kReach + 1);
                d.quarters[static_cast<size_t>(m)][p - 1] = static_cast<float>(sinc(t) * Dsp::kaiserWindow(t / kReach, kReachBeta));
            }
        return d;
    }();
    return f;
}

// The stages run in lanes of eight: AVX2 where the processor has it (a
// clone the loader picks), pairs of SSE registers otherwise.
typedef float Wide __attribute__((vector_size(32)));
typedef int WideMask __attribute__((vector_size(32)));
constexpr int kWide = 8;
static_assert(kChunk == 2 * kWide);

// Not under ThreadSanitizer: the loader runs the clones' resolver before the
// sanitizer's runtime is up, and the instrumented resolver crashes.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define VT_WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VT_WIDE_CLONES
#endif

// By reference, not by value: a 32-byte vector is passed differently with
// AVX and without.
[[gnu::always_inline]] inline void loadWide(Wide& v, const float* p)
{
    std::memcpy(&v, p, sizeof v);
}

[[gnu::always_inline]] inline void magnitudeOf(Wide& v)
{
    v = v < 0 ? -v : v;
}

// The largest lane, folded in three steps instead of eight.
[[gnu::always_inline]] inline float largestLane(Wide v)
{
    Wide w = __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3);
    v = v > w ? v : w;
    w = __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5);
    v = v > w ? v : w;
    w = __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6);
    v = v > w ? v : w;
    return v[0];
}

[[gnu::always_inline]] inline bool anyLane(WideMask m)
{
    m |= __builtin_shufflevector(m, m, 4, 5, 6, 7, 0, 1, 2, 3);
    m |= __builtin_shufflevector(m, m, 2, 3, 0, 1, 6, 7, 4, 5);
    m |= __builtin_shufflevector(m, m, 1, 0, 3, 2, 5, 4, 7, 6);
    return m[0] != 0;
}

// A half-band stage over every whole chunk of `in`: its samples and the
// midpoints, interleaved, onto `out`. Returns the samples taken. A chunk's
// two halves add up side by side, not one after the other.
template <int P>
[[gnu::always_inline]] inline int doubleRate(const std::vector<float>& in, const std::array<float, kMaxPairs>& w,
                                             std::vector<float>& out)
{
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
            loadWide(c, before + kWide);
            loadWide(d, after + kWide);
            low += w[static_cast<size_t>(k)] * (a + b);
            high += w[static_cast<size_t>(k)] * (c + d);
        }
        Wide ownLow, ownHigh;
        loadWide(ownLow, x + i + (P - 1));
        loadWide(ownHigh, x + i + (P - 1) + kWide);
        const Wide parts[4] = {__builtin_shufflevector(ownLow, low, 0, 8, 1, 9, 2, 10, 3, 11),
                               __builtin_shufflevector(ownLow, low, 4, 12, 5, 13, 6, 14, 7, 15),
                               __builtin_shufflevector(ownHigh, high, 0, 8, 1, 9, 2, 10, 3, 11),
                               __builtin_shufflevector(ownHigh, high, 4, 12, 5, 13, 6, 14, 7, 15)};
        std::memcpy(o, parts, sizeof parts);
    }
    return ready;
}

VT_WIDE_CLONES int firstStage(const std::vector<float>& in, const std::array<float, kMaxPairs>& w,
                              std::vector<float>& out)
{
    return doubleRate<kPairs[0]>(in, w, out);
}

VT_WIDE_CLONES int secondStage(const std::vector<float>& in, const std::array<float, kMaxPairs>& w,
                               std::vector<float>& out)
{
    return doubleRate<kPairs[1]>(in, w, out);
}

// The 4x samples of every whole chunk of gaps, and the 16x points of the
// gaps that may hold the peak, into `peak`. Gap i lies between in[i +
// kReach - 1] and in[i + kReach]. Returns the samples taken.
VT_WIDE_CLONES int quarterPoints(const std::vector<float>& in, const Filters& f, float& peak)
{
    constexpr int history = 2 * kReach - 1;
    const int ready = (static_cast<int>(in.size()) - history) / kChunk * kChunk;
    for (int g = 0; g < ready; g += kChunk)
    {
        const float* left = in.data() + g + (kReach - 1);
        Wide a0, a1, b0, b1;
        loadWide(a0, left);
        loadWide(a1, left + kWide);
        loadWide(b0, left + 1);
        loadWide(b1, left + 1 + kWide);
        magnitudeOf(a0);
        magnitudeOf(a1);
        magnitudeOf(b0);
        magnitudeOf(b1);
        peak = std::max(peak, largestLane(a0 > a1 ? a0 : a1));
        // A gap's larger end, against the share of the largest value so far.
        const Wide ends0 = a0 > b0 ? a0 : b0;
        const Wide ends1 = a1 > b1 ? a1 : b1;
        const Wide threshold = Wide{} + kCandidateShare * peak;
        const WideMask candidates0 = ends0 > threshold;
        const WideMask candidates1 = ends1 > threshold;
        // Most chunks hold no candidate: one test for all of them.
        if (!anyLane(candidates0 | candidates1))
            continue;
        for (int j = 0; j < kChunk; ++j)
        {
            if (!(j < kWide ? candidates0[j] : candidates1[j - kWide]))
                continue;
            const float* x = in.data() + g + j;
            Lanes points = {};
            for (int m = 0; m < 2 * kReach; ++m)
                points += x[m] * f.quarters[static_cast<size_t>(m)];
            const Lanes size = magnitude(points);
            peak = std::max(peak, std::max(std::max(size[0], size[1]), size[2]));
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
        case 1: done = secondStage(in, f.halfBand[1], c.pending[2]); break;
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
