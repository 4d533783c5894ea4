// Kernels, coefficient sets and filters of the oversampler's two stages.

#include "modules/framework/oversampler_filters.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <utility>

namespace Oversampling
{
namespace
{
constexpr double kPi = std::numbers::pi;

// Elliptic low-passes, one row per factor row, section 1 first.
// 3 poles: factor rows 2, 4, 8, 16, 32.
constexpr IirSection kPoles3[5][2] = {
    {{-0.192343f, 0.833669f, 0.340002f, 0.0145516f, 0.340002f}, {-0.153665f, 0.0f, 1.0f, 1.0f, 0.0f}},
    {{-1.39629f, 0.884555f, 0.181491f, -0.246181f, 0.181491f}, {-0.521573f, 0.0f, 1.0f, 1.0f, 0.0f}},
    {{-1.80624f, 0.93635f, 0.100097f, -0.18303f, 0.100097f}, {-0.736155f, 0.0f, 1.0f, 1.0f, 0.0f}},
    {{-1.93375f, 0.967101f, 0.0536312f, -0.104925f, 0.0536312f}, {-0.859839f, 0.0f, 1.0f, 1.0f, 0.0f}},
    {{-1.97492f, 0.983343f, 0.0279125f, -0.0555197f, 0.0279125f}, {-0.927518f, 0.0f, 1.0f, 1.0f, 0.0f}},
};
// 5 poles: factor rows 2, 4, 8, 16, 32.
constexpr IirSection kPoles5[5][3] = {
    {{-0.24094f, 0.936528f, 0.113756f, 0.0559434f, 0.113756f}, {-0.48179f, 0.628371f, 1.0f, -0.0385096f, 1.0f}, {-0.428028f, 0.0f, 1.0f, 1.0f, 0.0f}},
    {{-1.46733f, 0.957215f, 0.0409441f, -0.0437547f, 0.0409441f}, {-1.43939f, 0.758604f, 1.0f, -1.39915f, 1.0f}, {-0.706963f, 0.0f, 1.0f, 1.0f, 0.0f}},
    {{-1.84905f, 0.976897f, 0.0198395f, -0.0344251f, 0.0198395f}, {-1.78181f, 0.866885f, 1.0f, -1.84138f, 1.0f}, {-0.846769f, 0.0f, 1.0f, 1.0f, 0.0f}},
    {{-1.95578f, 0.98819f, 0.0102303f, -0.0197593f, 0.0102303f}, {-1.90853f, 0.930544f, 1.0f, -1.95979f, 1.0f}, {-0.92096f, 0.0f, 1.0f, 1.0f, 0.0f}},
    {{-1.98591f, 0.994053f, 0.00526184f, -0.0104327f, 0.00526184f}, {-1.95898f, 0.96458f, 1.0f, -1.98991f, 1.0f}, {-0.959764f, 0.0f, 1.0f, 1.0f, 0.0f}},
};
// 7 poles: factor rows 2, 4, 8, 16, 32.
constexpr IirSection kPoles7[5][4] = {
    {{-0.247611f, 0.967324f, 0.0362602f, 0.0325931f, 0.0362602f}, {-0.384983f, 0.850946f, 1.0f, 0.145542f, 1.0f}, {-0.773131f, 0.572053f, 1.0f, -0.0578566f, 1.0f}, {-0.565066f, 0.0f, 1.0f, 1.0f, 0.0f}},
    {{-1.48426f, 0.978107f, 0.00817263f, -0.00568898f, 0.00817263f}, {-1.49383f, 0.902946f, 1.0f, -1.29886f, 1.0f}, {-1.53801f, 0.743358f, 1.0f, -1.40897f, 1.0f}, {-0.787133f, 0.0f, 1.0f, 1.0f, 0.0f}},
    {{-1.86002f, 0.988239f, 0.0033365f, -0.00531828f, 0.0033365f}, {-1.84108f, 0.947678f, 1.0f, -1.8108f, 1.0f}, {-1.80767f, 0.861307f, 1.0f, -1.8443f, 1.0f}, {-0.89113f, 0.0f, 1.0f, 1.0f, 0.0f}},
    {{-1.96159f, 0.994005f, 0.00163738f, -0.00309771f, 0.00163738f}, {-1.94604f, 0.97316f, 1.0f, -1.95175f, 1.0f}, {-1.91416f, 0.927976f, 1.0f, -1.96055f, 1.0f}, {-0.944488f, 0.0f, 1.0f, 1.0f, 0.0f}},
    {{-1.98885f, 0.996986f, 0.000831285f, -0.00163973f, 0.000831285f}, {-1.97962f, 0.986448f, 1.0f, -1.98788f, 1.0f}, {-1.95979f, 0.963304f, 1.0f, -1.99011f, 1.0f}, {-0.97191f, 0.0f, 1.0f, 1.0f, 0.0f}},
};
// 9 poles: factor rows 2, 4, 8, 16, 32.
constexpr IirSection kPoles9[5][5] = {
    {{-0.249304f, 0.980177f, 0.0114956f, 0.0137158f, 0.0114956f}, {-0.333152f, 0.92172f, 1.0f, 0.375932f, 1.0f}, {-0.565289f, 0.79704f, 1.0f, 0.0427986f, 1.0f}, {-0.996018f, 0.574142f, 1.0f, -0.0654589f, 1.0f}, {-0.647952f, 0.0f, 1.0f, 1.0f, 0.0f}},
    {{-1.49078f, 0.986748f, 0.00157699f, -0.000498578f, 0.00157699f}, {-1.50206f, 0.948655f, 1.0f, -1.15271f, 1.0f}, {-1.54641f, 0.874046f, 1.0f, -1.35644f, 1.0f}, {-1.62027f, 0.759946f, 1.0f, -1.41279f, 1.0f}, {-0.832236f, 0.0f, 1.0f, 1.0f, 0.0f}},
    {{-1.86439f, 0.992895f, 0.000525171f, -0.000745379f, 0.000525171f}, {-1.8567f, 0.972462f, 1.0f, -1.76371f, 1.0f}, {-1.84811f, 0.93271f, 1.0f, -1.82852f, 1.0f}, {-1.83687f, 0.872673f, 1.0f, -1.84544f, 1.0f}, {-0.915243f, 0.0f, 1.0f, 1.0f, 0.0f}},
    {{-1.96394f, 0.996383f, 0.000241924f, -0.000445054f, 0.000241924f}, {-1.95663f, 0.98594f, 1.0f, -1.93918f, 1.0f}, {-1.94398f, 0.965495f, 1.0f, -1.95642f, 1.0f}, {-1.92515f, 0.934307f, 1.0f, -1.96085f, 1.0f}, {-0.957051f, 0.0f, 1.0f, 1.0f, 0.0f}},
    {{-1.99005f, 0.998182f, 0.000120759f, -0.000236547f, 0.000120759f}, {-1.98556f, 0.99292f, 1.0f, -1.98468f, 1.0f}, {-1.97714f, 0.982562f, 1.0f, -1.98906f, 1.0f}, {-1.96429f, 0.966614f, 1.0f, -1.99018f, 1.0f}, {-0.978336f, 0.0f, 1.0f, 1.0f, 0.0f}},
};
// Factor row of the coefficient sets: 2 or 3 -> 0, 4..7 -> 1, 8..15 -> 2,
// 16..31 -> 3, 32 and more -> 4.
int factorRow(int factor)
{
    int row = 0;
    for (int f = factor; f >= 4 && row < 4; f /= 2)
        ++row;
    return row;
}

// Below the smallest normal float a coefficient only costs time.
float flushTiny(float v)
{
    return std::fabs(v) < 0x1p-126f ? 0.0f : v;
}

// Scale rounded coefficients to a sum of 1 as float arithmetic does it.
void normalise(float* row, int count)
{
    double sum = 0.0;
    for (int k = 0; k < count; ++k)
        sum += row[k];
    const float reciprocal = 1.0f / static_cast<float>(sum);
    for (int k = 0; k < count; ++k)
        row[k] = flushTiny(row[k] * reciprocal);
}

double sinc(double t)
{
    return t == 0.0 ? 1.0 : std::sin(kPi * t) / (kPi * t);
}

double upsamplerWindow(double t)
{
    const double c = std::cos(kPi * t / kUpsamplerTaps);
    return c * c;
}

double firWindow(double x, int taps)
{
    return 0.5 - 0.5 * std::cos(2.0 * kPi * x / taps + kPi);
}
} // namespace

int factorForRate(int requested, int sampleRate)
{
    int factor = requested;
    while (factor > 1 && static_cast<int64_t>(factor) * sampleRate > static_cast<int64_t>(requested) * 50000)
        factor /= 2;
    return factor < 2 ? 0 : factor;
}

int firTaps(int setting, int factor)
{
    int length;
    if (setting < 20)
        length = std::max(4, (1 << std::clamp(setting - 7, 0, 12)) * factor);
    else
        length = factor > 3 ? setting * 2 : setting;
    return (length + 2) & ~3;
}

double firCutoff(int setting, int factor)
{
    if (setting < 16)
        return (0.5 - 0.005 * (17 - setting)) / factor;
    return 0.495 / factor;
}

OutputLatency outputStageLatency(int setting, int factor, int inputLatency)
{
    OutputLatency l;
    if (setting <= kLastIirSetting)
    {
        l.selfLatency = factor;
        return l;
    }
    const int taps = firTaps(setting, factor);
    const int half = taps / 2;
    l.predelay = factor - ((half + inputLatency) % factor);
    l.selfLatency = half + l.predelay;
    l.flushLength = factor + taps + l.predelay;
    return l;
}

void fillUpsamplingSinc(float* table, int factor)
{
    std::fill(table, table + kUpsamplerTaps, 0.0f);
    table[7] = 1.0f;
    for (int j = 1; j < factor; ++j)
    {
        float* row = table + j * kUpsamplerTaps;
        for (int k = 0; k < kUpsamplerTaps; ++k)
        {
            const double t = k - 7 - static_cast<double>(j) / factor;
            row[k] = static_cast<float>(upsamplerWindow(t) * sinc(t));
        }
        normalise(row, kUpsamplerTaps);
    }
}

void fillUpsamplingGaussian(float* table, int factor)
{
    for (int j = 0; j < factor; ++j)
    {
        float* row = table + j * kUpsamplerTaps;
        for (int k = 0; k < kUpsamplerTaps; ++k)
        {
            const double t = k - 7 - static_cast<double>(j) / factor;
            row[k] = static_cast<float>(std::exp(-t * t) / kPi * upsamplerWindow(t));
        }
        normalise(row, kUpsamplerTaps);
    }
}

void fillDownsamplingSinc(float* table, int taps, int setting, int factor)
{
    const double m = firCutoff(setting, factor);
    if (m < 1e-7)
    {
        std::fill(table, table + taps, 0.0f);
        return;
    }
    for (int i = 0; i < taps; ++i)
    {
        const double x = taps / 2 - i;
        const double w = firWindow(x, taps);
        const double arg = 2.0 * kPi * m * x;
        table[i] = static_cast<float>(x == 0.0 ? 2.0 * m : std::sin(arg) * 2.0 * m * w / arg);
    }
}

void fillDownsamplingGaussian(float* table, int taps, int setting, int factor)
{
    const double m = firCutoff(setting, factor);
    for (int i = 0; i < taps; ++i)
    {
        const double x = taps / 2 - i;
        const double arg = 2.0 * kPi * m * x;
        table[i] = static_cast<float>(std::exp(-arg * arg) / kPi * firWindow(x, taps));
    }
    normalise(table, taps);
}

int iirSections(int setting, int factor, IirSection* out)
{
    if (setting < 1)
        return 0;
    const int row = factorRow(factor);
    const IirSection* set;
    int available;
    switch (setting)
    {
    case 3:
        set = kPoles3[row];
        available = 2;
        break;
    case 7:
        set = kPoles7[row];
        available = 4;
        break;
    case 9:
        set = kPoles9[row];
        available = 5;
        break;
    default:
        set = kPoles5[row];
        available = 3;
        break;
    }
    const int count = std::min((setting + 1) / 2, available);
    std::copy(set, set + count, out);
    return count;
}

void MirroredRing::init(int length, int writeIndex, int readIndex)
{
    history_.assign(static_cast<size_t>(length), 0.0f);
    length_ = length;
    writeIndex_ = writeIndex;
    readIndex_ = readIndex;
}

void MirroredRing::write(const float* samples, int count)
{
    const int length = length_;
    while (count > 0)
    {
        const int run = std::min(count, length - writeIndex_);
        std::memcpy(history_.data() + writeIndex_, samples, sizeof(float) * static_cast<size_t>(run));
        samples += run;
        count -= run;
        writeIndex_ += run;
        if (writeIndex_ == length)
        {
            std::memcpy(history_.data(), history_.data() + length - 4, sizeof(float) * 4);
            writeIndex_ = 4;
        }
    }
}

namespace
{
// Products summed in four groups of four: four vector sums in flight keep the
// adder busy instead of waiting on one running sum.
using Lanes = float __attribute__((vector_size(16)));

inline Lanes loadLanes(const float* p)
{
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The tail of a dot product after its whole groups of 16: groups of four
// into the first sum, the four sums folded, single products last.
inline float finishGroups(Lanes s0, Lanes s1, Lanes s2, Lanes s3, const float* a, const float* b, int k,
                          int count)
{
    for (; k + 4 <= count; k += 4)
        s0 += loadLanes(a + k) * loadLanes(b + k);
    const Lanes t = (s0 + s1) + (s2 + s3);
    float sum = (t[0] + t[1]) + (t[2] + t[3]);
    for (; k < count; ++k)
        sum += a[k] * b[k];
    return sum;
}

inline float dotGroups(const float* a, const float* b, int count)
{
    Lanes s0 = {}, s1 = {}, s2 = {}, s3 = {};
    int k = 0;
    for (; k + 16 <= count; k += 16)
    {
        s0 += loadLanes(a + k) * loadLanes(b + k);
        s1 += loadLanes(a + k + 4) * loadLanes(b + k + 4);
        s2 += loadLanes(a + k + 8) * loadLanes(b + k + 8);
        s3 += loadLanes(a + k + 12) * loadLanes(b + k + 12);
    }
    return finishGroups(s0, s1, s2, s3, a, b, k, count);
}

// One dot product of a batch: kernel run, history run, length.
struct DotJob
{
    const float* a;
    const float* b;
    int count;
};

// What the jobs of a batch have in common: the windows before a wrap all
// start at the kernel's first tap, the runs after it all at history entry 4.
enum class Shared
{
    nothing,
    kernel,
    history,
};

// Four dot products at once, each summed exactly as dotGroups sums it: the
// first and second groups of four of every 16 share one 8-float sum, the
// third and fourth another, so each lane sees the same additions in the same
// order. Four independent sums hide the adder's latency that one sum waits
// on, and a run the four have in common is loaded once. Built for AVX
// without FMA: a fused multiply-add would round differently.
// One group of 16: products of the first eight into `lo`, of the rest into `hi`.
__attribute__((target("avx"), always_inline)) inline void step(__m256& lo, __m256& hi, __m256 al, __m256 ah,
                                                               __m256 bl, __m256 bh)
{
    lo = _mm256_add_ps(lo, _mm256_mul_ps(al, bl));
    hi = _mm256_add_ps(hi, _mm256_mul_ps(ah, bh));
}

template <Shared S>
__attribute__((target("avx"))) void dotBatchWide(const DotJob* jobs, float* out)
{
    const float *a0 = jobs[0].a, *a1 = jobs[1].a, *a2 = jobs[2].a, *a3 = jobs[3].a;
    const float *b0 = jobs[0].b, *b1 = jobs[1].b, *b2 = jobs[2].b, *b3 = jobs[3].b;
    const int common = std::min(std::min(jobs[0].count, jobs[1].count), std::min(jobs[2].count, jobs[3].count)) / 16;
    __m256 lo0 = _mm256_setzero_ps(), hi0 = lo0, lo1 = lo0, hi1 = lo0, lo2 = lo0, hi2 = lo0, lo3 = lo0, hi3 = lo0;
    for (int k = 0; k < 16 * common; k += 16)
    {
        if constexpr (S == Shared::kernel)
        {
            const __m256 al = _mm256_loadu_ps(a0 + k), ah = _mm256_loadu_ps(a0 + k + 8);
            step(lo0, hi0, al, ah, _mm256_loadu_ps(b0 + k), _mm256_loadu_ps(b0 + k + 8));
            step(lo1, hi1, al, ah, _mm256_loadu_ps(b1 + k), _mm256_loadu_ps(b1 + k + 8));
            step(lo2, hi2, al, ah, _mm256_loadu_ps(b2 + k), _mm256_loadu_ps(b2 + k + 8));
            step(lo3, hi3, al, ah, _mm256_loadu_ps(b3 + k), _mm256_loadu_ps(b3 + k + 8));
        }
        else if constexpr (S == Shared::history)
        {
            const __m256 bl = _mm256_loadu_ps(b0 + k), bh = _mm256_loadu_ps(b0 + k + 8);
            step(lo0, hi0, _mm256_loadu_ps(a0 + k), _mm256_loadu_ps(a0 + k + 8), bl, bh);
            step(lo1, hi1, _mm256_loadu_ps(a1 + k), _mm256_loadu_ps(a1 + k + 8), bl, bh);
            step(lo2, hi2, _mm256_loadu_ps(a2 + k), _mm256_loadu_ps(a2 + k + 8), bl, bh);
            step(lo3, hi3, _mm256_loadu_ps(a3 + k), _mm256_loadu_ps(a3 + k + 8), bl, bh);
        }
        else
        {
            step(lo0, hi0, _mm256_loadu_ps(a0 + k), _mm256_loadu_ps(a0 + k + 8), _mm256_loadu_ps(b0 + k),
                 _mm256_loadu_ps(b0 + k + 8));
            step(lo1, hi1, _mm256_loadu_ps(a1 + k), _mm256_loadu_ps(a1 + k + 8), _mm256_loadu_ps(b1 + k),
                 _mm256_loadu_ps(b1 + k + 8));
            step(lo2, hi2, _mm256_loadu_ps(a2 + k), _mm256_loadu_ps(a2 + k + 8), _mm256_loadu_ps(b2 + k),
                 _mm256_loadu_ps(b2 + k + 8));
            step(lo3, hi3, _mm256_loadu_ps(a3 + k), _mm256_loadu_ps(a3 + k + 8), _mm256_loadu_ps(b3 + k),
                 _mm256_loadu_ps(b3 + k + 8));
        }
    }
    // Each job's own rest: whole groups of 16 beyond the common ones, then
    // the tail as dotGroups ends it.
    const __m256 los[4] = {lo0, lo1, lo2, lo3}, his[4] = {hi0, hi1, hi2, hi3};
    for (int j = 0; j < 4; ++j)
    {
        const DotJob& d = jobs[j];
        __m256 lo = los[j], hi = his[j];
        int k = 16 * common;
        for (; k + 16 <= d.count; k += 16)
            step(lo, hi, _mm256_loadu_ps(d.a + k), _mm256_loadu_ps(d.a + k + 8), _mm256_loadu_ps(d.b + k),
                 _mm256_loadu_ps(d.b + k + 8));
        alignas(32) float l[8], h[8];
        _mm256_store_ps(l, lo);
        _mm256_store_ps(h, hi);
        out[j] = finishGroups(loadLanes(l), loadLanes(l + 4), loadLanes(h), loadLanes(h + 4), d.a, d.b, k, d.count);
    }
}

// Four dot products whose `shared` run is the same and whose other runs start
// four floats apart (consecutive windows of a x4 decimator, or the parts
// after a wrap, whose kernel runs step by four): each group of 16 loads the
// spaced runs once for all four, since window j's upper eight are window
// j - 2's next lower eight. Summed exactly as dotBatchWide sums them.
__attribute__((target("avx"))) void dotBatchSpaced(const float* shared, const float* spaced, const int* counts,
                                                   float* out)
{
    const int common = std::min(std::min(counts[0], counts[1]), std::min(counts[2], counts[3])) / 16;
    __m256 lo0 = _mm256_setzero_ps(), hi0 = lo0, lo1 = lo0, hi1 = lo0, lo2 = lo0, hi2 = lo0, lo3 = lo0, hi3 = lo0;
    if (common > 0)
    {
        __m256 x0 = _mm256_loadu_ps(spaced), x4 = _mm256_loadu_ps(spaced + 4);
        for (int k = 0; k < 16 * common; k += 16)
        {
            const __m256 sl = _mm256_loadu_ps(shared + k), sh = _mm256_loadu_ps(shared + k + 8);
            const __m256 x8 = _mm256_loadu_ps(spaced + k + 8), x12 = _mm256_loadu_ps(spaced + k + 12);
            const __m256 x16 = _mm256_loadu_ps(spaced + k + 16), x20 = _mm256_loadu_ps(spaced + k + 20);
            step(lo0, hi0, sl, sh, x0, x8);
            step(lo1, hi1, sl, sh, x4, x12);
            step(lo2, hi2, sl, sh, x8, x16);
            step(lo3, hi3, sl, sh, x12, x20);
            x0 = x16;
            x4 = x20;
        }
    }
    const __m256 los[4] = {lo0, lo1, lo2, lo3}, his[4] = {hi0, hi1, hi2, hi3};
    for (int j = 0; j < 4; ++j)
    {
        const float* b = spaced + 4 * j;
        __m256 lo = los[j], hi = his[j];
        int k = 16 * common;
        for (; k + 16 <= counts[j]; k += 16)
            step(lo, hi, _mm256_loadu_ps(shared + k), _mm256_loadu_ps(shared + k + 8), _mm256_loadu_ps(b + k),
                 _mm256_loadu_ps(b + k + 8));
        alignas(32) float l[8], h[8];
        _mm256_store_ps(l, lo);
        _mm256_store_ps(h, hi);
        out[j] = finishGroups(loadLanes(l), loadLanes(l + 4), loadLanes(h), loadLanes(h + 4), shared, b, k, counts[j]);
    }
}

// `n` dot products (1 to 4); a short batch repeats its first job.
void dotBatch(const DotJob* jobs, int n, float* out, bool wide)
{
    if (!wide || n < 2)
    {
        for (int j = 0; j < n; ++j)
            out[j] = dotGroups(jobs[j].a, jobs[j].b, jobs[j].count);
        return;
    }
    if (n == 4)
    {
        const int counts[4] = {jobs[0].count, jobs[1].count, jobs[2].count, jobs[3].count};
        const bool sameKernel = jobs[0].a == jobs[1].a && jobs[0].a == jobs[2].a && jobs[0].a == jobs[3].a;
        const bool sameHistory = jobs[0].b == jobs[1].b && jobs[0].b == jobs[2].b && jobs[0].b == jobs[3].b;
        if (sameKernel && jobs[1].b == jobs[0].b + 4 && jobs[2].b == jobs[0].b + 8 && jobs[3].b == jobs[0].b + 12)
        {
            dotBatchSpaced(jobs[0].a, jobs[0].b, counts, out);
            return;
        }
        if (sameHistory && jobs[1].a == jobs[0].a - 4 && jobs[2].a == jobs[0].a - 8 && jobs[3].a == jobs[0].a - 12)
        {
            // The parts after a wrap: kernel runs step back by four.
            const int reversed[4] = {counts[3], counts[2], counts[1], counts[0]};
            float sums[4];
            dotBatchSpaced(jobs[0].b, jobs[3].a, reversed, sums);
            for (int j = 0; j < 4; ++j)
                out[j] = sums[3 - j];
            return;
        }
    }
    DotJob four[4];
    float sums[4];
    for (int j = 0; j < 4; ++j)
        four[j] = jobs[j < n ? j : 0];
    if (four[0].a == four[1].a && four[0].a == four[2].a && four[0].a == four[3].a)
        dotBatchWide<Shared::kernel>(four, sums);
    else if (four[0].b == four[1].b && four[0].b == four[2].b && four[0].b == four[3].b)
        dotBatchWide<Shared::history>(four, sums);
    else
        dotBatchWide<Shared::nothing>(four, sums);
    // A few floats: a loop, not a library copy.
    for (int j = 0; j < n; ++j)
        out[j] = sums[j];
}
} // namespace

bool hasWideVectors()
{
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}

float MirroredRing::dot(const float* kernel, int taps) const
{
    const int length = length_;
    const float* h = history_.data();
    const int first = std::min(taps, length - readIndex_);
    float sum = dotGroups(kernel, h + readIndex_, first);
    if (first < taps)
        sum += dotGroups(kernel + first, h + 4, taps - first);
    return sum;
}

bool isUnitImpulse(const float* row, int taps, int tap)
{
    for (int k = 0; k < taps; ++k)
        if (row[k] != (k == tap ? 1.0f : 0.0f))
            return false;
    return true;
}

namespace
{
// A 16-tap window that wraps after `First` entries, copied out in order,
// summed as MirroredRing::dot sums it (the part before the wrap first) for
// every phase; `First` known at compile time unrolls both parts.
template <int First>
void wrappedPhases(const float* kernel, const float* x, bool identityRow0, int factor, float* out)
{
    constexpr int T = kUpsamplerTaps;
    int p = 0;
    if (identityRow0)
        out[p++] = x[T / 2 - 1] + 0.0f;
    for (; p < factor; ++p)
    {
        const float* a = kernel + p * T;
        out[p] = dotGroups(a, x, First) + dotGroups(a + First, x + First, T - First);
    }
}

// dotGroups of `Count` (under 16) products, each a vector of the four phases
// of one tap: lane by lane the same additions in the same order.
template <int Count>
inline Lanes phaseGroups(const Lanes* products)
{
    static_assert(Count < kUpsamplerTaps);
    Lanes s0 = {}, s1 = {}, s2 = {}, s3 = {};
#pragma GCC unroll 4
    for (int k = 0; k + 4 <= Count; k += 4)
    {
        s0 += products[k];
        s1 += products[k + 1];
        s2 += products[k + 2];
        s3 += products[k + 3];
    }
    // Lane j of finishGroups' one sum of groups is sj here; the zero sums it
    // adds to it first change nothing, since a sum begun at +0 is never -0.
    Lanes sum = (s0 + s1) + (s2 + s3);
#pragma GCC unroll 4
    for (int k = Count / 4 * 4; k < Count; ++k)
        sum += products[k];
    return sum;
}

// A x4 window that wraps after `First` entries, its four phases as the lanes
// of one sum: `before` holds the window's first `First` samples, `after` the
// rest; `columns` holds tap k of the four rows as vector k (columnRows).
template <int First>
__attribute__((always_inline)) inline void wrappedWindowX4(const float* columns, const float* before,
                                                           const float* after, bool identityRow0, float* out)
{
    constexpr int T = kUpsamplerTaps;
    Lanes products[T];
#pragma GCC unroll 16
    for (int k = 0; k < T; ++k)
        products[k] = loadLanes(columns + 4 * k) * (k < First ? before[k] : after[k - First]);
    Lanes sum = phaseGroups<First>(products) + phaseGroups<T - First>(products + First);
    if (identityRow0)
        sum[0] = (T / 2 - 1 < First ? before[T / 2 - 1] : after[T / 2 - 1 - First]) + 0.0f;
    std::memcpy(out, &sum, sizeof sum);
}

// A run of `windows` that wrap, the first after `First` entries and each
// next one entry sooner; each window hands the rest of the run on to the
// next split's kernel.
template <int First>
void wrappedRunX4Narrow(const float* columns, const float* before, const float* after, int windows,
                        bool identityRow0, float* out)
{
    wrappedWindowX4<First>(columns, before, after, identityRow0, out);
    if constexpr (First > 1)
        if (windows > 1)
            wrappedRunX4Narrow<First - 1>(columns, before + 1, after, windows - 1, identityRow0, out + 4);
}

// The same code built for AVX (without FMA: the products stay rounded
// apart), for its broadcasts from memory.
template <int First>
__attribute__((target("avx"))) void wrappedRunX4Wide(const float* columns, const float* before, const float* after,
                                                     int windows, bool identityRow0, float* out)
{
    wrappedWindowX4<First>(columns, before, after, identityRow0, out);
    if constexpr (First > 1)
        if (windows > 1)
            wrappedRunX4Wide<First - 1>(columns, before + 1, after, windows - 1, identityRow0, out + 4);
}

using WrappedPhases = void (*)(const float*, const float*, bool, int, float*);
using WrappedRunX4 = void (*)(const float*, const float*, const float*, int, bool, float*);

template <int... First>
constexpr std::array<WrappedPhases, sizeof...(First) + 1> wrappedTable(std::integer_sequence<int, First...>)
{
    return {nullptr, &wrappedPhases<First + 1>...};
}

template <bool Wide, int... First>
constexpr std::array<WrappedRunX4, sizeof...(First) + 1> wrappedX4Table(std::integer_sequence<int, First...>)
{
    if constexpr (Wide)
        return {nullptr, &wrappedRunX4Wide<First + 1>...};
    else
        return {nullptr, &wrappedRunX4Narrow<First + 1>...};
}

// Entry `first` (1 to 15) for a window that wraps after `first` entries.
constexpr auto kWrappedPhases = wrappedTable(std::make_integer_sequence<int, kUpsamplerTaps - 1>{});
constexpr auto kWrappedRunX4 = wrappedX4Table<false>(std::make_integer_sequence<int, kUpsamplerTaps - 1>{});
constexpr auto kWrappedRunX4Wide = wrappedX4Table<true>(std::make_integer_sequence<int, kUpsamplerTaps - 1>{});
} // namespace

namespace
{
__attribute__((target("avx"), always_inline)) inline __m256 bothHalves(const float* p)
{
    const __m128 v = _mm_loadu_ps(p);
    return _mm256_insertf128_ps(_mm256_castps128_ps256(v), v, 1);
}

__attribute__((target("avx"), always_inline)) inline __m256 rowPair(const float* low, const float* high)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(low)), _mm_loadu_ps(high), 1);
}

