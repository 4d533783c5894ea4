#pragma once
// "VT Maximiser": the product's signal chain (VtMaximiser) as a module, with
// its thirteen controls as parameter inputs and the feeds of the editor's
// meters as parameter outputs: input and output peak levels in dBFS with
// their clip lamps, and the gain reduction in dB. Its audio outputs are the
// processed stereo signal and the limiter's and clipper's gains for the
// scrolling waveform. The latency it applies is declared in the patch by a
// "Lookahead2" of VtMaximiser::latencyMs after it.

#include "modules/product/vt_maximiser.h"
#include "sdk/zmpi/mp_base.h"

#include <array>
#include <cstdint>

class VolumetraMaximiser : public MpBase2
{
public:
    // Meter values go out about 30 times a second.
    static constexpr double meterRate = 30.0;
    // Peak meters fall this fast between peaks (dB per second).
    static constexpr float meterFallDbPerSecond = 20.0f;
    // A clip lamp lights from -0.01 dBFS on: a full-scale tone whose samples
    // miss its crest still counts.
    static constexpr float clipLevel = 0.99885f;
    // A meter of silence reads this.
    static constexpr float meterFloorDb = -144.0f;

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

private:
    void sendMeters(int32_t timestamp);

    VtMaximiser chain_;
    int32_t meterPeriod_ = 1600;
    int32_t meterCountdown_ = 1600;
    float fallPerPeriod_ = 0.67f;
    std::array<float, 4> runningPeak_{};
    std::array<float, 4> shownDb_{};
    std::array<bool, 4> clipLit_{};
    float shownReduction_ = 0.0f;
};
