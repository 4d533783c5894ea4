#include "modules/sdk/SoftDistortion.h"

#include "modules/link_anchors.h"
#include "modules/sdk/sdk_registration.h"

#include <cmath>

namespace
{
constexpr zvsdk::ModuleEntry kEntries[] = {zvsdk::entry<SoftDistortion>(L"korvath KV_SoftDist 1.2J")};

[[maybe_unused]] const bool registered = zvsdk::registerModules(kEntries);
} // namespace

void zv_static_library_init_SoftDistortion() {}

std::span<const zvsdk::ModuleEntry> zvsdk::softDistortionModules()
{
    return kEntries;
}

SoftDistortion::SoftDistortion()
{
    initializePin(signal_);
    initializePin(drive_);
    initializePin(level_);
    initializePin(output_);
}

int32_t SoftDistortion::open()
{
    const int32_t result = MpBase::open();
    table_ = std::make_unique<float[]>(kTablePoints);
    // The argument steps by exactly 1/512, so both ends land on +-1.
    float x = -1.0f;
    for (int32_t i = 0; i < kTablePoints; ++i, x += 1.0f / 512.0f)
        table_[static_cast<size_t>(i)] = std::tanh(10.0f * x);
    return result;
}

void SoftDistortion::onSetPins()
{
    // Drive and level only scale: a static signal gives a static output.
    output_.setStreaming(signal_.isStreaming(), -1);
    setSubProcess(&SoftDistortion::subProcess);
}

void SoftDistortion::subProcess(int32_t bufferOffset, int32_t sampleFrames)
{
    const float* in0 = signal_.getBuffer() + bufferOffset;
    const float* in1 = drive_.getBuffer() + bufferOffset;
    const float* in2 = level_.getBuffer() + bufferOffset;
    float* out = output_.getBuffer() + bufferOffset;
    const float* table = table_.get();
    for (int32_t s = 0; s < sampleFrames; ++s)
    {
        float p = in1[s] * 512.0f * in0[s] + 512.0f;
        // A NaN reads the middle of the curve; only positions inside the
        // table are converted to an integer.
        if (!(p == p))
            p = 512.0f;
        const int32_t i = p >= 1023.0f ? 1023 : (p > 0.0f ? static_cast<int32_t>(p) : 0);
        // The fraction of p itself, also where i was limited; infinities
        // take the end point.
        const float f = std::isfinite(p) ? p - std::trunc(p) : 0.0f;
        out[s] = (table[i] + (table[i + 1] - table[i]) * f) * in2[s];
    }
}
