#pragma once
// The undo history of whole plug-in states and the A/B compare. Entry 0 is
// the reference state (the applied preset); "modified" means the shown entry
// differs from it. The state is published through the host controls
// "Presets/CanUndo", "Presets/CanRedo" and "Presets/ProgramModified".
// Message thread only; every operation takes the controller.

#include "plugin_state/preset/daw_preset.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

class MpController;

class UndoManager
{
public:
    // Steps kept after the reference entry; older steps are forgotten.
    static constexpr size_t maxSteps = 100;

    // Restarts the history with the preset as its only entry.
    void initial(MpController* controller, std::unique_ptr<DawPreset> preset);
    // Drops the entries after the shown one and appends; returns the pushed
    // preset (still owned by the history).
    const DawPreset* push(std::string description, std::unique_ptr<DawPreset> preset);
    // Pushes the controller's current state, when snapshots are enabled.
    void snapshot(MpController* controller, std::string description);

    void undo(MpController* controller);
    void redo(MpController* controller);
    void getA(MpController* controller);    // "Choose A"
    void getB(MpController* controller);    // "Choose B"
    void copyAB(MpController* controller);  // copy A to B

    // Writes can undo, can redo and modified into their host controls.
    void UpdateGui(MpController* controller);
    void setPreset(MpController* controller, const DawPreset* preset);
    void debug() {}

    bool canUndo() const;
    bool canRedo() const;
    // The shown entry holds other than the reference entry, as the
    // controller compares presets (MpController::holdsTheSame).
    bool isPresetModified(const MpController& controller) const;

    std::vector<std::pair<std::string, std::unique_ptr<DawPreset>>> history;  // oldest first
    DawPreset abPreset;  // the side of the compare not shown
    int position = -1;
    bool aIsActive = true;
    bool enabled = false;

private:
    int size() const { return static_cast<int>(history.size()); }
};
