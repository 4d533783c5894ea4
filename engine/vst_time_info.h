#pragma once
// The transport record the plug-in fills from the host's play-head each block,
// in the VST 2 time-information layout.

#include <cstdint>

struct my_VstTimeInfo
{
    enum : int32_t
    {
        kVstTransportPlaying = 0x2,
        kVstTransportCycleActive = 0x4,
        kVstNanosValid = 0x100,
        kVstPpqPosValid = 0x200,
        kVstTempoValid = 0x400,
        kVstBarsValid = 0x800,
        kVstCyclePosValid = 0x1000,
        kVstTimeSigValid = 0x2000,
    };

    double samplePos = 0.0;
    double sampleRate = 0.0;
    double nanoSeconds = 0.0;
    double ppqPos = 0.0;
    double tempo = 120.0;
    double barStartPos = 0.0;
    double cycleStartPos = 0.0;
    double cycleEndPos = 0.0;
    int32_t timeSigNumerator = 4;
    int32_t timeSigDenominator = 4;
    int32_t smpteOffset = 0;
    int32_t smpteFrameRate = 0;
    int32_t samplesToNextClock = 0;
    int32_t flags = 0;
};
