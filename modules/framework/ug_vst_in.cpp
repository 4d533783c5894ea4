/*
 * Feeds one block of host input into the patch. setIoBuffers stores a read pointer per audio plug,
 * and each sub_process call copies its span and moves those pointers on, so the buffers must be
 * handed over before the first span of the block. MIDI takes another path: sendMidi notes the time
 * and runs the converter, whose callback ends in sendConverted, which sets the value on each
 * connected input.
 */
#include "modules/framework/ug_vst_in.h"

#include <algorithm>

#include "engine/module_factory.h"
#include "modules/link_anchors.h"

namespace
{
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"VST Input", 494, 32829, nullptr, &ug_vst_in::CreateObject, 0);
} // namespace

void zv_static_library_init_ug_vst_in() {}

ug_vst_in::ug_vst_in()
    : converter_([this](const zmpi::midi::message_view& message, int32_t) { sendConverted(message); })
{
}

void ug_vst_in::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, &midiOut_, L"MIDI Out", DR_OUT, DT_MIDI, L"0");
    ListPin(pins, nullptr, L"Audio", DR_OUT, DT_AUDIO, L"", L"", IO_AUTODUPLICATE);
}

UPlug* ug_vst_in::audioPlug(int channel)
{
    // Plug 0 is the MIDI output, so channel 0 is plug 1. Without the test, channel -1 would return
    // the MIDI plug.
    return channel >= 0 ? GetPlug(channel + 1) : nullptr;
}

int ug_vst_in::getAudioInputCount()
{
    return std::max(plugCount() - 1, 0);
}

int ug_vst_in::Open()
{
    ug_base::Open();
    const int channels = getAudioInputCount();
    hostInputs_.assign(static_cast<size_t>(channels), nullptr);
    for (int j = 0; j < channels; ++j)
        audioPlug(j)->TransmitState(m_clock, ST_RUN);
    if (channels > 0)
        SET_PROCESS_FUNC(&ug_vst_in::sub_process);
    else
        SET_PROCESS_FUNC(&ug_base::process_sleep);
    return 0;
}

void ug_vst_in::setIoBuffers(const float* const* inputs, int count)
{
    for (size_t j = 0; j < hostInputs_.size(); ++j)
    {
        if (!inputs || count <= 0)
            hostInputs_[j] = nullptr;
        else
            hostInputs_[j] = inputs[static_cast<int>(j) < count ? j : 0];
    }
}

void ug_vst_in::sub_process(int bufferOffset, int sampleFrames)
{
    for (size_t j = 0; j < hostInputs_.size(); ++j)
    {
        const float* in = hostInputs_[j];
        float* out = audioPlug(static_cast<int>(j))->buffer;
        if (!in || !out)
            continue;
        // The host pointer already stands at the start of the span, but the plug buffer is indexed
        // from the start of the block. Spans of 64 and 32 frames read host frames 0 to 63 and 64
        // to 95, and write at offsets 0 and 64.
        std::copy(in, in + sampleFrames, out + bufferOffset);
        hostInputs_[j] = in + sampleFrames;
    }
}

void ug_vst_in::setInputSilent(int input, bool silent)
{
    UPlug* p = audioPlug(input);
    if (!p || p->datatype != DT_AUDIO)
        return;
    const state_type wanted = silent ? ST_ONE_OFF : ST_RUN;
    if (p->state != wanted)
        p->TransmitState(m_clock, wanted);
}

void ug_vst_in::sendMidi(int64_t time, zmpi::midi::message_view message)
{
    // The callback hands sendConverted only the message, so the time has to be stored before the
    // converter runs.
    midiTime_ = time;
    converter_.processMidi(message, 0);
}

void ug_vst_in::sendConverted(const zmpi::midi::message_view& message)
{
    if (!midiOut_)
        return;
    for (size_t i = 0; i < midiOut_->connections.size(); ++i)
    {
        UPlug* to = midiOut_->connection(i);
        to->Owner()->SetPinValue(midiTime_, to->plugIndex, DT_MIDI, message.data(), message.size());
    }
}

bool ug_vst_in::wantsMidi()
{
    const UPlug* p = GetPlug(0);
    return p && !p->connections.empty();
}

void ug_vst_in::setMpeMode(int mode)
{
    if (mode == 2)
        converter_.setLowerZoneOnly();
    else if (mode == 1)
        converter_.clearZones();
}
