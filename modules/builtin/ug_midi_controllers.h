#pragma once
// "Controllers": channel pressure, pitch bend and up to four chosen MIDI
// controllers as volts outputs, each change ramped over 1/60 s so that a
// stepping controller does not click. Works on MIDI 2.0 internally, with the
// full resolution of its 32-bit values.

#include <array>
#include <cstdint>
#include <vector>

#include "modules/builtin/smart_output.h"
#include "modules/framework/ug_midi_device.h"
#include "sdk/midi/midi_converter2.h"

class ug_midi_controllers : public ug_midi_device
{
public:
    enum Pin
    {
        MidiIn,
        Channel,
        Type0,
        Type1,
        Type2,
        Type3,
        Aftertouch,
        Bender,
        Controller0,
        Controller1,
        Controller2,
        Controller3,
    };
    static constexpr int kTypes = 4;
    static constexpr int kOutputs = 6;

    ug_midi_controllers();
    static ZvModule* CreateObject() { return new ug_midi_controllers; }
    ug_base* Create() override { return new ug_midi_controllers; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    int Open() override;
    void Resume() override;

    // Audio thread; never allocates.
    void OnMidiData(int size, const unsigned char* bytes) override;
    // Starts a ramp of the output that belongs to `plug`.
    void ChangeOutput(int64_t time, UPlug* plug, float value);
    void sub_process(int start, int count);

    const smart_output& output(Pin pin) const { return outputs_[pin - Aftertouch]; }
    int transitionSamples() const { return transition_; }

    std::array<int16_t, kTypes> types{1, 2, 3, 4};

private:
    void onMidi2(const zmpi::midi::message_view& packet);
    void change(int64_t time, int outputIndex, float value);

    std::array<smart_output, kOutputs> outputs_;
    int32_t transition_ = 735;
    zmpi::midi_2_0::MidiConverter2 converter_{nullptr};
};
