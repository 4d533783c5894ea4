/*
 * Two relays copy each changed input to the output with the same index. In the first, the copy
 * only sets a target on a smoothed audio pin, and subProcess runs the pins' active routines to
 * render the glides. The second writes plain control values, so it has no audio routine.
 */
#include "modules/sdk/NoteExpression.h"

#include "engine/module_factory.h"
#include "modules/link_anchors.h"
#include "modules/sdk/sdk_registration.h"

namespace
{
zmpi::IMpUnknown* createNoteExpression61()
{
    return static_cast<zmpi::IMpPlugin2*>(new NoteExpression);
}

[[maybe_unused]] const bool registered = zvsdk::Register<NoteExpression2>::withId(L"ZV Note Expression2") &&
                                         RegisterPlugin_lib(0, L"ZV Note Expression", &createNoteExpression61) == 0;

constexpr int32_t kCubic = 1;
} // namespace

void zv_static_library_init_NoteExpression() {}

NoteExpression::NoteExpression()
{
    for (int32_t i = 0; i < kChannels; ++i)
        initializePin(i, inputs[static_cast<size_t>(i)]);
}

int32_t NoteExpression::open()
{
    const int32_t result = MpPluginBase::open();
    float sampleRate = 0.0f;
    if (host)
        host->getSampleRate(sampleRate);
    for (int32_t i = 0; i < kChannels; ++i)
    {
        SmartAudioPin& out = outputs[static_cast<size_t>(i)];
        // Outputs follow the inputs in pin order: inputs are 0 to 7, outputs 8 to 15.
        initializePin(kChannels + i, out);
        out.setCurveType(kCubic);
        // 240 samples at 48000 Hz; without a host the rate stays 0 and so does the time.
        out.setTransitionTime(sampleRate * 0.005f);
    }
    return result;
}

void NoteExpression::onSetPins()
{
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        // Scaled from volts to the audio range, so 5 V becomes 0.5.
        if (inputs[i].updated)
            outputs[i].setValue(inputs[i].getValue() * 0.1f);
    }
    setSubProcess(&NoteExpression::subProcess);
}

void NoteExpression::subProcess(int32_t sampleFrames)
{
    bool canSleep = true;
    // A glide lasts longer than the update that began it, so the outputs are run in each span.
    for (SmartAudioPin& out : outputs)
        (out.*(out.activeSubProcess))(blockPosition, sampleFrames, canSleep);
}

NoteExpression2::NoteExpression2()
{
    for (int32_t i = 0; i < kChannels; ++i)
        initializePin(i, inputs[static_cast<size_t>(i)]);
    for (int32_t i = 0; i < kChannels; ++i)
        initializePin(kChannels + i, outputs[static_cast<size_t>(i)]);
}

void NoteExpression2::onSetPins()
{
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        if (inputs[i].updated)
            outputs[i].setValue(inputs[i].getValue());
    }
}
