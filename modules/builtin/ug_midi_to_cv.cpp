/*
 * Turns played notes into gate, pitch, velocity and aftertouch signals, one module instance per
 * voice. The redirector filters raw MIDI by channel and hands it to the container; the voices then
 * receive their notes as values on the "Voice/..." pins. onSetPin reacts to those pins, sets ramps
 * and delayed gate changes, and wakes sub_process, which renders until everything rests. Pitch is
 * the sum of a glide and a bend, each with a value, a target and a step, where a step of 0 means
 * arrived. Trigger, velocity and pitch updates of one note are kept apart by lastTrigger_,
 * gatePending_ and skipRetune_.
 */
#include "modules/builtin/ug_midi_to_cv.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/dsp_patch_manager_interface.h"
#include "engine/module_factory.h"
#include "modules/framework/ug_container.h"
#include "modules/framework/ug_flags.h"
#include "modules/link_anchors.h"

namespace
{
[[maybe_unused]] const bool noteSourceRegistered =
    ModuleFactory_RegisterModule(L"Midi to CV", 409, 144, nullptr, &ug_midi_to_cv::CreateObject, 352);

// Semitones of bend to volts/10.
constexpr float kSemitone = 0.008333333767950535f;
// A bend arrives in 1/60 s.
constexpr float kBendTime = 0.01666666753590107f;
// Samples between an event and its gate change. A trigger at sample 100 drops the gate at once and
// raises it at 103, which gives envelopes an edge to see; a release at 200 lowers it at 203.
constexpr int kGateDelay = 3;
constexpr int32_t kConstantRateBit = 0x40000;
// Host-control pins: bound by name, private; the voice ones hold a value per voice.
constexpr int32_t kHostPin = IO_HOST_CONTROL | IO_PRIVATE;
constexpr int32_t kVoicePin = kHostPin | IO_PAR_POLYPHONIC;
constexpr const char* kModuleXml = R"(<?xml version="1.0" encoding="utf-8" ?>
<PluginList>
  <Plugin id="ZV MIDICVRedirect" name="MIDI-CV Redirect" category="Debug">
    <Audio>
      <Pin name="MIDI In" datatype="midi" />
      <Pin name="Channel" datatype="enum" default="-1" ignorePatchChange="true" metadata="All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16" />
      <Pin name="MIDI Out" datatype="midi" direction="out" private="true" />
    </Audio>
  </Plugin>
</PluginList>
)";

[[maybe_unused]] const bool registered =
    internalSdk::RegisterPlugin(&ug_midi_to_cv_redirect::CreateObject, kModuleXml);
} // namespace

void zv_static_library_init_ug_midi_to_cv() {}

void ug_midi_to_cv_redirect::assignPlugVariable(int pinId, UPlug* plug)
{
    if (pinId == Channel)
        plug->io_variable = &midiChannel;
}

int ug_midi_to_cv_redirect::Open()
{
    IUgContainer* container = ParentContainer();
    voiceControl.container = container;
    // The cast gives null when the parent is missing or of another kind, and the registration is
    // then skipped.
    if (auto* c = dynamic_cast<ug_container*>(container); c && c->has_own_patch_manager())
        c->get_patch_manager()->setMidiCvVoiceControl();
    return ug_midi_device::Open();
}

// Reads the first byte unconditionally, so the message must not be empty. Plain MIDI bytes carry
// the channel in the status byte: 0x92 gives 2. A 64-bit channel voice packet carries it in the
// low nibble of its second byte. All remaining packets yield 0.
int ug_midi_to_cv_redirect::channelOf(int size, const unsigned char* bytes)
{
    if (size < 4 || bytes[0] > 0x5F)
        return bytes[0] & 0x0F;
    if (size == 8 && (bytes[0] >> 4) == 4)
        return bytes[1] & 0x0F;
    return 0;
}

void ug_midi_to_cv_redirect::OnMidiData(int size, const unsigned char* bytes)
{
    if (midiChannel != -1 && midiChannel != channelOf(size, bytes))
        return;
    if (auto* c = dynamic_cast<ug_container*>(ParentContainer()))
        c->OnMidi(&voiceControl, m_clock, bytes, size);
}

// ---------------------------------------------------------------------------

ug_notesource::ug_notesource()
{
    flags |= MF_POLYPHONIC | MF_VOICE_SOURCE;
}

