/*
 * Lists the seven second-generation Butterworth modules under their identifiers and registers them
 * during static initialisation; the filtering itself is in the class templates.
 */
#include "modules/sdk/iir_filters2.h"

#include "modules/link_anchors.h"
#include "modules/sdk/sdk_registration.h"

std::span<const zvsdk::ModuleEntry> zvsdk::butterworth2Modules()
{
    static constexpr ModuleEntry entries[] = {
        entry<ButterworthLp2>(L"ZV Butterworth LP2"),
        entry<ButterworthHp2>(L"ZV Butterworth HP2"),
        entry<ButterworthBp2>(L"ZV Butterworth BP2"),
        entry<ButterworthBr2>(L"ZV Butterworth BR2"),
        entry<ButterworthLowShelf2>(L"ZV Butterworth LS2"),
        entry<ButterworthHighShelf2>(L"ZV Butterworth HS2"),
        entry<ButterworthBandShelf2>(L"ZV Butterworth BS2"),
    };
    // The returned span points into a static array, so it stays valid for the life of the program.
    return entries;
}

namespace
{
// At load, before any patch is built.
[[maybe_unused]] const bool registered = zvsdk::registerModules(zvsdk::butterworth2Modules());
} // namespace

void zv_static_library_init_ButterworthLP2() {}
void zv_static_library_init_ButterworthBP2() {}
