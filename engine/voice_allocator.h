#pragma once
// The note allocator of a container's voices (the allocation half of
// `VoiceList`): which voice a note plays on, stealing, monophonic modes with
// note priority and glide, release, kill and suspension. It tells the voices'
// modules what happens through the per-voice host controls, sent straight to
// the plugs bound to them. Everything here runs on the audio thread and never
// allocates, except the connecting and sizing calls made while building.

#include <array>
#include <cstdint>
#include <vector>

#include "engine/host_controls.h"
#include "engine/voice_control_state.h"
#include "engine/zv_module.h"

// The plugs bound to one per-voice host control (not owned).
class HostVoiceControl : public std::vector<ZvPlug*>
{
public:
    // Marks the plug as a voice host-control pin and appends it.
    void ConnectPin(ZvPlug* plug);
};

// Notes waiting for a voice, oldest first; never more than 128, so pushing
// never allocates.
class ZVNoteStack
{
public:
    struct Entry
    {
        int32_t note;
        int32_t voiceId; // -1 lets the allocator choose
        int64_t time;
        bool firstAttempt;
    };
    static constexpr int kCapacity = 128;

    ZVNoteStack() { entries.reserve(kCapacity); }
    bool contains(int note) const;
    // False when the note is already waiting or the stack is full.
    bool push(const Entry& entry);
    void remove(int note);
    void popFront();
    bool empty() const { return entries.empty(); }
    Entry& front() { return entries.front(); }
    int size() const { return static_cast<int>(entries.size()); }

private:
    std::vector<Entry> entries;
    std::array<bool, 128> inStack{};
};

class VoiceAllocator : public hasMidiTuning
{
public:
    static constexpr int kMaxPolyphony = 128;
    static constexpr int kMaxReserveVoices = 32;
    static constexpr int kKeys = 128;

    VoiceAllocator();
    ~VoiceAllocator() override = default;

    // Allocation (audio thread; never allocates). The caller of note on
    // stores the key's velocity in `keyVelocity` first.
    void VoiceAllocationNoteOn(int64_t time, int note, int voiceId);
    void VoiceAllocationNoteOff(int64_t time, int note);
    void PlayWaitingNotes(int64_t time);
    // Releases the held voices of the note; a note with bit 15 set releases all.
    void NoteOff(int64_t time, int16_t note);
    void killVoice(int64_t time, int note);
    Voice* GetVoice(int16_t note) const;
    void OnSostenutoPedalChange(bool down, int64_t time);
    // One value to the plugs of a direct-path host control: to one voice when
    // the control is polyphonic, else to all.
    void sendDirectPathValue(HostControls hostControl, int64_t time, int voiceNumber, int size,
                             const void* data);
    void sendDirectPathFloat(HostControls hostControl, int64_t time, int voiceNumber, float value)
    {
        sendDirectPathValue(hostControl, time, voiceNumber, sizeof(value), &value);
    }
    // Host control 40 "Portamento" and 14 "VoiceAllocationMode".
    void OnVoiceControlChanged(HostControls hostControl, int size, const void* data);
    void suspendVoice(int64_t time, int voiceNumber);
    // Suspends the voice once it has been quiet and released for a block.
    void DoneCheck(Voice& voice, int64_t time);
    // Wakes a suspended voice, free for a new note.
    void refresh(Voice& voice);

    // One MIDI 2.0 channel voice message into voices and host controls at
    // `time`; tuning changes go to `state` too (it may be null). Other
    // message types and wrong sizes are ignored. Audio thread; never allocates.
    void dispatchMidi2(int64_t time, const uint8_t* data, int size, hasMidiTuning* state);

    // Configuration.
    void setVoiceCount(int count);
    void setVoiceReserveCount(int count);
    int voiceReserveCount() const { return reserveVoices; }
    int getPhysicalVoiceCount() const { return static_cast<int>(voices.size()) - 1; }
    void ConnectVoiceHostControl(HostControls hostControl, ZvPlug* plug);