ug_midi_to_cv::ug_midi_to_cv()
{
    flags |= MF_POLYPHONIC | MF_VOICE_SOURCE | MF_LEGACY_VOICE_MUTE | UGF_CLONED;
    SET_PROCESS_FUNC(&ug_midi_to_cv::sub_process);
}

void ug_midi_to_cv::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"MIDI In", DR_IN, DT_MIDI, L"0", L"", 0, L"");
    ListPin(pins, &channel, L"Channel", DR_IN, DT_ENUM, L"-1", kMidiChannelItems,
            IO_POLYPHONIC_ACTIVE | IO_IGNORE_PATCH_CHANGE, L"MIDI Channel");
    ListPin(pins, &bendRange, L"Bend Range", DR_IN, DT_ENUM, L"2", L"range 0,12", 0,
            L"Maximum MIDI bender range in semitones");
    ListPin(pins, nullptr, L"Gate", DR_OUT, DT_AUDIO, L"0", L"", 0, L"Use this to control an envelope (ADSR)",
            &gate_.buffer);
    ListPin(pins, nullptr, L"Pitch", DR_OUT, DT_AUDIO, L"0", L"", 0,
            L"Use this to control an Oscillator or Filter Pitch", &pitchBuffer_);
    ListPin(pins, nullptr, L"Velocity", DR_OUT, DT_AUDIO, L"0", L"", 0,
            L"Provides MIDI velocity level (How fast you hit the key)", &velocity_.buffer);
    ListPin(pins, nullptr, L"Aftertouch", DR_OUT, DT_AUDIO, L"0", L"", 0, L"Provides MIDI Aftertouch level",
            &aftertouch_.buffer);
    ListPin(pins, &monoMode, L"Mono Mode", DR_IN, DT_ENUM, L"0", L"On=1,Off=0", IO_IGNORE_PATCH_CHANGE,
            L"Limit sound to one voice. Enables the Retrigger option");
    ListPin(pins, &retrigger, L"Retrigger", DR_IN, DT_ENUM, L"1", L"On=1,Off=0", IO_IGNORE_PATCH_CHANGE,
            L"Retrigger Envelopes when playing legato (you hit a note before releasing previous). Used with Mono "
            L"Mode.");
    ListPin(pins, nullptr, L"Portamento Time", DR_IN, DT_AUDIO, L"0", L"", 0x202,
            L"Time for pitch to slide to a new note (When you play legato)", &portamentoTime_);
    ListPin(pins, &monoNotePriority, L"Mono Note Priority", DR_IN, DT_ENUM, L"3", L"Off,Low,High,Last",
            IO_IGNORE_PATCH_CHANGE, L"");
    ListPin(pins, nullptr, L"Polyphony", DR_IN, DT_INT, L"6", L"", 0x2100, L"");
    ListPin(pins, nullptr, L"Polyphony Reserve", DR_IN, DT_INT, L"3", L"", 0x2100, L"");
    ListPin(pins, &polyphonyMode, L"Polyphony Mode", DR_IN, DT_ENUM, L"-1",
            L"Overriden =-1,Soft Steal, Hard Steal, Overlap", 0x2000, L"");
    ListPin(pins, &voiceActive_, L"Voice/Active", DR_IN, DT_FLOAT, L"", L"", kVoicePin, L"");
    ListPin(pins, &portamentoRate, L"Portamento Rate", DR_IN, DT_ENUM, L"0", L"Constant Time,Constant Rate", 0, L"");
    ListPin(pins, &autoGlide, L"Auto Glide", DR_IN, DT_ENUM, L"0", L"Off,On", 0, L"");
    ListPin(pins, nullptr, L"MIDI Out", DR_OUT, DT_MIDI, L"0", L"", IO_PRIVATE, L"");
    ListPin(pins, &voiceGate_, L"Voice/Gate", DR_IN, DT_FLOAT, L"", L"", kVoicePin, L"");
    ListPin(pins, &voiceTrigger_, L"Voice/Trigger", DR_IN, DT_FLOAT, L"", L"", kVoicePin, L"");
    ListPin(pins, &voiceVelocityKeyOn_, L"Voice/VelocityKeyOn", DR_IN, DT_FLOAT, L"", L"", kVoicePin, L"");
    ListPin(pins, &voicePitch_, L"Voice/Pitch", DR_IN, DT_FLOAT, L"", L"", kVoicePin, L"");
    ListPin(pins, &voiceAftertouch_, L"Voice/Aftertouch", DR_IN, DT_FLOAT, L"", L"", kVoicePin, L"");
    ListPin(pins, &voiceVirtualVoiceId_, L"Voice/VirtualVoiceId", DR_IN, DT_INT, L"", L"", kVoicePin, L"");
    ListPin(pins, &bender_, L"Bender", DR_IN, DT_FLOAT, L"", L"", kHostPin, L"");
    ListPin(pins, &voicePortamentoEnable_, L"Voice/PortamentoEnable", DR_IN, DT_FLOAT, L"", L"", kVoicePin, L"");
    ListPin(pins, &holdPedal_, L"HoldPedal", DR_IN, DT_FLOAT, L"", L"", kHostPin, L"");
    ListPin(pins, &sostenutoPedal_, L"SostenutoPedal", DR_IN, DT_FLOAT, L"", L"", kVoicePin, L"");
}

