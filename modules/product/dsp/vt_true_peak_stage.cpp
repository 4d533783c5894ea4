#include "modules/product/dsp/vt_true_peak_stage.h"

#include "modules/product/dsp/vt_dither.h"
#include "modules/product/dsp/vt_lanes.h"
#include "modules/product/dsp/vt_maximiser.h"
#include "sdk/core/vt_assert.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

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

using vt_lanes::Lanes;

Lanes usableGain(Lanes g)
{
    const Lanes zero = {};
    return g >= zero ? vt_lanes::smaller(g, vt_lanes::broadcast(1.0f)) : zero;
}

// finite(x[i]) into `to`.
void finiteRun(const float* x, float* to, size_t n)
{
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        vt_lanes::store(to + i, vt_lanes::finite(vt_lanes::load(x + i)));
    for (; i < n; ++i)
        to[i] = finite(x[i]);
}

double usableRate(double sampleRate)
{
    return sampleRate >= 8000.0 && sampleRate <= 768000.0 ? sampleRate : 48000.0;
}

uint32_t powerOfTwoAbove(uint32_t n)
{
    uint32_t p = 1;
    while (p <= n)
        p <<= 1;
    return p;
}
} // namespace

int VtTruePeakStage::lookaheadSamples(float ms, double sampleRate)
{
    const float x = ms * 0.001f * static_cast<float>(sampleRate);
    return static_cast<int>(x + std::copysign(0.49999997f, x));
}

int VtTruePeakStage::delay2Samples(float ms, double sampleRate)
{
    const auto l = static_cast<int>(static_cast<float>(sampleRate) * (ms * 0.001f));
    return l < 2 ? 1 : l;
}

void VtTruePeakStage::prepare(double sampleRate)
{
    const double fs = usableRate(sampleRate);
    lead_ = delay2Samples(lookAheadMs, fs);
    delay_ = lead_;
    // What the declared look-ahead leaves after the chain and the delays;
    // below about 27 kHz that is too short for the detector's lag and a
    // ramp, and the stage delays by more than the patch declares.
    constexpr int shortest = VtTruePeakDetector::lag + flatMargin + 1;
    const int left = lookaheadSamples(declaredLookAheadMs, fs) - VtMaximiser::latencyAt(fs) - lead_ - delay_;
    guardDelay_ = std::max(shortest, left);
    undeclared_ = guardDelay_ - left;

    // The ramp spans what the look-ahead leaves after the detector's lag
    // and the flat margin before the peak; the hold covers the ramp, the
    // peak's interval and the margins on both sides.
    const int ramp = guardDelay_ - VtTruePeakDetector::lag + 1 - flatMargin;
    boxA_ = std::max(1, static_cast<int>(std::lround(0.4 * (ramp + 1))));
    boxB_ = ramp + 1 - boxA_;
    hold_ = ramp + 1 + 2 * flatMargin;

    // Room for the longest delay behind a whole chunk, which the lines take
    // before they give what it delays.
    const uint32_t size = powerOfTwoAbove(static_cast<uint32_t>(std::max({lead_ + delay_, guardDelay_, undeclared_}) + chunk));
    mask_ = size - 1;
    for (auto& line : lines_)
        line.assign(size, 0.0f);
    const uint32_t minSize = powerOfTwoAbove(static_cast<uint32_t>(hold_) + 1);
    minMask_ = minSize - 1;
    minIndex_.assign(minSize, 0);
    minValue_.assign(minSize, 1.0f);
    ringA_.assign(static_cast<size_t>(boxA_), 1.0f);
    ringB_.assign(static_cast<size_t>(boxB_), 1.0f);
    step_ = static_cast<float>(1.0 / (0.01 * fs));
    silenceLength_ = static_cast<int64_t>(0.02 * fs);
    reset();
}

void VtTruePeakStage::reset()
{
    for (auto& line : lines_)
        std::fill(line.begin(), line.end(), 0.0f);
    write_ = 0;
    for (auto& d : detectors_)
        d.reset();
    detecting_ = false;
    settleGuard();
    silentRun_ = silenceLength_;
    fresh_ = true;
    setSettings(settings_);
}

