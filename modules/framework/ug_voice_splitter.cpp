/*
 * Copies one input to the single output that belongs to this clone's voice. Open works out the
 * output index from the voice number, and selectOutput caches that plug and its buffer for the
 * process functions. Stream state steers the copying: a running input is copied every span, while
 * a stopped one is copied until the static count is used up, after which the module sleeps.
 */
#include "modules/framework/ug_voice_splitter.h"

#include <algorithm>

#include "engine/module_factory.h"
#include "modules/link_anchors.h"

namespace
{
[[maybe_unused]] const bool registered = ModuleFactory_RegisterModule(
    L"VoiceSplitter", 152, 324, nullptr, &ug_voice_splitter::CreateObject, CF_STRUCTURE_VIEW);
} // namespace

// Deliberately empty: a reference to this symbol makes the linker keep the object file of a static
// library, and with it the registration above.
void zv_static_library_init_ug_voice_splitter() {}

ug_voice_splitter::ug_voice_splitter()
{
    flags |= MF_DOWNSTREAM;
}

void ug_voice_splitter::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"Input", DR_IN, DT_AUDIO, L"0", L"", 0, L"", &input);
    ListPin(pins, nullptr, L"Output", DR_OUT, DT_AUDIO, L"", L"", IO_AUTODUPLICATE | 0x40);
}

void ug_voice_splitter::selectOutput()
{
    if (outputCount >= 1 && voiceIndex < outputCount)
    {
        output = GetPlug(FirstOutput + voiceIndex);
        outputBuffer = output ? output->buffer : nullptr;
    }
}

int ug_voice_splitter::Open()
{
    ug_base::Open();
    outputCount = plugCount() - 1;
    // Voice numbers start at 1 and output copies at 0: voice 3 gets index 2 and writes plug
    // FirstOutput + 2, while voice 0 is clamped to the first copy.
    voiceIndex = std::max(0, voiceNumber - 1);
    SET_PROCESS_FUNC(&ug_base::process_sleep);
    selectOutput();
    return 0;
}

void ug_voice_splitter::OnNewSetting()
{
    selectOutput();
}

void ug_voice_splitter::onSetPin(int64_t time, UPlug* /*plug*/, state_type state)
{
    if (!output)
        return;
    output->TransmitState(time, state);
    if (state == ST_RUN)
    {
        SET_PROCESS_FUNC(&ug_voice_splitter::sub_process);
        return;
    }
    SET_PROCESS_FUNC(&ug_voice_splitter::sub_process_static);
    ResetStaticOutput();
}

void ug_voice_splitter::sub_process(int bufferOffset, int sampleFrames)
{
    if (input && outputBuffer)
        std::copy(input + bufferOffset, input + bufferOffset + sampleFrames, outputBuffer + bufferOffset);
}

void ug_voice_splitter::sub_process_static(int bufferOffset, int sampleFrames)
{
    sub_process(bufferOffset, sampleFrames);
    static_output_count -= sampleFrames;
    if (static_output_count <= 0)
        SET_PROCESS_FUNC(&ug_base::process_sleep);
}
