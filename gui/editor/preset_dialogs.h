#pragma once
// The preset bar's modal dialogs: the confirmation asked before a preset is
// deleted (also used, with one button, to report a failed save or delete)
// and the name dialog of the save button, which checks the name while it is
// typed. Each is shown in a non-resizable window on the editor's top-level
// component and deleted with it when dismissed. Message thread only.

#include "gui/editor/presets_model.h"
#include "gui/toolkit/shadows.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>

class QelConfirmationDialog : public juce::Component
{
public:
    // An empty cancel text leaves only the confirm button (a notice).
    QelConfirmationDialog(juce::LookAndFeel* lookAndFeel, juce::String title, juce::String message,
                          juce::String cancelText, juce::String confirmText, std::function<void()> onConfirm);
    ~QelConfirmationDialog() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::TextButton cancelButton;
    juce::TextButton confirmButton;
    shadows::DropShadow shadow{juce::Colour(0xAA000000), 5, {5, 5}, 0};
    juce::Font titleFont;
    juce::Font messageFont;
    juce::String title;
    juce::String message;
};

class PresetNameDialog : public juce::Component
{
public:
    PresetNameDialog(IPresetsModel* model, const std::string& initialName,
                     std::function<void(const std::string&)> onSave);
    ~PresetNameDialog() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Shows the error for an unusable name and enables the saving buttons
    // that fit the name.
    void checkName();

    // What is wrong with a name as a user preset's, or empty when nothing is.
    static juce::String problemWithName(const std::string& name);

    juce::TextButton cancelButton{"CANCEL"};
    juce::TextButton saveNewButton{"SAVE NEW"};
    juce::TextButton overwriteButton{"OVERWRITE"};
    juce::TextEditor nameEditor;
    juce::Label titleLabel;
    juce::Label errorLabel;
    juce::Rectangle<float> editorOutline;
    juce::Colour editorOutlineColour;

private:
    void save();

    IPresetsModel* model;
    std::function<void(const std::string&)> onSave;
};

// The window of a dialog, as a modal child of `from`'s top-level component,
// at the bounds `place` gives for the top-level's width and height.
juce::ResizableWindow& showPresetDialog(juce::Component& from, std::unique_ptr<juce::Component> dialog,
                                        std::function<juce::Rectangle<int>(int, int)> place, bool dropShadow);

// The delete confirmation, 440 × 160 a little above the centre.
juce::ResizableWindow& showConfirmationDialog(juce::Component& from, std::unique_ptr<QelConfirmationDialog> dialog);
// The name dialog, 446 × 218 in the centre.
juce::ResizableWindow& showNameDialog(juce::Component& from, std::unique_ptr<PresetNameDialog> dialog);
