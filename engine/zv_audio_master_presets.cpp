// Presets handed to the main patch manager and the patch managers' state.

#include "engine/zv_audio_master.h"

#include "engine/dsp_patch_manager_interface.h"
#include "engine/zv_module.h"

// Hands presets to the patch managers and saves or restores their state by container handle. Only
// the pointer is stored here, so the preset must live until the next host block takes it; a newer
// one replaces one not yet taken.
void ZvAudioMaster::setPendingPreset(const DawPresetView* preset)
{
    pendingPreset_.store(preset, std::memory_order_release);
    interruptPending_.store(true, std::memory_order_release);
}

void ZvAudioMaster::applyPreset(const DawPresetView* preset)
{
    if (preset && mainPatchManager_)
        mainPatchManager_->setPreset(preset);
}

void ZvAudioMaster::getPresetsState(std::vector<std::pair<int32_t, std::string>>& out, bool forRestart)
{
    for (IZvPatchAutomator* automator : patchAutomators_)
    {
        IZvContainer* container = automator->automatorContainer();
        if (!container)
            continue;
        ZvModule* module = container->containerModule();
        // The entry is added before the manager is asked, so a container without one still yields
        // an empty text. A container without a module is listed under -1.
        out.emplace_back(module ? module->handle : -1, std::string());
        if (IDspPatchManager* manager = container->get_patch_manager())
            manager->getPresetState(out.back().second, forRestart);
    }
}

void ZvAudioMaster::setPresetsState(const std::vector<std::pair<int32_t, std::string>>& states)
{
    for (const auto& [handle, text] : states)
    {
        // Handles are resolved in the present graph; one that no longer names a container is
        // passed over.
        auto* container = dynamic_cast<IZvContainer*>(HandleToObject(handle));
        if (!container)
            continue;
        if (IDspPatchManager* manager = container->get_patch_manager())
            manager->setPresetState(text, false);
    }
}
