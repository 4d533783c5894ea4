#include "modules/product/dsp/vt_band_limit.h"

#include "sdk/core/vt_assert.h"
#include "sdk/dsp/butterworth.h"

#include <cmath>
#include <immintrin.h>

namespace
{
using Sections = std::array<Dsp::DirectFormII, VtBandLimit::sections>;

// Section k of step t takes sample t - k: lane k of a step is valid while
// that sample lies within the n of the call. Masks of all lanes set.
__attribute__((target("avx2"))) inline __m256d validLanes(int t, int n)
{
    const __m256i k = _mm256_setr_epi64x(0, 1, 2, 3);
    const __m256i sample = _mm256_sub_epi64(_mm256_set1_epi64x(t), k);
    const __m256i atLeastZero = _mm256_cmpgt_epi64(sample, _mm256_set1_epi64x(-1));
    const __m256i belowN = _mm256_cmpgt_epi64(_mm256_set1_epi64x(n), sample);
    return _mm256_castsi256_pd(_mm256_and_si256(atLeastZero, belowN));
}

struct Weights
{
    __m256d a1, a2, b0, b1, b2;
};

// Step t of both channels' sections, the sections of a channel side by side
// in the lanes of one vector. At either end (the first sections - 1 steps
// and the last as many) some sections have no sample of the call and keep
// their state, and the input may lie beyond the call's samples; between
// them every section has its sample, the same step without the masks.
template <bool Edge>
__attribute__((target("avx2"))) inline void step(const Weights& k, float* const* samples, __m256d* w1, __m256d* w2,
                                                 __m256d* y, int t, int n, bool write)
{
    constexpr int fill = VtBandLimit::sections - 1;
    const __m256d valid = Edge ? validLanes(t, n) : __m256d{};
    for (int c = 0; c < 2; ++c)
    {
        // Each section's input is the output of the one before it, a step
        // ago; the first takes the new sample.
        const double in = !Edge || t < n ? static_cast<double>(samples[c][t]) : 0.0;
        const __m256d x = _mm256_blend_pd(_mm256_permute4x64_pd(y[c], 0x90), _mm256_set1_pd(in), 1);
        const __m256d w = _mm256_sub_pd(_mm256_sub_pd(x, _mm256_mul_pd(k.a1, w1[c])), _mm256_mul_pd(k.a2, w2[c]));
        y[c] = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(k.b0, w), _mm256_mul_pd(k.b1, w1[c])),
                             _mm256_mul_pd(k.b2, w2[c]));
        if (Edge)
        {
            w2[c] = _mm256_blendv_pd(w2[c], w1[c], valid);
            w1[c] = _mm256_blendv_pd(w1[c], w, valid);
        }
        else
        {
            w2[c] = w1[c];
            w1[c] = w;
        }
        if (write && (!Edge || t >= fill))
        {
            const __m128d high = _mm256_extractf128_pd(y[c], 1);
            samples[c][t - fill] = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(high, high)));
        }
    }
}

// Both channels' four sections, step by step.
__attribute__((target("avx2"))) void sectionsSideBySide(const std::array<Dsp::Biquad, VtBandLimit::sections>& d,
                                                         float* const* samples, std::array<Sections, 2>& state,
                                                         int n, bool write)
{
    const __m256d a1 = _mm256_setr_pd(d[0].a1, d[1].a1, d[2].a1, d[3].a1);
    const __m256d a2 = _mm256_setr_pd(d[0].a2, d[1].a2, d[2].a2, d[3].a2);
    const __m256d b0 = _mm256_setr_pd(d[0].b0, d[1].b0, d[2].b0, d[3].b0);
    const __m256d b1 = _mm256_setr_pd(d[0].b1, d[1].b1, d[2].b1, d[3].b1);
    const __m256d b2 = _mm256_setr_pd(d[0].b2, d[1].b2, d[2].b2, d[3].b2);
    __m256d w1[2], w2[2], y[2];
    for (int c = 0; c < 2; ++c)
    {
        const Sections& s = state[static_cast<size_t>(c)];
        w1[c] = _mm256_setr_pd(s[0].w1, s[1].w1, s[2].w1, s[3].w1);
        w2[c] = _mm256_setr_pd(s[0].w2, s[1].w2, s[2].w2, s[3].w2);
        y[c] = _mm256_setzero_pd();
    }
    const Weights weights{a1, a2, b0, b1, b2};
    constexpr int fill = VtBandLimit::sections - 1;
    const int steps = n + fill;
    int t = 0;
    for (; t < fill; ++t)
        step<true>(weights, samples, w1, w2, y, t, n, write);
    for (; t < n; ++t)
        step<false>(weights, samples, w1, w2, y, t, n, write);
    for (; t < steps; ++t)
        step<true>(weights, samples, w1, w2, y, t, n, write);
    for (int c = 0; c < 2; ++c)
    {
        alignas(32) double one[4], two[4];
        _mm256_store_pd(one, w1[c]);
        _mm256_store_pd(two, w2[c]);
        Sections& s = state[static_cast<size_t>(c)];
        for (int k = 0; k < VtBandLimit::sections; ++k)
        {
            s[static_cast<size_t>(k)].w1 = one[k];
            s[static_cast<size_t>(k)].w2 = two[k];
        }
    }
}
} // namespace

void VtBandLimit::setup(double sampleRate, double cutoff, Layout layout)
{
    Dsp::Butterworth::LowPass<2 * sections> design;
    design.setup(2 * sections, sampleRate, cutoff);
    VT_ASSERT(design.stageCount() == sections);
    for (int k = 0; k < sections; ++k)
        design_[static_cast<size_t>(k)] = design.stage(k);
    sideBySide_ = layout == Layout::fastest && __builtin_cpu_supports("avx2");
    reset();
}

void VtBandLimit::reset()
{
    state_ = {};
}

void VtBandLimit::processSections(float* samples, Sections& state, int n, bool write) const
{
    for (int i = 0; i < n; ++i)
    {
        double y = samples[i];
        for (int k = 0; k < sections; ++k)
            y = state[static_cast<size_t>(k)].process(y, design_[static_cast<size_t>(k)]);
        if (write)
            samples[i] = static_cast<float>(y);
    }
}

void VtBandLimit::process(float* const* samples, int n, bool write)
{
    VT_ASSERT(n >= 0 && n <= maxBlock);
    if (sideBySide_)
        sectionsSideBySide(design_, samples, state_, n, write);
    else
    {
        for (int c = 0; c < 2; ++c)
            processSections(samples[c], state_[static_cast<size_t>(c)], n, write);
    }
    // Sections that have decayed to nothing start again from exact zeros.
    for (auto& channel : state_)
    {
        for (auto& s : channel)
        {
            if (std::fabs(s.w1) < 1.0e-20 && std::fabs(s.w2) < 1.0e-20)
                s.reset();
        }
    }
}
