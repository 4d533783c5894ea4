/*
 * onSetPins turns changes of the voice controls into a gate level, a glide target, a bend step and
 * ramps for velocity and aftertouch. subProcess then renders them, writing gate and pitch itself
 * and running the active routines of the trigger, velocity and aftertouch pins. The two methods
 * share glide, the bend fields and gateOutput. The numbered steps in onSetPins depend on their
 * order, since later ones read results such as voiceStarted and bendChanged. open must come first,
 * because the bend rates and ramp times derive from the sample rate.
 */
#include "modules/sdk/MidiToCv2.h"

#include "engine/module_factory.h"
#include "modules/link_anchors.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr const char* kModuleXml = R"(<?xml version="1.0" encoding="utf-8" ?>
<PluginList>
  <Plugin id="ZV MIDI to CV 2" name="MIDI-CV 2" category="MIDI" polyphonicSource="true" cloned="true">
    <Audio>
      <Pin name="MIDI In" datatype="midi" />
      <Pin name="Channel" datatype="enum" default="-1" ignorePatchChange="true" metadata="All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16" />
      <Pin name="Trigger" datatype="float" rate="audio" direction="out" />
      <Pin name="Gate" datatype="float" rate="audio" direction="out" />
      <Pin name="Pitch" datatype="float" rate="audio" direction="out" />
      <Pin name="Velocity" datatype="float" rate="audio" direction="out" />
      <Pin name="Aftertouch" datatype="float" rate="audio" direction="out" />
      <Pin name="Voice/Active" datatype="float" private="true" isPolyphonic="true" hostConnect="Voice/Active" />
      <Pin name="Voice/Gate" datatype="float" private="true" isPolyphonic="true" hostConnect="Voice/Gate" />
      <Pin name="Voice/Trigger" datatype="float" private="true" isPolyphonic="true" hostConnect="Voice/Trigger" />
      <Pin name="Voice/VelocityKeyOn" datatype="float" private="true" isPolyphonic="true" hostConnect="Voice/VelocityKeyOn" />
      <Pin name="Voice/Pitch" datatype="float" private="true" isPolyphonic="true" hostConnect="Voice/Pitch" />
      <Pin name="Voice/VirtualVoiceId" datatype="int" private="true" isPolyphonic="true" hostConnect="Voice/VirtualVoiceId" />
      <Pin name="Bender" datatype="float" private="true" hostConnect="Bender" />
      <Pin name="HoldPedal" datatype="float" private="true" hostConnect="HoldPedal" />
      <Pin name="SostenutoPedal" datatype="float" private="true" isPolyphonic="true" hostConnect="SostenutoPedal" />
      <Pin name="GlideStartPitch" datatype="float" private="true" isPolyphonic="true" hostConnect="Voice/GlideStartPitch" />
      <Pin name="VoiceAllocationMode" datatype="int" private="true" hostConnect="VoiceAllocationMode" />
      <Pin name="Portamento" datatype="float" private="true" hostConnect="Portamento" />
      <Pin name="BenderRange" datatype="float" private="true" hostConnect="BenderRange" />
      <Pin name="Voice/Aftertouch" datatype="float" private="true" isPolyphonic="true" hostConnect="Voice/Aftertouch" />
      <Pin name="ChannelPressure" datatype="float" private="true" isPolyphonic="true" hostConnect="Channel Pressure" />
      <Pin name="Voice/Bender" datatype="float" private="true" isPolyphonic="true" hostConnect="Voice/Bender" />
    </Audio>
  </Plugin>
</PluginList>
)";

zmpi::IMpUnknown* createMidiToCv27()
{
    return static_cast<zmpi::IMpPlugin2*>(new MidiToCv2);
}

[[maybe_unused]] const bool registered =
    RegisterPlugin_lib(0, L"ZV MIDI to CV 2", &createMidiToCv27) == 0 && RegisterPluginXml(kModuleXml) == 0;

constexpr int32_t kCubic = 1;
constexpr int32_t kAdaptive = 2;
// A pedal value (volts) from which the pedal counts as down.
constexpr float kPedalDown = 5.0f;
} // namespace

