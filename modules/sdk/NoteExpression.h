#pragma once
// Relays of per-note expression values. "ZV Note Expression": eight inputs
// in volts as eight audio outputs that glide to each new value along an
// S-curve over 5 ms. "ZV Note Expression2": four values passed on when they
// change.

#include "sdk/zmpi/mp_base.h"
#include "sdk/zmpi/smart_audio_pin.h"

#include <array>

class NoteExpression : public MpBase2
{
public:
    static constexpr int32_t kChannels = 8;

    NoteExpression();
    // Registers the outputs and sets their glide.
    int32_t open() override;
    // Audio thread; never allocates.
    void onSetPins() override;
    void subProcess(int32_t sampleFrames);

private:
    std::array<MpControlPin<float, MP_IN>, kChannels> inputs;
    std::array<SmartAudioPin, kChannels> outputs;
};

class NoteExpression2 : public MpBase2
{
public:
    static constexpr int32_t kChannels = 4;

    NoteExpression2();
    // Audio thread; never allocates.
    void onSetPins() override;

private:
    std::array<MpControlPin<float, MP_IN>, kChannels> inputs;
    std::array<MpControlPin<float, MP_OUT>, kChannels> outputs;
};
