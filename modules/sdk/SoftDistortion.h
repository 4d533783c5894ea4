#pragma once
// "korvath KV_SoftDist 1.2J": soft saturation. The product of the first two
// inputs (signal and drive, interchangeable) passes through a tanh curve of
// 1025 points over -1 ... +1, and the third input scales the result; beyond
// +-1 the output is +-level.
//
// Real-time contract: open() allocates the curve while the graph opens;
// onSetPins and the sub-process run on the audio thread and never allocate.

#include "sdk/zmpi/mp_base.h"

#include <cstdint>
#include <memory>

class SoftDistortion final : public MpBase
{
public:
    enum Pin
    {
        Signal,
        Drive,
        Level,
        Output,
    };
    static constexpr int32_t kTablePoints = 1025;

    SoftDistortion();
    int32_t open() override;
    void onSetPins() override;
    void subProcess(int32_t bufferOffset, int32_t sampleFrames);

private:
    AudioInPin signal_;
    AudioInPin drive_;
    AudioInPin level_;
    AudioOutPin output_;
    std::unique_ptr<float[]> table_;
};
