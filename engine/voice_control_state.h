#pragma once
// Per-key tuning and the MIDI voice-control state that a patch automator or a
// MIDI-to-CV module keeps for its container.

#include <array>
#include <cstdint>

class IZvContainer;

class hasMidiTuning
{
public:
    // 1/16384 semitone per unit: key × 16384 in equal temperament.
    static constexpr int32_t kUnitsPerSemitone = 16384;
    static constexpr int kKeyCount = 128;

    hasMidiTuning();
    virtual ~hasMidiTuning() = default;

    virtual void OnKeyTuningChanged(int, int, int) {}
    virtual void OnKeyTuningChangedA(int64_t time, int key, int tuning)
    {
        OnKeyTuningChanged(static_cast<int>(time), key, tuning);
    }

    // Applies a MIDI Tuning Standard SysEx message (formats 1, 2, 4 and 7) to
    // the table. A message too short for its format is ignored. Formats 1, 2
    // and 4 notify every entry they change.
    void OnMidiTuneMessageA(int64_t time, const uint8_t* data, int size);
    // Writes one entry when it changes; true when it did.
    bool setKeyTuning(int key, int32_t tuning);
    // 0x1FFFFF in a tuning message: leave the key as it is.
    static constexpr int32_t kNoChange = 0x1FFFFF;

    std::array<int32_t, kKeyCount> tuningTable;
};

class VoiceControlState : public hasMidiTuning
{
public:
    // Sends the key's pitch (0.1 per octave, key 69 of equal temperament at
    // 0.5) as the key's "Voice/Pitch" automation to the container's patch
    // manager. Keys outside 0 to 127 are ignored.
    void OnKeyTuningChangedA(int64_t time, int key, int tuning) override;

    IZvContainer* container = nullptr;
};
