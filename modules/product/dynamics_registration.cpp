/*
 * Pairs each dynamics module's name with its factory and registers the table during static
 * initialisation.
 */
#include "modules/link_anchors.h"
#include "modules/product/dynamics.h"
#include "modules/product/module_entry.h"

namespace product
{
std::span<const ModuleEntry> dynamicsModules()
{
    // Static, because the returned span only points at the entries.
    static constexpr ModuleEntry entries[] = {
        {L"ZV Peak", &createModule<Peak>},
        {L"ZV Hard Knee", &createModule<HardKnee>},
        {L"ZV Peak Hold", &createModule<PeakHold>},
        {L"ZV SmootherG", &createModule<SmootherGausian>},
        {L"ZV Integrator", &createModule<Integrator>},
        {L"ZV ms2factor", &createModule<Ms2Factor>},
        {L"ZV factor2ms", &createModule<Factor2Ms>},
    };
    return entries;
}
} // namespace product

namespace
{
// At load, before any patch is built.
[[maybe_unused]] const bool registered = product::registerModules(product::dynamicsModules());
} // namespace

// A reference to this empty function makes the linker pull the registration above out of a static
// library.
void zv_static_library_init_Dynamics() {}