    // The effective allocation mode and what its bits say.
    int32_t allocationMode() const
    {
        return allocationModeOverride != -1 ? allocationModeOverride : defaultAllocationMode;
    }
    static bool isMono(int32_t mode) { return (mode & 0x3800) ? (mode & 0x1000) != 0 : (mode & 6) == 4; }
    static bool isRetrigger(int32_t mode) { return (mode & 0x3800) ? (mode & 0x2000) != 0 : (mode & 3) == 1; }
    static int notePriority(int32_t mode) { return (mode >> 8) & 3; }
    static int stealMode(int32_t mode) { return mode & 7; }

    enum Priority
    {
        kPriorityNone = 0,
        kPriorityLowest = 1,
        kPriorityHighest = 2,
        kPriorityLast = 3,
    };
    enum StealMode
    {
        kSoftSteal = 0,
        kHardSteal = 1,
        kOverlap = 2,
        kOverlapWithLimit = 3,
    };
    static constexpr int32_t kGlideEveryNote = 1 << 16;
    static constexpr int32_t kGlideConstantTime = 1 << 18;
    static constexpr int32_t kNoRefresh = 1 << 19;

    std::vector<Voice*> voices; // owned by the container's voice list
    int32_t defaultAllocationMode = -1;
    int32_t allocationModeOverride = -1;
    float portamentoTime = 0.0f;
    int32_t polyphony = 8;
    int32_t lastNote = -1;
    std::array<bool, kKeys> keysDown{};
    ZVNoteStack noteStack;
    std::array<uint8_t, 16> noteHistory;
    int32_t noteHistoryIndex = -1;
    int32_t roundRobin = 0;
    int32_t reserveVoices = 3;
    HostVoiceControl activeControl;
    HostVoiceControl voiceIdControl;
    std::array<HostVoiceControl, 63> directPathControls;
    std::array<float, kKeys> keyVelocity;
    float triggerCount = 0.0f;
    bool holdPedal = false;
    bool sostenutoPedal = false;
    int32_t keysDownCount = 0;
    float glidePitch = -1000.0f;
    float glideRate = 0.0f;
    float glideTarget = 0.0f;
    int64_t glideStartTime = 0;

protected:
    // What the allocator needs of the container and its audio master.
    virtual float voiceSampleRate() { return 44100.0f; }
    virtual int voiceBlockSize() { return 96; }
    virtual int64_t voiceNextBlockStart() { return 0; }
    virtual bool voicesOpen() { return false; }
    // The allocator's time on the plug's own clock.
    virtual int64_t voicePlugTime(ZvPlug* /*plug*/, int64_t time) { return time; }
    virtual void suspendVoiceModules(Voice& /*voice*/) {}
    virtual void resumeVoiceModules(Voice& /*voice*/) {}
    // Has PlayWaitingNotes run at `time` (event 20 to the fanout).
    virtual void postPlayWaitingNotes(int64_t /*time*/) {}

private:
    bool AttemptNoteOn(int64_t time, int note, int voiceId, bool allowSteal);
    Voice* allocateVoice(int64_t time, int note, int32_t mode, bool allowSteal);
    void DoNoteOn(int64_t time, Voice& voice, int note, bool retrigger, bool legato);
    void tryWaitingNotes(int64_t time);
    // Sends "Voice/Active" when it differs from the last value sent.
    void setVoiceActive(int64_t time, Voice& voice, float value);
    void sendValue(const HostVoiceControl& plugs, bool polyphonic, int64_t time, int voiceNumber, int size,
                   const void* data);
    void releaseKey(int note);
    // The key's tuning in the state's table (notifying it) and in this one.
    void retune(int64_t time, int key, int32_t tuning, hasMidiTuning* state);
    void sendToVoiceOfKey(HostControls hostControl, int64_t time, int key, float value);
};
