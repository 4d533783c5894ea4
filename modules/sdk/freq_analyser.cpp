/*
 * Captures input blocks and sends their power spectra to the display. subProcess fills capture_;
 * when it is full, sendResultToGui windows, transforms and sends it, and then afterSpectrum
 * chooses how the next capture begins. That is either a pause in waitAwhile, which restarts with
 * an empty buffer, or a capture that keeps its newest samples. fill_ carries the position between
 * calls, and spectraLeft_ ends the work once the input is static.
 */
#include "modules/sdk/freq_analyser.h"

#include "modules/link_anchors.h"
#include "modules/sdk/real_fft.h"
#include "modules/sdk/sdk_registration.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace
{
constexpr zvsdk::ModuleEntry kEntries[] = {
    zvsdk::entry<FreqAnalyser>(L"ZV Freq Analyser2"),
    zvsdk::entry<FreqAnalyser3>(L"ZV Freq Analyser3"),
};

[[maybe_unused]] const bool registered = zvsdk::registerModules(kEntries);

constexpr size_t kBlobBytes = (FreqAnalyserBase::kMaxSize / 2 + 1) * sizeof(float);
} // namespace

void zv_static_library_init_FreqAnalyser2() {}
void zv_static_library_init_FreqAnalyser3() {}

std::span<const zvsdk::ModuleEntry> zvsdk::freqAnalyserModules()
{
    return kEntries;
}

int32_t FreqAnalyserBase::fftSize(int32_t requested)
{
    // Sizes from 1 to 99 are kept as they are, but sendResultToGui returns early for them; zero
    // and below become 0, so nothing is captured.
    if (requested < kSmallestSent)
        return requested > 0 ? requested : 0;
    int32_t size = kMaxSize;
    // Halving stops at the first power of two not above the request: 1000 gives 512. A request of
    // 100 to 127 stops at 128.
    while (size > requested && size > kMinSize)
        size >>= 1;
    return size;
}

FreqAnalyserBase::FreqAnalyserBase()
{
    initializePin(0, spectrumOut);
    initializePin(1, signalIn);
    initializePin(2, sizeIn);
    initializePin(3, rateIn);
}

int32_t FreqAnalyserBase::open()
{
    capture_.reserve(kMaxSize);
    window_.reserve(kMaxSize);
    spectrumOut.value.resize(static_cast<int32_t>(kBlobBytes));
    spectrumOut.value.resize(0);
    const int32_t result = MpBase2::open();
    setSubProcess(&FreqAnalyserBase::subProcess);
    setSleep(false);
    return result;
}

int32_t FreqAnalyser3::open()
{
    work_.reserve(kMaxSize);
    return FreqAnalyserBase::open();
}

void FreqAnalyserBase::onSetPins()
{
    setSleep(false);
    if (sizeIn.updated)
    {
        fill_ = 0;
        size_ = fftSize(sizeIn.value);
        const auto n = static_cast<size_t>(size_);
        // open reserved room for the largest size, so neither vector allocates here.
        capture_.assign(n, 0.0f);
        window_.resize(n);
        for (size_t i = 0; i < n; ++i)
        {
            const float s = std::sin(std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(n));
            window_[i] = s * s;
        }
    }
    // -1 means no limit; with a static input, 2 counts down to the stop in sendResultToGui.
    spectraLeft_ = signalIn.isStreaming() ? -1 : 2;
    // Only a stopped analyser is restarted here; a capture or pause under way goes on.
    if (moduleSubProcess == static_cast<SubProcess>(&MpBase2::subProcessNothing))
    {
        fill_ = 0;
        setSubProcess(&FreqAnalyserBase::subProcess);
    }
}

