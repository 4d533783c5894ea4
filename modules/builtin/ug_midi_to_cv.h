#pragma once
// "Midi to CV": the note source of a polyphonic container. The container's
// voice allocation turns MIDI into per-voice host-control values; each voice's
// copy of the module turns them into Gate, Pitch, Velocity and Aftertouch
// signals with glide, smoothed bend, delayed gate edges, legato and retrigger
// and sustain pedals. It also tells the container which allocation mode to use.
//
// "ZV MIDICVRedirect": the engine puts one in front of the MIDI input of a
// note source (or of a classic module declared cloned). It hands the MIDI of
// its channel to the container's voice allocation, with a voice-control
// state (key tunings) of its own.

#include <cstdint>
#include <vector>

#include "engine/voice_control_state.h"
#include "modules/builtin/smart_output.h"
#include "modules/framework/ug_midi_device.h"

class ug_container;

// The base of note sources: the voice-allocation settings they carry.
class ug_notesource : public ug_base
{
public:
    ug_notesource();
    virtual void sub_process(int /*start*/, int /*count*/) {}
    virtual void OnChangeChannel() {}
    virtual void OnChangeBank(int, int) {}

    int16_t monoMode = 0;
    int16_t retrigger = 0;
    int16_t monoNotePriority = 0;
    int16_t polyphonyMode = 1;
    int16_t channel = -1;
    int32_t lastChannel = -1;
    int16_t portamentoRate = 0;
    int16_t autoGlide = 0;
    int16_t bendRange = 2;
};

class ug_midi_to_cv : public ug_notesource
{
public:
    enum Pin
    {
        MidiIn,
        Channel,
        BendRange,
        GateOut,
        PitchOut,
        VelocityOut,
        AftertouchOut,
        MonoMode,
        Retrigger,
        PortamentoTime,
        MonoNotePriority,
        Polyphony,
        PolyphonyReserve,
        PolyphonyMode,
        VoiceActive,
        PortamentoRate,
        AutoGlide,
        MidiOut,
        VoiceGate,
        VoiceTrigger,
        VoiceVelocityKeyOn,
        VoicePitch,
        VoiceAftertouch,
        VoiceVirtualVoiceId,
        Bender,
        VoicePortamentoEnable,
        HoldPedal,
        SostenutoPedal,
    };
    enum Rate : int16_t
    {
        ConstantTime = 0,
        ConstantRate = 1,
    };

    ug_midi_to_cv();
    static ZvModule* CreateObject() { return new ug_midi_to_cv; }
    ug_base* Create() override { return new ug_midi_to_cv; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    void BuildHelperModule() override;
    int Open() override;
    void Resume() override;
    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;
    void sub_process(int start, int count) override;
    virtual void Retune(float pitch);

    // The voice-allocation word the settings ask for; -1 leaves the host's.
    int32_t allocationWord() const;

    const smart_output& gate() const { return gate_; }
    const smart_output& velocity() const { return velocity_; }
    float glideStep() const { return glideStep_; }

private:
    ug_container* container() const;
    bool isSourceInstance() const { return CloneOf() == this; }
    void writeAllocationMode();
    void noteOn();
    // The glide step toward the glide target for the "Portamento Time" now.
    void computeGlideStep();
    void transmitPitchState();
    void scheduleGateOff();
    void gateOn();
    void gateOff();
    void pedalsChanged();
    void bendChanged();
    void writePitch(int start, int count);

    smart_output gate_{4, smart_output::Immediate};
    smart_output velocity_{8, smart_output::Cubic};
    smart_output aftertouch_{4, smart_output::Linear};
    float* pitchBuffer_ = nullptr;
    float* portamentoTime_ = nullptr;

    float glideTarget_ = 0.5f;
    float glideStep_ = 0.0f;
    float glideValue_ = 0.5f;
    float bendValue_ = 0.0f;
    float bendTarget_ = 0.0f;
    float bendStep_ = 0.0f;

    bool newlyActive_ = true;
    bool gatePending_ = false;
    bool skipRetune_ = false;
    bool pedalHold_ = false;
    int64_t lastGateOn_ = -1;
    int64_t lastTrigger_ = -1; // time of the last "Voice/Trigger"

    float voiceActive_ = 0.0f;
    float voiceGate_ = 0.0f;
    float voiceTrigger_ = 0.0f;
    float voiceVelocityKeyOn_ = 0.0f;
    float voicePitch_ = 0.0f;
    float voiceAftertouch_ = 0.0f;
    int32_t voiceVirtualVoiceId_ = 0;
    float bender_ = 0.0f;
    float voicePortamentoEnable_ = 0.0f;
    float holdPedal_ = 0.0f;
    float sostenutoPedal_ = 0.0f;
};

class ug_midi_to_cv_redirect : public ug_midi_device
{
public:
    enum Pin
    {
        MidiIn,
        Channel,
        MidiOut,
    };

    static ZvModule* CreateObject() { return new ug_midi_to_cv_redirect; }
    ug_base* Create() override { return new ug_midi_to_cv_redirect; }
    void assignPlugVariable(int pinId, UPlug* plug) override;
    int Open() override;
    // Audio thread; never allocates.
    void OnMidiData(int size, const unsigned char* bytes) override;

    // The channel a message is on, for the "Channel" test: MIDI 1.0 from its
    // status byte, MIDI 2.0 channel voice from its second byte, else 0.
    static int channelOf(int size, const unsigned char* bytes);

    VoiceControlState voiceControl;
};
