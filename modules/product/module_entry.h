#pragma once
// What the product's module files hand to the module registry: an id and a
// factory per module, in the order the file registers them.

#include "sdk/zmpi/mp_base.h"

#include <span>

namespace product
{
// Creates a module with one reference, as its zmpi::IMpPlugin2 face.
using PluginFactory = zmpi::IMpUnknown* (*)();

struct ModuleEntry
{
    const wchar_t* id;
    PluginFactory create;
};

template <typename Module>
zmpi::IMpUnknown* createModule()
{
    return static_cast<zmpi::IMpPlugin2*>(new Module);
}

// The modules of each file, in registration order.
std::span<const ModuleEntry> loudnessMeterModules();
std::span<const ModuleEntry> releaseSmootherModules();
std::span<const ModuleEntry> peakHistoryModules();
std::span<const ModuleEntry> dynamicsModules();
std::span<const ModuleEntry> peakMeterHoldModules();
std::span<const ModuleEntry> maximiserModules();

// Registers each entry as a processing-side module; true when all were
// filed.
bool registerModules(std::span<const ModuleEntry> entries);

// The host's sample rate and block size; 0 without a host.
float hostSampleRate(const MpPluginBase& module);
int32_t hostBlockSize(const MpPluginBase& module);
} // namespace product
