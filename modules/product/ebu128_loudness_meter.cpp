#include "modules/product/ebu128_loudness_meter.h"

#include "modules/product/module_entry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <emmintrin.h>

// ---------------------------------------------------------------- LoudnessHistogram

void LoudnessHistogram::clear()
{
    for (int32_t bin = bottom_; bin <= top_; ++bin)
        counts_[static_cast<size_t>(bin - lowestBin)] = 0;
    bottom_ = highestBin + 1;
    top_ = lowestBin - 1;
}

void LoudnessHistogram::add(int32_t bin)
{
    bin = std::clamp(bin, lowestBin, highestBin);
    ++counts_[static_cast<size_t>(bin - lowestBin)];
    bottom_ = std::min(bottom_, bin);
    top_ = std::max(top_, bin);
}

int32_t LoudnessHistogram::firstFrom(int32_t bin) const
{
    bin = std::max(bin, bottom_);
    while (bin <= top_ && count(bin) == 0)
        ++bin;
    return bin;
}

// ---------------------------------------------------------------- Ebu128LoudnessMeter

namespace
{
float loudness(double meanSquare)
{
    const double lufs = meanSquare > 0.0 ? 10.0 * std::log10(meanSquare) - 0.691 : -300.0;
    return static_cast<float>(std::max(lufs, -300.0));
}

// Loudness x 10, rounded half away from zero.
int32_t binOf(double lufs)
{
    const double bin = std::round(lufs * 10.0);
    return static_cast<int32_t>(std::clamp(bin, double{LoudnessHistogram::lowestBin},
                                           double{LoudnessHistogram::highestBin}));
}

// A NaN sample is silence and an infinite one the largest finite sample, so
// that no filter state or window sum turns non-finite.
float finiteSample(float x)
{
    if (std::fabs(x) <= FLT_MAX)
        return x;
    return x != x ? 0.0f : std::copysign(FLT_MAX, x);
}
} // namespace

Ebu128LoudnessMeter::Ebu128LoudnessMeter() : preFilter_(makePreFilter()), rlbFilter_(makeRlbFilter())
{
    initializePin(0, leftIn);
    initializePin(1, rightIn);
    initializePin(2, response);
    initializePin(3, resetIn);
    for (int32_t i = 0; i < OutputCount; ++i)
        initializePin(4 + i, outputs[static_cast<size_t>(i)]);
    values_.fill(minimalReturnValue);
}

int32_t Ebu128LoudnessMeter::open()
{
    const float fs = product::hostSampleRate(*this);
    const bool usableRate = fs > 0.0f && fs < 2.0e9f;
    const int32_t integerRate = usableRate ? static_cast<int32_t>(fs) : 0;

    preFilter_.setSampleRate(fs);
    rlbFilter_.setSampleRate(fs);

    blocksPerSecond_ = integerRate % 20 == 0 ? 20 : 10;
    blockLength_ = std::max(1, usableRate ? static_cast<int32_t>(fs / static_cast<float>(blocksPerSecond_)) : 0);
    ringLength_ = 3 * blocksPerSecond_;
    momentaryBlocks_ = static_cast<int32_t>(0.4 * blocksPerSecond_);
    hopBlocks_ = static_cast<int32_t>(0.1 * blocksPerSecond_);
    ringIndex_ = 0;
    samplesInBlock_ = 0;
    hopCounter_ = 1;

    for (auto& ring : ring_)
        ring.assign(static_cast<size_t>(ringLength_), 0.0);
    shortTermMeanSquare_ = {};
    momentaryMeanSquare_ = {};
    channelWeights_ = {1.0, 1.0};

    reset();
    outputPeriod_ = integerRate / 20;

    // The first values sent, at graph start, read "no measurement" rather
    // than 0 LUFS.
    for (auto& output : outputs)
        output.value = minimalReturnValue;

    return MpPluginBase::open();
}

void Ebu128LoudnessMeter::onSetPins()
{
    if (resetIn.updated && resetIn.value)
        reset();
    setSubProcess(&Ebu128LoudnessMeter::subProcess);
    // Silence counts in every window, so the meter never sleeps.
    setSleep(false);
}

