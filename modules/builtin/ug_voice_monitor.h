#pragma once
// "VoiceMonitor": tells the voice allocator of a polyphonic container when
// a voice has fallen silent and how loud it is. It watches the stream state
// and the peak level of the audio outputs through which the voice's sound
// leaves the voice, and posts events 13 (stream state changed), 21 (level,
// about every 10 ms) and 22 (silent for two blocks) to the container's
// parameter setter at the next block start.

#include "modules/builtin/ug_adder2.h"

class ug_voice_monitor : public ug_adder2
{
public:
    static ZvModule* CreateObject() { return new ug_voice_monitor; }
    ug_base* Create() override { return new ug_voice_monitor; }

    int Open() override;
    // Audio thread; never allocates.
    void DoProcess(int bufferOffset, int sampleFrames) override;
    void HandleEvent(ZorvaneEvent* e) override;
    void Resume() override;
    void InputSetup();

    static constexpr int8_t kStreaming = 2;

    ug_base* setter = nullptr;
    int8_t state = 0;
    int8_t reportedState = 1;
    int32_t quietBlocks = 0;
    int32_t countdown = 0;
    float peak = 0.0f;
    int32_t reportPeriod = 1;

private:
    bool anyInputStreams() const;
    void post(int type, float level);
};
