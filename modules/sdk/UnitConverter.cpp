/*
 * Converts between frequency or decibels and control voltages in two ways. UnitConverter works on
 * single values with the exact library functions when a pin changes; UnitConverterVolts works on
 * audio buffers, where 1.0 stands for 10 V, and mostly uses fast approximations built on float
 * bits. Its onSetPins picks one sub-process per mode, and each of these passes its formula to
 * apply().
 */
#include "modules/sdk/UnitConverter.h"

#include "modules/link_anchors.h"
#include "modules/sdk/sdk_registration.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace
{
constexpr zvsdk::ModuleEntry kEntries[] = {
    zvsdk::entry<UnitConverter>(L"ZV Unit Converter"),
    zvsdk::entry<UnitConverterVolts>(L"ZV Unit Converter (Volts)"),
};

[[maybe_unused]] const bool registered = zvsdk::registerModules(kEntries);

// Limits that send a NaN to the lower end: the bit tricks below must never
// convert a NaN or an out-of-range value to an integer.
float atLeast(float x, float low)
{
    return x > low ? x : low;
}
float limit(float x, float low, float high)
{
    return x > low ? (x < high ? x : high) : low;
}

// Fast power of two (rational correction of the exponent's fraction).
float fastPow2(float p)
{
    // Only the lower end is limited here, so a caller must keep p below 128.
    const float m = atLeast(p, -126.0f);
    // z is the height above the next lower integer: -0.5 gives 0.5. A negative whole number gives
    // 1 instead of 0, which the correction also fits: -1 still yields about 0.5.
    const float z = m - std::trunc(m) + (p < 0.0f ? 1.0f : 0.0f);
    const float bits = 8388608.0f * (m + 121.274055f + 27.728024f / (4.8425255f - z) - 1.4901291f * z);
    return std::bit_cast<float>(static_cast<int32_t>(bits));
}

// Faster power of two: the exponent written straight into the float's bits.
// Above 128 the bits would leave the float range.
float fasterPow2(float p)
{
    // The mantissa grows linearly between powers of two, so results are a few percent off: 0 gives
    // about 0.971.
    const float bits = 8388608.0f * limit(p, -126.0f, 128.0f) + 1.0648725e9f;
    return std::bit_cast<float>(static_cast<int32_t>(bits));
}

// A float's bits read as a number: a scaled, offset log2 of the float.
float bitsOf(float y)
{
    // Each doubling of y adds 8388608, the size of one exponent step. y must be positive, since a
    // sign bit would add 2^31.
    return static_cast<float>(std::bit_cast<uint32_t>(y));
}
} // namespace

void zv_static_library_init_UnitConverter() {}

std::span<const zvsdk::ModuleEntry> zvsdk::unitConverterModules()
{
    return kEntries;
}

UnitConverter::UnitConverter()
{
    initializePin(value_);
    initializePin(converted_);
    initializePin(mode_);
}

// The constants place the reference points: 440 Hz is 5 V on the octave scale, 1000 Hz is 7.5 V on
// the decade scale, and 0 dB is 10 V on both VCA scales.
std::optional<float> UnitConverter::convert(int32_t mode, float x)
{
    switch (mode)
    {
    case HzToOctaveVolts:
        return x < 1.0e-6f ? 0.0f : std::log2(x * 0.0022727272f) + 5.0f;
    case DbToVcaDb:
        return x <= -35.0f ? 49.393f * std::exp(0.114f * x) : 0.25714287f * x + 10.0f;
    case DbToVcaExp:
        // 0.049787045 is e^-3, so a gain of zero gives 3.3333335 * -3 + 10 = 0 V, and a gain of 1
        // gives ln(1) and 10 V.
        return 3.3333335f * std::log(std::pow(10.0f, 0.05f * x) * 0.95021296f + 0.049787045f) + 10.0f;
    case HzToDecadeVolts:
        return x < 1.0e-6f ? 0.0f : 2.5f * std::log10(0.001f * x) + 7.5f;
    case HzToKiloOctave:
        return x <= 1.0f ? 0.0f : std::log2(0.001f * x) + 8.666666f;
    case OctaveVoltsToHz:
        return 440.0f * std::exp2(std::clamp(x, -20.0f, 20.0f) - 5.0f);
    case VcaDbToDb:
    {
        const float v = std::max(x, 0.0f);
        // The two lines meet at 1 V, where both give -35 dB; 0 V gives -70 dB.
        return v > 1.0f ? 3.8888888f * v - 38.88889f : 35.0f * v - 70.0f;
    }
    case VcaExpToDb:
    {
        // Inverts DbToVcaExp. Negative volts make g negative, and the test below keeps those away
        // from log10.
        const float g = std::exp(0.3f * x - 3.0f) * 1.0523957f - 0.0523957f;
        return g > 1.0e-30f ? 20.0f * std::log10(g) : -60.0f;
    }
    case DecadeVoltsToHz:
        return 1000.0f * std::pow(10.0f, 0.4f * x - 3.0f);
    case KiloOctaveToHz:
        return x <= 0.0f ? 0.0f : 1000.0f * std::exp2(x - 8.666666f);
    default:
        // Tells the caller to leave the output at its last value.
        return std::nullopt;
    }
}

