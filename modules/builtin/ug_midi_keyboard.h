#pragma once
// "KeyBoard": the processing side of an on-screen keyboard. The panel sends
// short MIDI messages through the GUI-to-processing channel; the module sends
// them on "MIDI Out", in arrival order, in the next block.

#include <array>
#include <cstdint>
#include <vector>

#include "modules/framework/ug_base.h"

class ug_midi_keyboard : public ug_base
{
public:
    enum Pin
    {
        Channel,
        MidiOut,
    };
    // Messages waiting for the next block; more are dropped.
    static constexpr int kQueueCapacity = 256;
    // Bytes of a panel message read; the rest is skipped.
    static constexpr int kMessageBytes = 16;

    ug_midi_keyboard();
    static ZvModule* CreateObject() { return new ug_midi_keyboard; }
    ug_base* Create() override { return new ug_midi_keyboard; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    // Audio thread; never allocates.
    void OnUiNotify2(int messageId, zmpi::hosting::my_input_stream& stream) override;
    void sub_process(int start, int count);

    int queued() const { return count_; }

    int16_t channel = 0;

private:
    // Packed as byte 0 | byte 1 << 8 | byte 2 << 16.
    std::array<int32_t, kQueueCapacity> queue_{};
    int head_ = 0;
    int count_ = 0;
};
