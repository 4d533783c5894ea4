/*
 * Writes the patch's audio to the host's buffers, either as a plain copy or along a gain ramp.
 * setIoBuffers supplies write pointers for the block, and each span moves them on. ChooseProcess
 * does not pick the version itself: it installs a check that compares the gain with its target at
 * the next span and then installs the copy or the fade. startFade and a finished fade in both go
 * back through that check. MIDI events bypass all this and collect in a ring.
 */
#include "modules/framework/ug_vst_out.h"

#include <algorithm>
#include <cmath>

#include "engine/module_factory.h"
#include "modules/link_anchors.h"

namespace
{
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"VST Output", 495, 32829, nullptr, &ug_vst_out::CreateObject, 0);

// autoDuplicate, 0x40 and linearInput.
constexpr int32_t kAudioPinFlags = 584;
} // namespace

void zv_static_library_init_ug_vst_out() {}

ug_vst_out::ug_vst_out()
{
    flags |= MF_VOICE_AGGREGATOR;
}

void ug_vst_out::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"MIDI In", DR_IN, DT_MIDI, L"0");
    ListPin(pins, nullptr, L"Audio", DR_IN, DT_AUDIO, L"", L"", kAudioPinFlags);
}

int ug_vst_out::getAudioOutputCount()
{
    return std::max(plugCount() - 1, 0);
}

int ug_vst_out::Open()
{
    ug_base::Open();
    ChooseProcess();
    const auto channels = static_cast<size_t>(getAudioOutputCount());
    hostOutputs_.assign(channels, nullptr);
    silent_.assign(channels, false);
    changed_.assign(channels, false);
    return 0;
}

void ug_vst_out::ChooseProcess()
{
    SET_PROCESS_FUNC(&ug_vst_out::sub_process_check_mode);
}

void ug_vst_out::sub_process_check_mode(int bufferOffset, int sampleFrames)
{
    // After the choice, this same span is passed on to the chosen function; returning here would
    // leave its frames unwritten.
    if (gain_ == targetGain_)
        SET_PROCESS_FUNC(&ug_vst_out::subProcessTemplate<0>);
    else
        SET_PROCESS_FUNC(&ug_vst_out::subProcessTemplate<1>);
    (this->*process_function)(bufferOffset, sampleFrames);
}

template <int Fading> void ug_vst_out::subProcessTemplate(int bufferOffset, int sampleFrames)
{
    float g = gain_;
    for (size_t j = 0; j < hostOutputs_.size(); ++j)
    {
        float* out = hostOutputs_[j];
        if (!out)
            continue;
        const float* in = GetPlug(static_cast<int>(j) + 1)->buffer;
        if constexpr (Fading == 0)
        {
            if (in)
                std::copy(in + bufferOffset, in + bufferOffset + sampleFrames, out);
            else
                std::fill(out, out + sampleFrames, 0.0f);
        }
        else
        {
            // Every channel follows the same ramp from the stored gain.
            g = gain_;
            for (int i = 0; i < sampleFrames; ++i)
            {
                out[i] = (in ? in[bufferOffset + i] : 0.0f) * g;
                g = std::clamp(g + gainStep_, 0.0f, 1.0f);
            }
        }
        // Advanced by the span, since out is not offset by bufferOffset. Only the patch side is
        // indexed from the start of the block.
        hostOutputs_[j] = out + sampleFrames;
    }

    if constexpr (Fading != 0)
    {
        if (hostOutputs_.empty() || std::all_of(hostOutputs_.begin(), hostOutputs_.end(), [](float* p) { return !p; }))
        {
            // No channel to write: the ramp still runs its course.
            for (int i = 0; i < sampleFrames; ++i)
                g = std::clamp(g + gainStep_, 0.0f, 1.0f);
        }
        // Stored only after each channel has used the old value, so that the channels stay level
        // with each other and the next span resumes where this one ended.
        gain_ = g;
        if (gainStep_ < 0.0f)
        {
            // The fading version stays installed at gain 0, so later spans go on multiplying by 0
            // and the output stays muted.
            if (!(gain_ > 0.0f))
            {
                gain_ = 0.0f;
                // Repeated every span until a fade in or a rebuild.
                if (audioMaster)
                    audioMaster->onFadeOutComplete();
            }
        }
        else if (gain_ >= 1.0f)
        {
            gain_ = 1.0f;
            // The gain now equals the target of a fade in, so the check at the next span selects
            // the plain copy.
            ChooseProcess();
        }
    }
}

template void ug_vst_out::subProcessTemplate<0>(int, int);
template void ug_vst_out::subProcessTemplate<1>(int, int);

void ug_vst_out::HandleEvent(ZorvaneEvent* e)
{
    if (e->eventType == UET_EVENT_MIDI)
    {
        // The time stamp is kept as it came, and parm2 is the message's length in bytes.
        midiOut_.Add(e->timeStamp, e->data(), e->parm2);
        return;
    }
    ug_base::HandleEvent(e);
}

void ug_vst_out::onSetPin(int64_t /*time*/, UPlug* plug, state_type state)
{
    const int channel = plug->plugIndex - 1;
    // The MIDI plug gives channel -1, and before Open has sized the vectors each channel is out of
    // range.
    if (channel < 0 || static_cast<size_t>(channel) >= silent_.size())
        return;
    if (state == ST_RUN)
        silent_[static_cast<size_t>(channel)] = false;
    else
    {
        const float v = plug->getValue();
        // A stopped stream is silent only when the value it holds is zero: one resting at 0.5 is a
        // constant, not silence. NaN counts as silent.
        silent_[static_cast<size_t>(channel)] = v == 0.0f || std::isnan(v);
    }
    changed_[static_cast<size_t>(channel)] = true;
}

void ug_vst_out::setIoBuffers(float* const* outputs, int count)
{
    hostChannels_ = count;
    for (size_t j = 0; j < hostOutputs_.size(); ++j)
        hostOutputs_[j] = outputs && static_cast<int>(j) < count ? outputs[j] : nullptr;
}

int64_t ug_vst_out::getSilenceFlags(int first, int count)
{
    const int channels = static_cast<int>(changed_.size());
    for (int c = std::max(first, 0); c < channels && c < first + count; ++c)
        changed_[static_cast<size_t>(c)] = false;
    return 0;
}

bool ug_vst_out::sendsMidi()
{
    const UPlug* p = GetPlug(0);
    return p && !p->connections.empty();
}

void ug_vst_out::startFade(bool fadeOut)
{
    const float rate = audioMaster ? audioMaster->SampleRate() : 0.0f;
    // Step per frame for a full ramp in rate / 20 frames: at 48000 Hz the step is 1/2400, so 2400
    // frames or 50 ms. Without a sample rate the step is 1 and the ramp ends after one frame.
    gainStep_ = rate > 0.0f ? 20.0f / rate : 1.0f;
    if (fadeOut)
        gainStep_ = -gainStep_;
    targetGain_ = fadeOut ? 0.0f : 1.0f;
    ChooseProcess();
}

int ug_vst_out::getOverallPluginLatencySamples()
{
    if (!audioMaster || audioMaster->latencyCompensationMax() <= 0)
        return 0;
    return std::max(calcReportedLatency(), 0);
}
