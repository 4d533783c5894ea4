#include "modules/product/vt_true_peak_stage.h"

#include "modules/product/vt_dither.h"
#include "sdk/core/vt_assert.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
// A gain from the patch: within 0 to 1; not a number counts as full
// reduction, the safe side.
float usableGain(float g)
{
    return g >= 0.0f ? std::min(g, 1.0f) : 0.0f;
}

float finite(float x)
{
    return std::fabs(x) <= FLT_MAX ? x : 0.0f;
}
} // namespace

void VtTruePeakStage::prepare(double sampleRate)
{
    const double fs = sampleRate >= 8000.0 && sampleRate <= 768000.0 ? sampleRate : 48000.0;
    // As "Lookahead2" rounds the same time, so that the patch declares twice
    // it (the rounding of twice the time is twice the rounding here at 44.1,
    // 48 and 96 kHz).
    delay_ = static_cast<int>(lookAheadMs * static_cast<float>(fs) * 0.001f + 0.5f);
    lead_ = delay_;
    uint32_t size = 1;
    while (size <= static_cast<uint32_t>(lead_ + delay_))
        size <<= 1;
    mask_ = size - 1;
    for (auto& line : lines_)
        line.assign(size, 0.0f);
    step_ = static_cast<float>(1.0 / (0.01 * fs));
    silenceLength_ = static_cast<int64_t>(0.02 * fs);
    reset();
}

void VtTruePeakStage::reset()
{
    for (auto& line : lines_)
        std::fill(line.begin(), line.end(), 0.0f);
    write_ = 0;
    silentRun_ = silenceLength_;
    fresh_ = true;
    setSettings(settings_);
}

void VtTruePeakStage::setSettings(const VtTruePeakStageSettings& s)
{
    settings_ = s;
    settings_.ceiling = s.ceiling > 0.0f ? std::min(s.ceiling, 1.0f) : (s.ceiling <= 0.0f ? 0.0f : 1.0f);
    if (fresh_)
    {
        truePeakMix_ = settings_.truePeak ? 1.0f : 0.0f;
        bypassMix_ = settings_.bypass ? 1.0f : 0.0f;
    }
}

float VtTruePeakStage::delayed(int line, float x, int by)
{
    auto& l = lines_[static_cast<size_t>(line)];
    l[write_] = x;
    return l[(write_ - static_cast<uint32_t>(by)) & mask_];
}

void VtTruePeakStage::process(const VtTruePeakStageInput& in, float* const* out, int n)
{
    VT_ASSERT(n >= 0);
    if (n > 0)
        fresh_ = false;
    const float ceiling = settings_.ceiling;
    const float truePeakTarget = settings_.truePeak ? 1.0f : 0.0f;
    const float bypassTarget = settings_.bypass ? 1.0f : 0.0f;
    const float lsb = std::ldexp(1.0f, -(ditherBits - 1));
    const float scale = 1.0f / lsb;
    for (int i = 0; i < n; ++i)
    {
        // The safety gains lead the delayed signals by the look-ahead (the
        // limited ones arrive delayed by it from the patch).
        const float safety = std::min(usableGain(in.safety[0][i]), usableGain(in.safety[1][i]));
        float main[2], limited[2], dry[2];
        for (int c = 0; c < 2; ++c)
        {
            main[c] = delayed(c, finite(in.main[c][i]), lead_ + delay_);
            limited[c] = finite(in.limited[c][i]);
            dry[c] = delayed(2 + c, in.dry[c][i], lead_ + delay_);
        }
        write_ = (write_ + 1) & mask_;

        const bool silent = dry[0] == 0.0f && dry[1] == 0.0f;
        silentRun_ = silent ? silentRun_ + 1 : 0;
        const bool gated = silentRun_ >= silenceLength_;
        truePeakMix_ = truePeakMix_ < truePeakTarget ? std::min(truePeakTarget, truePeakMix_ + step_)
                                                     : std::max(truePeakTarget, truePeakMix_ - step_);
        bypassMix_ = bypassMix_ < bypassTarget ? std::min(bypassTarget, bypassMix_ + step_)
                                               : std::max(bypassTarget, bypassMix_ - step_);
        for (int c = 0; c < 2; ++c)
        {
            const float tp = limited[c] * safety;
            float y = truePeakMix_ <= 0.0f ? main[c] : (truePeakMix_ >= 1.0f ? tp : main[c] + (tp - main[c]) * truePeakMix_);
            y = std::clamp(y, -ceiling, ceiling);
            if (gated)
                y = 0.0f;
            else if (settings_.dither)
            {
                // TPDF of +-1 LSB onto the 24-bit grid; the grid's last step
                // under the ceiling bounds it.
                const float top = std::floor(ceiling * scale);
                y = std::clamp(std::nearbyint(y * scale + vtTpdfOffset(random_)), -top, top) * lsb;
            }
            const float d = dry[c];
            out[c][i] = bypassMix_ <= 0.0f ? y : (bypassMix_ >= 1.0f ? d : y + (d - y) * bypassMix_);
        }
    }
}
