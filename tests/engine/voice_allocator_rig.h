#pragma once
// An allocator over a few voices whose per-voice host controls are bound to
// plugs that record every value sent, with the container's services faked.

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "engine/voice_allocator.h"

namespace voice_test
{
struct Sent
{
    int hostControl;
    int voice; // -1 for a send to every voice
    int64_t time;
    float value;
};

// Records every value sent through it.
class RecordingPlug : public ZvPlug
{
public:
    RecordingPlug(int hostControl, std::vector<Sent>& log)
        : ZvPlug(nullptr, DR_IN, DT_FLOAT), hostControl(hostControl), log(log)
    {
    }
    void Transmit(int64_t time, int size, const void* data) override { record(-1, time, size, data); }
    void TransmitPolyphonic(int64_t time, int voice, int size, const void* data) override
    {
        record(voice, time, size, data);
    }

private:
    void record(int voice, int64_t time, int size, const void* data)
    {
        float value = 0.0f;
        if (hostControl == HC_VOICE_VIRTUAL_VOICE_ID && size == 4)
        {
            int32_t id = 0;
            std::memcpy(&id, data, 4);
            value = static_cast<float>(id);
        }
        else if (size == 4)
            std::memcpy(&value, data, 4);
        log.push_back({hostControl, voice, time, value});
    }
    int hostControl;
    std::vector<Sent>& log;
};

constexpr int kSampleRate = 48000;
constexpr int kBlock = 96;

// An allocator over `playable` voices plus voice 0, every voice host control
// bound to a recording plug.
class TestAllocator : public VoiceAllocator
{
public:
    explicit TestAllocator(int playable, int32_t mode = 0)
    {
        for (int i = 0; i <= playable; ++i)
        {
            owned.push_back(std::make_unique<Voice>(i));
            voices.push_back(owned.back().get());
        }
        defaultAllocationMode = mode;
        for (int hc : {HC_VOICE_TRIGGER, HC_VOICE_GATE, HC_VOICE_PITCH, HC_VOICE_VELOCITY_KEY_ON,
                       HC_VOICE_VIRTUAL_VOICE_ID, HC_VOICE_ACTIVE, HC_VOICE_GLIDE_START_PITCH, HC_SOSTENUTO_PEDAL})
            bind(hc);
    }
    // Records what the allocator sends on one more host control.
    void bind(int hostControl)
    {
        plugs.push_back(std::make_unique<RecordingPlug>(hostControl, log));
        ConnectVoiceHostControl(static_cast<HostControls>(hostControl), plugs.back().get());
    }

    Voice& v(int i) { return *voices[static_cast<size_t>(i)]; }
    // The last value of a host control sent to a voice since the log was cleared.
    std::optional<float> last(int hostControl, int voice) const
    {
        std::optional<float> found;
        for (const Sent& s : log)
            if (s.hostControl == hostControl && s.voice == voice)
                found = s.value;
        return found;
    }
    int count(int hostControl) const
    {
        int n = 0;
        for (const Sent& s : log)
            n += s.hostControl == hostControl ? 1 : 0;
        return n;
    }
    // The voice a note sounds on (its gate was opened), -1 when none.
    int gateVoice() const
    {
        for (auto it = log.rbegin(); it != log.rend(); ++it)
            if (it->hostControl == HC_VOICE_GATE)
                return it->voice;
        return -1;
    }
    // Quiet since `time`, as the voice monitor would report it.
    void quiet(int voice, int64_t time) { v(voice).quietSince = time; }

    std::vector<Sent> log;
    std::vector<int> suspended;
    std::vector<int> resumed;
    std::vector<int64_t> waitingPosts;
    int64_t nextBlockStart = 0;
    bool open = true;

protected:
    float voiceSampleRate() override { return kSampleRate; }
    int voiceBlockSize() override { return kBlock; }
    int64_t voiceNextBlockStart() override { return nextBlockStart; }
    bool voicesOpen() override { return open; }
    void suspendVoiceModules(Voice& voice) override { suspended.push_back(voice.voiceNumber); }
    void resumeVoiceModules(Voice& voice) override { resumed.push_back(voice.voiceNumber); }
    void postPlayWaitingNotes(int64_t time) override { waitingPosts.push_back(time); }

private:
    std::vector<std::unique_ptr<Voice>> owned;
    std::vector<std::unique_ptr<RecordingPlug>> plugs;
};
} // namespace voice_test
