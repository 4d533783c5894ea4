#include "modules/product/dsp/vt_maximiser.h"

#include "modules/product/dsp/vt_band_split.h"
#include "modules/product/dsp/vt_dither.h"
#include "modules/product/dsp/vt_lanes.h"
#include "sdk/core/vt_assert.h"
#include "sdk/dsp/butterworth.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include <xmmintrin.h>

namespace
{
float dbToGain(float db)
{
    return std::pow(10.0f, db / 20.0f);
}

// A setting that is not a number takes the fallback; others are limited to
// their range.
float within(float x, float lo, float hi, float fallback)
{
    return x >= lo ? (x <= hi ? x : hi) : (x < lo ? lo : fallback);
}

uint32_t powerOfTwoAbove(uint32_t n)
{
    uint32_t p = 1;
    while (p <= n)
        p <<= 1;
    return p;
}

float coefficient(double seconds, double sampleRate)
{
    return static_cast<float>(std::exp(-1.0 / (seconds * sampleRate)));
}

// Soft saturation of u >= 0 toward 1: slope 1 at 0, flat from 3 on; a
// rational form of tanh that never exceeds 1.
float saturate(float u)
{
    if (u >= 3.0f)
        return 1.0f;
    const float u2 = u * u;
    return u * (27.0f + u2) / (27.0f + 9.0f * u2);
}

double usableRate(double sampleRate)
{
    return sampleRate >= 8000.0 && sampleRate <= 768000.0 ? sampleRate : 48000.0;
}

// x[i] *= g, four at a time.
void scaleRun(float* x, float g, int n)
{
    const vt_lanes::Lanes gs = vt_lanes::broadcast(g);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        vt_lanes::store(x + i, vt_lanes::load(x + i) * gs);
    for (; i < n; ++i)
        x[i] *= g;
}

// x[i] *= g[i], four at a time.
void multiplyRun(float* x, const float* g, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        vt_lanes::store(x + i, vt_lanes::load(x + i) * vt_lanes::load(g + i));
    for (; i < n; ++i)
        x[i] *= g[i];
}

// The smallest a[i] * b[i] (1 for none; NaNs pass over), four at a time:
// the products are the same, and so is their minimum.
float smallestProduct(const float* a, const float* b, int n)
{
    vt_lanes::Lanes m = vt_lanes::broadcast(1.0f);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        m = vt_lanes::smaller(m, vt_lanes::load(a + i) * vt_lanes::load(b + i));
    float smallest = std::min(std::min(m[0], m[1]), std::min(m[2], m[3]));
    for (; i < n; ++i)
        smallest = std::min(smallest, a[i] * b[i]);
    return smallest;
}
} // namespace

int VtMaximiser::latencyAt(double sampleRate)
{
    // As "Lookahead2" rounds the time, so that the patch can declare it with
    // one; at low rates, what the true-peak detector's lag and the shortest
    // smoothing take.
    const float samples = latencyMs * 0.001f * static_cast<float>(usableRate(sampleRate)) + 0.49999997f;
    return std::max(static_cast<int>(samples), VtTruePeakDetector::lag + minimumSpan);
}