void Ebu128LoudnessMeter::reset()
{
    for (auto& ring : ring_)
        std::fill(ring.begin(), ring.end(), 0.0);
    shortTermMeanSquare_ = {};
    momentaryMeanSquare_ = {};
    hopCounter_ = 1;
    gatedCount_ = 0;
    gatedSum_ = 0.0;
    relativeGate_ = -70.0;
    rangeCount_ = 0;
    rangeSum_ = 0.0;
    rangeGate_ = -70.0;
    gatingHistogram_.clear();
    shortTermHistogram_.clear();
    values_.fill(minimalReturnValue);
}

void Ebu128LoudnessMeter::outputStep(int32_t sampleFrames)
{
    if (outputCountdown_ < 0)
    {
        outputCountdown_ += outputPeriod_;
        for (size_t i = 0; i < outputs.size(); ++i)
            outputs[i].setValue(values_[i], 0);
    }
    outputCountdown_ -= sampleFrames;
}

void Ebu128LoudnessMeter::subProcess(int32_t sampleFrames)
{
    outputStep(sampleFrames);

    const float* left = leftIn.getBuffer();
    const float* right = rightIn.getBuffer();
    const float* const in[2] = {left ? left + blockPosition : nullptr, right ? right + blockPosition : nullptr};

    if (samplesInBlock_ + sampleFrames < blockLength_)
    {
        accumulate(in, 0, sampleFrames);
        samplesInBlock_ += sampleFrames;
        return;
    }

    int32_t offset = 0;
    int32_t remaining = sampleFrames;
    while (remaining > 0)
    {
        const int32_t room = blockLength_ - samplesInBlock_;
        const int32_t k = std::min(remaining, room);
        accumulate(in, offset, k);
        samplesInBlock_ += k;
        const bool full = remaining >= room;
        offset += k;
        remaining -= k;
        if (!full)
            continue;

        completeBlock();
        if (hopCounter_ != hopBlocks_)
        {
            ++hopCounter_;
        }
        else
        {
            hopStep();
            hopCounter_ = 1;
        }
        ringIndex_ = (ringIndex_ + 1) % ringLength_;
        ring_[0][static_cast<size_t>(ringIndex_)] = 0.0;
        ring_[1][static_cast<size_t>(ringIndex_)] = 0.0;
        samplesInBlock_ = 0;
    }
}

// K-weights and squares the samples of both channels and adds them to the
// current block. The input buffers stay untouched. Both channels as the two
// lanes of a pair, the filters' state in registers over the run: each lane
// computes what the filters' scalar steps do for its channel (the same bits).
void Ebu128LoudnessMeter::accumulate(const float* const in[2], int32_t offset, int32_t count)
{
    using Pair = SecondOrderIIRFilter::Pair;
    using Floats = float __attribute__((vector_size(8)));
    const auto index = static_cast<size_t>(ringIndex_);
    const float* left = in[0] ? in[0] + offset : nullptr;
    const float* right = in[1] ? in[1] + offset : nullptr;
    auto pre = preFilter_.pairState();
    auto rlb = rlbFilter_.pairState();
    Pair sums{ring_[0][index], ring_[1][index]};
    const Pair largest{FLT_MAX, FLT_MAX};
    for (int32_t i = 0; i < count; ++i)
    {
        const float xl = left ? finiteSample(left[i]) : 0.0f;
        const float xr = right ? finiteSample(right[i]) : 0.0f;
        // The shelf's gain can take a huge sample past float range; from
        // finite samples its state stays finite, so its output is never NaN.
        // The bounds as single instructions: minpd(a, b) is a < b ? a : b
        // and maxpd(a, b) a > b ? a : b, so with the bound first a NaN
        // passes as the selects let it.
        const Pair shelved = _mm_max_pd(-largest, _mm_min_pd(largest, preFilter_.processPair(Pair{xl, xr}, pre)));
        const Floats y = __builtin_convertvector(rlbFilter_.processPair(shelved, rlb), Floats);
        // A filtered sample beyond float range squares to infinity.
        Floats squares = y * y;
        squares = squares > FLT_MAX ? Floats{FLT_MAX, FLT_MAX} : squares;
        sums += __builtin_convertvector(squares, Pair);
    }
    preFilter_.setPairState(pre);
    rlbFilter_.setPairState(rlb);
    ring_[0][index] = sums[0];
    ring_[1][index] = sums[1];
}