void FreqAnalyserBase::subProcess(int32_t sampleFrames)
{
    const float* x = signalIn.getBuffer() + blockPosition;
    int32_t at = 0;
    while (at < sampleFrames && fill_ < size_)
    {
        const int32_t n = std::min(size_ - fill_, sampleFrames - at);
        std::copy_n(x + at, n, capture_.data() + fill_);
        fill_ += n;
        at += n;
        if (fill_ == size_)
        {
            sendResultToGui(0);
            if (!capturesPastAFullBuffer())
                break;
        }
    }
}

void FreqAnalyserBase::waitAwhile(int32_t sampleFrames)
{
    // Time is counted in whole calls, and the span that ends the pause is not captured. Even a
    // wait of 0 therefore skips one call.
    wait_ -= sampleFrames;
    if (wait_ < 0)
    {
        fill_ = 0;
        setSubProcess(&FreqAnalyserBase::subProcess);
    }
}

void FreqAnalyserBase::sendResultToGui(int32_t position)
{
    if (size_ < kSmallestSent)
        return;
    float* w = windowed();
    realft2(w, static_cast<unsigned>(size_), 1);
    const int32_t half = size_ / 2;
    // Works in place: bin k is written at index k and read from 2k and 2k + 1, which are still
    // unwritten because they lie above k.
    for (int32_t k = 1; k < half; ++k)
        w[k] = w[2 * k] * w[2 * k] + w[2 * k + 1] * w[2 * k + 1];
    const float dc = std::fabs(w[0]) * 0.5f;
    w[0] = dc * dc;
    float sampleRate = 0.0f;
    if (host)
        host->getSampleRate(sampleRate);
    w[half] = sampleRate;

    const auto bytes = static_cast<int32_t>((half + 1) * sizeof(float));
    spectrumOut.value.resize(bytes);
    std::memcpy(spectrumOut.value.getData(), w, static_cast<size_t>(bytes));
    spectrumOut.sendPinUpdate(bytes, spectrumOut.value.getData(), position);

    afterSpectrum(static_cast<int32_t>(sampleRate), std::max(rateIn.value, 1));
    // This must follow afterSpectrum, which may install waitAwhile; in the other order the stop
    // would be overwritten.
    if (spectraLeft_ > 0 && --spectraLeft_ == 0)
    {
        setSubProcess(&MpBase2::subProcessNothing);
        setSleep(true);
    }
}

float* FreqAnalyser::windowed()
{
    // The capture may be overwritten, since the next one starts from an empty buffer.
    for (int32_t i = 0; i < size_; ++i)
        capture_[static_cast<size_t>(i)] *= window_[static_cast<size_t>(i)];
    return capture_.data();
}

void FreqAnalyser::afterSpectrum(int32_t sampleRate, int32_t rate)
{
    // At 48 kHz with size 4096 and rate 10, the pause is (48000 - 4096) / 10 = 4390 samples. It is
    // never below 100.
    wait_ = std::max((sampleRate - size_) / rate, 100);
    setSubProcess(&FreqAnalyserBase::waitAwhile);
}

float* FreqAnalyser3::windowed()
{
    work_.resize(static_cast<size_t>(size_));
    for (int32_t i = 0; i < size_; ++i)
        work_[static_cast<size_t>(i)] = capture_[static_cast<size_t>(i)] * window_[static_cast<size_t>(i)];
    return work_.data();
}

void FreqAnalyser3::afterSpectrum(int32_t sampleRate, int32_t rate)
{
    const int32_t hop = sampleRate / rate;
    const int32_t l = hop - size_;
    // At 48 kHz with rate 20, the hop is 2400. Size 4096 then gives l = -1696: the last 1696
    // samples move to the front and 2400 new ones complete the block. A hop of 0 leaves nothing to
    // drop, so the last branch starts afresh.
    if (l >= 0)
    {
        wait_ = l;
        setSubProcess(&FreqAnalyserBase::waitAwhile);
    }
    else if (size_ > -l)
    {
        // Successive spectra overlap by N - hop samples.
        std::copy(capture_.end() - (-l), capture_.end(), capture_.begin());
        fill_ = -l;
    }
    else
    {
        fill_ = 0;
    }
}
