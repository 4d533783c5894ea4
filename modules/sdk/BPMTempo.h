#pragma once
// "ZV BPM Tempo": the host's tempo (BPM / 10, so 120 BPM is 12 V) and
// transport (1.0 playing, 0.0 stopped) as audio-rate signals, and a one-shot
// "Processor Resumed" when the processor comes back after its tails were
// cleared. Its inputs are private pins the engine binds to host controls.
//
// Real-time contract: onSetPins and the sub-process run on the audio thread
// and never allocate.

#include "sdk/zmpi/mp_base.h"

#include <cstdint>

class BpmTempo final : public MpBase
{
public:
    enum Pin
    {
        HostBpm,
        HostTransport,
        TempoOut,
        TransportRun,
        ClearTails,
        ProcessorResumed,
    };

    BpmTempo();
    void onSetPins() override;
    void subProcess(int32_t bufferOffset, int32_t sampleFrames);

private:
    MpControlPin<float, MP_IN> hostBpm_;
    MpControlPin<bool, MP_IN> hostTransport_;
    AudioOutPin tempoOut_;
    AudioOutPin transportRun_;
    MpControlPin<int32_t, MP_IN> clearTails_;
    MpControlPin<bool, MP_OUT> processorResumed_;
};