void ug_midi_to_cv::BuildHelperModule()
{
    CreateMidiRedirector(this);
}

ug_container* ug_midi_to_cv::container() const
{
    return dynamic_cast<ug_container*>(ParentContainer());
}

int ug_midi_to_cv::Open()
{
    ug_base::Open();
    // Only the source instance takes MIDI; the voices get it as host controls.
    if (!isSourceInstance())
    {
        if (UPlug* in = GetPlug(MidiIn))
            in->DeleteConnectors();
    }
    const int blockSize = audioMaster ? audioMaster->BlockSize() : 0;
    // The pitch buffer is no smart_output, so its state is announced by hand; startAtZero in the
    // loop sets up the other three.
    GetPlug(PitchOut)->TransmitState(m_clock, ST_ONE_OFF);
    smart_output* outputs[] = {&gate_, &velocity_, &aftertouch_};
    const Pin pins[] = {GateOut, VelocityOut, AftertouchOut};
    for (int i = 0; i < 3; ++i)
        outputs[i]->startAtZero(GetPlug(pins[i]), blockSize);
    SET_PROCESS_FUNC(&ug_midi_to_cv::sub_process);
    return 0;
}

void ug_midi_to_cv::Resume()
{
    ug_base::Resume();
    const int blockSize = audioMaster ? audioMaster->BlockSize() : 0;
    for (smart_output* o : {&gate_, &velocity_, &aftertouch_})
        o->rearmHold(blockSize);
    // Makes the first note after a pause restart the gate and jump to its velocity, even where
    // legato would apply.
    newlyActive_ = true;
}

// Packs the polyphony settings into one number for the allocator. A Polyphony Mode of -1 comes
// before all else and means that this module overrides nothing. In mono mode the priority sits
// above the low byte: priority 3 gives 3 × 256 + 5 = 773 with retrigger on and 772 with it off.
int32_t ug_midi_to_cv::allocationWord() const
{
    if (polyphonyMode == -1)
        return -1;
    if (monoMode != 0)
        return monoNotePriority * 256 + 5 - (retrigger == 0 ? 1 : 0);
    return polyphonyMode;
}

void ug_midi_to_cv::writeAllocationMode()
{
    // Only the source instance writes, so the cloned voices do not compete for the container's
    // field.
    if (ug_container* c = container(); c && isSourceInstance())
        c->allocationModeOverride = allocationWord();
}

