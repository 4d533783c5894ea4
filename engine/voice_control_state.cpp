/*
 * Keeps one tuning value per key and turns tuning messages into table writes. Each write after
 * construction goes through setKeyTuning, whose result says whether the entry changed; the decoder
 * notifies on that result alone, so resending the same tuning causes no events. In
 * VoiceControlState the notification becomes pitch automation read back from the table, so the
 * entry must be written before the notification is sent.
 */
#include "engine/voice_control_state.h"

#include "engine/dsp_patch_manager_interface.h"
#include "engine/zv_module.h"

hasMidiTuning::hasMidiTuning()
{
    for (int key = 0; key < kKeyCount; ++key)
        tuningTable[static_cast<size_t>(key)] = key * kUnitsPerSemitone;
}

bool hasMidiTuning::setKeyTuning(int key, int32_t tuning)
{
    // Message bytes arrive here unmasked as keys, so this range check is what keeps them inside
    // the table.
    if (key < 0 || key >= kKeyCount || tuning == kNoChange)
        return false;
    int32_t& entry = tuningTable[static_cast<size_t>(key)];
    if (entry == tuning)
        return false;
    entry = tuning;
    return true;
}

void hasMidiTuning::OnMidiTuneMessageA(int64_t time, const uint8_t* data, int size)
{
    if (!data || size < 5)
        return;
    // Semitone byte plus a 14-bit fraction: 69, 64, 0 gives 1130496 + 8192 = 1138688, half a
    // semitone above key 69. Three bytes of 127 give 0x1FFFFF, which setKeyTuning leaves alone.
    const auto value = [](const uint8_t* b) { return b[0] * 16384 + b[1] * 128 + b[2]; };
    switch (data[4])
    {
    case 1: // bulk dump: 128 entries of 3 bytes after the 16-byte name
    case 4:
    {
        const int first = data[4] == 1 ? 22 : 23;
        if (size < first + kKeyCount * 3)
            return;
        for (int key = 0; key < kKeyCount; ++key)
        {
            if (setKeyTuning(key, value(data + first + key * 3)))
                OnKeyTuningChangedA(time, key, 0);
        }
        break;
    }
    case 2: // single-note change: count, then key and 3 bytes per entry
    case 7: // the same with a bank byte before the count
    {
        const int countAt = data[4] == 2 ? 6 : 7;
        if (size <= countAt)
            return;
        const int count = data[countAt];
        const int first = countAt + 1;
        // Checked before the first write, so a truncated message changes no key at all.
        if (size < first + count * 4)
            return;
        for (int i = 0; i < count; ++i)
        {
            const uint8_t* entry = data + first + i * 4;
            if (setKeyTuning(entry[0], value(entry + 1)) && data[4] == 2)
                OnKeyTuningChangedA(time, entry[0], 0);
        }
        break;
    }
    default:
        break;
    }
}

void VoiceControlState::OnKeyTuningChangedA(int64_t time, int key, int)
{
    if (key < 0 || key >= kKeyCount || !container)
        return;
    IDspPatchManager* manager = container->get_patch_manager();
    if (!manager)
        return;
    // 1966080 units = 12 semitones × 16384 × 10: 0.1 per octave.
    const float pitch =
        static_cast<float>(tuningTable[static_cast<size_t>(key)]) * (1.0f / 1966080.0f) - 0.075f;
    // The key fills the low bits of the handle, which the range check above keeps to seven. Key 60
    // at 983040 units gives 0.5 - 0.075 = 0.425.
    manager->vst_Automation(container, time, 0x13000000 | key, pitch, true, true);
}
