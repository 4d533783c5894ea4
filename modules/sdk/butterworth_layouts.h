#pragma once
// The pin layouts the Butterworth filter modules share: after the signal
// input come the design's settings, then the signal output. Each layout
// registers its pins in index order, says whether a setting arrived in this
// time stamp and designs a filter from its pins. Frequencies, widths and
// gains are plain Hz and dB.

#include "sdk/dsp/butterworth.h"
#include "sdk/dsp/simple_filter.h"
#include "sdk/zmpi/mp_base.h"

#include <algorithm>
#include <cstdint>

namespace butterworth
{
template <typename Design>
using Filter = Dsp::SimpleFilter<Design, 1, Dsp::DirectFormII>;

// How a generation maps Hz to normalised frequencies, in single precision.
struct FirstGenerationMapping
{
    static float frequency(float hz, float fs) { return std::min(std::max(hz, 0.0001f) / fs, 0.499f); }
    static float width(float hz, float fs) { return std::min(std::max(hz, 0.01f) / fs, 0.499f); }
};

struct SecondGenerationMapping
{
    static float frequency(float hz, float fs)
    {
        const float fn = hz / fs;
        return fn < 0.00001f ? 0.00001f : std::min(fn, 0.499f);
    }
    static float width(float hz, float fs)
    {
        const float wn = std::max(hz, 0.01f) / fs;
        return wn > 0.499f ? 0.499f : wn;
    }
};

// Low-pass and high-pass: cutoff (Hz), order.
struct CutoffLayout
{
    MpControlPin<float, MP_IN> frequency;
    MpControlPin<int32_t, MP_IN> order;

    void registerPins(MpPluginBase& m, AudioInPin& in, AudioOutPin& out)
    {
        m.initializePin(in);
        m.initializePin(frequency);
        m.initializePin(order);
        m.initializePin(out);
    }
    bool settingArrived() const { return frequency.updated || order.updated; }
    template <typename Mapping, typename F>
    void design(F& filter, float fs) const
    {
        filter.setup(order.value, 1.0, static_cast<double>(Mapping::frequency(frequency.value, fs)));
    }
};

// Band-pass and band-stop: centre (Hz), bandwidth (Hz), order.
struct BandLayout
{
    MpControlPin<float, MP_IN> frequency;
    MpControlPin<float, MP_IN> bandwidth;
    MpControlPin<int32_t, MP_IN> order;

    void registerPins(MpPluginBase& m, AudioInPin& in, AudioOutPin& out)
    {
        m.initializePin(in);
        m.initializePin(frequency);
        m.initializePin(bandwidth);
        m.initializePin(order);
        m.initializePin(out);
    }
    bool settingArrived() const { return frequency.updated || order.updated || bandwidth.updated; }
    template <typename Mapping, typename F>
    void design(F& filter, float fs) const
    {
        filter.setup(order.value, 1.0, static_cast<double>(Mapping::frequency(frequency.value, fs)),
                     static_cast<double>(Mapping::width(bandwidth.value, fs)));
    }
};

// Low and high shelf: corner (Hz), gain (dB), order.
struct ShelfLayout
{
    MpControlPin<float, MP_IN> frequency;
    MpControlPin<float, MP_IN> gainDb;
    MpControlPin<int32_t, MP_IN> order;

    void registerPins(MpPluginBase& m, AudioInPin& in, AudioOutPin& out)
    {
        m.initializePin(in);
        m.initializePin(frequency);
        m.initializePin(gainDb);
        m.initializePin(order);
        m.initializePin(out);
    }
    bool settingArrived() const { return frequency.updated || order.updated || gainDb.updated; }
    template <typename Mapping, typename F>
    void design(F& filter, float fs) const
    {
        filter.setup(order.value, 1.0, static_cast<double>(Mapping::frequency(frequency.value, fs)),
                     static_cast<double>(gainDb.value));
    }
};

// Band shelf: centre (Hz), bandwidth (Hz), gain (dB), order.
struct BandShelfLayout
{
    MpControlPin<float, MP_IN> frequency;
    MpControlPin<float, MP_IN> bandwidth;
    MpControlPin<float, MP_IN> gainDb;
    MpControlPin<int32_t, MP_IN> order;

    void registerPins(MpPluginBase& m, AudioInPin& in, AudioOutPin& out)
    {
        m.initializePin(in);
        m.initializePin(frequency);
        m.initializePin(bandwidth);
        m.initializePin(gainDb);
        m.initializePin(order);
        m.initializePin(out);
    }
    bool settingArrived() const
    {
        return frequency.updated || order.updated || bandwidth.updated || gainDb.updated;
    }
    template <typename Mapping, typename F>
    void design(F& filter, float fs) const
    {
        filter.setup(order.value, 1.0, static_cast<double>(Mapping::frequency(frequency.value, fs)),
                     static_cast<double>(Mapping::width(bandwidth.value, fs)), static_cast<double>(gainDb.value));
    }
};

// The host's sample rate; 0 without a host.
inline float sampleRateOf(const MpPluginBase& m)
{
    float fs = 0.0f;
    if (m.host)
        m.host->getSampleRate(fs);
    return fs;
}

// Copies the input span to the output span, which the filter then runs over
// in place.
inline void copySpan(const AudioInPin& in, AudioOutPin& out, int32_t position, int32_t frames)
{
    if (frames > 0)
        std::copy_n(in.getBuffer() + position, frames, out.getBuffer() + position);
}
} // namespace butterworth
