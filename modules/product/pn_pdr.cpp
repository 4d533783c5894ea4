#include "modules/product/pn_pdr.h"

#include "modules/product/dsp/vt_lanes.h"
#include "modules/product/module_entry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{
constexpr double ln1000 = 6.907755278982137;  // -60 dB as a natural log

// Whether every gain of the call lies in [0, FLT_MAX] (a NaN does not), so
// that the loop may leave out what it does with the others.
bool withinGainRange(const float* in, int32_t n)
{
    using vt_lanes::Lanes;
    const Lanes zero = {}, largest = vt_lanes::broadcast(FLT_MAX);
    vt_lanes::LaneBits within = ~vt_lanes::LaneBits{};
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const Lanes x = vt_lanes::load(in + i);
        within &= (x >= zero) & (x <= largest);
    }
    bool all = (within[0] & within[1] & within[2] & within[3]) != 0;
    for (; i < n; ++i)
        all = all && in[i] >= 0.0f && in[i] <= FLT_MAX;
    return all;
}
} // namespace

PN_PDR::PN_PDR()
{
    initializePin(0, autoRelease);
    initializePin(1, attackMs);
    initializePin(2, releaseMs);
    initializePin(3, gainIn);
    initializePin(4, gainOut);
}

int32_t PN_PDR::open()
{
    const double fs = product::hostSampleRate(*this);

    // Per-sample coefficients that reach -60 dB in 1.6 ms, 170 ms, 0.9 s and
    // 40 s, joined by straight lines over the distance to the envelope.
    piecewise_ = {{
        {0.0, std::exp(-4317.347049363835 / fs), 0.0},
        {0.3, std::exp(-40.633854582247864 / fs), 0.0},
        {0.5, std::exp(-7.6752836433134854 / fs), 0.0},
        {0.75, std::exp(-0.17269388197455343 / fs), 0.0},
    }};
    for (size_t i = 0; i + 1 < piecewise_.size(); ++i)
        piecewise_[i].slope = (piecewise_[i + 1].y - piecewise_[i].y) / (piecewise_[i + 1].x - piecewise_[i].x);

    // Release by depth: entry 0 (deep reduction) about 3 s, entry 511 the
    // floor of 0.157 ms.
    for (int k = 0; k < releaseTableSize; ++k)
    {
        const double h = (releaseTableSize - k) / static_cast<double>(releaseTableSize);
        const double t = std::max(h * h * h * h * 3011.9 + 0.1, 0.156638254);
        releaseTable_[static_cast<size_t>(k)] = std::exp(-ln1000 / (t * 0.001 * fs));
    }
    return MpPluginBase::open();
}

void PN_PDR::onSetPins()
{
    const double fs = product::hostSampleRate(*this);
    if (autoRelease.value)
    {
        kDown_ = std::exp(-9.210340371976182 / fs);
        kUp_ = std::exp(-4.605170185988091 / fs);
        mode_ = programDependent;
    }
    else
    {
        kDown_ = 0.0;
        kUp_ = 0.0;
        // A release of zero or below (or NaN) is the limit of a very short
        // one: the gain recovers at once.
        const double ms = releaseMs.value;
        release_ = ms > 0.0 ? std::exp(-ln1000 / (ms * 0.003 * fs)) : 0.0;
        mode_ = release_;
    }
    setSubProcess(&PN_PDR::subProcess);
}

void PN_PDR::subProcess(int32_t sampleFrames)
{
    const float* in = gainIn.getBuffer();
    float* out = gainOut.getBuffer();
    if (!out)
        return;
    out += blockPosition;
    // One loop for each case, so that no sample asks again whether there is
    // an input.
    const bool automatic = mode_ == programDependent;
    if (in)
    {
        in += blockPosition;
        const bool within = withinGainRange(in, sampleFrames);
        if (automatic)
            within ? run<true, true, true>(in, out, sampleFrames) : run<true, true, false>(in, out, sampleFrames);
        else
            within ? run<false, true, true>(in, out, sampleFrames) : run<false, true, false>(in, out, sampleFrames);
    }
    else if (automatic)
        run<true, false, true>(nullptr, out, sampleFrames);
    else
        run<false, false, true>(nullptr, out, sampleFrames);
}

template <bool Automatic, bool HasInput, bool WithinRange>
void PN_PDR::run(const float* in, float* out, int32_t sampleFrames)
{
    double e = envelope_;
    double y = previous_;
    double r = release_;

    for (int32_t i = 0; i < sampleFrames; ++i)
    {
        double x = HasInput ? in[i] : 0.0;
        // Gains are not negative; a NaN repeats the last output rather than
        // sticking in the state.
        if constexpr (!WithinRange)
        {
            if (!(x >= 0.0))
                x = x < 0.0 ? 0.0 : y;
            x = std::min(x, double{FLT_MAX});
        }

        if constexpr (Automatic)
        {
            e = (e - x) * (e > x ? kDown_ : kUp_) + x;
            const double g = std::min(static_cast<double>(static_cast<float>(e)), x);
            y = y > g ? g : g + (y - g) * r;

            // The branches here follow the slowly moving distance and depth,
            // which predicts well and keeps the compares off the chain from
            // one output to the next.
            const double d = std::max(0.0, y - 2.0 * e + 1.0);
            size_t record = 0;
            while (record + 1 < piecewise_.size() && piecewise_[record + 1].x <= d)
                ++record;
            const auto& p = piecewise_[record];
            const double scaled = 512.0 * y;
            // Through int: below 511.5 it converts as to size_t, without the
            // compiler's test for values beyond the signed range.
            const size_t k =
                scaled >= 0.0 && scaled < 511.0 ? static_cast<size_t>(static_cast<int>(scaled + 0.5)) : 511;
            r = ((d - p.x) * p.slope + p.y) * releaseTable_[k];
        }
        else
        {
            // Both envelope coefficients are 0: the envelope is the input,
            // which is finite. A drop (y above g) passes at once; g + (y - g) r
            // lies at or above g exactly then and at or below it while
            // recovering, so the smaller of the two is the step, without a
            // branch on the chain from one output to the next.
            e = x;
            const double g = std::min(static_cast<double>(static_cast<float>(e)), x);
            const double recovered = g + (y - g) * r;
            y = recovered < g ? recovered : g;
        }
        out[i] = static_cast<float>(y);

        // Settled on a resting gain: envelope and output equal the input, so
        // every step repeats this one (the release already taken at it)
        // while the input stays the same.
        if (HasInput && e == x && y == x && i + 1 < sampleFrames)
        {
            int32_t k = i + 1;
            while (k < sampleFrames && std::memcmp(&in[k], &in[i], sizeof(float)) == 0)
                ++k;
            std::fill(out + i + 1, out + k, out[i]);
            i = k - 1;
        }
    }

    envelope_ = e;
    previous_ = y;
    release_ = r;
}
