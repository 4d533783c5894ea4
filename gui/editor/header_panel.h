#pragma once
// The strip across the top of the main panel: product logo, undo and redo,
// the preset bar, the tooltips switch, Unity and Bypass, and the maker's
// logo. It follows the controller's program, name list, modified flag and
// undo/redo availability and the Bypass and Unity parameters, and it is the
// preset bar's model over the controller's preset list. A host that is not
// the product's controller gets an empty header. Message thread only.

#include "gui/editor/header_buttons.h"
#include "gui/editor/header_look_and_feel.h"
#include "gui/editor/parameter_attachments.h"
#include "gui/editor/preset_ui.h"
#include "gui/toolkit/buttons.h"
#include "gui/toolkit/svg_icon.h"

class HeaderPanel : public juce::Component, public HasParameterAttachments, public IPresetsModel, public juce::Timer
{
public:
    HeaderPanel(IGuiHost2* host, int bypassHandle, int unityHandle);
    ~HeaderPanel() override;

    void resized() override;
    // Brings the body of the only available one of undo and redo in front,
    // so its outline is drawn over the neighbour's.
    void timerCallback() override;

    // IPresetsModel over the controller's list and host controls.
    int getPresetCount() override;
    int getPresetIndex() override;
    void setPresetIndex(int i) override;
    MpController::presetInfo getPresetInfo(int i) override;
    // Names that differ from a preset's only in letter case count as that
    // preset's: on a case-insensitive disk they are the same file.
    NameUse CategorisePresetName(const std::string& name) override;
    // Saving under a name that matches a user preset but for letter case
    // writes that preset.
    bool SavePresetAs(const std::string& name) override;
    bool DeletePreset(int i) override;
    bool isPresetModified() override;

    HeaderPanelLookAndFeel lookAndFeel;
    HeaderPanelLookAndFeel2 logoLookAndFeel;
    int32_t bypassHandle;
    int32_t unityHandle;
    int32_t rowHeight = 0;
    int32_t rowTop = 2;
    HeaderButtonStyles styles;
    nui::Style unityOnStyle;
    PresetUi presetBar;
    SvgIcon productLogo;
    SvgButton makerLogoButton;
    HeaderSvgButton undoButton, redoButton, tooltipsButton;
    HeaderTextButton bypassButton, unityButton;
    MpController* controller = nullptr; // not owned
    int32_t programHandle = -1;
    int32_t programModifiedHandle = -1;
    int32_t programNamesHandle = -1;
    bool laidOut = false;

private:
    void styleUndoRedo(HeaderSvgButton& button);
    void sendPatchCommand(int32_t command);
    // The user preset (not factory, not session) named so but for letter case.
    const MpController::presetInfo* sameNameIgnoringCase(const std::string& name) const;
    int32_t hostControlInt(int hostControl);
};