void zv_static_library_init_MidiToCv2() {}

MidiToCv2::MidiToCv2()
{
    initializePin(MidiIn, pinMidiIn);
    initializePin(Channel, pinChannel);
    initializePin(Trigger, pinTrigger);
    initializePin(Gate, pinGate);
    initializePin(Pitch, pinPitch);
    initializePin(Velocity, pinVelocity);
    initializePin(Aftertouch, pinAftertouch);
    initializePin(VoiceActive, pinVoiceActive);
    initializePin(VoiceGate, pinVoiceGate);
    initializePin(VoiceTrigger, pinVoiceTrigger);
    initializePin(VoiceVelocityKeyOn, pinVelocityKeyOn);
    initializePin(VoicePitch, pinVoicePitch);
    initializePin(VoiceVirtualVoiceId, pinVirtualVoiceId);
    initializePin(Bender, pinBender);
    initializePin(HoldPedal, pinHoldPedal);
    initializePin(SostenutoPedal, pinSostenutoPedal);
    initializePin(GlideStartPitch, pinGlideStartPitch);
    initializePin(VoiceAllocationMode, pinVoiceAllocationMode);
    initializePin(Portamento, pinPortamento);
    initializePin(BenderRange, pinBenderRange);
    initializePin(VoiceAftertouch, pinVoiceAftertouch);
    initializePin(ChannelPressure, pinChannelPressure);
    initializePin(VoiceBender, pinVoiceBender);
}

int32_t MidiToCv2::open()
{
    MpPluginBase::open();
    if (host)
        host->getSampleRate(sampleRate);
    // The negated test also catches NaN, which a plain <= 0 comparison would let through.
    if (!(sampleRate > 0.0f))
        sampleRate = 44100.0f;
    pinVelocity.setCurveType(kCubic);
    setSubProcess(&MidiToCv2::subProcess);
    // Transition times are in samples: 0.5 ms is 24 samples at 48000 Hz.
    pinTrigger.setTransitionTime(sampleRate * 0.0005f);
    glide.setTransitionTime(1.0f);
    // Each rate is the share of a bend difference covered per sample. At 48000 Hz the starting
    // rate takes 720 samples (15 ms), the limit 48 samples (1 ms) and the floor 2400 samples (50
    // ms).
    bendRate = (200.0 / 3.0) / sampleRate;
    bendRateLimit = 1000.0 / sampleRate;
    bendRateFloor = 20.0 / sampleRate;
    pinAftertouch.setCurveType(kAdaptive);
    return zmpi::MP_OK;
}

bool MidiToCv2::pedalDown() const
{
    return pinHoldPedal.getValue() >= kPedalDown || pinSostenutoPedal.getValue() >= kPedalDown;
}

float MidiToCv2::glideSecondsPerVolt() const
{
    // An exponential scale: a portamento of 0 gives 0.001 s, 5 gives 0.1 s and 10 gives 10 s. With
    // constant-time glide the same figure is the length of the whole glide instead of the time per
    // volt.
    return std::pow(10.0f, 0.4f * pinPortamento.getValue() - 3.0f);
}

void MidiToCv2::setStaticGate(float value)
{
    // subProcess copies this level into the gate buffer for each sample, so the change is heard
    // from the next span it renders.
    gateOutput = value;
    pinGate.setStreaming(false);
}

// Both values jump without a ramp, so a new voice doesn't slide away from the levels its last note
// left behind. Channel pressure is the source only if it has been seen and poly aftertouch has
// not.
void MidiToCv2::CleanVelocityAndAftertouch()
{
    pinVelocity.setValueInstant(pinVelocityKeyOn.getValue() * 0.1f);
    if (channelPressureSeen && !polyAftertouchSeen)
        pinAftertouch.setValueInstant(pinChannelPressure.getValue());
    else
        pinAftertouch.setValueInstant(pinVoiceAftertouch.getValue() * 0.1f);
}