// The four groups of a window for two phases at once, each lane as
// ((0 + k0 h0) + (0 + k1 h1)) + ((0 + k2 h2) + (0 + k3 h3)).
__attribute__((target("avx"), always_inline)) inline __m256 groupSums(const __m256* k, __m256 h0, __m256 h1,
                                                                     __m256 h2, __m256 h3)
{
    const __m256 z = _mm256_setzero_ps();
    return _mm256_add_ps(
        _mm256_add_ps(_mm256_add_ps(z, _mm256_mul_ps(k[0], h0)), _mm256_add_ps(z, _mm256_mul_ps(k[1], h1))),
        _mm256_add_ps(_mm256_add_ps(z, _mm256_mul_ps(k[2], h2)), _mm256_add_ps(z, _mm256_mul_ps(k[3], h3))));
}

// `windows` whole outer samples at factor 4 from consecutive windows that do
// not wrap, the first at `h`: phases 0 and 2 in one 8-float sum, 1 and 3 in
// another, each lane summed as the 4-float path sums it, and the last two
// additions of all four phases done side by side. Built for AVX without FMA.
__attribute__((target("avx"))) void upsampleWindowsX4Wide(const float* h, int windows, const float* kernel,
                                                          bool identityRow0, float* out)
{
    constexpr int T = kUpsamplerTaps;
    __m256 even[4], odd[4];
    for (int g = 0; g < 4; ++g)
    {
        even[g] = rowPair(kernel + 0 * T + 4 * g, kernel + 2 * T + 4 * g);
        odd[g] = rowPair(kernel + 1 * T + 4 * g, kernel + 3 * T + 4 * g);
    }
    for (int w = 0; w < windows; ++w, h += 1, out += 4)
    {
        const __m256 h0 = bothHalves(h), h1 = bothHalves(h + 4), h2 = bothHalves(h + 8), h3 = bothHalves(h + 12);
        // (t0 + t1) + (t2 + t3) of every phase: low half phases 0 and 1,
        // high half 2 and 3.
        const __m256 pairs = _mm256_hadd_ps(groupSums(even, h0, h1, h2, h3), groupSums(odd, h0, h1, h2, h3));
        const __m256 sums = _mm256_hadd_ps(pairs, pairs);
        __m128 four = _mm_movelh_ps(_mm256_castps256_ps128(sums), _mm256_extractf128_ps(sums, 1));
        if (identityRow0)
            four = _mm_move_ss(four, _mm_set_ss(h[T / 2 - 1] + 0.0f));
        _mm_storeu_ps(out, four);
    }
}

