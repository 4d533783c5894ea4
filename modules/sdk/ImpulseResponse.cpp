/*
 * Records 1024 samples of the signal and sends the first half of them, or the magnitudes of their
 * FFT. After a pin change subProcess fills capture_ over as many calls as it takes, printResult
 * sends the outcome, and subProcessIdle then scans for the next trigger. position_ carries the
 * progress of a record from call to call, and printResult sets it back to 0 for the next one.
 */
#include "modules/sdk/ImpulseResponse.h"

#include "modules/link_anchors.h"
#include "modules/sdk/sdk_registration.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace
{
constexpr zvsdk::ModuleEntry kEntries[] = {zvsdk::entry<ImpulseResponse>(L"ZV Impulse Response")};

[[maybe_unused]] const bool registered = zvsdk::registerModules(kEntries);
} // namespace

void zv_static_library_init_ImpulseResponse() {}

std::span<const zvsdk::ModuleEntry> zvsdk::impulseResponseModules()
{
    return kEntries;
}

void impulse_response::magnitudes(const float* spectrum, unsigned n, float* out)
{
    // Both real terms first: writing out[1] overwrites the Nyquist term when
    // working in place; every later out[k] reads only pairs beyond k.
    const float dc = spectrum[0];
    const float nyquist = spectrum[1];
    for (unsigned k = 1; k < n / 2; ++k)
        out[k] = std::sqrt(spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1]);
    out[0] = std::abs(dc) * 0.5f;
    out[n / 2] = std::abs(nyquist);
}

void ImpulseResponse::onSetPins()
{
    // Any pin change records at once, without waiting for a trigger.
    setSubProcess(&ImpulseResponse::subProcess);
}

bool ImpulseResponse::record(int32_t from, int32_t frames)
{
    // The cap keeps the copy inside capture_: at position_ 1000 with 64 frames only 24 are copied,
    // the capture is complete and the other 40 are dropped.
    const int32_t n = std::min(kLength - position_, frames);
    std::copy_n(signal_.getBuffer() + from, n, capture_.begin() + position_);
    position_ += n;
    return position_ >= kLength;
}

void ImpulseResponse::subProcess(int32_t bufferOffset, int32_t sampleFrames)
{
    if (!record(bufferOffset, sampleFrames))
        return;
    printResult();
    setSubProcess(&ImpulseResponse::subProcessIdle);
}

void ImpulseResponse::subProcessIdle(int32_t bufferOffset, int32_t sampleFrames)
{
    // A level, not an edge: a trigger held high records one capture after another.
    const float* trigger = trigger_.getBuffer() + bufferOffset;
    const float* hit = std::find_if(trigger, trigger + sampleFrames, [](float v) { return v >= 1.0f; });
    if (hit == trigger + sampleFrames)
        return;
    const auto p = static_cast<int32_t>(hit - trigger);
    // The trigger sample itself is the first one recorded. With a hit at sample 40 of 64, 24
    // samples are stored here and subProcess continues from position_ 24.
    if (record(bufferOffset + p, sampleFrames - p))
        printResult();
    else
        setSubProcess(&ImpulseResponse::subProcess);
}

void ImpulseResponse::printResult()
{
    position_ = 0;
    if (sendsMagnitudes())
    {
        realft(capture_.data(), kLength, 1);
        // The transform overwrites the samples in place. Bins 0 to 511 are sent; the Nyquist
        // magnitude lands in capture_[512], just past them.
        impulse_response::magnitudes(capture_.data(), kLength, capture_.data());
    }
    // Whole floats: 512 samples or 512 magnitudes.
    send(capture_.data(), kLength / 2);
}

