#pragma once
// The preset combo box and its popup menu: a rounded dark menu opened inside
// the editor window, 12-pixel items, a dot for the current item, plain
// section headings over a rule, and a combo box that shows only its text.
// Message thread only.

#include "gui/editor/qel_look_and_feel.h"

class PresetComboLookAndFeel : public QelLookAndFeel
{
public:
    void drawPopupMenuBackground(juce::Graphics& g, int width, int height) override;
    void drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader(juce::Graphics& g, const juce::Rectangle<int>& area,
                                    const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont(juce::ComboBox& box) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu(juce::ComboBox& box, juce::Label& label) override;
    void drawLabel(juce::Graphics& g, juce::Label& label) override;
    juce::Font getLabelFont(juce::Label& label) override;
    void drawResizableFrame(juce::Graphics& g, int w, int h, const juce::BorderSize<int>& border) override;

    // Preset names may carry a leading U+000E marker; it is never shown.
    static juce::String withoutMarker(const juce::String& text);
};
