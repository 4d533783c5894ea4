/*
 * Converts a centre and a width in octaves to the Hz values that the band filters take, and
 * registers both converters together with the seven filter modules at load. Each converter
 * recomputes on every pin event, reading the sample rate afresh, and sends an output only when its
 * value has changed.
 */
#include "modules/sdk/butterworth_filters.h"

#include "modules/link_anchors.h"
#include "modules/sdk/sdk_registration.h"

#include <cmath>

namespace
{
// A NaN counts as a change here, unlike the pin's own comparison.
void sendWhenChanged(MpControlPin<float, MP_OUT>& pin, float value)
{
    if (value == pin.value)
        return;
    pin.value = value;
    pin.sendPinUpdate(sizeof(float), &pin.value, -1);
}

float limitedCentre(float centre, float limit)
{
    // The upper limit is applied last and wins: without a host the rate is 0, and so is the
    // result.
    return std::min(std::max(centre, 0.001f), limit);
}
} // namespace

OctavesToHzPassband::OctavesToHzPassband()
{
    initializePin(centre);
    initializePin(octaves);
    initializePin(bandwidth);
}

void OctavesToHzPassband::onSetPins()
{
    const float limit = butterworth::sampleRateOf(*this) * 0.499f;
    const float fc = limitedCentre(centre.value, limit);
    const float r = exp2f(std::max(octaves.value, 0.001f));
    // Solves hi / lo = r and (hi + lo) / 2 = fc for hi - lo. One octave around 1000 Hz gives 666.7
    // Hz, from 666.7 to 1333.3.
    sendWhenChanged(bandwidth, ((r - 1.0f) * fc * 2.0f) / (r + 1.0f));
}

OctavesToHzPassband2::OctavesToHzPassband2()
{
    initializePin(centre);
    initializePin(octaves);
    initializePin(centreOut);
    initializePin(bandwidth);
}

void OctavesToHzPassband2::onSetPins()
{
    const float limit = butterworth::sampleRateOf(*this) * 0.499f;
    const float fc = limitedCentre(centre.value, limit);
    // Half the width lies on each side: two octaves around 1000 Hz give s = 2 and the edges 500
    // and 2000, so width 1500 and centre 1250.
    const float s = exp2f(std::max(octaves.value, 0.001f) * 0.5f);
    // Width and centre both come from the limited edges and so describe the same band.
    const float hi = std::min(fc * s, limit);
    const float lo = std::max(fc / s, 0.001f);
    sendWhenChanged(bandwidth, hi - lo);
    sendWhenChanged(centreOut, (hi + lo) * 0.5f);
}

std::span<const zvsdk::ModuleEntry> zvsdk::butterworthModules()
{
    static constexpr ModuleEntry entries[] = {
        entry<ButterworthLp>(L"ZV Butterworth LP"),
        entry<ButterworthHp>(L"ZV Butterworth HP"),
        entry<ButterworthBp>(L"ZV Butterworth BP"),
        entry<ButterworthBr>(L"ZV Butterworth BR"),
        entry<ButterworthBandShelf>(L"ZV Butterworth BS"),
        entry<ButterworthLowShelf>(L"ZV Butterworth LS"),
        entry<ButterworthHighShelf>(L"ZV Butterworth HS"),
        entry<OctavesToHzPassband>(L"ZV Octaves to Hz (Passband)"),
        entry<OctavesToHzPassband2>(L"ZV Octaves to Hz (Passband)2"),
    };
    return entries;
}

namespace
{
// At load, before any patch is built.
[[maybe_unused]] const bool registered = zvsdk::registerModules(zvsdk::butterworthModules());
} // namespace

void zv_static_library_init_ButterworthHp() {}
void zv_static_library_init_ButterworthHs() {}
void zv_static_library_init_ButterworthHP() {}
void zv_static_library_init_ButterworthHS() {}
void zv_static_library_init_ButterworthBP() {}
void zv_static_library_init_ButterworthBS() {}
void zv_static_library_init_ButterworthLS() {}