void ImpulseResponse::four1(float* a, unsigned nn, int isign)
{
    auto d = [a](unsigned i) -> float& { return a[i - 1]; };
    const unsigned n = nn << 1;
    unsigned j = 1;
    for (unsigned i = 1; i < n; i += 2)
    {
        // Bit-reversal reordering: j runs through the reversed positions of i, and j > i swaps
        // each pair once. With nn = 4, i = 3 meets j = 5, so complex points 1 (binary 01) and 2
        // (binary 10) change places.
        if (j > i)
        {
            std::swap(d(j), d(i));
            std::swap(d(j + 1), d(i + 1));
        }
        unsigned m = nn;
        while (m >= 2 && j > m)
        {
            j -= m;
            m >>= 1;
        }
        j += m;
    }

    unsigned mmax = 2;
    // Each pass joins transforms of mmax / 2 complex points into ones twice as long, so 512 points
    // take nine passes.
    while (n > mmax)
    {
        const unsigned istep = mmax << 1;
        const float theta = static_cast<float>(isign == 1 ? 1 : -1) * (2.0f * std::numbers::pi_v<float> / static_cast<float>(mmax));
        const float s = std::sin(0.5f * theta);
        // This equals cos(theta) - 1, in a form that keeps its precision in float when theta is
        // small.
        const float wpr = -2.0f * s * s;
        const float wpi = std::sin(theta);
        float wr = 1.0f;
        float wi = 0.0f;
        for (unsigned m = 1; m < mmax; m += 2)
        {
            for (unsigned i = m; i <= n; i += istep)
            {
                const unsigned k = i + mmax;
                const float tempr = wr * d(k) - wi * d(k + 1);
                const float tempi = wr * d(k + 1) + wi * d(k);
                d(k) = d(i) - tempr;
                d(k + 1) = d(i + 1) - tempi;
                d(i) += tempr;
                d(i + 1) += tempi;
            }
            // The old wr must be kept, because the update of wi needs it after wr has changed.
            const float wtemp = wr;
            wr = wr * wpr - wi * wpi + wr;
            wi = wi * wpr + wtemp * wpi + wi;
        }
        mmax = istep;
    }
}

void ImpulseResponse::realft(float* a, unsigned n, int isign)
{
    auto d = [a](unsigned i) -> float& { return a[i - 1]; };
    float theta = std::numbers::pi_v<float> / static_cast<float>(n >> 1);
    const float c1 = 0.5f;
    float c2 = -0.5f;
    if (isign == 1)
        four1(a, n >> 1, 1);
    else
    {
        c2 = 0.5f;
        theta = -theta;
    }
    const float s = std::sin(0.5f * theta);
    const float wpr = -2.0f * s * s;
    const float wpi = std::sin(theta);
    // The loop starts at bin 1, so the twiddle starts one step on from 1 + 0i.
    float wr = 1.0f + wpr;
    float wi = wpi;
    for (unsigned i = 2; i <= (n >> 2); ++i)
    {
        // Bin i - 1 is handled together with its mirror: for n = 1024, i = 2 pairs bins 1 and 511.
        // The middle bin, 256, is already right after the forward four1 and is left alone.
        const unsigned i1 = i + i - 1, i2 = i1 + 1, i3 = n + 3 - i2, i4 = i3 + 1;
        const float h1r = c1 * (d(i1) + d(i3));
        const float h1i = c1 * (d(i2) - d(i4));
        const float h2r = -c2 * (d(i2) + d(i4));
        const float h2i = c2 * (d(i1) - d(i3));
        d(i1) = h1r + wr * h2r - wi * h2i;
        d(i2) = h1i + wr * h2i + wi * h2r;
        d(i3) = h1r - wr * h2r + wi * h2i;
        d(i4) = -h1i + wr * h2i + wi * h2r;
        const float wtemp = wr;
        wr = wr * wpr - wi * wpi + wr;
        wi = wi * wpr + wtemp * wpi + wi;
    }
    const float h1r = d(1);
    if (isign == 1)
    {
        // DC and Nyquist are both real, so they share the first complex slot.
        d(1) = h1r + d(2);
        d(2) = h1r - d(2);
    }
    else
    {
        // Undoes the forward packing. Nothing is normalised, so forward then inverse returns the
        // input times n / 2.
        d(1) = c1 * (h1r + d(2));
        d(2) = c1 * (h1r - d(2));
        four1(a, n >> 1, -1);
    }
}
