#include "modules/product/dsp/vt_programme_analyser.h"

#include "sdk/dsp/butterworth.h"

#include <algorithm>
#include <cmath>

namespace
{
float clampTo(float x, float lo, float hi)
{
    return std::min(std::max(x, lo), hi);
}
} // namespace

void VtProgrammeAnalyser::prepare(double sampleRate)
{
    sampleRate_ = sampleRate > 0.0 ? sampleRate : 48000.0;
    blockLength_ = std::max(1, static_cast<int32_t>(sampleRate_ * 0.1));
    Dsp::Butterworth::LowPass<2> design;
    design.setup(2, sampleRate_, 150.0);
    lowPass_ = design.stage(0);
    fastCoefficient_ = static_cast<float>(std::exp(-1.0 / (0.005 * sampleRate_)));
    slowCoefficient_ = static_cast<float>(std::exp(-1.0 / (0.15 * sampleRate_)));
    refractoryLength_ = static_cast<int32_t>(0.05 * sampleRate_);
    // Per block: about two seconds to settle.
    smoothing_ = static_cast<float>(1.0 - std::exp(-0.1 / 2.0));
    restart(settings_);
}

void VtProgrammeAnalyser::restart(const VtAutomaticSettings& from)
{
    settings_ = from;
    current_ = {};
    history_.fill({});
    filled_ = 0;
    head_ = 0;
    lowState_.reset();
    fastEnvelope_ = 0.0f;
    slowEnvelope_ = 0.0f;
    aboveOnset_ = false;
    refractory_ = 0;
    features_ = {};
}

void VtProgrammeAnalyser::analyse(const float* left, const float* right, int n)
{
    // Up to each block's end at a time, the state in locals: stored back
    // only where a block closes and at the end, not on every sample.
    for (int i = 0; i < n;)
    {
        const int end = std::min(n, i + std::max(1, blockLength_ - current_.samples));
        Block block = current_;
        Dsp::DirectFormII low = lowState_;
        const Dsp::Biquad design = lowPass_;
        float fast = fastEnvelope_, slow = slowEnvelope_;
        const float fastCoefficient = fastCoefficient_, slowCoefficient = slowCoefficient_;
        int32_t refractory = refractory_;
        bool aboveOnset = aboveOnset_;
        for (; i < end; ++i)
        {
            const float l = left[i];
            const float r = right[i];
            const float mid = 0.5f * (l + r);
            const float a = std::max(std::fabs(l), std::fabs(r));
            block.peak = std::max(block.peak, a);
            block.energy += 0.5 * (static_cast<double>(l) * l + static_cast<double>(r) * r);
            const double lowPassed = low.process(mid, design);
            block.lowEnergy += lowPassed * lowPassed;
            // An onset: the fast envelope jumps 6 dB above the slow one.
            const float m = std::fabs(mid);
            fast = m > fast ? m : m + (fast - m) * fastCoefficient;
            slow = m + (slow - m) * slowCoefficient;
            const bool above = fast > 2.0f * slow && fast > 1.0e-3f;
            if (refractory > 0)
                --refractory;
            else if (above && !aboveOnset)
            {
                ++block.onsets;
                refractory = refractoryLength_;
            }
            aboveOnset = above;
            ++block.samples;
        }
        current_ = block;
        lowState_ = low;
        fastEnvelope_ = fast;
        slowEnvelope_ = slow;
        refractory_ = refractory;
        aboveOnset_ = aboveOnset;
        if (current_.samples >= blockLength_)
            closeBlock();
    }
}

void VtProgrammeAnalyser::closeBlock()
{
    history_[static_cast<size_t>(head_)] = current_;
    head_ = (head_ + 1) % historyBlocks;
    filled_ = std::min(filled_ + 1, historyBlocks);
    current_ = {};
    // Keep the filter and envelopes out of the subnormal range in silence.
    if (std::fabs(lowState_.w1) < 1.0e-20 && std::fabs(lowState_.w2) < 1.0e-20)
        lowState_.reset();

    float peak = 0.0f;
    double energy = 0.0;
    double lowEnergy = 0.0;
    int32_t onsets = 0;
    int64_t samples = 0;
    for (int k = 0; k < filled_; ++k)
    {
        const Block& b = history_[static_cast<size_t>(k)];
        peak = std::max(peak, b.peak);
        energy += b.energy;
        lowEnergy += b.lowEnergy;
        onsets += b.onsets;
        samples += b.samples;
    }
    // Silence (below about -80 dBFS RMS) teaches nothing: hold the settings.
    if (samples <= 0 || energy / static_cast<double>(samples) < 1.0e-8)
        return;
    const double meanSquare = energy / static_cast<double>(samples);
    features_.crestDb = static_cast<float>(20.0 * std::log10(std::max(1.0e-9, peak / std::sqrt(meanSquare))));
    features_.transientsPerSecond = static_cast<float>(onsets / (static_cast<double>(samples) / sampleRate_));
    features_.lowShare = static_cast<float>(std::min(1.0, lowEnergy / energy));

    const VtAutomaticSettings target = targetsFor(features_);
    settings_.releaseMs += (target.releaseMs - settings_.releaseMs) * smoothing_;
    settings_.clipLimit += (target.clipLimit - settings_.clipLimit) * smoothing_;
    settings_.hardness += (target.hardness - settings_.hardness) * smoothing_;
    settings_.contour += (target.contour - settings_.contour) * smoothing_;
}

VtAutomaticSettings VtProgrammeAnalyser::targetsFor(const Features& f)
{
    VtAutomaticSettings s;
    // Dense transients want a quick recovery, sparse ones a slow one that
    // does not pump between hits.
    s.releaseMs = clampTo(240.0f / (1.0f + f.transientsPerSecond), 15.0f, 400.0f);
    // Peaky programme: let the clipper shave the transients; dense,
    // already-compressed programme: leave the work to the limiter.
    s.clipLimit = clampTo(85.0f - (f.crestDb - 6.0f) * (60.0f / 14.0f), 20.0f, 90.0f);
    // Heavy bass distorts audibly under a hard knee.
    s.hardness = clampTo(75.0f - 70.0f * f.lowShare, 20.0f, 80.0f);
    // Bass that drives the clipper is taken down first.
    s.contour = clampTo((f.lowShare - 0.2f) * 160.0f, 0.0f, 80.0f);
    return s;
}
