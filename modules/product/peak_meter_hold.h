#pragma once
// "ZV PeakMeterHold": the largest level of the last "Time (s)" seconds as a
// control value (x 10, volts), from 10 ms block maxima, for peak readouts
// with hold.

#include "sdk/zmpi/mp_base.h"

#include <cstdint>
#include <vector>

class PeakMeterHold : public MpBase2
{
public:
    // Hold times are kept between one block and a minute; the ring for a
    // minute is made at open, so a change of time never allocates.
    static constexpr float minTime = 0.01f;
    static constexpr float maxTime = 60.0f;
    static constexpr float unwritten = -10000.0f;  // loses against any level

    PeakMeterHold();

    int32_t open() override;
    void onSetPins() override;
    void subProcess(int32_t sampleFrames);

    MpControlPin<float, MP_IN> timeS;
    AudioInPin in;
    MpControlPin<float, MP_OUT> peakOut;

    int32_t ringLength() const { return static_cast<int32_t>(ring_.size()); }

private:
    int32_t blockLength_ = 1;
    int32_t countdown_ = 0;
    float blockMax_ = 0.0f;
    std::vector<float> ring_ = std::vector<float>(1, unwritten);
    int32_t writePosition_ = 0;
    int32_t blocksUntilSleep_ = 0;
};
