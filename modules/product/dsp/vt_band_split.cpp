/*
 * Runs one low and one high second-order section over two channels in a single pass, writing each
 * band with its channels interleaved. vtSplitBands picks one of two loops; both load the recursion
 * state into vectors, step through the frames and write the state back, so consecutive calls
 * continue the same signal. Since the state has the same layout either way, the loop may change
 * between calls. A caller passes wide as true only where vtBandSplitHasWideLoop returned true.
 */
#include "modules/product/dsp/vt_band_split.h"

#include <cstring>

#include <immintrin.h>

namespace
{
using Pair = double __attribute__((vector_size(16)));
using FloatPair = float __attribute__((vector_size(8)));

Pair both(double v)
{
    return Pair{v, v};
}

void splitNarrow(const Dsp::Biquad& low, const Dsp::Biquad& high, VtBandSplitState& lowState,
                 VtBandSplitState& highState, const float* x0, const float* x1, float* lows, float* highs, int n)
{
    const Pair la1 = both(low.a1), la2 = both(low.a2), lb0 = both(low.b0), lb1 = both(low.b1), lb2 = both(low.b2);
    const Pair ha1 = both(high.a1), ha2 = both(high.a2), hb0 = both(high.b0), hb1 = both(high.b1),
               hb2 = both(high.b2);
    Pair lw1 = {lowState[0].w1, lowState[1].w1}, lw2 = {lowState[0].w2, lowState[1].w2};
    Pair hw1 = {highState[0].w1, highState[1].w1}, hw2 = {highState[0].w2, highState[1].w2};
    for (int i = 0; i < n; ++i)
    {
        const Pair x = {x0[i], x1[i]};
        // Direct form II: the feedback half makes the new state from the input and the two states
        // before it, then the output weighs all three.
        const Pair lw = x - la1 * lw1 - la2 * lw2;
        const Pair l = lb0 * lw + lb1 * lw1 + lb2 * lw2;
        // The older state takes lw1 before lw1 is overwritten, and only after the output has used
        // both.
        lw2 = lw1;
        lw1 = lw;
        const Pair hw = x - ha1 * hw1 - ha2 * hw2;
        const Pair h = hb0 * hw + hb1 * hw1 + hb2 * hw2;
        hw2 = hw1;
        hw1 = hw;
        // Only the output is rounded to float; the recursion goes on in double.
        const FloatPair lf = __builtin_convertvector(l, FloatPair), hf = __builtin_convertvector(h, FloatPair);
        // Frame i fills floats 2i and 2i + 1, so frame 3 lands in 6 and 7. Copying bytes asks no
        // vector alignment of the caller's buffer.
        std::memcpy(lows + 2 * i, &lf, sizeof lf);
        std::memcpy(highs + 2 * i, &hf, sizeof hf);
    }
    lowState = {Dsp::DirectFormII{lw1[0], lw2[0]}, Dsp::DirectFormII{lw1[1], lw2[1]}};
    highState = {Dsp::DirectFormII{hw1[0], hw2[0]}, Dsp::DirectFormII{hw1[1], hw2[1]}};
}

// Lanes: low channel 0, low channel 1, high channel 0, high channel 1.
// Built for AVX without FMA: a fused multiply-add would round differently.
__attribute__((target("avx"))) void splitWide(const Dsp::Biquad& low, const Dsp::Biquad& high,
                                              VtBandSplitState& lowState, VtBandSplitState& highState,
                                              const float* x0, const float* x1, float* lows, float* highs, int n)
{
    const __m256d a1 = _mm256_setr_pd(low.a1, low.a1, high.a1, high.a1);
    const __m256d a2 = _mm256_setr_pd(low.a2, low.a2, high.a2, high.a2);
    const __m256d b0 = _mm256_setr_pd(low.b0, low.b0, high.b0, high.b0);
    const __m256d b1 = _mm256_setr_pd(low.b1, low.b1, high.b1, high.b1);
    const __m256d b2 = _mm256_setr_pd(low.b2, low.b2, high.b2, high.b2);
    __m256d w1 = _mm256_setr_pd(lowState[0].w1, lowState[1].w1, highState[0].w1, highState[1].w1);
    __m256d w2 = _mm256_setr_pd(lowState[0].w2, lowState[1].w2, highState[0].w2, highState[1].w2);
    for (int i = 0; i < n; ++i)
    {
        // The frame appears twice: lanes 0 and 1 feed the low section, 2 and 3 the high one.
        const __m256d x = _mm256_cvtps_pd(_mm_setr_ps(x0[i], x1[i], x0[i], x1[i]));
        // Subtracts in the same order as splitNarrow, since another grouping could round
        // differently.
        const __m256d w = _mm256_sub_pd(_mm256_sub_pd(x, _mm256_mul_pd(a1, w1)), _mm256_mul_pd(a2, w2));
        const __m256d y =
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(b0, w), _mm256_mul_pd(b1, w1)), _mm256_mul_pd(b2, w2));
        w2 = w1;
        w1 = w;
        const __m128 f = _mm256_cvtpd_ps(y);
        _mm_storel_pi(reinterpret_cast<__m64*>(lows + 2 * i), f);
        _mm_storeh_pi(reinterpret_cast<__m64*>(highs + 2 * i), f);
    }
    // _mm256_store_pd needs a 32-byte aligned address.
    alignas(32) double s1[4], s2[4];
    _mm256_store_pd(s1, w1);
    _mm256_store_pd(s2, w2);
    lowState = {Dsp::DirectFormII{s1[0], s2[0]}, Dsp::DirectFormII{s1[1], s2[1]}};
    highState = {Dsp::DirectFormII{s1[2], s2[2]}, Dsp::DirectFormII{s1[3], s2[3]}};
}
} // namespace

bool vtBandSplitHasWideLoop()
{
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}

void vtSplitBands(const Dsp::Biquad& low, const Dsp::Biquad& high, VtBandSplitState& lowState,
                  VtBandSplitState& highState, const float* const* x, float* lows, float* highs, int n, bool wide)
{
    // The wide loop holds AVX instructions, which a processor without them cannot execute.
    if (wide)
        splitWide(low, high, lowState, highState, x[0], x[1], lows, highs, n);
    else
        splitNarrow(low, high, lowState, highState, x[0], x[1], lows, highs, n);
}