void ug_midi_to_cv::onSetPin(int64_t time, UPlug* plug, state_type state)
{
    switch (plug->plugIndex)
    {
    case PolyphonyMode:
    case MonoMode:
    case MonoNotePriority:
    case Retrigger: // on its own too: the allocator reads the word at every note
        writeAllocationMode();
        break;
    case VoiceTrigger:
        // Lets the velocity case below tell a note that came with a trigger, at the same time
        // stamp, from a legato note.
        lastTrigger_ = time;
        if (voiceGate_ > 0.0f)
        {
            noteOn();
            // noteOn has already used voicePitch_, so the pitch update belonging to this note must
            // not start the glide a second time.
            skipRetune_ = true;
        }
        break;
    case VoiceVelocityKeyOn:
        // A mono legato note comes without a trigger (envelopes keep
        // running), yet it is a note-on here: the velocity glides to it.
        if (time != lastTrigger_ && voiceGate_ > 0.0f && gatePending_)
        {
            noteOn();
            skipRetune_ = true;
        }
        break;
    case VoicePitch:
        Retune(voicePitch_);
        break;
    case VoiceGate:
        // While a pedal holds the voice the gate stays up; pedalsChanged releases it later.
        if (voiceGate_ <= 0.0f && !pedalHold_)
            scheduleGateOff();
        break;
    case VoiceActive:
        newlyActive_ = true;
        pedalsChanged();
        break;
    case HoldPedal:
    case SostenutoPedal:
        pedalsChanged();
        break;
    case VoiceAftertouch:
        SET_PROCESS_FUNC(&ug_midi_to_cv::sub_process);
        aftertouch_.Set(m_clock, voiceAftertouch_ * 0.1f, 4);
        aftertouch_.hold_count = audioMaster ? audioMaster->BlockSize() : 0;
        break;
    case Bender:
    case BendRange:
        bendChanged();
        break;
    case Channel:
        // Comparing with lastChannel keeps a repeated value from triggering the channel change
        // again.
        if (isSourceInstance() && channel != lastChannel)
        {
            OnChangeChannel();
            lastChannel = channel;
        }
        break;
    default:
        break;
    }
    ug_base::onSetPin(time, plug, state);
}

// Returns without touching glideStep_ when there is no glide time, so callers set the step to 0
// first and then read 0 as "jump to the target".
void ug_midi_to_cv::computeGlideStep()
{
    const float v = portamentoTime_ ? portamentoTime_[getBlockPosition()] : 0.0f;
    // Written as a negation so that a NaN also counts as no glide.
    if (!(v > 0.0f))
        return;
    // Exponential time scale in seconds: ten times the input, less about 8.67, is the power of
    // two. An input of 0.5 gives about 0.079 s, and one of about 0.867 gives 1 s.
    const double t = std::pow(2.0, 10.0 * v - 8.666666984558105);
    if (!(t > 9.999999747378752e-06))
        return;
    const float difference = glideTarget_ - glideValue_;
    // At constant rate the step covers 0.1, which is 12 × kSemitone or one octave, per glide time,
    // with the sign of the interval. Two octaves then take twice the time, whereas at constant
    // time each interval takes the same.
    const float d = portamentoRate == ConstantRate ? (difference > 0.0f ? 0.1f : -0.1f) : difference;
    glideStep_ = static_cast<float>(d / (getSampleRate() * t));
}

void ug_midi_to_cv::transmitPitchState()
{
    GetPlug(PitchOut)->TransmitState(m_clock, glideStep_ != 0.0f || bendStep_ != 0.0f ? ST_RUN : ST_ONE_OFF);
}

void ug_midi_to_cv::noteOn()
{
    const float velocity = voiceVelocityKeyOn_ * 0.1f;
    const float pitch = voicePitch_ * 0.1f;
    SET_PROCESS_FUNC(&ug_midi_to_cv::sub_process);

    // A new note starts at the current bend instead of sliding to it. A bender value of 1 with a
    // range of 2 adds 2 × kSemitone, about 0.0167.
    bendValue_ = bendTarget_ = bender_ * bendRange * kSemitone;
    bendStep_ = 0.0f;

    int32_t mode = allocationWord();
    // Without an override the container's default decides whether this note is mono and
    // retriggers.
    if (polyphonyMode == -1)
        mode = container() ? container()->defaultAllocationMode : -1;
    if (monoMode != 0 && portamentoRate == ConstantRate)
        mode |= kConstantRateBit;
    const bool glide = VoiceAllocator::isMono(mode);
    const bool retriggers = VoiceAllocator::isRetrigger(mode);
    // Auto Glide restricts gliding to legato playing: the gate must still be up from the previous
    // note.
    const bool glideApplies = glide && (autoGlide == 0 || gate_.current > 0.0f);

    const int blockSize = audioMaster ? audioMaster->BlockSize() : 0;
    // Restarting drops the gate now, and gateOn lifts it again kGateDelay samples later. Otherwise
    // the gate is left up and only the velocity moves: a change of 0.5 takes 0.5 × 60 + 60 = 90
    // samples.
    if (retriggers || newlyActive_)
    {
        gate_.Set(m_clock, 0.0f, gate_.transition);
        gate_.hold_count = blockSize;
        velocity_.Set(m_clock, velocity, 0);
    }
    else
    {
        // Legato: the velocity glides to the new note's.
        velocity_.Set(m_clock, velocity, static_cast<int>(std::fabs(velocity - velocity_.current) * 60.0f + 60.0f));
    }
    velocity_.hold_count = blockSize;

    newlyActive_ = false;
    // Stays true until the release is scheduled and so marks a sounding note, also after the gate
    // has risen.
    gatePending_ = true;
    RunDelayed<&ug_midi_to_cv::gateOn>(m_clock + kGateDelay);

    glideTarget_ = pitch;
    glideStep_ = 0.0f;
    if (glideApplies)
        computeGlideStep();
    // glideValue_ otherwise stays where the previous note left it, which is the starting point of
    // the glide.
    if (glideStep_ == 0.0f)
        glideValue_ = glideTarget_;
    transmitPitchState();
    // sub_process writes the pitch only while this countdown is above 0, so a voice at rest would
    // keep the old pitch without it.
    ResetStaticOutput();
}