void VtTruePeakStage::settleGuard()
{
    minHead_ = 0;
    minTail_ = 0;
    index_ = 0;
    std::fill(ringA_.begin(), ringA_.end(), 1.0f);
    std::fill(ringB_.begin(), ringB_.end(), 1.0f);
    posA_ = 0;
    posB_ = 0;
    sumA_ = boxA_;
    sumB_ = boxB_;
    resumCountdown_ = 65536;
    idle_ = hold_ + boxA_ + boxB_;
    settled_ = true;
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

void VtTruePeakStage::process(const VtTruePeakStageInput& in, float* const* out, int n)
{
    VT_ASSERT(n >= 0);
    if (n > 0)
        fresh_ = false;
    for (int done = 0; done < n;)
    {
        const int m = std::min(chunk, n - done);
        processChunk(in, out, done, m);
        done += m;
    }
}

void VtTruePeakStage::writeLine(size_t line, const float* from, int n)
{
    std::vector<float>& l = lines_[line];
    const uint32_t first = std::min<uint32_t>(static_cast<uint32_t>(n), mask_ + 1 - write_);
    std::copy_n(from, first, l.data() + write_);
    std::copy_n(from + first, static_cast<uint32_t>(n) - first, l.data());
}

void VtTruePeakStage::readLine(size_t line, int delay, float* to, int n) const
{
    const std::vector<float>& l = lines_[line];
    const uint32_t at = (write_ - static_cast<uint32_t>(delay)) & mask_;
    const uint32_t first = std::min<uint32_t>(static_cast<uint32_t>(n), mask_ + 1 - at);
    std::copy_n(l.data() + at, first, to);
    std::copy_n(l.data(), static_cast<uint32_t>(n) - first, to + first);
}

void VtTruePeakStage::processChunk(const VtTruePeakStageInput& in, float* const* out, int at, int n)
{
    static_assert(chunk <= VtTruePeakDetector::maxBlock);
    const float truePeakTarget = settings_.truePeak ? 1.0f : 0.0f;
    const float bypassTarget = settings_.bypass ? 1.0f : 0.0f;
    const bool guarding = settings_.guard && (settings_.truePeak || truePeakMix_ > 0.0f);
    const auto count = static_cast<size_t>(n);

    // The lines take the chunk whole, then give what it delays: no delay
    // is shorter than what the chunk has written before the sample read.
    std::array<std::array<float, chunk>, 2> main, dry;
    for (size_t c = 0; c < 2; ++c)
    {
        std::array<float, chunk> clean;
        finiteRun(in.main[c] + at, clean.data(), count);
        writeLine(c, clean.data(), n);
        writeLine(2 + c, in.dry[c] + at, n);
    }
    for (size_t c = 0; c < 2; ++c)
    {
        readLine(c, lead_ + delay_, main[c].data(), n);
        readLine(2 + c, undeclared_, dry[c].data(), n);
    }

    // The signal the stage is about to emit, before the guard: the chain's
    // output delayed to meet the limited signal, or the limited one under
    // the safety gains (which lead it by the look-ahead the limited signal
    // arrives delayed by), or on the way from one to the other.
    std::array<float, chunk> safety;
    size_t s4 = 0;
    for (; s4 + 4 <= count; s4 += 4)
    {
        const int k = at + static_cast<int>(s4);
        const Lanes a = usableGain(vt_lanes::load(in.safety[0] + k));
        const Lanes b = usableGain(vt_lanes::load(in.safety[1] + k));
        vt_lanes::store(safety.data() + s4, vt_lanes::smaller(a, b));
    }
    for (size_t i = s4; i < count; ++i)
    {
        const int k = at + static_cast<int>(i);
        safety[i] = std::min(usableGain(in.safety[0][k]), usableGain(in.safety[1][k]));
    }
    const bool settledMix = truePeakMix_ == truePeakTarget;
    for (size_t c = 0; c < 2; ++c)
    {
        const float* limited = in.limited[c] + at;
        float* pending = pending_[c].data();
        if (settledMix && truePeakMix_ >= 1.0f)
        {
            size_t i = 0;
            for (; i + 4 <= count; i += 4)
                vt_lanes::store(pending + i,
                                vt_lanes::finite(vt_lanes::load(limited + i)) * vt_lanes::load(safety.data() + i));
            for (; i < count; ++i)
                pending[i] = finite(limited[i]) * safety[i];
        }
        else if (settledMix && truePeakMix_ <= 0.0f)
            std::copy_n(main[c].data(), count, pending);
    }
    if (!settledMix || (truePeakMix_ > 0.0f && truePeakMix_ < 1.0f))
    {
        for (size_t i = 0; i < count; ++i)
        {
            truePeakMix_ = truePeakMix_ < truePeakTarget ? std::min(truePeakTarget, truePeakMix_ + step_)
                                                         : std::max(truePeakTarget, truePeakMix_ - step_);
            for (size_t c = 0; c < 2; ++c)
            {
                const float m = main[c][i];
                const float tp = finite(in.limited[c][at + static_cast<int>(i)]) * safety[i];
                pending_[c][i] = truePeakMix_ <= 0.0f ? m : (truePeakMix_ >= 1.0f ? tp : m + (tp - m) * truePeakMix_);
            }
        }
    }

    std::array<float, chunk> gain;
    guardChunk(n, guarding, gain.data());

    // What the guard's look-ahead delays, then under its gain and the
    // ceiling.
    const float ceiling = settings_.ceiling;
    std::array<std::array<float, chunk>, 2> y;
    for (size_t c = 0; c < 2; ++c)
    {
        writeLine(4 + c, pending_[c].data(), n);
        readLine(4 + c, guardDelay_, y[c].data(), n);
        const Lanes high = vt_lanes::broadcast(ceiling), low = -high;
        size_t i = 0;
        for (; i + 4 <= count; i += 4)
        {
            const Lanes v = vt_lanes::load(y[c].data() + i) * vt_lanes::load(gain.data() + i);
            vt_lanes::store(y[c].data() + i, vt_lanes::clamp(v, low, high));
        }
        for (; i < count; ++i)
            y[c][i] = std::clamp(y[c][i] * gain[i], -ceiling, ceiling);
    }

    // Plain output while nothing is silenced, dithered or bypassed: the
    // input has sound in every sample of the chunk.
    const bool sound = silentRun_ < silenceLength_ && vt_lanes::soundThroughout(dry[0].data(), dry[1].data(), n);
    if (sound && !settings_.dither && bypassMix_ <= 0.0f && bypassTarget <= 0.0f)
    {
        silentRun_ = 0;
        for (size_t c = 0; c < 2; ++c)
            std::copy_n(y[c].data(), count, out[c] + at);
    }
    else
    {
        const float lsb = std::ldexp(1.0f, -(ditherBits - 1));
        const float scale = 1.0f / lsb;
        for (size_t i = 0; i < count; ++i)
        {
            const bool silent = dry[0][i] == 0.0f && dry[1][i] == 0.0f;
            silentRun_ = silent ? silentRun_ + 1 : 0;
            const bool gated = silentRun_ >= silenceLength_;
            bypassMix_ = bypassMix_ < bypassTarget ? std::min(bypassTarget, bypassMix_ + step_)
                                                   : std::max(bypassTarget, bypassMix_ - step_);
            for (size_t c = 0; c < 2; ++c)
            {
                float v = y[c][i];
                if (gated)
                    v = 0.0f;
                else if (settings_.dither)
                {
                    // TPDF of +-1 LSB onto the 24-bit grid; the grid's last
                    // step under the ceiling bounds it.
                    const float top = std::floor(ceiling * scale);
                    v = std::clamp(std::nearbyint(v * scale + vtTpdfOffset(random_)), -top, top) * lsb;
                }
                const float d = dry[c][i];
                out[c][at + static_cast<int>(i)] =
                    bypassMix_ <= 0.0f ? v : (bypassMix_ >= 1.0f ? d : v + (d - v) * bypassMix_);
            }
        }
    }
    write_ = (write_ + static_cast<uint32_t>(n)) & mask_;
}

// The guard's gain for the chunk in pending_: what the detectors ask for
// while guarding, unity otherwise, held and ramped.
void VtTruePeakStage::guardChunk(int n, bool guarding, float* gain)
{
    const float limit = settings_.ceiling;
    std::array<std::array<float, chunk>, 2> peaks;
    bool over = false;
    if (guarding)
    {
        // The detectors start afresh whenever the guard does.
        for (size_t c = 0; c < 2; ++c)
        {
            if (!detecting_)
                detectors_[c].reset();
            detectors_[c].process(pending_[c].data(), peaks[c].data(), n, limit);
            over = over || vt_lanes::anyAbove(peaks[c].data(), limit, n);
        }
    }
    else
    {
        // Nothing detected: nothing asks for less than unity.
        for (auto& p : peaks)
            std::fill_n(p.data(), n, 0.0f);
    }
    detecting_ = guarding;
    if (settled_ && !over)
    {
        std::fill(gain, gain + n, 1.0f);
        return;
    }

    const double inverseA = 1.0 / boxA_, inverseB = 1.0 / boxB_;
    // The state in locals for the loop: the rings' stores would otherwise
    // make every member be read back from memory on each sample's chain.
    const uint32_t minMask = minMask_;
    int64_t* const minIndex = minIndex_.data();
    float* const minValue = minValue_.data();
    uint32_t minHead = minHead_, minTail = minTail_;
    int64_t index = index_, idle = idle_;
    const int64_t hold = hold_;
    float* const ringA = ringA_.data();
    float* const ringB = ringB_.data();
    const int boxA = boxA_, boxB = boxB_;
    int posA = posA_, posB = posB_;
    double sumA = sumA_, sumB = sumB_;
    for (int i = 0; i < n; ++i)
    {
        // The interval that starts lag samples before sample i; not a number
        // asks for full reduction, the safe side.
        const float peak = std::max(peaks[0][static_cast<size_t>(i)], peaks[1][static_cast<size_t>(i)]);
        const float target = peak > limit ? limit / peak : (peak >= 0.0f ? 1.0f : 0.0f);
        idle = target < 1.0f ? 0 : idle + 1;

        // Smallest target over the hold.
        while (minTail != minHead && minValue[(minTail - 1) & minMask] >= target)
            --minTail;
        minIndex[minTail & minMask] = index;
        minValue[minTail & minMask] = target;
        ++minTail;
        while (minIndex[minHead & minMask] <= index - hold)
            ++minHead;
        const float held = minValue[minHead & minMask];
        ++index;

        sumA += held - ringA[posA];
        ringA[posA] = held;
        posA = posA + 1 == boxA ? 0 : posA + 1;
        const float a = static_cast<float>(sumA * inverseA);
        sumB += a - ringB[posB];
        ringB[posB] = a;
        posB = posB + 1 == boxB ? 0 : posB + 1;
        gain[i] = std::min(1.0f, static_cast<float>(sumB * inverseB));
    }
    minHead_ = minHead;
    minTail_ = minTail;
    index_ = index;
    idle_ = idle;
    posA_ = posA;
    posB_ = posB;
    sumA_ = sumA;
    sumB_ = sumB;

    // Once nothing is held any more the gain is unity again, exactly; until
    // then the running sums, which drift by rounding, are recounted now and
    // then.
    settled_ = idle_ >= hold_ + boxA_ + boxB_;
    if (settled_)
        settleGuard();
    else if ((resumCountdown_ -= n) <= 0)
    {
        resumCountdown_ = 65536;
        sumA_ = 0.0;
        for (float v : ringA_)
            sumA_ += v;
        sumB_ = 0.0;
        for (float v : ringB_)
            sumB_ += v;
    }
}