// Lane group l of one phase for eight windows, its taps `k` spread over all
// lanes: (p_l + p_(4+l)) + (p_(8+l) + p_(12+l)).
__attribute__((target("avx"), always_inline)) inline __m256 laneGroup(const float* k, const float* h, int l)
{
    const __m256 a = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(k + 8 * l), _mm256_loadu_ps(h + l)),
                                   _mm256_mul_ps(_mm256_loadu_ps(k + 8 * (4 + l)), _mm256_loadu_ps(h + 4 + l)));
    const __m256 b = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(k + 8 * (8 + l)), _mm256_loadu_ps(h + 8 + l)),
                                   _mm256_mul_ps(_mm256_loadu_ps(k + 8 * (12 + l)), _mm256_loadu_ps(h + 12 + l)));
    return _mm256_add_ps(a, b);
}

// Eight consecutive windows at factor 4 side by side, a window a lane, the
// taps read from `spread` (spreadRows): tap k of all eight windows is one
// load, each phase's products are summed as the 4-float
// path sums them, ((p0 + p4) + (p8 + p12)) + ((p1 + p5) + (p9 + p13)) and so
// on. That path adds every product to zero first, which turns a -0 into +0
// and changes nothing else; here the one zero added to the sum does the
// same, since only a sum of nothing but -0 comes out -0. Built for AVX
// without FMA; leaves a rest of fewer than eight windows to the loop above.
template <bool IdentityRow0>
__attribute__((target("avx"))) int upsampleEightWindowsX4Wide(const float* h, int windows, const float* spread,
                                                             float* out)
{
    constexpr int T = kUpsamplerTaps;
    constexpr int firstComputed = IdentityRow0 ? 1 : 0;
    const __m256 zero = _mm256_setzero_ps();
    int w = 0;
    for (; w + 8 <= windows; w += 8, h += 8, out += 32)
    {
        // Each phase is (g0 + g1) + (g2 + g3) of its lane groups.
        __m256 phase[4];
        if constexpr (IdentityRow0)
            phase[0] = _mm256_add_ps(_mm256_loadu_ps(h + T / 2 - 1), zero);
#pragma GCC unroll 4
        for (int p = firstComputed; p < 4; ++p)
        {
            const float* k = spread + 8 * p * T;
            const __m256 g01 = _mm256_add_ps(laneGroup(k, h, 0), laneGroup(k, h, 1));
            const __m256 g23 = _mm256_add_ps(laneGroup(k, h, 2), laneGroup(k, h, 3));
            phase[p] = _mm256_add_ps(_mm256_add_ps(g01, g23), zero);
        }
        // Phases to the order they leave in: window by window, four phases each.
        const __m256 t0 = _mm256_unpacklo_ps(phase[0], phase[1]), t1 = _mm256_unpackhi_ps(phase[0], phase[1]);
        const __m256 t2 = _mm256_unpacklo_ps(phase[2], phase[3]), t3 = _mm256_unpackhi_ps(phase[2], phase[3]);
        const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
        const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
        _mm256_storeu_ps(out, _mm256_permute2f128_ps(u0, u1, 0x20));
        _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(u2, u3, 0x20));
        _mm256_storeu_ps(out + 16, _mm256_permute2f128_ps(u0, u1, 0x31));
        _mm256_storeu_ps(out + 24, _mm256_permute2f128_ps(u2, u3, 0x31));
    }
    return w;
}
} // namespace

