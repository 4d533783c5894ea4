/*
 * Converts channel pressure, pitch bend and control changes into six ramped signal outputs.
 * Incoming bytes pass through the converter, whose packets reach onMidi2; that scales the value,
 * picks the output and calls change to start a ramp. sub_process renders the ramps and puts the
 * module to sleep once no output is active, so each change has to install it again.
 */
#include "modules/builtin/ug_midi_controllers.h"

#include <algorithm>

#include "engine/midi_defs.h"
#include "engine/module_factory.h"
#include "modules/link_anchors.h"

namespace
{
[[maybe_unused]] const bool registered = ModuleFactory_RegisterModule(
    L"Controllers", 431, 292, nullptr, &ug_midi_controllers::CreateObject, CF_STRUCTURE_VIEW);

constexpr uint8_t kChannelVoice = 4;
constexpr uint8_t kControlChange = 11;
constexpr uint8_t kChannelPressure = 13;
constexpr uint8_t kPitchBend = 14;
// 2^-23 and 2^-24, each one unit above, as 32-bit floats: the top 24 bits of a
// 32-bit value to -1..+1 and to 0..1.
const float kBendScale = 1.1920930376163597e-07f;
const float kUnipolarScale = 5.960465188081798e-08f;
} // namespace

void zv_static_library_init_ug_midi_controllers() {}

ug_midi_controllers::ug_midi_controllers()
{
    for (smart_output& o : outputs_)
        o.mode = smart_output::Linear;
}

void ug_midi_controllers::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    constexpr const wchar_t* kTypeComment = L"Choose which MIDI controller you want converted to a Voltage output";
    static const wchar_t* const kTypeDefaults[kTypes] = {L"1", L"2", L"3", L"4"};
    ListPin(pins, nullptr, L"MIDI In", DR_IN, DT_MIDI, L"0", L"", 0, L"");
    ListPin(pins, &midiChannel, L"Channel", DR_IN, DT_ENUM, L"-1", kMidiChannelItems,
            IO_POLYPHONIC_ACTIVE | IO_IGNORE_PATCH_CHANGE, L"MIDI Channel");
    for (int k = 0; k < kTypes; ++k)
        ListPin(pins, &types[k], L"Type", DR_IN, DT_ENUM, kTypeDefaults[k], CONTROLLER_ENUM_LIST,
                IO_POLYPHONIC_ACTIVE, kTypeComment);
    // The place in outputs_ equals the pin number minus Aftertouch: pressure 0, bend 1,
    // controllers 2 to 5. Open, ChangeOutput and output() all rely on this order.
    ListPin(pins, nullptr, L"Aftertouch", DR_OUT, DT_AUDIO, L"", L"", 0, L"", &outputs_[0].buffer);
    ListPin(pins, nullptr, L"Bender", DR_OUT, DT_AUDIO, L"", L"", 0, L"", &outputs_[1].buffer);
    for (int k = 0; k < kTypes; ++k)
        ListPin(pins, nullptr, L"Controller", DR_OUT, DT_AUDIO, L"", L"", 0, L"", &outputs_[2 + k].buffer);
}

int ug_midi_controllers::Open()
{
    ug_base::Open();
    const int blockSize = audioMaster ? audioMaster->BlockSize() : 0;
    // 1/60 s in samples: 44100 / 60 = 735.
    transition_ = static_cast<int>(getSampleRate()) / 60;
    for (int i = 0; i < kOutputs; ++i)
    {
        outputs_[i].startAtZero(GetPlug(Aftertouch + i), blockSize);
        outputs_[i].transition = transition_;
    }
    SET_PROCESS_FUNC(&ug_midi_controllers::sub_process);
    return 0;
}

void ug_midi_controllers::Resume()
{
    ug_base::Resume();
    const int blockSize = audioMaster ? audioMaster->BlockSize() : 0;
    for (smart_output& o : outputs_)
        o.rearmHold(blockSize);
}

void ug_midi_controllers::OnMidiData(int size, const unsigned char* bytes)
{
    converter_.processMidi(zmpi::midi::message_view(bytes, size), -1,
                           [this](const zmpi::midi::message_view& packet, int32_t) { onMidi2(packet); });
}

void ug_midi_controllers::onMidi2(const zmpi::midi::message_view& packet)
{
    // MIDI 2.0 channel voice packets are 64 bits long and carry message type 4 in the top nibble;
    // other packets are ignored.
    if (packet.size() != 8 || (packet[0] >> 4) != kChannelVoice)
        return;
    // The channel filter holds for MIDI 2.0 too, not only for MIDI 1.0.
    if (midiChannel != -1 && (packet[1] & 0x0F) != midiChannel)
        return;
    // A float holds 24-bit integers exactly, so the lowest byte of the value is dropped. Bytes 80
    // 00 00 give 8388608, which is about 0 as a bend and about 0.5 as a controller; FF FF FF gives
    // about 1 for both.
    const int top24 = (packet[4] << 16) | (packet[5] << 8) | packet[6];
    const float x = static_cast<float>(top24);
    switch (packet[1] >> 4)
    {
    case kPitchBend:
        change(m_clock, 1, x * kBendScale - 1.0f);
        break;
    case kChannelPressure:
        change(m_clock, 0, x * kUnipolarScale);
        break;
    case kControlChange:
        // There is no early exit, because several Type pins may name the same controller and each
        // of their outputs must follow it.
        for (int k = 0; k < kTypes; ++k)
        {
            if (types[k] == packet[2])
                change(m_clock, 2 + k, x * kUnipolarScale);
        }
        break;
    default:
        break;
    }
}

void ug_midi_controllers::ChangeOutput(int64_t time, UPlug* plug, float value)
{
    // A null plug or one that is not an output yields an index outside 0 to 5 and is ignored.
    const int index = plug ? plug->plugIndex - Aftertouch : -1;
    if (index >= 0 && index < kOutputs)
        change(time, index, value);
}

void ug_midi_controllers::change(int64_t time, int outputIndex, float value)
{
    // The module may be asleep, and without this line the new ramp would not be rendered.
    SET_PROCESS_FUNC(&ug_midi_controllers::sub_process);
    smart_output& o = outputs_[outputIndex];
    o.Set(time, value, transition_);
    o.hold_count = audioMaster ? audioMaster->BlockSize() : 0;
}

void ug_midi_controllers::sub_process(int start, int count)
{
    bool active = false;
    const int blockSize = audioMaster ? audioMaster->BlockSize() : 0;
    // The |= calls processOrHold on every output; a short-circuiting || would leave the later
    // buffers unwritten once one output is active.
    for (smart_output& o : outputs_)
        active |= o.processOrHold(start, count, blockSize);
    if (!active)
        SET_PROCESS_FUNC(&ug_base::process_sleep);
}
