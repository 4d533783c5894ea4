#include "modules/sdk/BpmClock3.h"

#include "modules/link_anchors.h"
#include "modules/sdk/sdk_registration.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr zvsdk::ModuleEntry kEntries[] = {zvsdk::entry<BpmClock3>(L"ZV BPM Clock3")};

[[maybe_unused]] const bool registered = zvsdk::registerModules(kEntries);

// The smallest error that counts as a jump rather than drift.
constexpr double kDriftLimit = 0.01;

double wrap(double e)
{
    if (e > 0.5)
        return e - 1.0;
    if (e < -0.5)
        return e + 1.0;
    return e;
}
} // namespace

void zv_static_library_init_BpmClock3() {}

std::span<const zvsdk::ModuleEntry> zvsdk::bpmClock3Modules()
{
    return kEntries;
}

float CalculateMuliplier(int32_t division, int32_t numerator, int32_t denominator)
{
    if (division > 0)
        return 1.0f / static_cast<float>(division);
    if (division == 0)
        return 8.0f;
    if (division >= -3)
        return static_cast<float>(-division);
    // In float, so that no division overflows an int.
    return static_cast<float>(std::max(numerator, 1)) * -static_cast<float>(division) /
           static_cast<float>(std::max(denominator, 1));
}

BpmClock3::BpmClock3()
{
    initializePin(tempo_);
    initializePin(songPosition_);
    initializePin(division_);
    initializePin(output_);
    initializePin(transport_);
    initializePin(numerator_);
    initializePin(denominator_);
    initializePin(barStart_);
}

float BpmClock3::sampleRate() const
{
    float rate = 0.0f;
    if (host)
        host->getSampleRate(rate);
    return rate;
}

int32_t BpmClock3::blockSize() const
{
    int32_t size = 0;
    if (host)
        host->getBlockSize(size);
    return size;
}

double BpmClock3::incrementFor(int32_t division) const
{
    // Tempo 0, below or not a number runs at 1 BPM.
    const float tempo = tempo_.getValue() > 1.0f ? tempo_.getValue() : 1.0f;
    const float beats = CalculateMuliplier(division, numerator_.getValue(), denominator_.getValue());
    const float increment = tempo / (beats * 60.0f * sampleRate());
    // At least two samples a cycle: a faster one (or no sample rate) would
    // never leave the edge loop of the sub-process.
    return increment > 0.0f && increment < 0.5f ? increment : 0.5;
}

double BpmClock3::expectedPhase(double position, int32_t division) const
{
    const float beats = CalculateMuliplier(division, numerator_.getValue(), denominator_.getValue());
    double phase;
    if (beats >= 1.0f)
    {
        const auto cycles = static_cast<double>(static_cast<float>(position - barStart_.getValue()) / beats);
        phase = cycles - std::floor(cycles);
    }
    else
    {
        const auto p = static_cast<float>(position);
        const float cycles = (p - std::floor(p)) / beats;
        phase = cycles - std::floor(cycles);
    }
    // A position that is not a number gives no correction.
    return std::isfinite(phase) ? phase : 0.0;
}

void BpmClock3::onSetPins()
{
    const int32_t division = division_.getValue();
    if (tempo_.updated)
        beatsPerSample_ = tempo_.getValue() / (static_cast<double>(sampleRate()) * 60.0);

    const bool transportStart = transport_.updated && transport_.getValue();
    if (transportStart)
        resyncPending_ = true;
    // While a resync is pending, a division of whole bars runs as one bar.
    int32_t k = resyncPending_ && division < -3 ? -4 : division;

    bool jump = false;
    if (transportStart || songPosition_.updated)
    {
        const double position = songPosition_.getValue();
        positionBase_ = position;
        double e = wrap(phase_ - expectedPhase(position, k));
        if (!transportStart && std::abs(e) > kDriftLimit)
        {
            jump = true;
            resyncPending_ = true;
            if (k < -3)
                k = -4;
            e = wrap(phase_ - expectedPhase(position, k));
        }
        phase_ -= e;
    }

    if (transportStart || jump)
    {
        phase_ -= std::floor(phase_);
        if (outputValue_ == 1.0f)
        {
            outputValue_ = 0.0f;
            output_.setStreaming(false, -1);
            hold_ = blockSize();
        }
        // On a cycle boundary the next rising edge comes within two samples.
        if (phase_ < 0.00001)
        {
            increment_ = incrementFor(k);
            phase_ = 1.0 - 2.0 * increment_;
        }
    }
    if (tempo_.updated || division_.updated || transportStart || jump)
        increment_ = incrementFor(k);

    setSubProcess(&BpmClock3::subProcess2);
    setSleep(false);
}

void BpmClock3::subProcess2(int32_t bufferOffset, int32_t sampleFrames)
{
    float* out = output_.getBuffer() + bufferOffset;
    int32_t done = 0;
    for (;;)
    {
        const double target = outputValue_ == 0.0f ? 1.0 : 0.5;
        const double steps = (target - phase_) / increment_;
        const int32_t left = sampleFrames - done;
        // A count beyond an int (or none, without an increment) takes the rest.
        const int32_t n = std::abs(steps) < 2147483647.0 ? std::clamp(static_cast<int32_t>(steps), 0, left) : left;
        if (hold_ > 0)
        {
            std::fill(out + done, out + done + n, outputValue_);
            hold_ -= n;
        }
        phase_ += n * increment_;
        done += n;
        if (done >= sampleFrames)
            return;

        if (outputValue_ == 1.0f)
        {
            outputValue_ = 0.0f;
        }
        else
        {
            phase_ -= 1.0;
            outputValue_ = 1.0f;
            if (resyncPending_)
            {
                // From here on the full division, aligned to the song position.
                resyncPending_ = false;
                const int32_t division = division_.getValue();
                increment_ = incrementFor(division);
                const double position = positionBase_ + done * beatsPerSample_;
                phase_ -= wrap(phase_ - expectedPhase(position, division));
            }
        }
        output_.setStreaming(false, bufferOffset + done);
        hold_ = blockSize();
    }
}
