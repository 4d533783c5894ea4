/*
 * Passes MIDI, tempo and transport to the patch manager of the parameter container, as MIDI data
 * and as automation values. UpdateTempo takes the host's time info, sends what has changed and
 * corrects songPosition; while the transport plays, subProcessSongPosition carries that position
 * forward block by block and sends it at whole quarters and loop wraps. The two share
 * songPosition, quarterNotesPerSample and the loop bounds, so no position is worked out until a
 * tempo has arrived. In the outermost container the module also keeps a repeating event going that
 * has the audio master service its GUI queue.
 */
#include "modules/framework/ug_patch_automator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/dsp_patch_manager_interface.h"
#include "engine/module_factory.h"
#include "engine/vst_time_info.h"
#include "modules/link_anchors.h"

namespace
{
// The value is never read; initialising it registers the module when the program or library loads.
[[maybe_unused]] const bool registered = ModuleFactory_RegisterModule(
    L"ZV Patch Automator", 415, 292, nullptr, &ug_patch_automator::CreateObject, 0x140);

// No position exceeds this, so the loop test in subProcessSongPosition never succeeds.
constexpr double kNoLoop = std::numeric_limits<double>::max();
} // namespace

// Empty on purpose: a reference to this symbol makes the linker keep this object file, and with it
// the registration above, when it comes from a static library.
void zv_static_library_init_ug_system_modules() {}

ug_patch_automator::ug_patch_automator()
{
    flags |= MF_PATCH_AUTOMATOR;
}

void ug_patch_automator::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"Channel", DR_IN, DT_ENUM, L"", kMidiChannelItems,
            IO_POLYPHONIC_ACTIVE | IO_IGNORE_PATCH_CHANGE | IO_PRIVATE);
    ListPin(pins, nullptr, L"MIDI In", DR_IN, DT_MIDI, L"0");
    ListPin(pins, &midiOut, L"MIDI Out", DR_OUT, DT_MIDI);
    ListPin(pins, &hiddenOutput, L"Hidden Output", DR_OUT, DT_MIDI, L"0", L"", IO_PRIVATE);
    ListPin(pins, &sendAllOnPatchChange, L"Send All On Patch Change", DR_IN, DT_BOOL, L"0", L"",
            IO_PRIVATE | IO_MINIMISED);
}

int ug_patch_automator::Open()
{
    if (audioMaster)
        audioMaster->RegisterPatchAutomator(this);
    voiceControlState.container = parameterContainer;
    ug_midi_device::Open();
    IDspPatchManager* manager = parameterContainer ? parameterContainer->get_patch_manager() : nullptr;
    if (manager)
        manager->SendInitialUpdates();

    const bool outermost = !parentContainer || !parentContainer->enclosingContainer();
    if (outermost && audioMaster && AudioMaster2())
    {
        const int block = std::max(audioMaster->BlockSize(), 1);
        const int rate = static_cast<int>(std::floor(audioMaster->SampleRate()));
        // A whole number of blocks, at least one, giving about 60 ticks a second or more while
        // blocks are short enough. At 48000 Hz with blocks of 64, 48000 / 3840 = 12 blocks, or 768
        // samples; with blocks of 1024 the division gives 0 and the period is one block.
        servicePeriod_ = block * std::max(1, rate / (block * 60));
        postServiceTick();
        SET_PROCESS_FUNC(&ug_base::process_nothing);
    }
    return 0;
}

void ug_patch_automator::postServiceTick()
{
    if (ZorvaneEvent* e = allocateEvent())
    {
        e->timeStamp = m_clock + servicePeriod_;
        e->eventType = UET_SERVICE_GUI_QUE;
        AddEvent(e);
    }
}

void ug_patch_automator::HandleEvent(ZorvaneEvent* e)
{
    if (e->eventType != UET_SERVICE_GUI_QUE)
    {
        ug_midi_device::HandleEvent(e);
        return;
    }
    if (audioMaster)
        audioMaster->ServiceGuiQue();
    // Each tick posts the next one, which keeps the service running after Open posted the first.
    postServiceTick();
}

void ug_patch_automator::OnMidiData(int size, const unsigned char* bytes)
{
    if (IDspPatchManager* manager = parameterContainer ? parameterContainer->get_patch_manager() : nullptr)
        manager->OnMidi(&voiceControlState, m_clock, bytes, size, false);
}

// The value travels as raw bytes with its size, so the type must suit the id: the time signature
// goes through sendInt, tempo and positions through here.
void ug_patch_automator::sendFloat(int64_t time, int automationId, float value)
{
    if (IDspPatchManager* manager = parameterContainer ? parameterContainer->get_patch_manager() : nullptr)
        manager->vst_Automation2(time, automationId, &value, sizeof(value));
}

void ug_patch_automator::sendInt(int64_t time, int automationId, int32_t value)
{
    if (IDspPatchManager* manager = parameterContainer ? parameterContainer->get_patch_manager() : nullptr)
        manager->vst_Automation2(time, automationId, &value, sizeof(value));
}

