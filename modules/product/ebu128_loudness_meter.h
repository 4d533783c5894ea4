#pragma once
// "ZV Loudness": loudness of a stereo signal after ITU-R BS.1770 with the
// gating of EBU R128, in LUFS: momentary (400 ms), short-term (3 s),
// integrated, the largest momentary and short-term values since the last
// reset, and the bounds of the loudness range.

#include "modules/product/dsp/k_weighting.h"
#include "sdk/core/vt_assert.h"
#include "sdk/zmpi/mp_base.h"

#include <array>
#include <cstdint>
#include <vector>

// Counts per 0.1 LU over every loudness a finite signal can reach, so
// counting never allocates.
class LoudnessHistogram
{
public:
    static constexpr int32_t lowestBin = -1000;  // only levels above -100 count
    static constexpr int32_t highestBin = 3900;  // above the loudest finite level

    void clear();
    void add(int32_t bin);
    bool empty() const { return top_ < bottom_; }
    int32_t largestBin() const { return top_; }
    int32_t smallestBin() const { return bottom_; }
    int32_t count(int32_t bin) const
    {
        VT_ASSERT(bin >= lowestBin && bin <= highestBin);
        return counts_[static_cast<size_t>(bin - lowestBin)];
    }
    // The smallest bin with a count that is not below `bin`; past the largest
    // bin when there is none.
    int32_t firstFrom(int32_t bin) const;

private:
    std::array<int32_t, highestBin - lowestBin + 1> counts_{};
    int32_t bottom_ = highestBin + 1;
    int32_t top_ = lowestBin - 1;
};

class Ebu128LoudnessMeter : public MpBase2
{
public:
    static constexpr float minimalReturnValue = -300.0f;

    enum Output
    {
        Momentary,
        ShortTerm,
        Integrated,
        MomentaryMax,
        ShortTermMax,
        LraMin,
        LraMax,
        OutputCount
    };

    Ebu128LoudnessMeter();

    int32_t open() override;
    void onSetPins() override;
    void reset();
    void subProcess(int32_t sampleFrames);

    AudioInPin leftIn;
    AudioInPin rightIn;
    MpControlPin<int32_t, MP_IN, DT_ENUM> response;
    MpControlPin<bool, MP_IN> resetIn;
    std::array<MpControlPin<float, MP_OUT>, OutputCount> outputs;

private:
    void outputStep(int32_t sampleFrames);
    void accumulate(const float* const in[2], int32_t offset, int32_t count);
    void completeBlock();
    void hopStep();
    double weighted(const std::array<double, 2>& meanSquares) const;
    static void gatedCount(double meanSquare, double gateOffset, int32_t& count, double& sum, double& gate,
                           LoudnessHistogram& histogram);

    SecondOrderIIRFilter preFilter_;
    SecondOrderIIRFilter rlbFilter_;

    int32_t blocksPerSecond_ = 20;
    int32_t blockLength_ = 1;
    int32_t ringLength_ = 1;
    int32_t momentaryBlocks_ = 1;
    int32_t hopBlocks_ = 1;
    int32_t outputPeriod_ = 0;

    std::array<std::vector<double>, 2> ring_;
    int32_t ringIndex_ = 0;
    int32_t samplesInBlock_ = 0;
    std::array<double, 2> shortTermMeanSquare_{};
    std::array<double, 2> momentaryMeanSquare_{};
    std::array<double, 2> channelWeights_{1.0, 1.0};
    int32_t hopCounter_ = 1;

    int32_t gatedCount_ = 0;
    double gatedSum_ = 0.0;
    double relativeGate_ = -70.0;
    int32_t rangeCount_ = 0;
    double rangeSum_ = 0.0;
    double rangeGate_ = -70.0;
    LoudnessHistogram gatingHistogram_;
    LoudnessHistogram shortTermHistogram_;

    std::array<float, OutputCount> values_{};
    int64_t outputCountdown_ = 0;  // wide: a long run of big sub-blocks drifts it down
};