void ug_midi_to_cv::Retune(float pitch)
{
    if (skipRetune_)
    {
        skipRetune_ = false;
        return;
    }
    glideTarget_ = pitch * 0.1f;
    glideStep_ = 0.0f;
    // A freshly active voice with portamento disabled goes straight to its pitch; in all other
    // cases the glide time applies.
    if (!(voicePortamentoEnable_ < 0.5f && newlyActive_))
    {
        computeGlideStep();
        // A value above 7 asks for a new attack as well as a glide, but only if the note has not
        // been released.
        if (voicePortamentoEnable_ > 7.0f && gatePending_)
        {
            gate_.Set(m_clock, 0.0f, gate_.transition);
            gate_.hold_count = audioMaster ? audioMaster->BlockSize() : 0;
            RunDelayed<&ug_midi_to_cv::gateOn>(m_clock + kGateDelay);
        }
        newlyActive_ = false;
    }
    ResetStaticOutput();
    if (glideStep_ == 0.0f)
        glideValue_ = glideTarget_;
    transmitPitchState();
    SET_PROCESS_FUNC(&ug_midi_to_cv::sub_process);
}

void ug_midi_to_cv::gateOn()
{
    SET_PROCESS_FUNC(&ug_midi_to_cv::sub_process);
    gate_.Set(m_clock, 1.0f, gate_.transition);
    gate_.hold_count = audioMaster ? audioMaster->BlockSize() : 0;
    // gateOff compares against this, so that a very short note still shows a raised gate for a
    // sample.
    lastGateOn_ = m_clock;
}

void ug_midi_to_cv::scheduleGateOff()
{
    SET_PROCESS_FUNC(&ug_midi_to_cv::sub_process);
    RunDelayed<&ug_midi_to_cv::gateOff>(m_clock + kGateDelay);
    // Cleared now rather than when the gate falls, so that a velocity update within the delay is
    // not taken for a legato note.
    gatePending_ = false;
}

void ug_midi_to_cv::gateOff()
{
    // Never on the sample of the last gate-on: the gate would not be seen.
    if (m_clock == lastGateOn_)
    {
        RunDelayed<&ug_midi_to_cv::gateOff>(m_clock + 1);
        return;
    }
    SET_PROCESS_FUNC(&ug_midi_to_cv::sub_process);
    gate_.Set(m_clock, 0.0f, gate_.transition);
    gate_.hold_count = audioMaster ? audioMaster->BlockSize() : 0;
}

void ug_midi_to_cv::pedalsChanged()
{
    bool release = false;
    // Either pedal at 5 or more counts as pressed.
    if (holdPedal_ < 5.0f && sostenutoPedal_ < 5.0f)
    {
        release = pedalHold_;
        pedalHold_ = false;
    }
    else
    {
        const bool was = pedalHold_;
        // Only a voice whose active value is exactly 1 may be held. One that loses this state
        // under a pressed pedal is released.
        pedalHold_ = voiceActive_ == 1.0f;
        release = was && !pedalHold_;
    }
    // A key that is still down keeps its gate, and a gate already at 0 needs no second release.
    if (release && voiceGate_ == 0.0f && gate_.current != 0.0f)
        scheduleGateOff();
}

