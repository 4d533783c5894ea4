/*
 * Turns what a watched pin carries into small records on a queue, each addressed by a module
 * handle. Audio is folded sample by sample into a running minimum and maximum that process() keeps
 * between calls and sendPoint() writes out once per point. Other pins have no state here: each
 * sendHoverReadout call reads the latest value and writes one record. Both paths check for room
 * before they open a stream, so a record is written whole or not at all.
 */
#include "engine/hover_scope.h"

#include <cmath>
#include <string>

#include "engine/zv_module.h"
#include "sdk/queue/inter_thread_que.h"
#include "sdk/queue/streams.h"
#include "sdk/text/conversion.h"

namespace
{
// Bytes a record takes besides its payload, counted in each room check.
constexpr int32_t kRecordHeader = 12;
} // namespace

// The initialisers build on each other in the order the members are declared: rate, then samples
// per point, then countdown. At 48000 Hz a point is 500 samples, at 44100 Hz 459.
HoverScopeAudioCollector::HoverScopeAudioCollector(int32_t replyHandle, int sampleRate, const float* buffer,
                                                   zmpi::hosting::IWriteableQue* queue)
    : buffer_(buffer), sampleRate_(static_cast<float>(sampleRate)),
      samplesPerPoint_(static_cast<int32_t>(std::lround(sampleRate_ / 96.0f))), countdown_(samplesPerPoint_),
      queue_(queue), replyHandle_(replyHandle)
{
}

void HoverScopeAudioCollector::process(int bufferOffset, int sampleFrames)
{
    if (!buffer_ || sampleFrames <= 0)
        return;
    const float* samples = buffer_ + bufferOffset;
    for (int i = 0; i < sampleFrames; ++i)
    {
        const float s = samples[i];
        // The sample that finds the countdown at 0 closes the old point and becomes the first of
        // the next. With 500 samples per point, samples 0 to 499 make the first point and sample
        // 500 sends it.
        if (countdown_ <= 0)
        {
            countdown_ = samplesPerPoint_;
            values_[valueCount_++] = minimum_;
            values_[valueCount_++] = maximum_;
            sendPoint();
            minimum_ = maximum_ = s;
        }
        else
        {
            minimum_ = std::fmin(minimum_, s);
            maximum_ = std::fmax(maximum_, s);
        }
        --countdown_;
    }
}

void HoverScopeAudioCollector::sendPoint()
{
    // The payload is 12 bytes, a 4-byte count and two 4-byte floats, so 24 bytes must be free.
    if (queue_ && queue_->freeSpace() >= kRecordHeader + 12)
    {
        zmpi::hosting::my_msg_que_output_stream stream(queue_, replyHandle_, "hvsw");
        stream << int32_t{12} << valueCount_;
        for (int32_t i = 0; i < valueCount_; ++i)
            stream << values_[i];
        queue_->Send();
    }
    // Reset even when the point was dropped; otherwise the next point would write past the two
    // places in values_.
    valueCount_ = 0;
}

// An input shows the value of its first connection, but the datatype and the reply handle come
// from the watched pin and its own module.
void sendHoverReadout(const ZvPlug& watched, zmpi::hosting::IWriteableQue* queue)
{
    const ZvPlug* source = &watched;
    if (!watched.isOutput())
        source = watched.connections.empty() ? nullptr : watched.connections.front();
    if (!source || !queue || !watched.owner)
        return;
    const RawView value = source->lastValueRaw();
    const int32_t handle = watched.owner->handle;

    if (watched.datatype == DT_ENUM)
    {
        if (queue->freeSpace() < kRecordHeader + 4)
            return;
        // Enum values may be held in 2 or 4 bytes and are sent as 4; any other size reads as 0.
        int32_t v = 0;
        if (value.data && value.size == 2)
            v = *static_cast<const int16_t*>(value.data);
        else if (value.data && value.size == 4)
            v = *static_cast<const int32_t*>(value.data);
        zmpi::hosting::my_msg_que_output_stream stream(queue, handle, "hvse");
        stream << int32_t{4} << v;
        queue->Send();
        return;
    }

    std::string text;
    switch (watched.datatype)
    {
    case DT_TEXT:
    case DT_DOUBLE:
    case DT_FLOAT:
    case DT_BOOL:
    case DT_INT:
    case DT_INT64:
    case DT_STRING_UTF8:
        text = NiceFormatted(value, watched.datatype);
        break;
    default:
        text = "??";
        break;
    }
    const auto length = static_cast<int32_t>(text.size());
    // The first test keeps the sum in the second from overflowing.
    if (length > INT32_MAX - kRecordHeader - 4 || queue->freeSpace() < kRecordHeader + 4 + length)
        return;
    zmpi::hosting::my_msg_que_output_stream stream(queue, handle, "hvsv");
    // The payload size counts the 4-byte length field too: a text of 5 bytes gives 9, then 5.
    stream << length + 4 << length;
    if (length > 0)
        stream.Write(text.data(), static_cast<unsigned>(length));
    queue->Send();
}
