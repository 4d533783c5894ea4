#pragma once
// The about screen: a dark layer over the whole editor with the logos, the
// version, links to the vendor's support page, the user guide and the
// version history, a close button, and the editor sizes, those that would
// not fit the monitor disabled. Laid out in design units and scaled over the
// editor by QelEditor. Message thread only.

#include "gui/toolkit/buttons.h"
#include "gui/toolkit/svg_icon.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class QelEditor;

class CreditScreen : public juce::Component
{
public:
    explicit CreditScreen(QelEditor* editor);

    // A click outside the buttons closes the screen.
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // One zoom per size button; the first belongs to the "GUI SIZE" title.
    static constexpr std::array<float, 7> scaleFactors{1.0f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f};

    // Where the user guide lies for the plug-in binary: in the Resources
    // folder of a bundle (a bundle folder, or a binary inside its Contents
    // folder), else beside the binary.
    static juce::File userGuideFile(const juce::File& binary);

    static constexpr const char* supportAddress = "https://brevmoorsound.com/support";
    static constexpr const char* webPagesBase = "https://brevmoorsound.com/";

    SvgButton supportButton;
    SvgButton userGuideButton;
    SvgButton updatesButton;
    SvgIcon productLogo;
    SvgIcon makerLogo;
    SvgButton closeButton;
    std::array<TextButton2, 7> sizeButtons;
    QelEditor* editor;
};
