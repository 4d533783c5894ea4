/*
 * Passes short MIDI messages from the panel to the MIDI output by way of a fixed ring buffer.
 * OnUiNotify2 checks and unpacks one record, shifts it to the chosen channel and appends it;
 * sub_process later empties the buffer in order and then goes to sleep. The two share head_ and
 * count_, and no memory is allocated on the way.
 */
#include "modules/builtin/ug_midi_keyboard.h"

#include <algorithm>

#include "engine/module_factory.h"
#include "modules/framework/ug_midi_device.h"
#include "modules/link_anchors.h"
#include "sdk/queue/streams.h"

namespace
{
[[maybe_unused]] const bool registered = ModuleFactory_RegisterModule(
    L"KeyBoard", 464, 144, nullptr, &ug_midi_keyboard::CreateObject, CF_STRUCTURE_VIEW | CF_PANEL_VIEW);

constexpr int32_t kPanelMidi = 0x73646B00; // 'sdk\0'
} // namespace

void zv_static_library_init_ug_midi_keyboard() {}

ug_midi_keyboard::ug_midi_keyboard()
{
    SET_PROCESS_FUNC(&ug_midi_keyboard::sub_process);
}

void ug_midi_keyboard::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, &channel, L"Channel", DR_IN, DT_ENUM, L"0", kMidiChannelItems,
            IO_POLYPHONIC_ACTIVE | IO_IGNORE_PATCH_CHANGE, L"MIDI Channel");
    ListPin(pins, nullptr, L"MIDI Out", DR_OUT, DT_MIDI, L"", L"", 0, L"");
}

void ug_midi_keyboard::OnUiNotify2(int messageId, zmpi::hosting::my_input_stream& stream)
{
    ug_base::OnUiNotify2(messageId, stream);
    // The 8 bytes are the two 32-bit fields read below; a shorter record is left alone.
    if (messageId != kPanelMidi || stream.available() < 8)
        return;
    int32_t unused = 0;
    int32_t length = 0;
    stream >> unused >> length;
    // The length comes from the other side: never read past what the record holds.
    int64_t remaining = std::min<int64_t>(std::max(length, 0), stream.available());
    if (remaining <= 0)
        return;
    std::array<unsigned char, kMessageBytes> bytes{};
    const auto kept = static_cast<unsigned>(std::min<int64_t>(remaining, kMessageBytes));
    stream.Read(bytes.data(), kept);
    remaining -= kept;
    // The rest is read and thrown away so that the stream ends up behind this record. For a length
    // of 40, 16 bytes are kept, then 16 and 8 are skipped.
    for (std::array<unsigned char, kMessageBytes> skipped; remaining > 0;)
    {
        const auto n = static_cast<unsigned>(std::min<int64_t>(remaining, kMessageBytes));
        stream.Read(skipped.data(), n);
        remaining -= n;
    }
    // Tested only after reading, so a dropped message has still been consumed from the stream.
    if (count_ == kQueueCapacity)
        return;
    // The panel writes status bytes for the first channel.
    const int add = channel > 0 ? channel : 0;
    // With channel 2, the bytes 90 3C 64 (hex) become 0x643C92. Bytes the message did not supply
    // are 0.
    const int32_t packed = ((bytes[0] + add) & 0xFF) | bytes[1] << 8 | bytes[2] << 16;
    // With head_ at 250 and 10 messages waiting, the next one goes to slot 260 % 256 = 4.
    queue_[(head_ + count_) % kQueueCapacity] = packed;
    ++count_;
}

void ug_midi_keyboard::sub_process(int /*start*/, int /*count*/)
{
    UPlug* out = GetPlug(MidiOut);
    for (; count_ > 0; --count_)
    {
        const int32_t packed = queue_[head_];
        head_ = (head_ + 1) % kQueueCapacity;
        const unsigned char message[3] = {static_cast<unsigned char>(packed), static_cast<unsigned char>(packed >> 8),
                                          static_cast<unsigned char>(packed >> 16)};
        sendMidi(out, m_clock, message, 3);
    }
    SleepMode();
}
