/*
 * Turns the parameter into a target for signalOut on each pin update, then lets that pin write the
 * samples of the glide.
 */
#include "modules/sdk/Slider.h"

#include "modules/link_anchors.h"
#include "modules/sdk/sdk_registration.h"

namespace
{
constexpr zvsdk::ModuleEntry kEntries[] = {zvsdk::entry<Slider>(L"ZV Slider")};

[[maybe_unused]] const bool registered = zvsdk::registerModules(kEntries);
constexpr int32_t kAdaptive = 2;
} // namespace

void zv_static_library_init_Slider() {}

std::span<const zvsdk::ModuleEntry> zvsdk::sliderModules()
{
    return kEntries;
}

Slider::Slider()
{
    initializePin(value);
    initializePin(signalOut);
}

int32_t Slider::open()
{
    signalOut.setCurveType(kAdaptive);
    return MpBase2::open();
}

void Slider::onSetPins()
{
    // 10 V becomes a target of 1.0, and 2.5 V one of 0.25.
    signalOut.setValue(value.value * 0.1f, -1);
    setSubProcess(&Slider::subProcess);
}

void Slider::subProcess(int32_t sampleFrames)
{
    // The pin's current routine is read anew for each sub-block, so a switch made by the pin takes
    // effect at the next call.
    bool canSleep = true;
    (signalOut.*(signalOut.activeSubProcess))(blockPosition, sampleFrames, canSleep);
}