void ug_midi_to_cv::bendChanged()
{
    const float previousStep = bendStep_;
    bendTarget_ = bender_ * bendRange * kSemitone;
    // Starts from the present value, also in the middle of an earlier bend, and arrives after 1/60
    // s: 735 samples at 44100 Hz.
    bendStep_ = (bendTarget_ - bendValue_) / (getSampleRate() * kBendTime);
    // A bend already under way needs no waking, and its receivers have been told that the pitch is
    // streaming.
    if (previousStep == 0.0f && bendStep_ != 0.0f)
    {
        SET_PROCESS_FUNC(&ug_midi_to_cv::sub_process);
        ResetStaticOutput();
        GetPlug(PitchOut)->TransmitState(m_clock, ST_RUN);
    }
}

namespace
{
// Frames until a value moving by `step` reaches `target`; a large number for
// a value that does not move.
int64_t framesToArrive(float value, float target, float step)
{
    constexpr int64_t kNever = int64_t{1} << 40;
    if (step == 0.0f)
        return kNever;
    // Rounds to the nearest whole frame: a distance of 1.0 at 0.3 a frame gives 3 frames, reaching
    // 0.9, and the caller sets the exact target afterwards. A step that leads away from the target
    // gives 0 frames, so the value is put on the target at once.
    const double n = std::trunc(static_cast<double>(target - value) / step + 0.5);
    return n < 0.0 ? 0 : static_cast<int64_t>(std::min<double>(n, kNever));
}
} // namespace

void ug_midi_to_cv::writePitch(int start, int count)
{
    float* out = pitchBuffer_ + start;
    // The countdown runs only in blocks that begin at rest, so the full number of constant samples
    // follows each glide or bend.
    if (glideStep_ == 0.0f && bendStep_ == 0.0f)
    {
        std::fill(out, out + count, glideValue_ + bendValue_);
        static_output_count -= count;
        return;
    }
    int written = 0;
    while (written < count)
    {
        if (glideStep_ == 0.0f && bendStep_ == 0.0f)
        {
            std::fill(out + written, out + count, glideValue_ + bendValue_);
            break;
        }
        const int64_t glideFrames = framesToArrive(glideValue_, glideTarget_, glideStep_);
        const int64_t bendFrames = framesToArrive(bendValue_, bendTarget_, bendStep_);
        // Splits the block where the first movement ends, which keeps tests out of the inner loop.
        // With 64 samples, a glide of 20 frames and a bend of 50, the parts are 20, 30 and a
        // constant 14.
        const int n = static_cast<int>(std::min<int64_t>({glideFrames, bendFrames, count - written}));
        for (int i = 0; i < n; ++i)
        {
            glideValue_ += glideStep_;
            bendValue_ += bendStep_;
            out[written + i] = glideValue_ + bendValue_;
        }
        written += n;
        // Landing on the target removes the rounding error the additions have gathered. Clearing
        // the step also ends the loop for a part of 0 frames, which writes nothing itself.
        if (glideStep_ != 0.0f && glideFrames == n)
        {
            glideValue_ = glideTarget_;
            glideStep_ = 0.0f;
        }
        if (bendStep_ != 0.0f && bendFrames == n)
        {
            bendValue_ = bendTarget_;
            bendStep_ = 0.0f;
        }
        if (glideStep_ == 0.0f && bendStep_ == 0.0f)
            GetPlug(PitchOut)->TransmitState(m_clock + written + 1, ST_STOP);
    }
}

void ug_midi_to_cv::sub_process(int start, int count)
{
    bool pitchIdle = static_output_count <= 0;
    if (!pitchIdle)
    {
        // Taken before writePitch, which may clear both steps: a block in which the pitch is still
        // moving must not count as idle.
        const bool wasStatic = glideStep_ == 0.0f && bendStep_ == 0.0f;
        writePitch(start, count);
        pitchIdle = wasStatic && static_output_count <= 0;
    }
    bool outputsIdle = true;
    const int blockSize = audioMaster ? audioMaster->BlockSize() : 0;
    // The &= makes sure all three outputs are processed in each block, even when an earlier one is
    // still active.
    for (smart_output* o : {&gate_, &velocity_, &aftertouch_})
        outputsIdle &= !o->processOrHold(start, count, blockSize);
    // Sleep needs the pitch and the other outputs at rest together. From here on nothing is
    // written until an event installs sub_process again, which is why the handlers above do so.
    if (pitchIdle && outputsIdle)
        SET_PROCESS_FUNC(&ug_base::process_sleep);
}
