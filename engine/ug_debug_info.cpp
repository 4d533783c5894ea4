/*
 * Runs a probed module and reports its CPU figures to the GUI as one queue record. CpuToGui walks
 * the clone chain twice, first to count the instances and then to write a state byte for each one
 * counted, and finds the queue through the module's audio master and shell.
 */
#include "engine/ug_debug_info.h"

#include "engine/zv_audio_master_interface.h"
#include "engine/zv_module.h"
#include "engine/zv_shell_dsp.h"
#include "sdk/queue/inter_thread_que.h"
#include "sdk/queue/streams.h"

float UgDebugInfo::totalScale = 0.0f;
float UgDebugInfo::peakScale = 0.0f;

namespace
{
constexpr int32_t kRecordHeader = 12;

// Suspended when the instance is, or an oversampler it runs inside is.
bool suspended(const ZvModule* m)
{
    if ((m->flags & UGF_SUSPENDED) != 0)
        return true;
    for (const ZvModule* p = m->parentModule; p; p = p->parentModule)
    {
        if ((p->flags & UGF_SUSPENDED) != 0 && dynamic_cast<const IZvOversampler*>(p))
            return true;
    }
    return false;
}

uint8_t instanceState(const ZvModule* m)
{
    if (suspended(m))
        return UgDebugInfo::kSuspended;
    return m->sleeping ? UgDebugInfo::kAsleep : UgDebugInfo::kAwake;
}
} // namespace

void UgDebugInfo::Process(int bufferOffset, int sampleFrames)
{
    module->DoProcess(bufferOffset, sampleFrames);
}

void UgDebugInfo::CpuToGui()
{
    int32_t count = 0;
    for (const ZvModule* m = module; m && count < kMaxInstances; m = m->nextClone)
        ++count;

    IZvAudioMaster* master = module->AudioMaster();
    IZvShellDsp* shell = master ? master->getShell() : nullptr;
    zmpi::hosting::IWriteableQue* queue = shell ? shell->MessageQueToGui() : nullptr;
    // Two floats and the count take 12 bytes, the states one byte per instance: 3 instances give
    // 15, which with the header needs 27 bytes free.
    const int32_t size = count + 12;
    if (queue && queue->freeSpace() >= kRecordHeader + size)
    {
        zmpi::hosting::my_msg_que_output_stream stream(queue, module->handle, "cpu");
        stream << size << total * totalScale << peak * peakScale << count;
        int32_t written = 0;
        for (const ZvModule* m = module; m && written < count; m = m->nextClone, ++written)
        {
            const uint8_t state = instanceState(m);
            stream.Write(&state, 1);
        }
        queue->Send();
    }
    // The figures restart even when no record went out, so a dropped report is not added to the
    // next one.
    total = 0.0f;
    peak = 0.0f;
}
