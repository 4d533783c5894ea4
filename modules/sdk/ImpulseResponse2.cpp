#include "modules/sdk/ImpulseResponse.h"

#include "modules/link_anchors.h"
#include "modules/sdk/real_fft.h"
#include "modules/sdk/sdk_registration.h"

#include <algorithm>

namespace
{
constexpr zvsdk::ModuleEntry kEntries[] = {zvsdk::entry<ImpulseResponse2>(L"ZV Impulse Response2")};

[[maybe_unused]] const bool registered = zvsdk::registerModules(kEntries);

constexpr int32_t kHalf = ImpulseResponse2::kLength / 2;
} // namespace

void zv_static_library_init_ImpulseResponse2() {}

std::span<const zvsdk::ModuleEntry> zvsdk::impulseResponse2Modules()
{
    return kEntries;
}

void ImpulseResponse2::onSetPins()
{
    setSubProcess(&ImpulseResponse2::subProcess);
}

void ImpulseResponse2::subProcess(int32_t sampleFrames)
{
    const float* trigger = trigger_.getBuffer() + blockPosition;
    const float* signal = signal_.getBuffer() + blockPosition;
    for (int32_t s = 0; s < sampleFrames; ++s)
    {
        const int32_t slot = writePosition_;
        ring_[static_cast<size_t>(slot)] = signal[s];
        writePosition_ = (writePosition_ + 1) % kLength;

        if (triggerPosition_ >= 0)
        {
            // The 2048th sample after the trigger completes the window; it
            // cannot trigger the next one.
            if (countdown_-- <= 1)
            {
                // Oldest first from the slot after the newest sample: the
                // newest lands at work[0], the trigger at work[2048].
                const auto start = static_cast<size_t>((triggerPosition_ + kHalf) % kLength);
                std::copy(ring_.begin() + static_cast<std::ptrdiff_t>(start), ring_.end(), work_.begin());
                std::copy(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(start),
                          work_.begin() + static_cast<std::ptrdiff_t>(kLength - start));
                printResult();
                triggerPosition_ = -1;
            }
            continue;
        }
        // A NaN counts as a trigger.
        if (!(trigger[s] < 1.0f))
        {
            triggerPosition_ = slot;
            countdown_ = kHalf;
        }
    }
}

void ImpulseResponse2::printResult()
{
    const float* sent = work_.data() + kLength / 4;  // from trigger - 1024 on
    if (sendsMagnitudes())
    {
        realft2(work_.data(), kLength, 1);
        impulse_response::magnitudes(work_.data(), kLength, magnitudes_.data());
        sent = magnitudes_.data();
    }
    // Whole floats: 2048 samples or 2048 magnitudes.
    send(sent, kHalf);
}
