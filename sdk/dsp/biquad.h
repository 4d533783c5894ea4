#pragma once
// Second-order sections and their cascade, in Direct Form II with double
// state. A first-order section is a biquad whose second coefficients are 0.
//
// Real-time contract: everything here runs on the audio thread and never
// allocates; storage is fixed by the template arguments.

#include <array>
#include <cassert>
#include <complex>

namespace Dsp
{
// y = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2) x.
struct Biquad
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;

    // The section's response at z (audio thread; no allocation).
    std::complex<double> response(std::complex<double> z) const
    {
        const std::complex<double> zi = 1.0 / z;
        return (b0 + (b1 + b2 * zi) * zi) / (1.0 + (a1 + a2 * zi) * zi);
    }
};

// The memories of one section: w[n-1] and w[n-2].
struct DirectFormII
{
    double w1 = 0.0;
    double w2 = 0.0;

    void reset()
    {
        w1 = 0.0;
        w2 = 0.0;
    }

    // One sample through the section (audio thread; no allocation).
    double process(double x, const Biquad& s)
    {
        const double w = x - s.a1 * w1 - s.a2 * w2;
        const double y = s.b0 * w + s.b1 * w1 + s.b2 * w2;
        w2 = w1;
        w1 = w;
        return y;
    }
};

// Up to MaxStages sections in series; a design fills the first stageCount().
template <int MaxStages>
class Cascade
{
public:
    static constexpr int maxStages = MaxStages;

    int stageCount() const { return count_; }
    const Biquad& stage(int i) const
    {
        assert(i >= 0 && i < count_);
        return stages_[static_cast<size_t>(i)];
    }

    // The cascade's response at a normalised frequency (cycles per sample).
    std::complex<double> response(double normalisedFrequency) const
    {
        const std::complex<double> z = std::polar(1.0, 2.0 * 3.14159265358979323846 * normalisedFrequency);
        std::complex<double> h = 1.0;
        for (int i = 0; i < count_; ++i)
            h *= stages_[static_cast<size_t>(i)].response(z);
        return h;
    }

protected:
    // A design writes its sections through these (no allocation).
    void setStages(int count)
    {
        assert(count >= 0 && count <= MaxStages);
        count_ = count < 0 ? 0 : (count > MaxStages ? MaxStages : count);
    }
    Biquad& mutableStage(int i)
    {
        assert(i >= 0 && i < MaxStages);
        return stages_[static_cast<size_t>(i)];
    }

private:
    std::array<Biquad, MaxStages> stages_{};
    int count_ = 0;
};
} // namespace Dsp
