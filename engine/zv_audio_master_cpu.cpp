// The editor build's CPU readout: each module timed per piece of a block,
// the whole block timed into a ring sent to the GUI when full.

#include "engine/zv_audio_master.h"

#include <chrono>

#include "engine/ug_debug_info.h"
#include "engine/zv_module.h"
#include "engine/zv_shell_dsp.h"
#include "sdk/queue/streams.h"

using zmpi::hosting::my_msg_que_output_stream;

// Times the editor's processing at two levels: each awake module is charged for its share of a
// piece, and UpdateCpu collects one time per host block until the ring is full and goes to the
// GUI. The hover collector runs after the modules, so that it reads the samples they have just
// written.
void ZvAudioMaster::processModules_editor(int bufferOffset, int sampleFrames)
{
    using clock = std::chrono::steady_clock;
    forEachAwake([=](EventProcessor* p) {
        const auto start = clock::now();
        if (p->debugProbe)
            p->debugProbe->Process(bufferOffset, sampleFrames);
        else
            p->DoProcess(bufferOffset, sampleFrames);
        p->UpdateCpu(std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - start).count());
    });
    if (hoverCollector_)
        hoverCollector_->process(bufferOffset, sampleFrames);
}

void ZvAudioMaster::UpdateCpu(int64_t elapsed)
{
    cpuRing_[cpuRingPosition_++] = static_cast<uint16_t>(elapsed & 0xFFFF);
    if (cpuRingPosition_ < kCpuRingSize)
        return;
    // Reset before the queue is checked, so a ring that finds no room is dropped and filling
    // starts afresh.
    cpuRingPosition_ = 0;

    zmpi::hosting::IWriteableQue* queue = shell_ ? shell_->MessageQueToGui() : nullptr;
    constexpr int32_t payload = 2 * kCpuRingSize;
    if (!queue || queue->freeSpace() <= kRecordHeader + payload)
        return;
    {
        my_msg_que_output_stream stream(queue, kOwnHandle, "cput");
        stream << payload;
        for (const uint16_t t : cpuRing_)
            stream << t;
        queue->Send();
    }
    // Audio pins are served by the collector; other pins send one readout here per ring sent.
    if (hoverPlug_ && hoverPlug_->datatype != DT_AUDIO)
        sendHoverReadout(*hoverPlug_, queue);
}