void ug_patch_automator::UpdateTempo(my_VstTimeInfo* time)
{
    if (!tempoTransmit || !time)
        return;
    // Comes before m_clock is read, as that time stamps the values sent below.
    if (sleeping)
        Wake();
    const int64_t now = m_clock;
    const int32_t valid = time->flags;
    const bool playing = (valid & my_VstTimeInfo::kVstTransportPlaying) != 0;
    const double sampleRate = audioMaster ? audioMaster->SampleRate() : 0.0;

    if (time->tempo != lastTempo)
    {
        // The first tempo also reports the transport, whichever state it is in.
        if (!(lastTempo > 0.0))
            transportState = playing ? 0 : 2;
        lastTempo = time->tempo;
        sendFloat(now, kBpm, static_cast<float>(lastTempo));
        // At 120 BPM and 48000 Hz this is 1/24000 quarter per sample. Without a sample rate it is
        // 0, which the position code takes as unknown.
        quarterNotesPerSample = sampleRate > 0.0 ? lastTempo / (sampleRate * 60.0) : 0.0;
    }
    // The audio master fills in a missing tempo and signature.
    if (time->timeSigNumerator != numerator)
    {
        numerator = time->timeSigNumerator;
        sendInt(now, kNumerator, numerator);
    }
    if (time->timeSigDenominator != denominator)
    {
        denominator = time->timeSigDenominator;
        sendInt(now, kDenominator, denominator);
    }
    if ((valid & my_VstTimeInfo::kVstBarsValid) && time->barStartPos != barStart)
    {
        barStart = time->barStartPos;
        sendFloat(now, kBarStart, static_cast<float>(barStart));
    }
    const bool hasPosition = (valid & my_VstTimeInfo::kVstPpqPosValid) != 0;
    if (playing != ((transportState & 2) != 0))
    {
        transportState = playing ? 2 : 0;
        if (IDspPatchManager* manager = parameterContainer ? parameterContainer->get_patch_manager() : nullptr)
            manager->vst_Automation(parameterContainer, now, kTransportPlaying, playing ? 1.0f : 0.0f, true, true);
        if (playing)
        {
            SET_PROCESS_FUNC(&ug_patch_automator::subProcessSongPosition);
        }
        else
        {
            // Taking the host's position here also makes the difference computed at the end 0, so
            // the stop position is not sent twice.
            if (hasPosition)
                songPosition = time->ppqPos;
            sendFloat(now, kSongPosition, static_cast<float>(songPosition));
            SET_PROCESS_FUNC(&ug_base::process_sleep);
        }
    }
    constexpr int32_t loop = my_VstTimeInfo::kVstTransportCycleActive | my_VstTimeInfo::kVstCyclePosValid;
    if ((valid & loop) == loop)
    {
        cycleStart = time->cycleStartPos;
        cycleEnd = time->cycleEndPos;
    }
    else
    {
        // cycleStart may keep an old value, since it is read only once cycleEnd has been passed.
        cycleEnd = kNoLoop;
    }
    if (hasPosition)
    {
        const double d = songPosition - time->ppqPos;
        songPosition = time->ppqPos;
        // The position is always corrected, but sent only when it is off by more than 0.0001
        // quarter, 2.4 samples at 120 BPM and 48000 Hz.
        if (d < -0.0001 || d > 0.0001)
            sendFloat(now, kSongPosition, static_cast<float>(songPosition));
    }
}

// Sends `value` at the sample where the song reaches `position`; a position already passed is
// ignored. Recording the whole quarter keeps the block process from sending it again.
void ug_patch_automator::UpdateSongPosition(double position, double value)
{
    const double q = quarterNotesPerSample;
    if (position < songPosition || !(q > 0.0))
        return;
    const double s = (position - songPosition) / q;
    const double c = std::ceil(s);
    sendFloat(m_clock + static_cast<int64_t>(c), kSongPosition, static_cast<float>(value + (c - s) * q));
    lastWholeQuarter = static_cast<int32_t>(std::floor(value));
}

void ug_patch_automator::subProcessSongPosition(int /*bufferOffset*/, int sampleFrames)
{
    const double q = quarterNotesPerSample;
    const double p = songPosition;
    const double e = p + sampleFrames * q;
    if (!(q > 0.0))
        return;
    if (e > cycleEnd)
    {
        // A block that ends exactly on cycleEnd does not wrap; the next one does, at offset 0.
        if (p <= cycleEnd)
        {
            const double s = (cycleEnd - p) / q;
            const double c = std::ceil(s);
            sendFloat(m_clock + static_cast<int64_t>(c), kSongPosition, static_cast<float>(cycleStart + (c - s) * q));
            lastWholeQuarter = static_cast<int32_t>(std::floor(cycleStart));
        }
        // The overshoot carries on from the loop start: with a loop from 4 to 8, an end at 8.01
        // becomes 4.01.
        songPosition = e - cycleEnd + cycleStart;
        return;
    }
    const auto w = static_cast<int32_t>(std::floor(static_cast<float>(e)));
    // Each quarter is sent once, and not if it lies before the start of the block, as it can after
    // a jump.
    if (w != lastWholeQuarter && p <= w)
    {
        // The crossing is rounded up to a whole sample and the value moved on to match. From
        // 3.99999 at 1/24000 per sample, s is 0.24 and c is 1, so 4 plus 0.76/24000 is sent one
        // sample in.
        const double s = (w - p) / q;
        const double c = std::ceil(s);
        sendFloat(m_clock + static_cast<int64_t>(c), kSongPosition, static_cast<float>(w + (c - s) * q));
        lastWholeQuarter = w;
    }
    songPosition = e;
}