void spreadRows(const float* kernel, float* spread)
{
    for (int i = 0; i < 4 * kUpsamplerTaps; ++i)
        std::fill(spread + 8 * i, spread + 8 * i + 8, kernel[i]);
}

void columnRows(const float* kernel, float* columns)
{
    for (int k = 0; k < kUpsamplerTaps; ++k)
        for (int p = 0; p < 4; ++p)
            columns[4 * k + p] = kernel[p * kUpsamplerTaps + k];
}

void upsample16(MirroredRing& ring, const float* kernel, const float* spread, const float* columns, bool identityRow0,
                bool wide, int count, float* out, int phase, int factor)
{
    constexpr int T = kUpsamplerTaps;
    const int length = ring.length();
    // The window's eighth sample, which may lie past the wrap.
    auto centre = [&] {
        const int at = ring.readIndex() + T / 2 - 1;
        return *ring.at(at < length ? at : at - length + 4) + 0.0f;
    };
    auto one = [&](int p) { return p == 0 && identityRow0 ? centre() : ring.dot(kernel + p * T, T); };
    int i = 0;
    // The rest of an outer sample a call began inside.
    for (; i < count && phase != 0; ++i)
    {
        *out++ = one(phase);
        if (++phase == factor)
        {
            phase = 0;
            ring.advanceRead(1);
        }
    }
    // Whole outer samples: the window read once, every phase from it, each
    // summed as MirroredRing::dot sums 16 taps.
    for (; count - i >= factor; i += factor)
    {
        const int read = ring.readIndex();
        if (wide && factor == 4 && read + T <= length)
        {
            // Every window up to the first that wraps, at once.
            const int windows = std::min((count - i) / 4, length - T - read + 1);
            const int eights = !spread        ? 0
                               : identityRow0 ? upsampleEightWindowsX4Wide<true>(ring.at(read), windows, spread, out)
                                              : upsampleEightWindowsX4Wide<false>(ring.at(read), windows, spread, out);
            if (eights < windows)
                upsampleWindowsX4Wide(ring.at(read + eights), windows - eights, kernel, identityRow0,
                                      out + 4 * eights);
            out += 4 * windows;
            i += 4 * (windows - 1);
            ring.advanceRead(windows);
            continue;
        }
        if (read + T > length && columns && factor == 4)
        {
            // Every window that wraps up to the first that does not, each
            // with its own split: the phases side by side instead.
            const int first = length - read;
            const int windows = std::min((count - i) / 4, first);
            const float* h = ring.at(0);
            if (windows > 0)
                (wide ? kWrappedRunX4Wide : kWrappedRunX4)[static_cast<size_t>(first)](columns, h + read, h + 4,
                                                                                        windows, identityRow0, out);
            out += 4 * windows;
            i += 4 * (windows - 1);
            ring.advanceRead(windows);
            continue;
        }
        if (read + T > length)
        {
            // The window in order: a loop, not two library copies of a few
            // floats each.
            const int first = length - read;
            const float* h = ring.at(0);
            float x[T];
            for (int k = 0; k < T; ++k)
                x[k] = k < first ? h[read + k] : h[4 + k - first];
            kWrappedPhases[static_cast<size_t>(first)](kernel, x, identityRow0, factor, out);
            out += factor;
        }
        else
        {
            const float* h = ring.at(read);
            const Lanes h0 = loadLanes(h), h1 = loadLanes(h + 4), h2 = loadLanes(h + 8), h3 = loadLanes(h + 12);
            int p = 0;
            if (identityRow0)
            {
                *out++ = h[T / 2 - 1] + 0.0f;
                p = 1;
            }
            for (; p < factor; ++p)
            {
                const float* a = kernel + p * T;
                const Lanes z = {};
                const Lanes t = ((z + loadLanes(a) * h0) + (z + loadLanes(a + 4) * h1)) +
                                ((z + loadLanes(a + 8) * h2) + (z + loadLanes(a + 12) * h3));
                *out++ = (t[0] + t[1]) + (t[2] + t[3]);
            }
        }
        ring.advanceRead(1);
    }
    // An outer sample the call ends inside.
    for (; i < count; ++i)
    {
        *out++ = one(phase);
        if (++phase == factor)
        {
            phase = 0;
            ring.advanceRead(1);
        }
    }
}

