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
