#pragma once
// "ZV VoiceParameterWatcher": added to every polyphonic container; applies
// the host controls "Polyphony", "ReserveVoices" and "VoiceAllocationMode"
// to the container's voice allocator while the patch runs.

#include "sdk/zmpi/mp_base.h"

class VoiceAllocator;
class ug_base;

class VoiceParameterWatcher : public MpBase
{
public:
    enum Pin
    {
        Polyphony,
        ReserveVoices,
        VoiceAllocationMode,
    };

    VoiceParameterWatcher();
    // Finds the container of the hosting module.
    int32_t open() override;
    // Audio thread; never allocates.
    void onSetPins() override;

    // True for a mode that makes the container monophonic.
    static bool isMonoMode(int32_t mode) { return (mode & 0x3800) ? (mode & 0x1000) != 0 : (mode & 6) == 4; }

private:
    MpControlPin<int32_t, MP_IN> pinPolyphony;
    MpControlPin<int32_t, MP_IN> pinReserveVoices;
    MpControlPin<int32_t, MP_IN> pinVoiceAllocationMode;
    ug_base* hostModule = nullptr;
    VoiceAllocator* allocator = nullptr;
};
