#pragma once
// The plug-in's window: the background and the main panel laid out once in a
// 2100 × 1120 design space and shown through a uniform scale, the window
// being 1050 × 560 times the zoom remembered in the editor's settings file.
// Message thread only.

#include "controller/gui_host2.h"
#include "gui/editor/editor_scalable_frame.h"
#include "gui/editor/static_background.h"
#include "gui/editor/qel_editor.h"
#include "gui/editor/qel_look_and_feel.h"

class VolumetraEditor : public QelEditor
{
public:
    // Builds the children, takes the zoom from the settings file (1.0 when
    // missing, unreadable or out of 0.1 to 5) and sizes the window.
    VolumetraEditor(juce::AudioProcessor& processor, IGuiHost2* controller);
    ~VolumetraEditor() override;

    // Does nothing for the zoom already in use; otherwise stores it in the
    // settings file and resizes the window, keeping its position.
    void setZoom(float zoom) override;
    // Resizes the window for the zoom without storing it: a screenshot at
    // another zoom leaves the user's settings as they are.
    void showAtZoom(float zoom);

    // Lays the children out at scale 0.5 × width ÷ 1050.
    void resized() override;

    // The children, for screenshots and tests.
    juce::Component& getMainPanel() { return mainPanel; }
    EditorScalableFrame& getFrame() { return mainPanel; }
    juce::Component& getBackground() { return background; }
    HeaderPanel& getHeader() { return mainPanel.header; }

private:
    // Before the panels: their fonts come from the default look-and-feel
    // while they are built.
    struct UseEditorFaces
    {
        UseEditorFaces() { QelLookAndFeel::useAsDefaultLookAndFeel(); }
    } useEditorFaces;
    EditorScalableFrame mainPanel;
    StaticBackground background;
    QelLookAndFeel lookAndFeel;
};
