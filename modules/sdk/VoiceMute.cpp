/*
 * Runs the voice's audio through one of four sub-processes. onSetPins chooses one when the voice
 * is switched on or off, and the fade and the pre-gate choose their successor themselves when they
 * run out. open() has to come first: it fixes the fade lengths and attaches the two gain curves,
 * which instances share through the host's memory. A switch-off loads fadeRemaining, which
 * subProcessMuting counts down through the chosen curve before it hands over to silence.
 */
#include "modules/sdk/VoiceMute.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

#include "engine/module_factory.h"
#include "modules/link_anchors.h"

namespace
{
constexpr const char* kModuleXml = R"(<?xml version="1.0" encoding="utf-8" ?>
<PluginList>
  <Plugin id="ZV Voice Mute" name="Voice Mute" category="Debug" simdOverwritesBufferEnd="true" alwaysExport="true">
    <Audio>
      <Pin name="Input1" datatype="float" rate="audio" />
      <Pin name="VoiceActive" datatype="float" hostConnect="Voice/Active" isPolyphonic="true" />
      <Pin name="Output" datatype="float" rate="audio" direction="out" />
      <Pin name="legacyMode" datatype="bool" />
    </Audio>
  </Plugin>
</PluginList>
)";

zmpi::IMpUnknown* createVoiceMute()
{
    return static_cast<zmpi::IMpPlugin2*>(new VoiceMute);
}

[[maybe_unused]] const bool registered =
    RegisterPlugin_lib(0, L"ZV Voice Mute", &createVoiceMute) == 0 && RegisterPluginXml(kModuleXml) == 0;

// Keeps two instances from filling the shared tables at once.
std::mutex& tableLock()
{
    // Built on first use, so it does not depend on the order in which static objects are
    // initialised.
    static std::mutex lock;
    return lock;
}

// A raised-cosine rise from 0 to 1 over n samples, n + 1 entries.
void fillFade(float* table, int32_t n)
{
    // The sine runs from -pi/2 to pi/2, which makes both ends flat. For n = 4 the entries are
    // about 0, 0.146, 0.5, 0.854 and 1.
    constexpr float pi = std::numbers::pi_v<float>;
    for (int32_t i = 0; i <= n; ++i)
        table[i] = 0.5f + 0.5f * std::sin(static_cast<float>(i) * pi / static_cast<float>(n) - pi / 2.0f);
}
} // namespace

void zv_static_library_init_VoiceMute() {}

VoiceMute::VoiceMute()
{
    initializePin(Input1, pinInput1);
    initializePin(VoiceActive, pinVoiceActive);
    initializePin(Output, pinOutput);
    initializePin(LegacyMode, pinLegacyMode);
}

int32_t VoiceMute::open()
{
    std::lock_guard<std::mutex> guard(tableLock());
    float sampleRate = 0.0f;
    if (host)
        host->getSampleRate(sampleRate);
    // 5 ms and 20 ms in whole samples, rounded down: at 44.1 kHz 220 (from 220.5) and 882.
    fastFadeLength = static_cast<int32_t>(sampleRate * 0.005f);
    slowFadeLength = static_cast<int32_t>(sampleRate * 0.02f);

    void* fast = nullptr;
    void* slow = nullptr;
    int32_t fastIsNew = 0;
    int32_t slowIsNew = 0;
    if (host)
    {
        // One entry more than the fade length, because fillFade writes both end points, at 4 bytes
        // per float.
        host->allocateSharedMemory(L"VoiceMute:FadeCurveFast", &fast, sampleRate, (fastFadeLength + 1) * 4, fastIsNew);
        host->allocateSharedMemory(L"VoiceMute:FadeCurveSlow", &slow, sampleRate, (slowFadeLength + 1) * 4, slowIsNew);
    }
    fastCurve = static_cast<float*>(fast);
    slowCurve = static_cast<float*>(slow);
    // Filling happens under the lock taken above, so another instance opening meanwhile waits
    // until the curves are complete.
    if (slowIsNew && fastCurve && slowCurve)
    {
        fillFade(fastCurve, fastFadeLength);
        fillFade(slowCurve, slowFadeLength);
    }

    // wasActive is still false at this point, so the first active value counts as a switch-on and,
    // in legacy mode, starts a pre-gate.
    select(State::PassThrough);
    return MpPluginBase::open();
}

