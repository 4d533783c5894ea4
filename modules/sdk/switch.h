#pragma once
// Switches that route values by an integer "Choice": many-to-one (one
// output fed from the chosen input) and one-to-many (one input fed to the
// chosen output), for float, int, bool, blob and text, and the same pair for
// MIDI. The patch gives a switch as many copies of its last pin as it needs;
// the module makes the matching pins in open from the host's pin count.
// Choice indexes the repeated pins (0 = pin 2); a Choice outside them
// selects nothing.
//
// Real-time contract: the pins are made in open (message or build thread);
// onSetPins and onMidiMessage run on the audio thread. Blob and text values
// are copied as values, which may allocate when a longer one arrives.

#include "sdk/zmpi/mp_base.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace switches
{
// All Notes Off as one MIDI 2.0 packet: control change 123 on group 0,
// channel 0, at full scale.
inline constexpr uint8_t allNotesOff[8] = {0x40, 0xB0, 0x7B, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};

// The number of repeated pins the host lists beyond Choice and pin 1.
int32_t repeatedPinCount(MpPluginBase& module);

template <typename Pin>
void makeRepeatedPins(MpPluginBase& module, std::vector<std::unique_ptr<Pin>>& pins)
{
    const int32_t n = repeatedPinCount(module);
    pins.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
    {
        pins.push_back(std::make_unique<Pin>());
        module.initializePin(*pins.back());
    }
}
} // namespace switches

template <typename T>
class SwitchManyToOne final : public MpBase2
{
public:
    SwitchManyToOne()
    {
        initializePin(choice);
        initializePin(output);
    }
    int32_t open() override
    {
        switches::makeRepeatedPins(*this, inputs);
        return MpBase2::open();
    }
    void onSetPins() override
    {
        const auto n = static_cast<int32_t>(inputs.size());
        const int32_t c = choice.value;
        if (c < 0 || c >= n)
            return;
        const auto& in = *inputs[static_cast<size_t>(c)];
        if (!choice.updated && !in.updated)
            return;
        output.setValue(in.value);
    }

    MpControlPin<int32_t, MP_IN> choice;
    MpControlPin<T, MP_OUT> output;
    std::vector<std::unique_ptr<MpControlPin<T, MP_IN>>> inputs;
};

template <typename T>
class SwitchOneToMany final : public MpBase2
{
public:
    SwitchOneToMany()
    {
        initializePin(choice);
        initializePin(input);
    }
    int32_t open() override
    {
        switches::makeRepeatedPins(*this, outputs);
        return MpBase2::open();
    }
    void onSetPins() override
    {
        const auto n = static_cast<int32_t>(outputs.size());
        if (previousChoice >= 0 && previousChoice < n)
            outputs[static_cast<size_t>(previousChoice)]->setValue(T{});
        const int32_t c = choice.value;
        if (c >= 0 && c < n)
        {
            outputs[static_cast<size_t>(c)]->setValue(input.value);
            previousChoice = c;
        }
    }

    int32_t previousChoice = -1;
    MpControlPin<int32_t, MP_IN> choice;
    MpControlPin<T, MP_IN> input;
    std::vector<std::unique_ptr<MpControlPin<T, MP_OUT>>> outputs;
};

class SwitchMidiToOne final : public MpBase2
{
public:
    SwitchMidiToOne();
    int32_t open() override;
    void onMidiMessage(int32_t pin, const uint8_t* data, int32_t size) override;
    void onSetPins() override;

    int32_t previousChoice = -1;
    MpControlPin<int32_t, MP_IN> choice;
    MidiOutPin output;
    std::vector<std::unique_ptr<MidiInPin>> inputs;
};

class SwitchOneToMidi final : public MpBase2
{
public:
    SwitchOneToMidi();
    int32_t open() override;
    void onMidiMessage(int32_t pin, const uint8_t* data, int32_t size) override;
    void onSetPins() override;

    int32_t previousChoice = -1;
    MpControlPin<int32_t, MP_IN> choice;
    MidiInPin input;
    std::vector<std::unique_ptr<MidiOutPin>> outputs;
};