void SincFilter::init(const float* kernel, int taps, int predelay, int blockSize)
{
    kernel_ = kernel;
    taps_ = taps;
    wide_ = hasWideVectors();
    ring_.init(predelay + taps + blockSize + 4, predelay + taps + 4, 4);
    // The history starts as predelay + taps zeros, read from the first.
    written_ = predelay + taps;
    windowStart_ = 0;
    runStart_ = 0;
    runValue_ = 0.0f;
    generation_ = 1;
    restingSum_.assign(static_cast<size_t>(ring_.length()), 0.0f);
    restingGeneration_.assign(static_cast<size_t>(ring_.length()), 0);
}

namespace
{
bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

void SincFilter::noteRun(const float* inner, int count)
{
    if (count <= 0)
        return;
    const float last = inner[count - 1];
    int start = count - 1;
    // Four at a time back to the block that holds another value (a gain at
    // rest makes the whole call one run), then one at a time within it.
    uint32_t bits;
    std::memcpy(&bits, &last, sizeof bits);
    const __m128i key = _mm_set1_epi32(static_cast<int>(bits));
    while (start >= 4)
    {
        __m128i four;
        std::memcpy(&four, inner + start - 4, sizeof four);
        if (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(four, key))) != 0xF)
            break;
        start -= 4;
    }
    while (start > 0 && sameBits(inner[start - 1], last))
        --start;
    if (last != last)
    {
        // A NaN is never taken for a resting value.
        runStart_ = INT64_MAX;
        return;
    }
    if (start > 0 || !sameBits(last, runValue_) || runStart_ == INT64_MAX)
        runStart_ = written_ + start;
    if (!sameBits(last, runValue_))
    {
        runValue_ = last;
        ++generation_;
    }
}

