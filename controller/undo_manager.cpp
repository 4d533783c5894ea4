/*
 * Steps through stored plug-in states by moving position along history and handing the entry there
 * to the controller. New states enter through push, which snapshot, initial and the A/B switches
 * share; UpdateGui then publishes what canUndo, canRedo and isPresetModified derive from position.
 * The A/B compare keeps its hidden side in abPreset, outside the history.
 */
#include "controller/undo_manager.h"

#include "controller/mp_controller.h"
#include "engine/host_controls.h"

#include <algorithm>

namespace
{
void setBool(MpController* controller, int hostControl, bool on)
{
    if (MpParameter* p = controller->getHostParameter(hostControl))
    {
        const unsigned char byte = on ? 1 : 0;
        p->setParameterRaw(zmpi::Field::Value, 1, &byte, 0);
    }
}
} // namespace

bool UndoManager::canUndo() const
{
    return position > 0 && position < size();
}

bool UndoManager::canRedo() const
{
    return position >= 0 && position < size() - 1;
}

bool UndoManager::isPresetModified(const MpController& controller) const
{
    // The range tests come first so that neither index is used on an empty history. Entry 0 is
    // never modified against itself.
    return position > 0 && position < size() &&
           !controller.holdsTheSame(*history[static_cast<size_t>(position)].second, *history.front().second);
}

void UndoManager::UpdateGui(MpController* controller)
{
    setBool(controller, HC_CAN_UNDO, canUndo());
    setBool(controller, HC_CAN_REDO, canRedo());
    setBool(controller, HC_PROGRAM_MODIFIED, isPresetModified(*controller));
}

void UndoManager::initial(MpController* controller, std::unique_ptr<DawPreset> preset)
{
    history.clear();
    // At -1 with an empty history, push has nothing to cut and lands on position 0.
    position = -1;
    push({}, std::move(preset));
    UpdateGui(controller);
}

const DawPreset* UndoManager::push(std::string description, std::unique_ptr<DawPreset> preset)
{
    // Cuts the redo entries: with 5 entries and position 2, entries 3 and 4 go.
    if (position < size() - 1)
        history.resize(static_cast<size_t>(std::max(position + 1, 0)));
    const DawPreset* pushed = preset.get();
    history.emplace_back(std::move(description), std::move(preset));
    // The reference entry stays; the oldest steps after it go.
    if (history.size() > maxSteps + 1)
        history.erase(history.begin() + 1, history.begin() + static_cast<long>(history.size() - maxSteps));
    position = size() - 1;
    return pushed;
}

void UndoManager::snapshot(MpController* controller, std::string description)
{
    if (!enabled)
        return;
    // Taken before push, which moves position and drops the redo entries.
    const bool inside = position > 0 && position < size();
    const bool hadRedo = inside && canRedo();
    const bool wasModified = inside && isPresetModified(*controller);

    push(std::move(description), controller->getPreset(""));

    // With an undo step already there and nothing to redo, only a change of
    // "modified" needs publishing.
    if (inside && !hadRedo && isPresetModified(*controller) == wasModified)
        return;
    UpdateGui(controller);
}

void UndoManager::setPreset(MpController* controller, const DawPreset* preset)
{
    controller->setPresetFromSelf(preset);
}

void UndoManager::undo(MpController* controller)
{
    if (position < 1 || position >= size())
        return;
    // position moves before the preset is applied here, but after it in redo, so code reading it
    // during setPreset sees the new entry here and the old one there.
    --position;
    DawPreset& preset = *history[static_cast<size_t>(position)].second;
    preset.resetUndo = false;
    setPreset(controller, &preset);
    if (!(position > 0 && position < size()))
        setBool(controller, HC_PROGRAM_MODIFIED, false);
    UpdateGui(controller);
}

void UndoManager::redo(MpController* controller)
{
    if (position < -1 || position + 1 >= size())
        return;
    DawPreset& preset = *history[static_cast<size_t>(position + 1)].second;
    preset.resetUndo = false;
    setPreset(controller, &preset);
    ++position;
    // Holds only until UpdateGui writes the result of the real comparison.
    setBool(controller, HC_PROGRAM_MODIFIED, true);
    UpdateGui(controller);
}

void UndoManager::getA(MpController* controller)
{
    if (aIsActive)
        return;
    aIsActive = true;
    // The state being left becomes an undo step and then the hidden side. abPreset must be applied
    // before it is overwritten, or the side being chosen would be lost.
    const DawPreset* shown = push("Choose A", controller->getPreset(""));
    setPreset(controller, &abPreset);
    abPreset = *shown;
}

void UndoManager::getB(MpController* controller)
{
    if (!aIsActive)
        return;
    aIsActive = false;
    // A zero hash with no parameters marks a B side that has not been filled yet.
    if (abPreset.hash != 0 || !abPreset.params.empty())
    {
        const DawPreset* shown = push("Choose B", controller->getPreset(""));
        setPreset(controller, &abPreset);
        abPreset = *shown;
    }
    else
    {
        // B starts as a copy of A; nothing to apply.
        abPreset = *controller->getPreset("");
    }
}

void UndoManager::copyAB(MpController* controller)
{
    // abPreset is B while A is shown and A while B is shown, so both branches copy A to B.
    if (aIsActive)
        abPreset = *controller->getPreset("");
    else
        setPreset(controller, &abPreset);
}

void MpController::undoTransanctionStart()
{
    // Snapshots asked for until the end call are dropped, so a group of changes becomes one step.
    // This is a flag, not a count: with nested pairs the first end already enables snapshots
    // again.
    undoManager.enabled = false;
}

void MpController::undoTransanctionEnd()
{
    undoManager.enabled = true;
    undoManager.snapshot(this, "Change Parameters");
}
