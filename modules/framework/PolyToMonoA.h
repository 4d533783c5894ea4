#pragma once
// "ZV Poly to MonoA": the helper of "ZV Poly to Mono". It sits in every voice
// (its "VoiceActive" pin is polyphonic) and sends F0, voice index, 1 or 0 on
// "LastVoice" whenever its voice switches on or off.

#include "sdk/zmpi/mp_base.h"

class PolyToMonoA : public MpBase
{
public:
    enum Pin
    {
        Input,
        LastVoice,
        VoiceActive,
    };

    PolyToMonoA();
    // Finds its position among the clones of the module.
    int32_t open() override;
    // Audio thread; never allocates.
    void onSetPins() override;

    int32_t voiceIndex() const { return voiceIndex_; }

private:
    AudioInPin pinInput;
    MidiOutPin pinLastVoice;
    MpControlPin<float, MP_IN> pinVoiceActive;
    int32_t voiceIndex_ = 0;
    bool lastActiveSent = false;
};
