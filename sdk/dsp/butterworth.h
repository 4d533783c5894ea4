#pragma once
// Butterworth designs: low-pass, high-pass, band-pass, band-stop and the
// three shelves, up to order MaxOrder (at most 12 in this system).
//
// Each design starts from the analog Butterworth prototype (poles evenly on
// the left half of the unit circle; a shelf moves its zeros and poles apart
// radially), maps it to the wanted response (low-pass to high-pass, band-pass
// or band-stop), prewarps the corner frequencies and goes digital through
// the bilinear transform. A low-pass, high-pass or shelf of order N is N/2
// biquads, plus one first-order section when N is odd; a band design of
// order N is N biquads. Frequencies are given in the unit of the sample
// rate; the band designs put their edges at centre -/+ width / 2.
//
// Shelf gain: the shelf reaches gainDb where it lifts (DC for the low shelf,
// Nyquist for the high shelf, the centre for the band shelf), 0 dB at the
// other end, and half of gainDb at its corner frequency or band edges.
//
// setup() runs on the audio thread: no allocation, no lock. Orders outside
// 1..MaxOrder are clamped; frequencies are kept strictly between 0 and the
// Nyquist frequency.

#include "sdk/dsp/biquad.h"

namespace Dsp
{
namespace Butterworth
{
namespace detail
{
// Each writes its sections into `out`, which holds room for the order's
// sections, and returns how many it wrote. Frequencies are normalised
// (cycles per sample).
int designLowPass(int order, double cutoff, Biquad* out);
int designHighPass(int order, double cutoff, Biquad* out);
int designBandPass(int order, double centre, double width, Biquad* out);
int designBandStop(int order, double centre, double width, Biquad* out);
int designLowShelf(int order, double cutoff, double gainDb, Biquad* out);
int designHighShelf(int order, double cutoff, double gainDb, Biquad* out);
int designBandShelf(int order, double centre, double width, double gainDb, Biquad* out);

int clampOrder(int order, int maxOrder);
} // namespace detail

// Low-pass, high-pass and shelves: a cascade of (MaxOrder + 1) / 2 stages.
template <int MaxOrder>
class CornerDesign : public Cascade<(MaxOrder + 1) / 2>
{
    static_assert(MaxOrder >= 1);

public:
    static constexpr int maxOrder = MaxOrder;

protected:
    template <typename Designer, typename... Args>
    void design(Designer designer, int order, Args... args)
    {
        this->setStages(designer(detail::clampOrder(order, MaxOrder), args..., &this->mutableStage(0)));
    }
};

// Band designs: a cascade of MaxOrder stages.
template <int MaxOrder>
class BandDesign : public Cascade<MaxOrder>
{
    static_assert(MaxOrder >= 1);

public:
    static constexpr int maxOrder = MaxOrder;

protected:
    template <typename Designer, typename... Args>
    void design(Designer designer, int order, Args... args)
    {
        this->setStages(designer(detail::clampOrder(order, MaxOrder), args..., &this->mutableStage(0)));
    }
};

template <int MaxOrder>
class LowPass : public CornerDesign<MaxOrder>
{
public:
    void setup(int order, double sampleRate, double cutoffFrequency)
    {
        this->design(&detail::designLowPass, order, cutoffFrequency / sampleRate);
    }
};

template <int MaxOrder>
class HighPass : public CornerDesign<MaxOrder>
{
public:
    void setup(int order, double sampleRate, double cutoffFrequency)
    {
        this->design(&detail::designHighPass, order, cutoffFrequency / sampleRate);
    }
};

template <int MaxOrder>
class BandPass : public BandDesign<MaxOrder>
{
public:
    void setup(int order, double sampleRate, double centerFrequency, double widthFrequency)
    {
        this->design(&detail::designBandPass, order, centerFrequency / sampleRate, widthFrequency / sampleRate);
    }
};

template <int MaxOrder>
class BandStop : public BandDesign<MaxOrder>
{
public:
    void setup(int order, double sampleRate, double centerFrequency, double widthFrequency)
    {
        this->design(&detail::designBandStop, order, centerFrequency / sampleRate, widthFrequency / sampleRate);
    }
};

template <int MaxOrder>
class LowShelf : public CornerDesign<MaxOrder>
{
public:
    void setup(int order, double sampleRate, double cutoffFrequency, double gainDb)
    {
        this->design(&detail::designLowShelf, order, cutoffFrequency / sampleRate, gainDb);
    }
};

template <int MaxOrder>
class HighShelf : public CornerDesign<MaxOrder>
{
public:
    void setup(int order, double sampleRate, double cutoffFrequency, double gainDb)
    {
        this->design(&detail::designHighShelf, order, cutoffFrequency / sampleRate, gainDb);
    }
};

template <int MaxOrder>
class BandShelf : public BandDesign<MaxOrder>
{
public:
    void setup(int order, double sampleRate, double centerFrequency, double widthFrequency, double gainDb)
    {
        this->design(&detail::designBandShelf, order, centerFrequency / sampleRate, widthFrequency / sampleRate,
                     gainDb);
    }
};
} // namespace Butterworth
} // namespace Dsp