void VtMaximiser::prepare(double sampleRate)
{
    sampleRate_ = usableRate(sampleRate);
    const double fs = sampleRate_;

    // The audio waits lag + span samples (one less with true-peak limiting,
    // whose low pass delays it by about one; the hold covers both cases),
    // the lag being the detection's: the rings have room for the longer
    // span, that of sample peaks.
    delay_ = latencyAt(fs);
    const int longest = delay_ - samplePeakLag;
    // Room for the delay behind a whole chunk, which the lines take before
    // they give what it delays.
    const uint32_t audioSize = powerOfTwoAbove(static_cast<uint32_t>(delay_ + chunk));
    audioMask_ = audioSize - 1;
    for (int c = 0; c < channels; ++c)
    {
        audioDelay_[static_cast<size_t>(c)].assign(audioSize, 0.0f);
        dryDelay_[static_cast<size_t>(c)].assign(audioSize, 0.0f);
    }
    const uint32_t minSize = powerOfTwoAbove(static_cast<uint32_t>(longest + 2) + 1);
    minMask_ = minSize - 1;
    minIndex_.assign(minSize, 0);
    minValue_.assign(minSize, 1.0f);
    boxRingA_.assign(static_cast<size_t>(longest + 1), 1.0f);
    boxRingB_.assign(static_cast<size_t>(longest + 1), 1.0f);

    wideBandSplit_ = vtBandSplitHasWideLoop();
    driveCoefficient_ = 1.0f - coefficient(0.02, fs);
    Dsp::Butterworth::LowPass<2> low;
    low.setup(2, fs, 150.0);
    lowDesign_ = low.stage(0);
    Dsp::Butterworth::HighPass<2> high;
    high.setup(2, fs, 4000.0);
    highDesign_ = high.stage(0);
    envelopeRelease_ = coefficient(0.06 / chunk, fs);
    gainAttack_ = 1.0f - coefficient(0.005 / chunk, fs);
    gainRelease_ = 1.0f - coefficient(0.08 / chunk, fs);

    bandLimit_.setup(fs, 0.42 * fs);
    slowFallCoefficient_ = coefficient(0.08, fs);
    unityBlockLength_ = std::max(1, static_cast<int>(fs * 0.1));
    unityCoefficient_ = 1.0f - coefficient(0.3 / chunk, fs);
    bypassStep_ = static_cast<float>(1.0 / (0.01 * fs));
    silenceLength_ = static_cast<int64_t>(0.02 * fs);

    analyser_.prepare(fs);
    reset();
    setSettings(settings_);
}

void VtMaximiser::reset()
{
    for (auto& w : work_)
        w.fill(0.0f);
    for (auto& d : audioDelay_)
        std::fill(d.begin(), d.end(), 0.0f);
    for (auto& d : dryDelay_)
        std::fill(d.begin(), d.end(), 0.0f);
    for (auto& d : detectorInput_)
        d.fill(0.0f);
    audioWrite_ = 0;
    bandLimit_.reset();
    lowState_ = {};
    highState_ = {};
    bandEnvelope_.fill(0.0f);
    fullEnvelope_ = 0.0f;
    bandGain_.fill(1.0f);
    bandGainFrom_.fill(1.0f);
    chunkPeaks_.fill(0.0f);
    chunkFullPeak_ = 0.0f;
    contourActive_ = false;
    chunkPosition_ = 0;
    minHead_ = 0;
    minTail_ = 0;
    sampleIndex_ = 0;
    releaseGain_ = 1.0f;
    slowGain_ = 1.0f;
    detecting_ = false;
    useLag(samplePeakLag, 1.0f);
    resumCountdown_ = 65536;
    smallestGain_ = 1.0f;
    unityWas_ = false;
    unityGain_ = 1.0f;
    unityFrom_ = 1.0f;
    unityTarget_ = 1.0f;
    // The delayed input starts as silence: no dither before the signal.
    silentRun_ = silenceLength_;
    automaticWas_ = false;
    fresh_ = true;
}

void VtMaximiser::setSettings(const VtMaximiserSettings& s)
{
    settings_ = s;
    settings_.loudnessDb = within(s.loudnessDb, 0.0f, 30.0f, 0.0f);
    settings_.ceilingDb = within(s.ceilingDb, -12.0f, 0.0f, 0.0f);
    settings_.clipLimit = within(s.clipLimit, 0.0f, 100.0f, 50.0f);
    settings_.hardness = within(s.hardness, 0.0f, 100.0f, 50.0f);
    settings_.releaseMs = within(s.releaseMs, 1.0f, 1000.0f, 20.0f);
    settings_.contour = within(s.contour, 0.0f, 100.0f, 0.0f);
    manual_ = {settings_.releaseMs, settings_.clipLimit, settings_.hardness, settings_.contour};
    driveTarget_ = dbToGain(settings_.loudnessDb);
    ceilingTarget_ = dbToGain(settings_.ceilingDb);
    if (fresh_)
    {
        drive_ = driveTarget_;
        ceiling_ = ceilingTarget_;
        bypassMix_ = settings_.bypass ? 1.0f : 0.0f;
    }
}

VtAutomaticSettings VtMaximiser::inUse() const
{
    return settings_.automatic ? analyser_.settings() : manual_;
}

float VtMaximiser::takeSmallestGain()
{
    const float g = smallestGain_;
    smallestGain_ = 1.0f;
    return g;
}

