/*
 * Negates audio sample by sample. onSetPins passes the input's streaming state on to the output
 * and selects subProcess, which does the work.
 */
#include "modules/sdk/Inverter.h"

#include "modules/link_anchors.h"
#include "modules/sdk/sdk_registration.h"

#include <bit>

namespace
{
constexpr zvsdk::ModuleEntry kEntries[] = {zvsdk::entry<Inverter>(L"Zorvane Inverter2")};

[[maybe_unused]] const bool registered = zvsdk::registerModules(kEntries);
} // namespace

// Empty on purpose: a reference to it makes the linker take this object file from a static
// library, and the registration above with it.
void zv_static_library_init_Inverter() {}
void zv_static_library_init_Inverter2() {}

std::span<const zvsdk::ModuleEntry> zvsdk::inverterModules()
{
    return kEntries;
}

Inverter::Inverter()
{
    initializePin(signalIn);
    initializePin(signalOut);
}

void Inverter::onSetPins()
{
    signalOut.setStreaming(signalIn.isStreaming(), -1);
    setSubProcess(&Inverter::subProcess);
}

void Inverter::subProcess(int32_t sampleFrames)
{
    // The buffers are addressed from the start of the block, so both pointers need the same
    // offset.
    const float* x = signalIn.getBuffer() + blockPosition;
    float* y = signalOut.getBuffer() + blockPosition;
    for (int32_t i = 0; i < sampleFrames; ++i)
        y[i] = std::bit_cast<float>(std::bit_cast<uint32_t>(x[i]) ^ 0x80000000u);
}