void MidiToCv2::setGlide()
{
    if (!(pinVoiceAllocationMode.getValue() & kConstantTimeGlide))
    {
        // The same speed whatever the interval: seconds per volt.
        const float volts = std::fabs(pinGlideStartPitch.getValue() - pinVoicePitch.getValue());
        // An interval of 2 V at 0.1 s per volt and 48000 Hz takes 9600 samples.
        glide.setTransitionTime(volts * sampleRate * glideSecondsPerVolt());
    }
    glide.setTarget(pinVoicePitch.getValue() * 0.1f);
    // The first update has no earlier pitch to glide from, so the voice starts on its target, even
    // when a start pitch has just been set.
    if (firstUpdate)
        glide.jumpToTarget();
}

void MidiToCv2::onSetPins()
{
    // 1. The trigger pulse, only for a voice that has just started.
    if (pinVoiceTrigger.updated && pinVoiceActive.getValue() == 1.0f)
        pinTrigger.pulse(1.0f);

    // 2. Voice state.
    bool voiceStarted = false;
    // A value of 1 or more starts the voice. A value between 0 and 1 drops the gate at once,
    // whatever the pedals say, and exactly 0 leaves the gate as it is.
    if (pinVoiceActive.updated)
    {
        const float v = pinVoiceActive.getValue();
        if (v >= 1.0f)
        {
            CleanVelocityAndAftertouch();
            // The next non-zero gate then counts as a new note, even if the last one was never
            // released.
            previousVoiceGate = 0.0f;
            voiceStarted = true;
        }
        else if (v > 0.0f && gateOutput != 0.0f)
        {
            setStaticGate(0.0f);
        }
    }

    // 3. Pedals released after the key.
    if ((pinHoldPedal.updated || pinSostenutoPedal.updated) && gateOutput != 0.0f && pinVoiceGate.getValue() == 0.0f &&
        (!pedalDown() || pinVoiceActive.getValue() < 1.0f))
        setStaticGate(0.0f);

    // 4. Bend: large changes in 1 ms, small ones at an adaptive rate.
    const bool bendChanged = pinVoiceBender.updated || pinBender.updated || pinBenderRange.updated;
    if (bendChanged)
    {
        // The sum uses the scale of the pitch output, where 0.1 is one volt. A bender of 1.0 with
        // a range of 2 adds 2 / 120, about 0.0167, which is a sixth of a volt.
        const auto e = static_cast<double>(pinVoiceBender.getValue() * 0.05f +
                                           pinBender.getValue() * 0.008333334f * pinBenderRange.getValue());
        // A bend that arrives before any has been rendered is taken at once, as there is nothing
        // to ramp from. Differences below 1e-6 aren't worth a ramp either.
        if (bendValue == kBendNotSet || std::fabs(e - bendValue) < 1e-6)
        {
            bendValue = bendTarget = e;
            bendStep = 0.0;
        }
        else if (e != bendTarget)
        {
            const double d = e - bendValue;
            if (std::fabs(d) > 0.45)
            {
                bendStep = d * bendRateLimit;
            }
            else
            {
                // A step still running means bends arrive faster than their ramps end, so the rate
                // rises by 5 %. A finished ramp means they arrive more slowly, so it falls by 10
                // %. The ramp length thus follows the spacing of the messages and smooths out the
                // steps between them.
                if (bendStep != 0.0)
                    bendRate = std::min(bendRate * 1.05, bendRateLimit);
                else
                    bendRate = std::max(bendRate * 0.9, bendRateFloor);
                bendStep = d * bendRate;
            }
            bendTarget = e;
        }
    }

    // 5. Constant-time glide.
    if ((pinPortamento.updated || pinVoiceAllocationMode.updated) &&
        (pinVoiceAllocationMode.getValue() & kConstantTimeGlide))
        glide.setTransitionTime(glideSecondsPerVolt() * sampleRate);

    // 6. Pitch.
    bool pitchMoved = true;
    if (voiceStarted)
    {
        // A new voice begins at its glide start pitch, with the bend already at its target.
        // setGlide comes last, because it measures nothing from the old glide but sets the new
        // target to move towards.
        glide.setValueInstant(pinGlideStartPitch.getValue() * 0.1f);
        bendTarget = static_cast<float>(bendTarget);
        bendValue = bendTarget;
        bendStep = 0.0;
        setGlide();
    }
    else if (pinVoicePitch.updated)
    {
        setGlide();
    }
    else
    {
        if (firstUpdate)
            glide.jumpToTarget();
        // With no new note pitch, the streaming flag needs another look only if the bend changed
        // or nothing has been set yet.
        pitchMoved = firstUpdate || bendChanged;
    }

    // 7. The pitch streams while it glides or bends.
    if (pitchMoved)
        pinPitch.setStreaming(glide.getInstantValue() != glide.getTargetValue() || bendStep != 0.0);

    // 8. Gate; a pedal holds it after the key is released.
    bool noteOnEdge = false;
    if (pinVoiceGate.updated)
    {
        const float g = pinVoiceGate.getValue();
        // With a pedal down and the voice fully active, a released key matches neither branch.
        // gateOutput then keeps its level until step 3 sees the pedals lift.
        if (g != 0.0f)
            gateOutput = 1.0f;
        else if (!pedalDown() || pinVoiceActive.getValue() < 1.0f)
            gateOutput = 0.0f;
        pinGate.setStreaming(false);
        // The edge has to be worked out before previousVoiceGate takes the new value.
        noteOnEdge = previousVoiceGate == 0.0f && g != 0.0f;
        previousVoiceGate = g;
    }

    // 9. Velocity, unless a voice start has set it already.
    if (pinVelocityKeyOn.updated && !(pinVoiceActive.updated && pinVoiceActive.getValue() > 0.0f))
    {
        // A new note gets a quick 1.5 ms ramp, any other change 8 ms: 72 and 384 samples at 48000
        // Hz.
        pinVelocity.setTransitionTime(sampleRate * (noteOnEdge ? 0.0015f : 0.008f));
        pinVelocity.setValue(pinVelocityKeyOn.getValue() * 0.1f);
    }

    // 10. Aftertouch: channel pressure only until poly aftertouch shows up.
    if (pinVoiceAftertouch.updated)
    {
        const float a = pinVoiceAftertouch.getValue();
        // Both flags are only ever set, never cleared. One poly value above 0 therefore shuts
        // channel pressure out for the rest of this object's life, across notes.
        polyAftertouchSeen |= a > 0.0f;
        if (polyAftertouchSeen || !channelPressureSeen)
            pinAftertouch.setValue(a * 0.1f);
    }
    if (pinChannelPressure.updated)
    {
        const float c = pinChannelPressure.getValue();
        channelPressureSeen |= c > 0.0f;
        if (!polyAftertouchSeen && channelPressureSeen)
            pinAftertouch.setValue(c);
    }

    firstUpdate = false;
}

