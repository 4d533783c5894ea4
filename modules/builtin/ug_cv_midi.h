#pragma once
// "Trigger to MIDI": a gate with pitch and velocity voltages as MIDI 2.0 note
// on and note off, the gate's edges found to the sample.

#include <cstdint>
#include <vector>

#include "modules/framework/ug_base.h"

class ug_cv_midi : public ug_base
{
public:
    enum Pin
    {
        Gate,
        Pitch,
        Velocity,
        Channel,
        MidiOut,
        FreqScale,
    };
    enum Scale : int16_t
    {
        VoltPerOctave = 0,
        VoltPerKhz = 1,
    };

    static ZvModule* CreateObject() { return new ug_cv_midi; }
    ug_base* Create() override { return new ug_cv_midi; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;
    void sub_process(int start, int count);

    // The note for a "Pitch" value, limited to 0 to 127.
    static int noteOf(float pitch, int16_t scale);

private:
    void gate_changed();

    float* gate_ = nullptr;
    float* pitch_ = nullptr;
    float* velocity_ = nullptr;
    bool gateState_ = false;
    int16_t channel_ = 0;
    int32_t note_ = 0;
    int16_t freqScale_ = VoltPerOctave;
};
