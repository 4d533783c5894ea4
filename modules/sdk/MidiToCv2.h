#pragma once
// "ZV MIDI to CV 2": the control voltages of one voice of a polyphonic
// patch — gate, trigger pulse, pitch with glide and bend, smoothed velocity
// and aftertouch. It parses no MIDI: the engine allocates the voices and sets
// the voice host controls its private pins are bound to.

#include "sdk/zmpi/mp_base.h"
#include "sdk/zmpi/smart_audio_pin.h"

class MidiToCv2 : public MpBase2
{
public:
    enum Pin
    {
        MidiIn,
        Channel,
        Trigger,
        Gate,
        Pitch,
        Velocity,
        Aftertouch,
        VoiceActive,
        VoiceGate,
        VoiceTrigger,
        VoiceVelocityKeyOn,
        VoicePitch,
        VoiceVirtualVoiceId,
        Bender,
        HoldPedal,
        SostenutoPedal,
        GlideStartPitch,
        VoiceAllocationMode,
        Portamento,
        BenderRange,
        VoiceAftertouch,
        ChannelPressure,
        VoiceBender,
    };
    // "VoiceAllocationMode": portamento takes the same time whatever the interval.
    static constexpr int32_t kConstantTimeGlide = 0x40000;

    MidiToCv2();
    int32_t open() override;
    // Audio thread; never allocates.
    void onSetPins() override;
    void subProcess(int32_t sampleFrames);
    void CleanVelocityAndAftertouch();

private:
    bool pedalDown() const;
    float glideSecondsPerVolt() const;
    void setGlide();
    void setStaticGate(float value);

    MidiInPin pinMidiIn;
    MpControlPin<int32_t, MP_IN, DT_ENUM> pinChannel;
    SmartAudioPin pinTrigger;
    SmartAudioPin pinGate;
    AudioOutPin pinPitch;
    SmartAudioPin pinVelocity;
    SmartAudioPin pinAftertouch;
    MpControlPin<float, MP_IN> pinVoiceActive;
    MpControlPin<float, MP_IN> pinVoiceGate;
    MpControlPin<float, MP_IN> pinVoiceTrigger;
    MpControlPin<float, MP_IN> pinVelocityKeyOn;
    MpControlPin<float, MP_IN> pinVoicePitch;
    MpControlPin<int32_t, MP_IN> pinVirtualVoiceId;
    MpControlPin<float, MP_IN> pinBender;
    MpControlPin<float, MP_IN> pinHoldPedal;
    MpControlPin<float, MP_IN> pinSostenutoPedal;
    MpControlPin<float, MP_IN> pinGlideStartPitch;
    MpControlPin<int32_t, MP_IN> pinVoiceAllocationMode;
    MpControlPin<float, MP_IN> pinPortamento;
    MpControlPin<float, MP_IN> pinBenderRange;
    MpControlPin<float, MP_IN> pinVoiceAftertouch;
    MpControlPin<float, MP_IN> pinChannelPressure;
    MpControlPin<float, MP_IN> pinVoiceBender;

    RampGenerator glide;
    double bendStep = 0.0;
    double bendValue = kBendNotSet;
    double bendTarget = 0.0;
    double bendRate = 0.0;
    double bendRateLimit = 0.0;
    double bendRateFloor = 0.0;
    float previousVoiceGate = 0.0f;
    float gateOutput = 0.0f;
    bool channelPressureSeen = false;
    bool polyAftertouchSeen = false;
    bool firstUpdate = true;
    float sampleRate = 44100.0f;

    static constexpr double kBendNotSet = 1.7976931348623157e308;
};
