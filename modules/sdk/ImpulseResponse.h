#pragma once
// Impulse-response captures for a display of a system's impulse or magnitude
// response. A trigger sample of 1.0 (10 V) or more on pin 0 starts a record
// of pin 1; the result leaves as a blob of 32-bit floats on pin 3 (mode pin
// 2: 0 the samples, otherwise the magnitudes of their unwindowed FFT) with
// the sample rate on pin 4.
//   "ZV Impulse Response"   the 1024 samples from the trigger on: 512 samples
//                           or 512 magnitudes (2048 bytes);
//   "ZV Impulse Response2"  the 4096 samples centred on the trigger, sent
//                           2048 samples after it: the 2048 samples from
//                           trigger - 1024 on, or 2048 magnitudes (8192 bytes).
// Magnitude k is bin k (k x sample rate / n Hz); float 0 is |DC| / 2.
//
// Real-time contract: onSetPins and the sub-processes (the FFT included) run
// on the audio thread and never allocate.

#include "sdk/zmpi/mp_base.h"

#include <array>
#include <cstdint>

namespace impulse_response
{
enum Pin
{
    Trigger,
    Signal,
    Mode,
    Result,
    SampleRate,
};

// Magnitudes of a forward real FFT of n values in the classic layout
// (a[0] DC, a[1] Nyquist, then bin pairs): out[0] = |DC| / 2, out[k] = |bin k|,
// out[n/2] = |Nyquist|. `out` may be `spectrum` itself.
void magnitudes(const float* spectrum, unsigned n, float* out);

// The pins both captures share, and how a result leaves.
template <typename Base>
class Capture : public Base
{
protected:
    Capture()
    {
        this->initializePin(trigger_);
        this->initializePin(signal_);
        this->initializePin(mode_);
        this->initializePin(result_);
        this->initializePin(sampleRate_);
    }

    bool sendsMagnitudes() const { return mode_.getValue() != 0; }

    // The sample rate when it changed, then `count` floats, both at block
    // position 0; sent from the caller's buffer, so the pin's value never
    // grows on the audio thread.
    void send(const float* floats, int32_t count)
    {
        float rate = 0.0f;
        if (this->host)
            this->host->getSampleRate(rate);
        sampleRate_.setValue(rate, 0);
        result_.sendPinUpdate(count * static_cast<int32_t>(sizeof(float)), floats, 0);
    }

    AudioInPin trigger_;
    AudioInPin signal_;

private:
    MpControlPin<int32_t, MP_IN> mode_;
    MpControlPin<MpBlob, MP_OUT> result_;
    MpControlPin<float, MP_OUT> sampleRate_;
};
} // namespace impulse_response

class ImpulseResponse final : public impulse_response::Capture<MpBase>
{
public:
    static constexpr int32_t kLength = 1024;

    void onSetPins() override;

    void subProcess(int32_t bufferOffset, int32_t sampleFrames);
    void subProcessIdle(int32_t bufferOffset, int32_t sampleFrames);
    void printResult();

    // The module's own single-precision transforms, 0-based (a[0] is the
    // classic data[1]); each stage starts its twiddle recurrence from the
    // sine function. n must be a power of two.
    static void four1(float* a, unsigned nn, int isign);
    static void realft(float* a, unsigned n, int isign);

private:
    // Copies up to the end of the capture; true when it is complete.
    bool record(int32_t from, int32_t frames);

    std::array<float, kLength> capture_{};
    int32_t position_ = 0;
};

class ImpulseResponse2 final : public impulse_response::Capture<MpBase2>
{
public:
    static constexpr int32_t kLength = 4096;

    void onSetPins() override;

    void subProcess(int32_t sampleFrames);
    void printResult();

private:
    std::array<float, kLength> ring_{};
    int32_t writePosition_ = 0;
    int32_t triggerPosition_ = -1;  // ring slot of the pending trigger
    int32_t countdown_ = 0;
    std::array<float, kLength> work_{};
    std::array<float, kLength / 2 + 1> magnitudes_{};
};