int SincFilter::takeRestingSums(float* outer, int from, int outerCount, int factor)
{
    if (windowStart_ < runStart_)
        return from;
    // A resting gain: the kept sums in a row, in a loop of its own.
    const uint64_t* generation = restingGeneration_.data();
    const float* sum = restingSum_.data();
    const int length = ring_.length();
    int read = ring_.readIndex();
    int i = from;
    while (i < outerCount && generation[read] == generation_)
    {
        outer[i++] = sum[read];
        read += factor;
        if (read >= length)
            read -= length - 4;
    }
    ring_.advanceRead((i - from) * factor);
    windowStart_ += static_cast<int64_t>(i - from) * factor;
    return i;
}

void SincFilter::process(const float* inner, int innerCount, float* outer, int outerCount, int factor)
{
    noteRun(inner, innerCount);
    ring_.write(inner, innerCount);
    written_ += innerCount;
    // Up to 16 outputs at a time: a window of the resting value takes its
    // kept sum; the others are summed four at a time, their runs before the
    // wrap in one batch, the runs after it in another, each output exactly
    // as MirroredRing::dot sums it.
    constexpr int kSpan = 16;
    const int length = ring_.length();
    for (int i0 = 0; i0 < outerCount; i0 += std::min(kSpan, outerCount - i0))
    {
        i0 = takeRestingSums(outer, i0, outerCount, factor);
        if (i0 == outerCount)
            break;
        const int n = std::min(kSpan, outerCount - i0);
        // A moving gain: no window of the span rests, so the jobs are the
        // windows in order and their sums go straight out, the runs after a
        // wrap added to them as below.
        if (windowStart_ + static_cast<int64_t>(n - 1) * factor < runStart_)
        {
            DotJob before[kSpan], after[kSpan];
            int wrappedAt[kSpan];
            int wrapped = 0;
            for (int j = 0; j < n; ++j)
            {
                const int read = ring_.readIndex();
                ring_.advanceRead(factor);
                const int first = std::min(taps_, length - read);
                before[j] = {kernel_, ring_.at(read), first};
                if (first < taps_)
                {
                    after[wrapped] = {kernel_ + first, ring_.at(4), taps_ - first};
                    wrappedAt[wrapped++] = i0 + j;
                }
            }
            windowStart_ += static_cast<int64_t>(n) * factor;
            for (int b = 0; b < n; b += 4)
                dotBatch(before + b, std::min(4, n - b), outer + i0 + b, wide_);
            float rest[kSpan];
            for (int b = 0; b < wrapped; b += 4)
                dotBatch(after + b, std::min(4, wrapped - b), rest + b, wide_);
            for (int w = 0; w < wrapped; ++w)
                outer[wrappedAt[w]] += rest[w];
            continue;
        }
        DotJob before[kSpan], after[kSpan];
        int output[kSpan], place[kSpan];
        bool wraps[kSpan], rests[kSpan];
        int jobs = 0, wrapped = 0;
        for (int j = 0; j < n; ++j)
        {
            const int read = ring_.readIndex();
            const bool resting = windowStart_ >= runStart_;
            ring_.advanceRead(factor);
            windowStart_ += factor;
            if (resting && restingGeneration_[static_cast<size_t>(read)] == generation_)
            {
                outer[i0 + j] = restingSum_[static_cast<size_t>(read)];
                continue;
            }
            const int first = std::min(taps_, length - read);
            before[jobs] = {kernel_, ring_.at(read), first};
            wraps[jobs] = first < taps_;
            if (wraps[jobs])
                after[wrapped++] = {kernel_ + first, ring_.at(4), taps_ - first};
            output[jobs] = i0 + j;
            place[jobs] = read;
            rests[jobs] = resting;
            ++jobs;
        }
        float sums[kSpan], rest[kSpan];
        for (int b = 0; b < jobs; b += 4)
            dotBatch(before + b, std::min(4, jobs - b), sums + b, wide_);
        for (int b = 0; b < wrapped; b += 4)
            dotBatch(after + b, std::min(4, wrapped - b), rest + b, wide_);
        for (int j = 0, w = 0; j < jobs; ++j)
        {
            const float y = wraps[j] ? sums[j] + rest[w++] : sums[j];
            outer[output[j]] = y;
            if (rests[j])
            {
                restingSum_[static_cast<size_t>(place[j])] = y;
                restingGeneration_[static_cast<size_t>(place[j])] = generation_;
            }
        }
    }
}