void UnitConverter::onSetPins()
{
    // A NaN result counts as unchanged and is not sent.
    if (const auto result = convert(mode_.getValue(), value_.getValue()))
        converted_.setValue(*result, -1);
}

UnitConverterVolts::UnitConverterVolts()
{
    initializePin(a_);
    initializePin(b_);
    initializePin(mode_);
}

int32_t UnitConverterVolts::open()
{
    // offset_ is 5 ln 2 - ln(0.044) and scale_ is 1 / (10 ln 2), as subProcessHzToVolts needs
    // them.
    offset_ = 6.5893016f;
    scale_ = 0.14426951f;
    return MpBase2::open();
}

void UnitConverterVolts::onSetPins()
{
    // Each output sample depends on its own input sample alone, so a static input gives a static
    // output.
    b_.setStreaming(a_.isStreaming(), -1);
    switch (mode_.getValue())
    {
    case KhzToOctave:
        setSubProcess(&UnitConverterVolts::subProcessHzToVolts);
        break;
    case DbToVcaDb:
        setSubProcess(&UnitConverterVolts::subProcessDbToVca);
        break;
    case DbToVcaExp:
        setSubProcess(&UnitConverterVolts::subProcessDbToExp);
        break;
    case OctaveToKhz:
        setSubProcess(&UnitConverterVolts::subProcessVoltsToHz);
        break;
    case VcaDbToDb:
        setSubProcess(&UnitConverterVolts::subProcessVcaToDb);
        break;
    case VcaExpToDb:
        setSubProcess(&UnitConverterVolts::subProcessExpToDb);
        break;
    default:
        break;  // an unknown mode keeps the conversion that runs
    }
}

// The conversion is a template parameter, so its body can be inlined into the loop instead of
// being called through a pointer for each sample.
template <typename Convert>
void UnitConverterVolts::apply(int32_t sampleFrames, Convert convert)
{
    const float* in = a_.getBuffer() + blockPosition;
    float* out = b_.getBuffer() + blockPosition;
    for (int32_t s = 0; s < sampleFrames; ++s)
        out[s] = convert(in[s]);
}

// Zero, negative and NaN inputs are raised to 1e-8 and come out at about -1.71 instead of minus
// infinity.
void UnitConverterVolts::subProcessHzToVolts(int32_t sampleFrames)
{
    // (ln(kHz volts) - ln(0.044)) / (10 ln 2): 0.044 (440 Hz) gives 0.5.
    apply(sampleFrames, [this](float x) { return (std::log(atLeast(x, 1.0e-8f)) + offset_) * scale_; });
}

// The input is dB / 10: -1.0 means -10 dB and gives 0.743. Below -35 dB the factor 0.16446723 is
// 0.114 / ln 2, which turns the exponential of DbToVcaDb into a power of two.
void UnitConverterVolts::subProcessDbToVca(int32_t sampleFrames)
{
    apply(sampleFrames, [](float x) {
        const float d = limit(10.0f * x, -100.0f, 300.0f);
        return d > -35.0f ? 0.025714288f * d + 1.0f : atLeast(4.9393f * fasterPow2(0.16446723f * d), 0.0f);
    });
}

// The final floor matters at the low end: -100 dB would come out near -0.005 and is raised to 0,
// while 0 dB gives about 1.0.
void UnitConverterVolts::subProcessDbToExp(int32_t sampleFrames)
{
    apply(sampleFrames, [](float x) {
        const float d = limit(10.0f * x, -100.0f, 300.0f);
        const float g = fasterPow2(0.16536522f * d);
        // bits * 2.7543194e-8 - 28.32999 is about ln(y) / 3 + 1.
        return atLeast(bitsOf(0.95021296f * g + 0.049787045f) * 2.7543194e-8f - 28.32999f, 0.0f);
    });
}

void UnitConverterVolts::subProcessVoltsToHz(int32_t sampleFrames)
{
    // An input of 0.5 gives exponent 0 and thus 0.044. The limits keep the exponent between -25
    // and 15, inside what fastPow2 can take.
    apply(sampleFrames, [](float x) { return 0.044f * fastPow2(limit(10.0f * x, -20.0f, 20.0f) - 5.0f); });
}

// The lines meet at 0.1 with -3.5, meaning -35 dB; 1.0 gives 0 and 0 gives -7.
void UnitConverterVolts::subProcessVcaToDb(int32_t sampleFrames)
{
    apply(sampleFrames, [](float x) {
        const float v = atLeast(x, 0.0f);
        return v > 0.1f ? 3.8888888f * v - 3.8888888f : 35.0f * v - 7.0f;
    });
}

// At w = 0 the offset cancels the power and g is about 0. Testing g before bitsOf also keeps
// negative values out of it, whose sign bit would read as a huge number.
void UnitConverterVolts::subProcessExpToDb(int32_t sampleFrames)
{
    apply(sampleFrames, [](float x) {
        const float w = atLeast(x, 0.0f);
        const float g = fasterPow2(4.328085f * w - 4.328085f) * 1.0523957f - 0.0523957f;
        // bits * 7.177115e-8 - 76.427124 is about 2 log10(g); below -40 dB it stops at -60 dB.
        return g < 0.01f ? -6.0f : bitsOf(g) * 7.177115e-8f - 76.427124f;
    });
}