void VtMaximiser::process(const float* const* in, float* const* out, int n, float* const* gains,
                          float* const* dry)
{
    VT_ASSERT(n >= 0);
    if (n > 0)
        fresh_ = false;
    // Chunks lie on a grid from the first sample on, whatever pieces the
    // host's blocks cut: what is decided per chunk is decided at the same
    // samples for every block size.
    for (int done = 0; done < n;)
    {
        if (chunkPosition_ == 0)
            startChunk();
        const int m = std::min(chunk - chunkPosition_, n - done);
        const float* ins[channels] = {in[0] + done, in[1] + done};
        float* outs[channels] = {out[0] + done, out[1] + done};
        float* g[2] = {gains ? gains[0] + done : nullptr, gains ? gains[1] + done : nullptr};
        float* d[2] = {dry ? dry[0] + done : nullptr, dry ? dry[1] + done : nullptr};
        processChunk(ins, outs, m, g, d);
        done += m;
        chunkPosition_ += m;
        if (chunkPosition_ == chunk)
        {
            endChunk();
            chunkPosition_ = 0;
        }
    }
}

void VtMaximiser::startChunk()
{
    updateChunkSettings();

    const bool unity = settings_.unity;
    if (unity && !unityWas_)
    {
        inWeighting_.restart(static_cast<float>(sampleRate_));
        outWeighting_.restart(static_cast<float>(sampleRate_));
        inEnergy_.fill(0.0);
        outEnergy_.fill(0.0);
        inBlock_ = 0.0;
        outBlock_ = 0.0;
        unityCount_ = 0;
        unityHead_ = 0;
        unityTarget_ = 1.0f;
    }
    unityWas_ = unity;
    unityFrom_ = unityGain_;
    unityGain_ += ((unity ? unityTarget_ : 1.0f) - unityGain_) * unityCoefficient_;

    // The contour's gains ramp over the chunk toward what the chunks before
    // it asked for; unit gains and no contour give back the input.
    const auto unit = [](const std::array<float, 3>& g) { return g[0] == 1.0f && g[1] == 1.0f && g[2] == 1.0f; };
    contourActive_ = inUse().contour > 0.0f || !unit(bandGain_) || !unit(bandGainFrom_);
    if (!contourActive_)
    {
        lowState_ = {};
        highState_ = {};
        bandEnvelope_.fill(0.0f);
        fullEnvelope_ = 0.0f;
    }
}

void VtMaximiser::endChunk()
{
    bandGainFrom_ = bandGain_;
    if (!contourActive_)
        return;
    // How far the chunk would drive the clipper, and which bands do it.
    fullEnvelope_ = std::max(chunkFullPeak_, fullEnvelope_ * envelopeRelease_);
    float loudest = 0.0f;
    for (size_t b = 0; b < 3; ++b)
    {
        bandEnvelope_[b] = std::max(chunkPeaks_[b], bandEnvelope_[b] * envelopeRelease_);
        loudest = std::max(loudest, bandEnvelope_[b]);
    }
    chunkPeaks_.fill(0.0f);
    chunkFullPeak_ = 0.0f;
    const float amount = inUse().contour / 100.0f;
    const float excessDb =
        fullEnvelope_ > clipThreshold_ ? 20.0f * std::log10(fullEnvelope_ / clipThreshold_) : 0.0f;
    for (size_t b = 0; b < 3; ++b)
    {
        const float share = loudest > 0.0f ? bandEnvelope_[b] / loudest : 0.0f;
        const float reductionDb = std::min(12.0f, amount * excessDb * share * share);
        const float target = dbToGain(-reductionDb);
        float& g = bandGain_[b];
        g += (target - g) * (target < g ? gainAttack_ : gainRelease_);
        if (g > 0.9999f && target >= 1.0f)
            g = 1.0f;
    }
}

void VtMaximiser::updateChunkSettings()
{
    if (settings_.automatic && !automaticWas_)
        analyser_.restart(manual_);
    automaticWas_ = settings_.automatic;
    const VtAutomaticSettings use = inUse();

    ceiling_ = ceilingTarget_;
    const float share = use.clipLimit / 100.0f;
    clipThreshold_ = dbToGain(settings_.ceilingDb + share * settings_.loudnessDb);
    kneeStart_ = clipThreshold_ * (0.35f + 0.65f * use.hardness / 100.0f);

    const double release = std::max(0.001, use.releaseMs * 0.001);
    releaseCoefficient_ = coefficient(release, sampleRate_);
    slowRiseCoefficient_ = coefficient(std::clamp(5.0 * release, 0.05, 3.0), sampleRate_);
}

