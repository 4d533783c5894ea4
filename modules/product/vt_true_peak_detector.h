#pragma once
// The largest magnitude of a band-limited signal between two samples,
// estimated at eight points per sample period by a windowed-sinc polyphase
// interpolator of 32 taps, long enough to resolve content close to the
// Nyquist frequency (what a clipper leaves there). The estimate for the
// interval that starts at sample a needs the samples a-15 to a+16, so it
// lags the input by `lag`.
//
// Real-time contract: construction fills a fixed table; `peak` runs on the
// audio thread and never allocates.

#include <array>
#include <cstddef>

class VtTruePeakDetector
{
public:
    static constexpr int taps = 32;
    static constexpr int phases = 8;
    // Samples the estimate lags the newest input.
    static constexpr int lag = taps / 2;

    VtTruePeakDetector();

    // Largest magnitude over the interval from x[lag - 1] to x[lag] of the
    // samples x[0..taps - 1], the two samples themselves included.
    float peak(const float* x) const
    {
        // All seven points at once, tap by tap: each lane sums in tap order,
        // so the lanes run side by side without reordering any sum.
        std::array<float, 8> s{};
        for (int j = 0; j < taps; ++j)
        {
            const float xj = x[j];
            const auto& c = byTap_[static_cast<std::size_t>(j)];
            for (std::size_t p = 0; p < 8; ++p)
                s[p] += c[p] * xj;
        }
        float m = x[lag - 1] < 0.0f ? -x[lag - 1] : x[lag - 1];
        const float last = x[lag] < 0.0f ? -x[lag] : x[lag];
        m = last > m ? last : m;
        for (std::size_t p = 0; p + 1 < 8; ++p)
        {
            const float a = s[p] < 0.0f ? -s[p] : s[p];
            m = a > m ? a : m;
        }
        return m;
    }

    // The coefficient of tap j for the point p/8 of a sample period past
    // x[lag - 1] (p = 1 to 7).
    float coefficient(int p, int j) const
    {
        return byTap_[static_cast<std::size_t>(j)][static_cast<std::size_t>(p - 1)];
    }

private:
    // Per tap, the weights of the seven points (and a zero lane).
    std::array<std::array<float, 8>, taps> byTap_{};
};
