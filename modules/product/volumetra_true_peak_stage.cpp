/*
 * Runs VtTruePeakStage on four stereo inputs and meters what it puts out. open() prepares the
 * stage and the meters for the sample rate and reports latency to the host; onSetPins() passes the
 * settings on and selects subProcess(). That method works in pieces that end where the meters fall
 * due.
 */
#include "modules/product/volumetra_true_peak_stage.h"

#include "modules/product/module_entry.h"

VolumetraTruePeakStage::VolumetraTruePeakStage()
{
    // Same order as the stage's pin list in the XML: the four stereo groups take 0 to 7, ceiling
    // is 8 and guard 21.
    int32_t pin = 0;
    for (auto* group : {&mainIn, &limitedIn, &safetyIn, &dryIn})
    {
        for (auto& p : *group)
            initializePin(pin++, p);
    }
    initializePin(pin++, ceiling);
    initializePin(pin++, holding);
    initializePin(pin++, truePeak);
    initializePin(pin++, dither);
    initializePin(pin++, bypass);
    for (auto& p : clipResets)
        initializePin(pin++, p);
    initializePin(pin++, leftOut);
    initializePin(pin++, rightOut);
    for (auto& p : peaks)
        initializePin(pin++, p);
    for (auto& p : clips)
        initializePin(pin++, p);
    initializePin(pin++, guard);
    for (auto& p : peaks)
        p.value = VtPeakMeters<2>::floorDb;
    // These two match the XML's defaults of 1 for "Ceiling Gain" and "Guard".
    ceiling.value = 1.0f;
    guard.value = true;
}

int32_t VolumetraTruePeakStage::open()
{
    const float fs = product::hostSampleRate(*this);
    const double rate = fs > 0.0f ? fs : 48000.0;
    stage_.prepare(rate);
    meters_.prepare(rate);
    // What the patch's "Lookahead2" leave undeclared at low rates; 0 clears
    // what a build at another rate reported.
    if (processorHost)
        processorHost->setLatency(stage_.undeclaredLatency());
    return MpPluginBase::open();
}

void VolumetraTruePeakStage::onSetPins()
{
    // The values go in by position, so swapping two of the switches would still compile.
    stage_.setSettings({ceiling.value, truePeak.value != 0, dither.value, bypass.value, guard.value});
    for (int k = 0; k < 2; ++k)
    {
        auto& reset = clipResets[static_cast<size_t>(k)];
        if (reset.updated && reset.value && meters_.resetLamp(k))
            clips[static_cast<size_t>(k)].setValue(false, blockPosition);
    }
    leftOut.setStreaming(true);
    rightOut.setStreaming(true);
    setSubProcess(&VolumetraTruePeakStage::subProcess);
    setSleep(false);
}

void VolumetraTruePeakStage::subProcess(int32_t sampleFrames)
{
    VtTruePeakStageInput in{};
    for (int c = 0; c < 2; ++c)
    {
        const auto k = static_cast<size_t>(c);
        in.main[c] = mainIn[k].getBuffer();
        in.limited[c] = limitedIn[k].getBuffer();
        in.safety[c] = safetyIn[k].getBuffer();
        in.dry[c] = dryIn[k].getBuffer();
        // One missing buffer ends the call before the outputs or meters are touched.
        if (!in.main[c] || !in.limited[c] || !in.safety[c] || !in.dry[c])
            return;
    }
    float* out[2] = {leftOut.getBuffer(), rightOut.getBuffer()};
    if (!out[0] || !out[1])
        return;

    int32_t done = 0;
    while (done < sampleFrames)
    {
        const int32_t n = std::min(sampleFrames - done, meters_.untilDue());
        const int32_t at = blockPosition + done;
        // Starts again from the unshifted pointers, because `at` counts from the start of the
        // buffer; moving `in` itself would add up the offsets of successive pieces.
        VtTruePeakStageInput part = in;
        for (int c = 0; c < 2; ++c)
        {
            part.main[c] += at;
            part.limited[c] += at;
            part.safety[c] += at;
            part.dry[c] += at;
        }
        float* outs[2] = {out[0] + at, out[1] + at};
        stage_.process(part, outs, n);
        for (int c = 0; c < 2; ++c)
            meters_.measure(c, outs[c], n);
        done += n;
        if (meters_.advance(n))
        {
            for (int k = 0; k < 2; ++k)
            {
                const auto reading = meters_.take(k, holding.value);
                // Lamps are only lit here; onSetPins() puts them out.
                if (reading.newlyLit)
                    clips[static_cast<size_t>(k)].setValue(true, at + n - 1);
                peaks[static_cast<size_t>(k)].setValue(reading.db, at + n - 1);
            }
        }
    }
}