void VtMaximiser::processChunk(const float* const* in, float* const* out, int n, float* const* gains,
                               float* const* dryOut)
{
    // Inputs that are not finite count as silence.
    for (int c = 0; c < channels; ++c)
    {
        auto& w = work_[static_cast<size_t>(c)];
        int i = 0;
        for (; i + 4 <= n; i += 4)
            vt_lanes::store(w.data() + i, vt_lanes::finite(vt_lanes::load(in[c] + i)));
        for (; i < n; ++i)
        {
            const float x = in[c][i];
            w[static_cast<size_t>(i)] = std::fabs(x) <= FLT_MAX ? x : 0.0f;
        }
        writeLine(dryDelay_[static_cast<size_t>(c)], in[c], n);
        readLine(dryDelay_[static_cast<size_t>(c)], delay_, dry_[static_cast<size_t>(c)].data(), n);
    }

    if (settings_.automatic)
        analyser_.analyse(work_[0].data(), work_[1].data(), n);

    const bool unity = unityWas_;
    // Level matching weights the input here and the limited signal below,
    // both in one pass there.
    std::array<std::array<float, chunk>, channels> unityInput;
    if (unity)
        unityInput = work_;

    // Drive: once it has reached its target, every step repeats it.
    if (drive_ == driveTarget_)
    {
        for (auto& w : work_)
            scaleRun(w.data(), drive_, n);
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            drive_ += (driveTarget_ - drive_) * driveCoefficient_;
            work_[0][static_cast<size_t>(i)] *= drive_;
            work_[1][static_cast<size_t>(i)] *= drive_;
        }
    }

    contourChunk(n);
    std::array<float, chunk> clipGain{};
    std::array<float, chunk> limiterGain{};
    clipChunk(n, clipGain.data());
    limitChunk(n, limiterGain.data());
    smallestGain_ = std::min(smallestGain_, smallestProduct(clipGain.data(), limiterGain.data(), n));

    // Level matching measures the limited signal, before its own gain.
    if (unity)
    {
        std::array<float, chunk> inFeed;
        std::array<double, chunk> outFeed;
        Weighting::energies(inWeighting_, unityInput, inFeed.data(), outWeighting_, work_, outFeed.data(), n);
        for (int i = 0; i < n; ++i)
        {
            const size_t k = static_cast<size_t>(i);
            inBlock_ += inFeed[k];
            outBlock_ += outFeed[k];
            if (++unityCount_ >= unityBlockLength_)
            {
                inEnergy_[static_cast<size_t>(unityHead_)] = inBlock_;
                outEnergy_[static_cast<size_t>(unityHead_)] = outBlock_;
                unityHead_ = (unityHead_ + 1) % unityBlocks;
                inBlock_ = 0.0;
                outBlock_ = 0.0;
                unityCount_ = 0;
                double inSum = 0.0, outSum = 0.0;
                for (int k = 0; k < unityBlocks; ++k)
                {
                    inSum += inEnergy_[static_cast<size_t>(k)];
                    outSum += outEnergy_[static_cast<size_t>(k)];
                }
                // Below about -90 LUFS there is nothing to match: keep the gain.
                if (inSum > 1.0e-9 * unityBlockLength_ && outSum > 0.0)
                    unityTarget_ = static_cast<float>(std::min(1.0, std::sqrt(inSum / outSum)));
            }
        }
    }
    // The level matching's gain ramps over the chunk, piece by piece.
    const float unityStep = (unityGain_ - unityFrom_) / static_cast<float>(chunk);

    const float lsb = std::ldexp(1.0f, -(ditherBits - 1));
    const float scale = 1.0f / lsb;
    const float bypassTarget = settings_.bypass ? 1.0f : 0.0f;
    // Plain output while nothing is silenced, dithered or bypassed: the
    // input has sound in every sample of the chunk.
    const bool sound = silentRun_ < silenceLength_ && vt_lanes::soundThroughout(dry_[0].data(), dry_[1].data(), n);
    if (sound && !settings_.dither && bypassMix_ <= 0.0f && bypassTarget <= 0.0f)
    {
        silentRun_ = 0;
        for (int c = 0; c < channels; ++c)
        {
            const auto& w = work_[static_cast<size_t>(c)];
            const vt_lanes::Lanes high = vt_lanes::broadcast(ceiling_), low = -high;
            const vt_lanes::Lanes from = vt_lanes::broadcast(unityFrom_), step = vt_lanes::broadcast(unityStep);
            int i = 0;
            for (; i + 4 <= n; i += 4)
            {
                const int k = chunkPosition_ + i + 1;
                const vt_lanes::Lanes position = {static_cast<float>(k), static_cast<float>(k + 1),
                                                  static_cast<float>(k + 2), static_cast<float>(k + 3)};
                const vt_lanes::Lanes u = from + step * position;
                vt_lanes::store(out[c] + i, vt_lanes::clamp(vt_lanes::load(w.data() + i) * u, low, high));
            }
            for (; i < n; ++i)
            {
                const float u = unityFrom_ + unityStep * static_cast<float>(chunkPosition_ + i + 1);
                out[c][i] = std::clamp(w[static_cast<size_t>(i)] * u, -ceiling_, ceiling_);
            }
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const size_t k = static_cast<size_t>(i);
            const bool silent = dry_[0][k] == 0.0f && dry_[1][k] == 0.0f;
            silentRun_ = silent ? silentRun_ + 1 : 0;
            const bool gated = silentRun_ >= silenceLength_;
            const float u = unityFrom_ + unityStep * static_cast<float>(chunkPosition_ + i + 1);
            if (bypassMix_ < bypassTarget)
                bypassMix_ = std::min(bypassTarget, bypassMix_ + bypassStep_);
            else if (bypassMix_ > bypassTarget)
                bypassMix_ = std::max(bypassTarget, bypassMix_ - bypassStep_);
            for (int c = 0; c < channels; ++c)
            {
                float y = work_[static_cast<size_t>(c)][k];
                if (gated)
                    y = 0.0f;
                else if (settings_.dither)
                {
                    // TPDF of +-1 LSB, then the 24-bit grid.
                    y = std::nearbyint(y * scale + vtTpdfOffset(random_)) * lsb;
                }
                y *= u;
                y = std::clamp(y, -ceiling_, ceiling_);
                const float d = dry_[static_cast<size_t>(c)][k];
                out[c][i] = bypassMix_ <= 0.0f ? y : (bypassMix_ >= 1.0f ? d : y + (d - y) * bypassMix_);
            }
        }
    }
    for (int g = 0; g < 2; ++g)
    {
        if (gains && gains[g])
            std::copy_n((g == 0 ? limiterGain : clipGain).data(), n, gains[g]);
    }
    for (int c = 0; c < channels; ++c)
    {
        if (dryOut[c])
            std::copy_n(dry_[static_cast<size_t>(c)].data(), n, dryOut[c]);
    }
    audioWrite_ = (audioWrite_ + static_cast<uint32_t>(n)) & audioMask_;
}