void MidiToCv2::subProcess(int32_t sampleFrames)
{
    // Tested at the start of a span, so the span in which the glide or bend arrives still counts
    // as streaming, and the flag drops on the next one.
    if (pinPitch.isStreaming() && glide.getInstantValue() == glide.getTargetValue() && bendStep == 0.0)
        pinPitch.setStreaming(false);

    float* gate = pinGate.getBuffer() + blockPosition;
    float* pitch = pinPitch.getBuffer() + blockPosition;
    for (int32_t s = 0; s < sampleFrames; ++s)
    {
        gate[s] = gateOutput;
        const float glided = glide.getNext();
        bendValue += bendStep;
        // The direction of the step decides which side counts as arrived, so rounding can't carry
        // the bend past its target. With a step of 0 this also replaces the huge kBendNotSet by
        // the target before it can reach the pitch.
        if (bendStep >= 0.0 ? bendValue >= bendTarget : bendValue <= bendTarget)
        {
            bendValue = bendTarget;
            bendStep = 0.0;
        }
        pitch[s] = static_cast<float>(static_cast<double>(glided) + bendValue);
    }

    bool canSleep = true;
    (pinVelocity.*(pinVelocity.activeSubProcess))(blockPosition, sampleFrames, canSleep);
    (pinTrigger.*(pinTrigger.activeSubProcess))(blockPosition, sampleFrames, canSleep);
    (pinAftertouch.*(pinAftertouch.activeSubProcess))(blockPosition, sampleFrames, canSleep);
}