void Ebu128LoudnessMeter::completeBlock()
{
    const double shortTermLength = static_cast<double>(ringLength_) * blockLength_;
    const double momentaryLength = static_cast<double>(momentaryBlocks_) * blockLength_;
    for (size_t c = 0; c < 2; ++c)
    {
        const auto& ring = ring_[c];
        double all = 0.0;
        for (const double blockSum : ring)
            all += blockSum;
        double recent = 0.0;
        for (int32_t j = momentaryBlocks_ - 1; j >= 0; --j)
            recent += ring[static_cast<size_t>((ringIndex_ - j + ringLength_) % ringLength_)];
        shortTermMeanSquare_[c] = all / shortTermLength;
        momentaryMeanSquare_[c] = recent / momentaryLength;
    }

    values_[ShortTerm] = loudness(weighted(shortTermMeanSquare_));
    values_[Momentary] = loudness(weighted(momentaryMeanSquare_));
    values_[ShortTermMax] = std::max(values_[ShortTermMax], values_[ShortTerm]);
    values_[MomentaryMax] = std::max(values_[MomentaryMax], values_[Momentary]);
}

double Ebu128LoudnessMeter::weighted(const std::array<double, 2>& meanSquares) const
{
    return channelWeights_[0] * meanSquares[0] + channelWeights_[1] * meanSquares[1];
}

// A window's mean square joins the mean behind the relative gate when it is
// above -70 LUFS (no floor: silence gives minus infinity and counts nowhere)
// and the histogram when above -100.
void Ebu128LoudnessMeter::gatedCount(double meanSquare, double gateOffset, int32_t& count, double& sum,
                                     double& gate, LoudnessHistogram& histogram)
{
    const double lufs = 10.0 * std::log10(meanSquare) - 0.691;
    if (lufs > -70.0)
    {
        ++count;
        sum += meanSquare;
        gate = 10.0 * std::log10(sum / count) - gateOffset;
    }
    if (lufs > -100.0)
        histogram.add(binOf(lufs));
}

void Ebu128LoudnessMeter::hopStep()
{
    // 10^(bin / 100 + 0.0691) is a bin's mean square; the factor is the
    // double product 0.1 x 0.1.
    constexpr double binToExponent = 0.1 * 0.1;

    // Gating blocks: the 400 ms window every 100 ms.
    gatedCount(weighted(momentaryMeanSquare_), 10.691, gatedCount_, gatedSum_, relativeGate_, gatingHistogram_);

    if (!gatingHistogram_.empty() && gatingHistogram_.largestBin() * 0.1 > relativeGate_)
    {
        int64_t count = 0;
        double energy = 0.0;
        const int32_t top = gatingHistogram_.largestBin();
        for (int32_t bin = gatingHistogram_.firstFrom(static_cast<int32_t>(relativeGate_ * 10.0)); bin <= top; ++bin)
        {
            const int32_t n = gatingHistogram_.count(bin);
            if (n == 0)
                continue;
            count += n;
            energy += n * std::pow(10.0, bin * binToExponent + 0.0691);
        }
        values_[Integrated] =
            count > 0 ? static_cast<float>(10.0 * std::log10(energy / static_cast<double>(count)) - 0.691)
                      : minimalReturnValue;
    }

    // Loudness range: the distribution of short-term values.
    gatedCount(weighted(shortTermMeanSquare_), 20.691, rangeCount_, rangeSum_, rangeGate_, shortTermHistogram_);

    if (!shortTermHistogram_.empty() && shortTermHistogram_.largestBin() * 0.1 > rangeGate_)
    {
        const auto& h = shortTermHistogram_;
        const int32_t start = h.firstFrom(static_cast<int32_t>(rangeGate_ * 10.0));
        const int32_t top = h.largestBin();
        int64_t total = 0;
        for (int32_t bin = start; bin <= top; ++bin)
            total += h.count(bin);

        int64_t running = 0;
        for (int32_t bin = start; bin <= top; ++bin)
        {
            running += h.count(bin);
            if (h.count(bin) > 0 && static_cast<double>(running) >= 0.1 * static_cast<double>(total))
            {
                values_[LraMin] = static_cast<float>(bin) * 0.1f;
                break;
            }
        }
        running = 0;
        for (int32_t bin = top; bin >= start; --bin)
        {
            running += h.count(bin);
            if (h.count(bin) > 0 && static_cast<double>(running) >= 0.05 * static_cast<double>(total))
            {
                values_[LraMax] = static_cast<float>(bin) * 0.1f;
                break;
            }
        }
    }
}