void VtMaximiser::writeLine(std::vector<float>& line, const float* from, int n) const
{
    const uint32_t first = std::min<uint32_t>(static_cast<uint32_t>(n), audioMask_ + 1 - audioWrite_);
    std::copy_n(from, first, line.data() + audioWrite_);
    std::copy_n(from + first, static_cast<uint32_t>(n) - first, line.data());
}

void VtMaximiser::readLine(const std::vector<float>& line, int delay, float* to, int n) const
{
    const uint32_t at = (audioWrite_ - static_cast<uint32_t>(delay)) & audioMask_;
    const uint32_t first = std::min<uint32_t>(static_cast<uint32_t>(n), audioMask_ + 1 - at);
    std::copy_n(line.data() + at, first, to);
    std::copy_n(line.data(), static_cast<uint32_t>(n) - first, to + first);
}

void VtMaximiser::Weighting::energies(Weighting& a, const std::array<std::array<float, chunk>, channels>& x,
                                      float* toA, Weighting& b,
                                      const std::array<std::array<float, chunk>, channels>& y, double* toB, int n)
{
    using Pair = SecondOrderIIRFilter::Pair;
    // Four recursions side by side, their state in registers: the filters'
    // steps wait on each other's results, so they overlap.
    auto shelfA = a.shelf.pairState(), highPassA = a.highPass.pairState();
    auto shelfB = b.shelf.pairState(), highPassB = b.highPass.pairState();
    for (int i = 0; i < n; ++i)
    {
        const auto k = static_cast<size_t>(i);
        const Pair u = a.highPass.processPair(a.shelf.processPair(Pair{x[0][k], x[1][k]}, shelfA), highPassA);
        const Pair v = b.highPass.processPair(b.shelf.processPair(Pair{y[0][k], y[1][k]}, shelfB), highPassB);
        const Pair uu = u * u, vv = v * v;
        toA[i] = static_cast<float>(uu[0] + uu[1]);
        toB[i] = vv[0] + vv[1];
    }
    a.shelf.setPairState(shelfA);
    a.highPass.setPairState(highPassA);
    b.shelf.setPairState(shelfB);
    b.highPass.setPairState(highPassB);
}

