#pragma once
// "VT Maximiser": the product's signal chain (VtMaximiser) as a module, with
// its thirteen controls as parameter inputs and the feeds of the editor's
// meters as parameter outputs: input and output peak levels in dBFS with
// their clip lamps, and the gain reduction in dB. Its audio outputs are the
// processed stereo signal and the limiter's and clipper's gains for the
// scrolling waveform. The latency it applies is declared in the patch, with
// the true-peak stage's, by the "Lookahead2" after it
// (VtTruePeakStage::declaredLookAheadMs). Its settings outputs feed the
// true-peak stage after it: the ceiling and the true-peak limiter's
// threshold as gains (the same: the stage's guard catches what the x4
// detection misses), the release in use and whether it is the automatic
// one, and the meters' hold.
//
// The processed signal leaves on two pairs of outputs, one for each of the
// stage's paths: "Left/Right Out" for the chain's own output (TPL off) and
// "True Peak L/R" for the true-peak path (TPL on). A pair streams while the
// stage may take it, that is while TPL selects it and for hangoverSeconds
// after, so that the stage's glide away from it runs on the signal; else it
// is static silence, and the modules it feeds (the x4 containers with TPL
// off) idle.

#include "modules/product/dsp/vt_maximiser.h"
#include "modules/product/dsp/vt_peak_meter.h"
#include "sdk/zmpi/mp_base.h"

#include <array>
#include <cstdint>

class VolumetraMaximiser : public MpBase2
{
public:
    using Meters = VtPeakMeters<4>;

    VolumetraMaximiser();

    int32_t open() override;
    void onSetPins() override;
    void subProcess(int32_t sampleFrames);

    const VtMaximiser& chain() const { return chain_; }

    AudioInPin leftIn;
    AudioInPin rightIn;
    MpControlPin<float, MP_IN> loudness;
    MpControlPin<float, MP_IN> ceiling;
    MpControlPin<float, MP_IN> clipLimit;
    MpControlPin<float, MP_IN> hardness;
    MpControlPin<float, MP_IN> release;
    MpControlPin<float, MP_IN> contour;
    MpControlPin<int32_t, MP_IN> truePeak;
    MpControlPin<int32_t, MP_IN> automatic;
    MpControlPin<bool, MP_IN> dither;
    MpControlPin<int32_t, MP_IN> unity;
    MpControlPin<bool, MP_IN> bypass;
    MpControlPin<bool, MP_IN> hold;
    std::array<MpControlPin<bool, MP_IN>, 4> clipResets;  // in L, in R, out L, out R
    AudioOutPin leftOut;
    AudioOutPin rightOut;
    AudioOutPin limiterGain;
    AudioOutPin clipperGain;
    std::array<MpControlPin<float, MP_OUT>, 4> peaks;  // in L, in R, out L, out R
    std::array<MpControlPin<bool, MP_OUT>, 4> clips;
    MpControlPin<float, MP_OUT> grMeter;
    MpControlPin<float, MP_OUT> grReadout;
    MpControlPin<float, MP_OUT> ceilingGain;
    MpControlPin<float, MP_OUT> truePeakThreshold;
    MpControlPin<float, MP_OUT> releaseInUse;
    MpControlPin<bool, MP_OUT> automaticRelease;
    MpControlPin<bool, MP_OUT> holding;
    // Set when a true-peak stage follows: TPL then only band-limits here.
    MpControlPin<bool, MP_IN> externalTruePeak;
    MpControlPin<bool, MP_OUT> truePeakOut;
    AudioOutPin truePeakLeft;
    AudioOutPin truePeakRight;

    // How long a pair of outputs keeps streaming once TPL no longer selects
    // it: more than the latency from here to the stage and its glide.
    static constexpr double hangoverSeconds = 0.1;

private:
    // One pair of outputs and whether it streams.
    struct Path
    {
        AudioOutPin* pins[2];
        bool streaming = true;
        int64_t hangover = 0;   // samples it still streams unselected
        int32_t silenced = 0;   // samples of silence written since it stopped
    };

    void sendMeters(int32_t timestamp);
    void sendSettings(int32_t timestamp);
    // Starts or stops each path for the piece at `at` of n samples; returns
    // the pair the chain writes into.
    Path& routePaths(int32_t at, int32_t n);

    VtMaximiser chain_;
    Meters meters_;
    Path main_{{&leftOut, &rightOut}};
    Path truePeakPath_{{&truePeakLeft, &truePeakRight}};
    int64_t hangoverLength_ = 4800;
    int32_t blockSize_ = 0;
    float shownReduction_ = 0.0f;
};
