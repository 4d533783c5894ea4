#pragma once
// What the SDK module files hand to the module registry: an id and a factory
// per module, in the order the file registers them, and the lists of each
// file for the tests.

#include "engine/module_factory.h"
#include "sdk/zmpi/mp_base.h"

#include <initializer_list>
#include <span>

namespace zvsdk
{
struct ModuleEntry
{
    const wchar_t* id;
    PluginConstructor create;
};

// Creates a module with one reference, as its zmpi::IMpPlugin2 face.
template <typename Module>
zmpi::IMpUnknown* createModule()
{
    return static_cast<zmpi::IMpPlugin2*>(new Module);
}

template <typename Module>
constexpr ModuleEntry entry(const wchar_t* id)
{
    return {id, &createModule<Module>};
}

// Registers each entry as a processing-side module; true when all were filed.
inline bool registerModules(std::span<const ModuleEntry> entries)
{
    bool filed = true;
    for (const auto& e : entries)
        filed &= RegisterPlugin_lib(0, e.id, e.create) == 0;
    return filed;
}

template <typename Module>
struct Register
{
    static bool withId(const wchar_t* id) { return RegisterPlugin_lib(0, id, &createModule<Module>) == 0; }
};

// The modules of each file, in registration order.
std::span<const ModuleEntry> butterworthModules();
std::span<const ModuleEntry> butterworth2Modules();
std::span<const ModuleEntry> lookaheadModules();
std::span<const ModuleEntry> blob2TestModules();
std::span<const ModuleEntry> svFilterModules();
std::span<const ModuleEntry> switchModules();
std::span<const ModuleEntry> patchMemoryBoolModules();
std::span<const ModuleEntry> patchMemoryFloatModules();
std::span<const ModuleEntry> patchMemoryIntModules();
std::span<const ModuleEntry> patchMemoryListModules();
std::span<const ModuleEntry> patchMemoryTextModules();
std::span<const ModuleEntry> sliderModules();
std::span<const ModuleEntry> blobConverterModules();
std::span<const ModuleEntry> userSettingTextModules();
std::span<const ModuleEntry> inverterModules();
std::span<const ModuleEntry> silenceGateModules();
std::span<const ModuleEntry> ideLoggerModules();
std::span<const ModuleEntry> freqAnalyserModules();
std::span<const ModuleEntry> waveshaperXpModules();
std::span<const ModuleEntry> waveshaperModules();
std::span<const ModuleEntry> scope3Modules();
std::span<const ModuleEntry> impulseResponseModules();
std::span<const ModuleEntry> impulseResponse2Modules();
std::span<const ModuleEntry> softDistortionModules();
std::span<const ModuleEntry> unitConverterModules();
std::span<const ModuleEntry> bpmClock3Modules();
std::span<const ModuleEntry> bpmTempoModules();
} // namespace zvsdk
