#pragma once
// "VT True Peak Stage": the maximiser's last stage (VtTruePeakStage) as a
// module. Its inputs are the chain's output, the same under the x4
// true-peak limiter's gain, the two x4 safety gains and the plug-in's input,
// all aligned by the engine; TPL, ADC and Bypass are its controls, the output
// peak meters and clip lamps its parameter outputs. Its delay is declared in
// the patch, with the maximiser's, by the two "Lookahead2" of
// VtTruePeakStage::declaredLookAheadMs after the maximiser. "Guard" (on
// unless the patch says otherwise) is there to measure what the guard
// changes.

#include "modules/product/dsp/vt_peak_meter.h"
#include "modules/product/dsp/vt_true_peak_stage.h"
#include "sdk/zmpi/mp_base.h"

#include <array>
#include <cstdint>

class VolumetraTruePeakStage : public MpBase2
{
public:
    VolumetraTruePeakStage();

    int32_t open() override;
    void onSetPins() override;
    void subProcess(int32_t sampleFrames);

    std::array<AudioInPin, 2> mainIn;
    std::array<AudioInPin, 2> limitedIn;
    std::array<AudioInPin, 2> safetyIn;
    std::array<AudioInPin, 2> dryIn;
    MpControlPin<float, MP_IN> ceiling; // linear
    MpControlPin<bool, MP_IN> holding;
    MpControlPin<int32_t, MP_IN> truePeak;
    MpControlPin<bool, MP_IN> dither;
    MpControlPin<bool, MP_IN> bypass;
    std::array<MpControlPin<bool, MP_IN>, 2> clipResets;
    AudioOutPin leftOut;
    AudioOutPin rightOut;
    std::array<MpControlPin<float, MP_OUT>, 2> peaks;
    std::array<MpControlPin<bool, MP_OUT>, 2> clips;
    MpControlPin<bool, MP_IN> guard;

private:
    VtTruePeakStage stage_;
    VtPeakMeters<2> meters_;
};
