/*
 * Turns a gate signal into MIDI 2.0 note messages. A streaming gate is scanned by sub_process,
 * while a steady one is checked once from onSetPin; both leave the sending to gate_changed, which
 * reads the inputs at the current block position. gateState_ remembers the last level, so that
 * only real edges send, and note_ remembers what to switch off.
 */
#include "modules/builtin/ug_cv_midi.h"

#include <cmath>

#include "engine/module_factory.h"
#include "modules/framework/ug_midi_device.h"
#include "modules/link_anchors.h"

namespace
{
[[maybe_unused]] const bool registered = ModuleFactory_RegisterModule(L"Trigger to MIDI", 484, 144, nullptr,
                                                                      &ug_cv_midi::CreateObject, CF_STRUCTURE_VIEW);
} // namespace

void zv_static_library_init_ug_cv_midi() {}

void ug_cv_midi::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"Gate", DR_IN, DT_AUDIO, L"0", L"", IO_POLYPHONIC_ACTIVE, L"Triggers the Note on message",
            &gate_);
    ListPin(pins, nullptr, L"Pitch", DR_IN, DT_AUDIO, L"5", L"", IO_POLYPHONIC_ACTIVE, L"Sets the note pitch",
            &pitch_);
    ListPin(pins, nullptr, L"Velocity", DR_IN, DT_AUDIO, L"5", L"", IO_POLYPHONIC_ACTIVE, L"Sets the note velocity",
            &velocity_);
    ListPin(pins, &channel_, L"Channel", DR_IN, DT_ENUM, L"0", kMidiChannelItems,
            IO_POLYPHONIC_ACTIVE | IO_IGNORE_PATCH_CHANGE, L"MIDI Channel");
    ListPin(pins, nullptr, L"MIDI Out", DR_OUT, DT_MIDI, L"", L"", 0, L"");
    ListPin(pins, &freqScale_, L"Freq Scale", DR_IN, DT_ENUM, L"0", L"1 Volt/Octave, 1 Volt/kHz ", IO_MINIMISED,
            L"Switches between 1 Volt per Octave or 1 Volt per kHz response.");
}

void ug_cv_midi::onSetPin(int64_t /*time*/, UPlug* plug, state_type state)
{
    Wake();
    // Pitch and Velocity are read when the gate rises, so a change of them alone sends nothing.
    if (plug->plugIndex != Gate)
        return;
    if (state == ST_RUN)
    {
        SET_PROCESS_FUNC(&ug_cv_midi::sub_process);
        return;
    }
    // A steady gate may have stepped to a new level, so it is checked once. No further edge can
    // come without another pin event, and the module can sleep.
    gate_changed();
    SET_PROCESS_FUNC(&ug_base::process_sleep);
}

void ug_cv_midi::sub_process(int start, int count)
{
    const int64_t spanStart = m_clock;
    for (int i = start; i < start + count; ++i)
    {
        // A NaN is not above 0: it reads as a low gate.
        if ((gate_[i] > 0.0f) != gateState_)
        {
            // The clock is moved to the edge so that gate_changed reads the inputs there and
            // stamps the message with that sample. A span starting at clock 1000 with start 16 and
            // an edge at index 20 gives 1004.
            m_clock = spanStart + (i - start);
            gate_changed();
        }
    }
    // Put back, as the clock was moved only for the messages.
    m_clock = spanStart;
}

int ug_cv_midi::noteOf(float pitch, int16_t scale)
{
    // Per octave, 5 V is 0.5 and gives 69.5, cut to note 69; the extra half makes the cut round to
    // the nearest note. Per kHz, 0.44 V is 0.044, whose logarithm term is about 0, again note 69.
    const float n = scale == VoltPerKhz ? std::log(pitch * 22.727272033691406f) * 17.312339782714844f + 69.0f
                                        : pitch * 120.0f + 9.5f;
    // Limited before the conversion: a pitch at or below 0 V/kHz gives -inf or NaN.
    if (!(n > 0.0f))
        return 0;
    // The upper limit is also tested before the cast, since converting a float too large for int
    // is undefined.
    return n >= 127.0f ? 127 : static_cast<int>(n);
}

void ug_cv_midi::gate_changed()
{
    const int position = getBlockPosition();
    const bool high = gate_[position] > 0.0f;
    if (high == gateState_)
        return;
    gateState_ = high;
    // A negative channel counts as 0, and the mask keeps the number inside the low four bits of
    // the status byte: channel 3 gives 0x93 for note on.
    const auto status = static_cast<unsigned char>((channel_ > 0 ? channel_ : 0) & 0x0F);
    if (high)
    {
        // Kept for the note off, which must name the same note even if Pitch has moved since.
        note_ = noteOf(pitch_[position], freqScale_);
        float v = velocity_[position];
        constexpr float kLeast = 0.007874015718698502f; // 1/127
        // Written as a negation so that NaN also takes the least value. The floor becomes 516 in
        // 16 bits, so a note on does not carry velocity 0.
        if (!(v >= kLeast))
            v = kLeast;
        if (v > 1.0f)
            v = 1.0f;
        const auto v16 = static_cast<uint16_t>(v * 65535.0f);
        // 0x40 is message type 4, a 64-bit channel voice message, in group 0. Status, note and
        // attribute type follow, then the velocity with its high byte first: 0.5 gives 32767, sent
        // as 0x7F 0xFF. The last two bytes are the attribute data.
        const unsigned char on[8] = {0x40, static_cast<unsigned char>(0x90 | status), static_cast<unsigned char>(note_),
                                     0x00, static_cast<unsigned char>(v16 >> 8), static_cast<unsigned char>(v16 & 0xFF),
                                     0x00, 0x00};
        sendMidi(GetPlug(MidiOut), m_clock, on, 8);
    }
    else
    {
        const unsigned char off[8] = {0x40, static_cast<unsigned char>(0x80 | status), static_cast<unsigned char>(note_),
                                      0x00, 0x7F, 0xFF, 0x00, 0x00};
        sendMidi(GetPlug(MidiOut), m_clock, off, 8);
    }
}
