#pragma once
// The preset bar: a combo box listing every preset under section headings,
// previous and next buttons that step through the controller's list, and the
// save and delete buttons with their dialogs. It knows the presets only
// through its model and rebuilds its menu when its timer fires (started by
// the header on preset changes and by itself after a save or delete).
// Message thread only.

#include "gui/editor/header_buttons.h"
#include "gui/editor/preset_combo_look_and_feel.h"
#include "gui/editor/presets_model.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class PresetUi : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    explicit PresetUi(IPresetsModel& model);
    ~PresetUi() override;

    // Moves the selection by step ids (0 refreshes the step buttons only);
    // a step past either end does nothing.
    void incrementPreset(int step);
    // Rebuilds the menu from the model.
    void timerCallback() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // The save and delete flows (the buttons' clicks).
    void openSaveDialog();
    void openDeleteDialog();

    // The menu order: user presets by category (uncategorised after the
    // others), factory presets last, "Full Reset", "Default" and "Init" first
    // within each group, else list order within a category.
    static bool comesBefore(const MpController::presetInfo& a, const MpController::presetInfo& b);

    IPresetsModel& model;
    PresetComboLookAndFeel comboLookAndFeel;
    int outlineInset = 2;
    std::vector<std::unique_ptr<juce::Drawable>> drawables;
    juce::ComboBox presetBox;
    PresetButton prevButton{"Prev", juce::DrawableButton::ImageFitted};
    PresetButton nextButton{"Next", juce::DrawableButton::ImageFitted};
    PresetButton saveButton{"Save", juce::DrawableButton::ImageFitted};
    PresetButton deleteButton{"Delete", juce::DrawableButton::ImageFitted};

private:
    // Dialog windows still open: closed with the bar, whose model their
    // callbacks reach.
    std::vector<juce::Component::SafePointer<juce::Component>> openDialogs;

    void restartRebuild();
    juce::ResizableWindow& track(juce::ResizableWindow& window);
    // Tells the user that a save or a delete did not happen.
    void reportFailure(const juce::String& title, const juce::String& message);
};
