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
        float m = x[lag - 1] < 0.0f ? -x[lag - 1] : x[lag - 1];
        for (const auto& c : coefficients_)
        {
            float s = 0.0f;
            for (int j = 0; j < taps; ++j)
                s += c[static_cast<std::size_t>(j)] * x[j];
            s = s < 0.0f ? -s : s;
            m = s > m ? s : m;
        }
        const float last = x[lag] < 0.0f ? -x[lag] : x[lag];
        return last > m ? last : m;
    }

    // The coefficients of the point p/8 of a sample period past x[lag - 1]
    // (p = 1 to 7).
    const std::array<float, taps>& phase(int p) const { return coefficients_[static_cast<std::size_t>(p - 1)]; }

private:
    std::array<std::array<float, taps>, phases - 1> coefficients_{};
};