void VoiceMute::select(State s)
{
    // State and sub-process change together here, because onSetPins derives the output's streaming
    // flag from the state.
    state_ = s;
    switch (s)
    {
    case State::PassThrough:
        setSubProcess(&VoiceMute::subProcess);
        break;
    case State::PreGate:
        setSubProcess(&VoiceMute::subProcess3SamplePreGate);
        break;
    case State::Muting:
        setSubProcess(&VoiceMute::subProcessMuting);
        break;
    case State::Silent:
        setSubProcess(&VoiceMute::subProcessSilence);
        break;
    }
}

void VoiceMute::onSetPins()
{
    if (pinVoiceActive.updated)
    {
        const float x = pinVoiceActive.getValue();
        const bool active = !(x <= 0.0f); // NaN counts as active
        if (active != wasActive)
        {
            if (!active)
            {
                // 0: released or killed; below 0: taken for a new note.
                const bool released = x == 0.0f;
                fadeCurve = released ? slowCurve : fastCurve;
                // Without a curve the fade length is 0, and subProcessMuting then goes silent from
                // its first sample without reading the curve.
                fadeRemaining = fadeCurve ? (released ? slowFadeLength : fastFadeLength) : 0;
                select(State::Muting);
            }
            else if (pinLegacyMode.getValue())
            {
                // 4 gives three zeroed samples, since the pre-gate's loop stops at 1.
                preGateCount = 4;
                select(State::PreGate);
            }
            else
            {
                select(State::PassThrough);
            }
        }
        wasActive = active;
    }

    // Worked out on every pin event, so a change in the input's streaming is passed on too. A fade
    // counts as streaming even over a constant input, because the gain keeps moving.
    const bool passing = state_ == State::PassThrough || state_ == State::PreGate;
    pinOutput.setStreaming(passing ? pinInput1.isStreaming() : fadeRemaining > 0);
}

void VoiceMute::subProcess(int32_t bufferOffset, int32_t sampleFrames)
{
    const float* in = pinInput1.getBuffer() + bufferOffset;
    std::copy(in, in + sampleFrames, pinOutput.getBuffer() + bufferOffset);
}

void VoiceMute::subProcessMuting(int32_t bufferOffset, int32_t sampleFrames)
{
    const float* in = pinInput1.getBuffer() + bufferOffset;
    float* out = pinOutput.getBuffer() + bufferOffset;
    int32_t i = 0;
    // Gains from entry n - 1 down to entry 0, which is exactly 0.
    for (; i < sampleFrames && fadeRemaining > 0; ++i)
        out[i] = in[i] * fadeCurve[--fadeRemaining];
    // The fade is longer than this sub-block; fadeRemaining keeps its place for the next one.
    if (fadeRemaining > 0)
        return;
    // The output settles at the last faded sample, whose gain is 0. With offset 32 and a fade that
    // ends after 10 samples, that is position 41.
    pinOutput.setStreaming(false, bufferOffset + (i > 0 ? i - 1 : 0));
    std::fill(out + i, out + sampleFrames, 0.0f);
    select(State::Silent);
}

void VoiceMute::subProcessSilence(int32_t bufferOffset, int32_t sampleFrames)
{
    float* out = pinOutput.getBuffer() + bufferOffset;
    std::fill(out, out + sampleFrames, 0.0f);
}

void VoiceMute::subProcess3SamplePreGate(int32_t bufferOffset, int32_t sampleFrames)
{
    float* out = pinOutput.getBuffer() + bufferOffset;
    int32_t i = 0;
    for (; i < sampleFrames && preGateCount > 1; ++i, --preGateCount)
        out[i] = 0.0f;
    if (preGateCount > 1)
        return;
    preGateCount = 0;
    if (!pinInput1.isStreaming())
        pinOutput.setStreaming(false, bufferOffset + i);
    select(State::PassThrough);
    // The rest of the sub-block is already input: of 16 frames, 3 are zeroed and 13 copied.
    const float* in = pinInput1.getBuffer() + bufferOffset;
    std::copy(in + i, in + sampleFrames, out + i);
}
