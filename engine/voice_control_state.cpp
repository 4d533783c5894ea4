#include "engine/voice_control_state.h"

#include "engine/dsp_patch_manager_interface.h"
#include "engine/zv_module.h"

hasMidiTuning::hasMidiTuning()
{
    for (int key = 0; key < kKeyCount; ++key)
        tuningTable[static_cast<size_t>(key)] = key * kUnitsPerSemitone;
}

void VoiceControlState::OnKeyTuningChangedA(int64_t time, int key, int)
{
    if (key < 0 || key >= kKeyCount || !container)
        return;
    IDspPatchManager* manager = container->get_patch_manager();
    if (!manager)
        return;
    // 1966080 units = 12 semitones × 16384 × 10: 0.1 per octave.
    const float pitch =
        static_cast<float>(tuningTable[static_cast<size_t>(key)]) * (1.0f / 1966080.0f) - 0.075f;
    manager->vst_Automation(container, time, 0x13000000 | key, pitch, true, true);
}