void SincFilter::skip(int innerCount, int outerCount, int factor)
{
    ring_.advanceWrite(innerCount);
    ring_.advanceRead(outerCount * factor);
    // What the skipped places hold is not the signal: no resting value
    // reaches back over them.
    written_ += innerCount;
    windowStart_ += static_cast<int64_t>(outerCount) * factor;
    runStart_ = written_;
}

void CascadeFilter2::init(const IirSection* sections, int count)
{
    count_ = std::clamp(count, 0, kMaxIirSections);
    for (int i = 0; i < count_; ++i)
        sections_[i] = Section{sections[i], 0.0f, 0.0f};
}

void CascadeFilter2::process(const float* inner, int innerCount, float* outer, int phase, int factor)
{
    for (int i = 0; i < innerCount; ++i)
    {
        float y = inner[i];
        for (int s = 0; s < count_; ++s)
        {
            Section& q = sections_[s];
            const float w0 = y - q.c.a1 * q.w1 - q.c.a2 * q.w2;
            y = q.c.b0 * w0 + q.c.b1 * q.w1 + q.c.b2 * q.w2;
            q.w2 = q.w1;
            q.w1 = w0;
        }
        if (phase == 0)
            *outer = y;
        if (++phase == factor)
        {
            phase = 0;
            ++outer;
        }
    }
}
namespace
{
// Holds the settled value for the rest of a block; idle once it is written.
void fillPin(PinStream& pin, float value, float* out, int available)
{
    const int written = std::min(pin.countdown, available);
    std::fill(out, out + std::max(0, written), value);
    const int before = pin.countdown;
    pin.countdown -= std::max(0, written);
    if (before < available)
        pin.phase = PIN_IDLE;
}
} // namespace

