// Records to and from the GUI: messages by handle, the hover scope, the
// message box and the refresh request.

#include "engine/zv_audio_master.h"

#include "engine/dsp_patch_manager_interface.h"
#include "engine/zv_module.h"
#include "engine/zv_shell_dsp.h"
#include "sdk/queue/streams.h"

using zmpi::hosting::my_msg_que_output_stream;

namespace
{
// Carries records between the engine and the GUI. Incoming messages are routed by handle to a
// target object, and those for the audio master itself choose the pin to watch or switch on the
// ignoring of program changes. Outgoing records first ask guiQueueWithRoom for a queue that can
// hold them whole, then are written through a stream and sent.
constexpr int32_t idHoverScope = my_msg_que_output_stream::packId("hvsc");
constexpr int32_t idEnableIgnoreProgramChange = my_msg_que_output_stream::packId("EIPC");
} // namespace

void ZvAudioMaster::ServiceGuiQue()
{
    if (shell_)
        shell_->ServiceDspRingBuffers();
}

void ZvAudioMaster::OnUiMsg(int messageId, zmpi::hosting::my_input_stream& stream)
{
    if (messageId == idHoverScope)
    {
        int32_t moduleHandle = 0;
        int32_t collectorValue = 0;
        int32_t pinIndex = -1;
        stream >> moduleHandle >> collectorValue >> pinIndex;
        // The old target goes before the new one is looked up, so a negative pin index or an
        // unknown module simply ends the watching.
        hoverPlug_ = nullptr;
        hoverCollector_.reset();
        if (pinIndex < 0)
            return;
        auto* module = dynamic_cast<ZvModule*>(HandleToObject(moduleHandle));
        if (module)
            hoverPlug_ = module->plug(pinIndex);
        // Only an audio pin has a collector, which is tied to that pin's buffer. Other types leave
        // it empty and are read from hoverPlug_ in UpdateCpu.
        if (hoverPlug_ && hoverPlug_->datatype == DT_AUDIO)
            hoverCollector_.emplace(collectorValue, static_cast<int>(sampleRate_), hoverPlug_->buffer,
                                    shell_ ? shell_->MessageQueToGui() : nullptr);
        return;
    }
    if (messageId == idEnableIgnoreProgramChange)
    {
        if (mainPatchManager_)
            mainPatchManager_->OnUiMsg(messageId, stream);
        if (shell_)
            shell_->EnableIgnoreProgramChange();
    }
}

bool ZvAudioMaster::onQueMessageReady(int handle, int msgId, zmpi::hosting::my_input_stream& stream)
{
    // A handle with no object returns false and leaves the stream unread.
    dsp_msg_target* target = HandleToObject(handle);
    if (!target)
        return false;
    target->OnUiMsg(msgId, stream);
    return true;
}

zmpi::hosting::IWriteableQue* ZvAudioMaster::guiQueueWithRoom(int payloadSize)
{
    zmpi::hosting::IWriteableQue* queue = shell_ ? shell_->MessageQueToGui() : nullptr;
    // An exact fit is accepted. Each refusal counts as a dropped record, whether the cause is a
    // missing queue or lack of room.
    if (!queue || payloadSize < 0 || queue->freeSpace() < kRecordHeader + payloadSize)
    {
        ++droppedGuiRecords_;
        return nullptr;
    }
    return queue;
}

void ZvAudioMaster::ugmessage(std::initializer_list<std::wstring_view> pieces, int flags)
{
    static_assert(sizeof(wchar_t) == 4, "wide text travels as 32-bit characters");
    int64_t count = 0;
    for (const std::wstring_view piece : pieces)
        count += static_cast<int64_t>(piece.size());
    // Four bytes per character, plus four each for the count and the flags: pieces of 4 and 6
    // characters give 48. The sum is 64-bit so that the limit is tested before narrowing to int.
    const int64_t payload = 4 * count + 8;
    if (payload > INT32_MAX - kRecordHeader)
    {
        ++droppedGuiRecords_;
        return;
    }
    if (zmpi::hosting::IWriteableQue* queue = guiQueueWithRoom(static_cast<int>(payload)))
    {
        // The encoding of one wide string: its count, then its characters.
        my_msg_que_output_stream stream(queue, kOwnHandle, "mbox");
        stream << static_cast<int32_t>(payload) << static_cast<int32_t>(count);
        for (const std::wstring_view piece : pieces)
        {
            // Pieces follow each other without separators, so the reader sees one string. An empty
            // view may hold a null pointer and is skipped.
            if (!piece.empty())
                stream.Write(piece.data(), static_cast<unsigned>(piece.size()) * 4u);
        }
        stream << static_cast<int32_t>(flags);
        queue->Send();
    }
}

void ZvAudioMaster::UpdateUI()
{
    if (zmpi::hosting::IWriteableQue* queue = guiQueueWithRoom(0))
    {
        my_msg_que_output_stream stream(queue, kOwnHandle, "refr");
        stream << int32_t{0};
        queue->Send();
    }
}