void VtMaximiser::contourChunk(int n)
{
    if (!contourActive_)
        return;

    // The low and high bands of both channels, frame by frame.
    std::array<float, 2 * chunk> lows, highs;
    const float* const x[channels] = {work_[0].data(), work_[1].data()};
    vtSplitBands(lowDesign_, highDesign_, lowState_, highState_, x, lows.data(), highs.data(), n, wideBandSplit_);
    const float* const x0 = x[0];
    const float* const x1 = x[1];
    for (auto* s : {&lowState_, &highState_})
    {
        for (auto& f : *s)
        {
            if (std::fabs(f.w1) < 1.0e-20 && std::fabs(f.w2) < 1.0e-20)
                f.reset();
        }
    }

    // The gains the chunks before asked for, reached at the chunk's end;
    // the mid band is the rest, and the peaks are taken on the way. Four
    // frames a turn, two in each of two vectors, then back to one channel
    // per line.
    using vt_lanes::Lanes;
    const float inv = 1.0f / static_cast<float>(chunk);
    std::array<float, 3> rise;
    for (size_t b = 0; b < 3; ++b)
        rise[b] = bandGain_[b] - bandGainFrom_[b];
    const Lanes from0 = vt_lanes::broadcast(bandGainFrom_[0]), from1 = vt_lanes::broadcast(bandGainFrom_[1]),
                from2 = vt_lanes::broadcast(bandGainFrom_[2]);
    const Lanes rise0 = vt_lanes::broadcast(rise[0]), rise1 = vt_lanes::broadcast(rise[1]),
                rise2 = vt_lanes::broadcast(rise[2]);
    const Lanes invs = vt_lanes::broadcast(inv);
    Lanes peakL = vt_lanes::broadcast(chunkPeaks_[0]), peakM = vt_lanes::broadcast(chunkPeaks_[1]);
    Lanes peakH = vt_lanes::broadcast(chunkPeaks_[2]), peakX = vt_lanes::broadcast(chunkFullPeak_);
    const auto frames = [&](Lanes x, Lanes l, Lanes h, Lanes position) {
        const Lanes m = x - l - h;
        peakL = vt_lanes::larger(peakL, vt_lanes::absolute(l));
        peakM = vt_lanes::larger(peakM, vt_lanes::absolute(m));
        peakH = vt_lanes::larger(peakH, vt_lanes::absolute(h));
        peakX = vt_lanes::larger(peakX, vt_lanes::absolute(x));
        const Lanes t = position * invs;
        Lanes y = Lanes{};
        y += (from0 + rise0 * t) * l;
        y += (from1 + rise1 * t) * m;
        y += (from2 + rise2 * t) * h;
        return y;
    };
    float* const y0 = work_[0].data();
    float* const y1 = work_[1].data();
    const float p = static_cast<float>(chunkPosition_ + 1);
    Lanes position = {p, p, p + 1.0f, p + 1.0f};
    const Lanes two = vt_lanes::broadcast(2.0f);
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const Lanes c0 = vt_lanes::load(x0 + i), c1 = vt_lanes::load(x1 + i);
        const Lanes first = frames(_mm_unpacklo_ps(c0, c1), vt_lanes::load(lows.data() + 2 * i),
                                   vt_lanes::load(highs.data() + 2 * i), position);
        position += two;
        const Lanes second = frames(_mm_unpackhi_ps(c0, c1), vt_lanes::load(lows.data() + 2 * i + 4),
                                    vt_lanes::load(highs.data() + 2 * i + 4), position);
        position += two;
        vt_lanes::store(y0 + i, _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
        vt_lanes::store(y1 + i, _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    auto peaks = chunkPeaks_;
    float fullPeak = chunkFullPeak_;
    const auto widest = [](Lanes v) { return std::max(std::max(v[0], v[1]), std::max(v[2], v[3])); };
    peaks[0] = widest(peakL);
    peaks[1] = widest(peakM);
    peaks[2] = widest(peakH);
    fullPeak = widest(peakX);
    for (; i < n; ++i)
    {
        const size_t k = static_cast<size_t>(i);
        const float t = static_cast<float>(chunkPosition_ + i + 1) * inv;
        for (size_t c = 0; c < channels; ++c)
        {
            const float x = work_[c][k];
            const float l = lows[2 * k + c];
            const float h = highs[2 * k + c];
            const float m = x - l - h;
            peaks[0] = std::max(peaks[0], std::fabs(l));
            peaks[1] = std::max(peaks[1], std::fabs(m));
            peaks[2] = std::max(peaks[2], std::fabs(h));
            fullPeak = std::max(fullPeak, std::fabs(x));
            float y = 0.0f;
            y += (bandGainFrom_[0] + rise[0] * t) * l;
            y += (bandGainFrom_[1] + rise[1] * t) * m;
            y += (bandGainFrom_[2] + rise[2] * t) * h;
            work_[c][k] = y;
        }
    }
    chunkPeaks_ = peaks;
    chunkFullPeak_ = fullPeak;
}

void VtMaximiser::clipChunk(int n, float* clipGain)
{
    const float t = clipThreshold_;
    const float k = kneeStart_;
    const float width = t - k;
    std::fill_n(clipGain, n, 1.0f);
    for (int c = 0; c < channels; ++c)
    {
        auto& w = work_[static_cast<size_t>(c)];
        for (int i = 0; i < n; ++i)
        {
            const float x = w[static_cast<size_t>(i)];
            const float a = std::fabs(x);
            if (a <= k)
                continue;
            const float y = width > 0.0f ? k + width * saturate((a - k) / width) : t;
            w[static_cast<size_t>(i)] = std::copysign(y, x);
            clipGain[i] = std::min(clipGain[i], y / a);
        }
    }
}

void VtMaximiser::useLag(int lag, float gain)
{
    span_ = delay_ - lag;
    boxA_ = std::max(1, static_cast<int>(std::lround(0.4 * (span_ + 1))));
    boxB_ = span_ + 1 - boxA_;
    hold_ = span_ + 2;
    // Both averages restart at the gain now applied.
    std::fill(boxRingA_.begin(), boxRingA_.end(), gain);
    std::fill(boxRingB_.begin(), boxRingB_.end(), gain);
    boxPosA_ = 0;
    boxPosB_ = 0;
    boxSumA_ = static_cast<double>(gain) * boxA_;
    boxSumB_ = static_cast<double>(gain) * boxB_;
}

void VtMaximiser::limitChunk(int n, float* limiterGain)
{
    static_assert(chunk <= VtTruePeakDetector::maxBlock);
    const bool bandLimited = settings_.truePeak;
    const bool truePeak = bandLimited && !settings_.externalTruePeak;
    // True-peak estimates come later than sample peaks: the smoothing is
    // shorter by as much while they are used. The detectors start afresh
    // whenever true-peak detection does.
    if (truePeak != detecting_)
    {
        for (auto& d : truePeak_)
            d.reset();
        useLag(truePeak ? VtTruePeakDetector::lag : samplePeakLag, static_cast<float>(boxSumB_ / boxB_));
        detecting_ = truePeak;
    }
    const float limit = truePeak ? ceiling_ * dbToGain(-truePeakMarginDb) : ceiling_;
    const int audioDelay = bandLimited ? delay_ - 1 : delay_;

    // The band limit keeps running with TPL off, so that it starts from
    // where the signal is when TPL comes on.
    float* const bands[channels] = {work_[0].data(), work_[1].data()};
    bandLimit_.process(bands, n, bandLimited);
    for (int c = 0; c < channels; ++c)
    {
        auto& w = work_[static_cast<size_t>(c)];
        auto& samples = detectorInput_[static_cast<size_t>(c)];
        std::memcpy(samples.data() + samplePeakLag, w.data(), sizeof(float) * static_cast<size_t>(n));
        auto& peaks = peaks_[static_cast<size_t>(c)];
        if (truePeak)
            truePeak_[static_cast<size_t>(c)].process(w.data(), peaks.data(), n, limit);
        else
        {
            int i = 0;
            for (; i + 4 <= n; i += 4)
                vt_lanes::store(peaks.data() + i, vt_lanes::absolute(vt_lanes::load(samples.data() + i)));
            for (; i < n; ++i)
                peaks[static_cast<size_t>(i)] = std::fabs(samples[static_cast<size_t>(i)]);
        }
    }

    // The state in locals for the loop: the rings' stores would otherwise
    // make every member be read back from memory on each sample's chain.
    const uint32_t minMask = minMask_;
    int64_t* const minIndex = minIndex_.data();
    float* const minValue = minValue_.data();
    uint32_t minHead = minHead_, minTail = minTail_;
    int64_t sampleIndex = sampleIndex_;
    const int64_t hold = hold_;
    float releaseGain = releaseGain_, slowGain = slowGain_;
    const float releaseCoefficient = releaseCoefficient_;
    const float slowRise = slowRiseCoefficient_, slowFall = slowFallCoefficient_;
    float* const ringA = boxRingA_.data();
    float* const ringB = boxRingB_.data();
    const int boxA = boxA_, boxB = boxB_;
    int posA = boxPosA_, posB = boxPosB_;
    double sumA = boxSumA_, sumB = boxSumB_;
    for (int i = 0; i < n; ++i)
    {
        // The estimate for the interval from the detection's lag back on.
        const float peak = std::max(peaks_[0][static_cast<size_t>(i)], peaks_[1][static_cast<size_t>(i)]);
        const float target = peak > limit ? limit / peak : 1.0f;

        // Smallest target over the hold window.
        while (minTail != minHead && minValue[(minTail - 1) & minMask] >= target)
            --minTail;
        minIndex[minTail & minMask] = sampleIndex;
        minValue[minTail & minMask] = target;
        ++minTail;
        while (minIndex[minHead & minMask] <= sampleIndex - hold)
            ++minHead;
        const float held = minValue[minHead & minMask];
        ++sampleIndex;

        // Drops pass at once; recoveries follow the release, up to a slow
        // envelope of the reduction.
        slowGain = held + (slowGain - held) * (held < slowGain ? slowFall : slowRise);
        const float goal = std::min(held, slowGain);
        releaseGain = goal < releaseGain ? goal : goal + (releaseGain - goal) * releaseCoefficient;

        // The trapezoid spreads each drop over the look-ahead.
        const float r = releaseGain;
        sumA += r - ringA[posA];
        ringA[posA] = r;
        posA = posA + 1 == boxA ? 0 : posA + 1;
        const float a = static_cast<float>(sumA / boxA);
        sumB += a - ringB[posB];
        ringB[posB] = a;
        posB = posB + 1 == boxB ? 0 : posB + 1;
        const float g = std::min(1.0f, static_cast<float>(sumB / boxB));
        limiterGain[i] = g;
    }
    minHead_ = minHead;
    minTail_ = minTail;
    sampleIndex_ = sampleIndex;
    releaseGain_ = releaseGain;
    slowGain_ = slowGain;
    boxPosA_ = posA;
    boxPosB_ = posB;
    boxSumA_ = sumA;
    boxSumB_ = sumB;

    // The audio the gains were made for, from the line.
    for (int c = 0; c < channels; ++c)
    {
        auto& w = work_[static_cast<size_t>(c)];
        auto& line = audioDelay_[static_cast<size_t>(c)];
        writeLine(line, w.data(), n);
        readLine(line, audioDelay, w.data(), n);
        multiplyRun(w.data(), limiterGain, n);
    }

    for (int c = 0; c < channels; ++c)
    {
        auto& d = detectorInput_[static_cast<size_t>(c)];
        std::memmove(d.data(), d.data() + n, sizeof(float) * samplePeakLag);
    }

    // Running sums drift by rounding; recount them now and then.
    resumCountdown_ -= n;
    if (resumCountdown_ <= 0)
    {
        resumCountdown_ = 65536;
        boxSumA_ = 0.0;
        for (int k = 0; k < boxA_; ++k)
            boxSumA_ += boxRingA_[static_cast<size_t>(k)];
        boxSumB_ = 0.0;
        for (int k = 0; k < boxB_; ++k)
            boxSumB_ += boxRingB_[static_cast<size_t>(k)];
    }
}
