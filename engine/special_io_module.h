#pragma once
// The host input and output modules of a graph ("VST Input", "VST Output"),
// through which the host's audio and MIDI enter and leave it.

#include <cstdint>

#include "sdk/midi/message_view.h"

class MidiBuffer3;

class ISpecialIoModule
{
public:
    virtual ~ISpecialIoModule() = default;
};

class ISpecialIoModuleAudioIn : public virtual ISpecialIoModule
{
public:
    virtual void setIoBuffers(const float* const* inputs, int count) = 0;
    // One MIDI 2.0 message at an absolute sample time.
    virtual void sendMidi(int64_t time, zmpi::midi::message_view message) = 0;
    virtual void setInputSilent(int input, bool silent) = 0;
    virtual int getAudioInputCount() = 0;
    virtual bool wantsMidi() = 0;
    virtual void setMpeMode(int mode) = 0;
};

class ISpecialIoModuleAudioOut : public virtual ISpecialIoModule
{
public:
    virtual void setIoBuffers(float* const* outputs, int count) = 0;
    virtual int getAudioOutputCount() = 0;
    virtual bool sendsMidi() = 0;
    virtual MidiBuffer3* getMidiOutputBuffer() = 0;
    // A 50 ms linear ramp towards silence (fadeOut) or full gain; a finished
    // fade-out calls the audio master's onFadeOutComplete.
    virtual void startFade(bool fadeOut) = 0;
    virtual int64_t getSilenceFlags(int first, int count) = 0;
    virtual int getOverallPluginLatencySamples() = 0;
};