StreamChange upsamplePin(UpsamplingInterpolator3<kUpsamplerTaps>& interpolator, PinStream& pin, const float* outer,
                         float* inner, int count, int phase, int factor, int blockSize)
{
    StreamChange change;
    switch (pin.phase)
    {
    case PIN_STREAMING:
        interpolator.write(outer, (count + phase) / factor);
        interpolator.process_pt2(count, inner, phase, factor);
        break;
    case PIN_DRAINING:
    {
        const int d = std::clamp(pin.countdown, 0, count);
        interpolator.write(outer, (d + phase) / factor);
        interpolator.process_pt2(d, inner, phase, factor);
        pin.countdown -= d;
        if (d < count)
        {
            change = {true, d};
            pin.phase = PIN_FILLING;
            pin.countdown = blockSize;
            fillPin(pin, outer[0], inner + d, count - d);
        }
        break;
    }
    case PIN_FILLING:
        fillPin(pin, outer[0], inner, count);
        break;
    default:
        break;
    }
    return change;
}

StreamChange downsampleIirPin(CascadeFilter2& filter, PinStream& pin, const float* inner, float* outer, int count,
                              int phase, int factor, int blockSize)
{
    StreamChange change;
    const int d = (count + phase) / factor;
    switch (pin.phase)
    {
    case PIN_STREAMING:
    case PIN_DRAINING:
        filter.process(inner, count, outer, phase, factor);
        if (pin.phase == PIN_DRAINING && d > 0 && std::fabs(outer[0] - inner[0]) < 1e-6f)
        {
            pin.phase = PIN_FILLING;
            pin.countdown = blockSize;
        }
        break;
    case PIN_FILLING:
    {
        const int written = std::clamp(pin.countdown, 0, d);
        std::fill(outer, outer + written, inner[0]);
        const int before = pin.countdown;
        pin.countdown -= written;
        if (d >= before)
        {
            pin.phase = PIN_IDLE;
            change = {true, written};
        }
        break;
    }
    default:
        break;
    }
    return change;
}

StreamChange downsampleFirPin(SincFilter& filter, PinStream& pin, const float* inner, float* outer, int count,
                              int phase, int factor, int blockSize)
{
    StreamChange change;
    const int d = (count + phase) / factor;
    if (pin.phase == PIN_IDLE)
    {
        filter.skip(count, d, factor);
        return change;
    }
    filter.process(inner, count, outer, d, factor);
    if (pin.phase == PIN_DRAINING || pin.phase == PIN_FILLING)
    {
        const int before = pin.countdown;
        pin.countdown -= count;
        if (pin.countdown < 0)
        {
            if (pin.phase == PIN_DRAINING)
            {
                change = {true, before};
                pin.phase = PIN_FILLING;
                pin.countdown += (blockSize + 1) * factor;
            }
            else
            {
                pin.phase = PIN_IDLE;
            }
        }
    }
    return change;
}
} // namespace Oversampling
