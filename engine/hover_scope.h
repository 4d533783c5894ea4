#pragma once
// The hover scope: the GUI side watches one pin of one module. For an audio
// pin the collector sends a minimum and maximum per point (the sample rate
// ÷ 96 samples, so about 96 points a second) as 'hvsw' records; any other pin
// is read out as text every 16th block ('hvsv', enums 'hvse').
//
// Real-time contract: the collector runs on the audio thread and never
// allocates; a point the queue has no room for is dropped.

#include <cstdint>

class ZvPlug;

namespace zmpi::hosting
{
class IWriteableQue;
}

class HoverScopeAudioCollector
{
public:
    HoverScopeAudioCollector(int32_t replyHandle, int sampleRate, const float* buffer,
                             zmpi::hosting::IWriteableQue* queue);

    // Takes the samples of the span from the watched buffer.
    void process(int bufferOffset, int sampleFrames);

    int32_t samplesPerPoint() const { return samplesPerPoint_; }

private:
    void sendPoint();

    const float* buffer_;
    float sampleRate_;
    int32_t samplesPerPoint_;
    int32_t countdown_;
    float maximum_ = -99.0f;
    float minimum_ = 99.0f;
    float values_[2] = {};
    int32_t valueCount_ = 0;
    zmpi::hosting::IWriteableQue* queue_;
    int32_t replyHandle_;
};

// One readout record of a watched non-audio pin, addressed to its module;
// nothing for an input without a connection or without room in the queue.
// Audio thread; text values may allocate.
void sendHoverReadout(const ZvPlug& watched, zmpi::hosting::IWriteableQue* queue);
