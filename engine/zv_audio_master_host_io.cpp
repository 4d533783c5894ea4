// What the host sets and asks: host controls, parameter values, MIDI in and
// the input and output modules' counts and silence.

#include "engine/zv_audio_master.h"

#include "engine/dsp_patch_manager_interface.h"
#include "engine/dsp_patch_parameter_base.h"
#include "engine/host_controls.h"
#include "engine/special_io_module.h"
#include "engine/zv_module.h"

// Passes the host's settings and questions to the input and output modules, the main patch manager
// and the registered automators. Event offsets become absolute times by adding them to
// sampleClock_, which between host blocks stands at the first sample of the next one. When the
// special module is absent, setters do nothing and queries answer zero, false or null.
void ZvAudioMaster::MidiIn(int sampleOffset, const unsigned char* message, int size)
{
    if (audioIn_)
        audioIn_->sendMidi(sampleClock_ + sampleOffset, zmpi::midi::message_view(message, size));
}

int64_t ZvAudioMaster::mainContainerTime(int sampleOffset)
{
    int64_t time = sampleClock_ + sampleOffset;
    // Callers must have checked mainPatchManager_, which is used here without a test. A container
    // may run at another rate, so the host-rate time is converted for it; with no container it is
    // returned unchanged.
    if (IZvContainer* container = mainPatchManager_->Container())
        time = container->CalculateOversampledTimestamp(topContainerFace(), time);
    return time;
}

void ZvAudioMaster::setParameterNormalizedDaw(int sampleOffset, int handle, float normalised, int flags)
{
    if (mainPatchManager_)
        mainPatchManager_->setParameterNormalizedDaw(mainContainerTime(sampleOffset), handle, normalised, flags);
}

void ZvAudioMaster::setParameterNormalizedDsp(int sampleOffset, int index, float normalised, int flags)
{
    // Takes a parameter index, where the Daw variant above takes a handle; both convert the offset
    // to the container's time.
    if (mainPatchManager_)
        mainPatchManager_->setParameterNormalized(mainContainerTime(sampleOffset), index, normalised, flags);
}

int ZvAudioMaster::getNumInputs()
{
    return audioIn_ ? audioIn_->getAudioInputCount() : 0;
}

int ZvAudioMaster::getNumOutputs()
{
    return audioOut_ ? audioOut_->getAudioOutputCount() : 0;
}

bool ZvAudioMaster::wantsMidi()
{
    return audioIn_ && audioIn_->wantsMidi();
}

bool ZvAudioMaster::sendsMidi()
{
    return audioOut_ && audioOut_->sendsMidi();
}

MidiBuffer3* ZvAudioMaster::getMidiOutputBuffer()
{
    return audioOut_ ? audioOut_->getMidiOutputBuffer() : nullptr;
}

void ZvAudioMaster::setInputSilent(int input, bool silent)
{
    if (audioIn_)
        audioIn_->setInputSilent(input, silent);
}

int64_t ZvAudioMaster::getSilenceFlags(int first, int count)
{
    return audioOut_ ? audioOut_->getSilenceFlags(first, count) : 0;
}

void ZvAudioMaster::setMpeMode(int mode)
{
    if (audioIn_)
        audioIn_->setMpeMode(mode);
}

void ZvAudioMaster::SetHostControl(int hostControl, int value)
{
    // Only the value 2 counts as offline; any other value clears the flag. The control still goes
    // on to the automators.
    if (hostControl == HC_PROCESSOR_OFFLINE_RENDER_MODE)
        offline_.store(value == 2, std::memory_order_release);
    setAutomatorsHostControl(hostControl, value);
}

void ZvAudioMaster::setAutomatorsHostControl(int hostControl, int32_t value)
{
    for (IZvPatchAutomator* automator : patchAutomators_)
    {
        // An automator without a container or patch manager is skipped, and the rest still get the
        // value.
        IZvContainer* container = automator->automatorContainer();
        IDspPatchManager* manager = container ? container->get_patch_manager() : nullptr;
        if (!manager)
            continue;
        // Stored, and passed on as a change from the GUI.
        if (dsp_patch_parameter_base* parameter = manager->GetHostControl(hostControl, -1))
        {
            // The change is passed on only when SetValueRaw2 returns true.
            if (parameter->SetValueRaw2(&value, sizeof(value), 0, 0))
                parameter->OnValueChangedFromGUI(0, false);
        }
    }
}
