#pragma once
// Spectrum analysers for a display: each captures N samples of its input,
// applies a periodic Hann window, takes a forward real FFT and sends the
// power of bins 0 ... N/2 - 1 (unnormalised, bin 0 as (|DC| / 2)^2) followed
// by the sample rate, as a blob of (N/2 + 1) little-endian floats, a set
// number of times per second.
//   "ZV Freq Analyser2" (FreqAnalyser) captures disjoint blocks with a pause
//   between them;
//   "ZV Freq Analyser3" (FreqAnalyser3) overlaps successive blocks when the
//   rate asks for more spectra than disjoint blocks give.
// With a static input both send two more spectra after the last pin change
// and then stop. A size below 100 sends nothing; larger sizes are taken as
// the largest power of two not above them, within 128 ... 65536.
//
// Real-time contract: buffers for the largest size are made at open;
// onSetPins and the sub-processes run on the audio thread and never
// allocate.

#include "sdk/zmpi/mp_base.h"

#include <cstdint>
#include <vector>

class FreqAnalyserBase : public MpBase2
{
public:
    static constexpr int32_t kMaxSize = 65536;
    static constexpr int32_t kMinSize = 128;
    static constexpr int32_t kSmallestSent = 100;

    // The size a requested one is taken as.
    static int32_t fftSize(int32_t requested);

    FreqAnalyserBase();
    int32_t open() override;
    void onSetPins() override;

    void subProcess(int32_t sampleFrames);
    void waitAwhile(int32_t sampleFrames);

    MpControlPin<MpBlob, MP_OUT> spectrumOut;
    AudioInPin signalIn;
    MpControlPin<int32_t, MP_IN> sizeIn;
    MpControlPin<int32_t, MP_IN> rateIn;

    int32_t size() const { return size_; }

protected:
    // Disjoint captures stop at a full buffer; overlapping ones go on once a
    // spectrum has moved the fill position back.
    virtual bool capturesPastAFullBuffer() const = 0;
    // Window and transform into the returned buffer.
    virtual float* windowed() = 0;
    // After a spectrum: pause, or keep part of the capture.
    virtual void afterSpectrum(int32_t sampleRate, int32_t rate) = 0;

    void sendResultToGui(int32_t blockPosition);

    std::vector<float> capture_;
    std::vector<float> window_;
    int32_t fill_ = 0;
    int32_t wait_ = 0;
    int32_t spectraLeft_ = -1;
    int32_t size_ = 0;
};

class FreqAnalyser final : public FreqAnalyserBase
{
protected:
    bool capturesPastAFullBuffer() const override { return false; }
    float* windowed() override;
    void afterSpectrum(int32_t sampleRate, int32_t rate) override;
};

class FreqAnalyser3 final : public FreqAnalyserBase
{
public:
    int32_t open() override;

protected:
    bool capturesPastAFullBuffer() const override { return true; }
    // Into a work buffer: the capture stays intact for the overlap.
    float* windowed() override;
    void afterSpectrum(int32_t sampleRate, int32_t rate) override;

private:
    std::vector<float> work_;
};
