/*
 * Draws the preset box as plain label text and its popup as a rounded, bordered menu. When the box
 * opens, getOptionsForComboBoxPopupMenu settles the menu's parent and row height, and JUCE then
 * calls the drawing hooks for the background, the rows and the headings. Row height in turn limits
 * the row's font. Item and label text both pass through withoutMarker, so the marker stays in the
 * stored text and is dropped as it is drawn. The methods keep no state between calls.
 */
#include "gui/editor/preset_combo_look_and_feel.h"

#include <algorithm>
#include <cmath>

namespace
{
// Font height for a wanted capital height.
float fontHeightForCapitals(float capitalHeight)
{
    return capitalHeight * 1.72f - 0.2f;
}
} // namespace

juce::String PresetComboLookAndFeel::withoutMarker(const juce::String& text)
{
    // One leading marker goes; a second one, or one further in, stays. Empty text comes back
    // unchanged.
    return text.startsWithChar(static_cast<juce::juce_wchar>(0x0e)) ? text.substring(1) : text;
}

void PresetComboLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    // One pixel stays free on every side because the border stroke straddles the rectangle's edge
    // and would otherwise be clipped. Menus under 2 pixels give an empty face, not a negative
    // size.
    const juce::Rectangle<float> r(1.0f, 1.0f, static_cast<float>(std::max(0, width - 2)),
                                   static_cast<float>(std::max(0, height - 2)));
    // The colour id is nearly transparent so the window shows its rounded
    // corners; the face itself is opaque.
    g.setColour(findColour(juce::PopupMenu::backgroundColourId).withAlpha(static_cast<juce::uint8>(255)));
    g.fillRoundedRectangle(r, 9.0f);
    g.setColour(findColour(juce::PopupMenu::textColourId));
    g.drawRoundedRectangle(r, 9.0f, 1.0f);
}

void PresetComboLookAndFeel::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                               bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                               const juce::String& text, const juce::String& shortcutKeyText,
                                               const juce::Drawable* icon, const juce::Colour* textColour)
{
    if (isSeparator)
        return;

    auto colour = textColour != nullptr ? *textColour : findColour(juce::PopupMenu::textColourId);
    auto r = area.reduced(1);

    // A disabled row never takes the highlight, and a highlighted row ignores its own text colour.
    // The colour set here also draws the dot, the arrow, the name and the shortcut.
    if (isHighlighted && isActive)
    {
        g.setColour(findColour(juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRoundedRectangle(juce::Rectangle<int>(area.getX() + 5, area.getY(), std::max(0, area.getWidth() - 10),
                                                    std::max(0, area.getHeight() - 2) + 2)
                                   .toFloat(),
                               4.0f);
        g.setColour(findColour(juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour(colour.withMultipliedAlpha(isActive ? 1.0f : 0.5f));
    }

    // Narrow rows get a smaller margin: 60 wide gives 3, and from 100 upwards it is 5.
    const int side = std::min(5, area.getWidth() / 20);
    r = r.withTrimmedLeft(side).withTrimmedRight(side);

    auto font = getPopupMenuFont();
    // Caps the font at 10/13 of the row: a row 18 high leaves 16 and a cap of 12.3, so the 12-high
    // font stays; 17 high leaves 15 and shrinks it to 11.5.
    const float maxHeight = static_cast<float>(r.getHeight()) * 0.7692308f;
    if (font.getHeight() > maxHeight)
        font.setHeight(maxHeight);
    g.setFont(font);

    // This column is taken off even without an icon or dot, so names in such rows line up.
    const auto iconArea = r.removeFromLeft(juce::roundToInt(maxHeight));
    if (icon != nullptr)
    {
        icon->drawWithin(g, iconArea.toFloat(),
                         juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        r.removeFromLeft(juce::roundToInt(maxHeight * 0.5f));
    }
    else if (isTicked)
    {
        // The current preset carries a dot, not a tick.
        g.fillEllipse(juce::Rectangle<float>(5.0f, 5.0f).withCentre(iconArea.toFloat().getCentre()));
    }

    if (hasSubMenu)
    {
        // Measured from the unshrunk menu font. An ascent of 10 reserves a strip 6 wide for an
        // arrow 3.6 wide and 6 high, and the name cannot run under it.
        const float ascent = getPopupMenuFont().getAscent();
        const float arrowHeight = 0.6f * ascent;
        const auto strip = r.removeFromRight(std::min(static_cast<int>(arrowHeight), r.getWidth()));
        const auto x = static_cast<float>(strip.getX());
        const auto c = static_cast<float>(r.getCentreY());
        juce::Path arrow;
        arrow.startNewSubPath(x, c - 0.3f * ascent);
        arrow.lineTo(x + 0.36f * ascent, c);
        arrow.lineTo(x, c + 0.3f * ascent);
        g.strokePath(arrow, juce::PathStrokeType(2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    r.removeFromRight(std::min(3, r.getWidth()));
    g.drawFittedText(withoutMarker(text), r, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        auto small = font;
        small.setHeight(small.getHeight() * 0.75f);
        small.setHorizontalScale(0.95f);
        g.setFont(small);
        g.drawText(shortcutKeyText, r.toFloat(), juce::Justification::centredRight, true);
    }
}

void PresetComboLookAndFeel::drawPopupMenuSectionHeader(juce::Graphics& g, const juce::Rectangle<int>& area,
                                                        const juce::String& sectionName)
{
    g.setFont(juce::Font(12.0f, juce::Font::plain));
    g.setColour(findColour(juce::PopupMenu::headerTextColourId));
    // The rule sits 21 below the top whatever the height. In a row 26 high the text box is 20
    // high, so bottom-aligned text ends just above it.
    g.drawRect(juce::Rectangle<int>(area.getX(), area.getY() + 21, area.getWidth() - 8, 1), 1);
    g.drawFittedText(sectionName,
                     juce::Rectangle<int>(area.getX(), area.getY(), area.getWidth() - 16,
                                          static_cast<int>(static_cast<float>(area.getHeight()) * 0.8f)),
                     juce::Justification::bottomLeft, 1);
}

juce::Font PresetComboLookAndFeel::getPopupMenuFont()
{
    return juce::Font(12.0f, juce::Font::plain);
}

void PresetComboLookAndFeel::drawComboBox(juce::Graphics&, int, int, bool, int, int, int, int, juce::ComboBox&)
{
    // Only the combo box's text label shows.
}

juce::Font PresetComboLookAndFeel::getComboBoxFont(juce::ComboBox& box)
{
    // drawLabel asks getLabelFont instead, so this height does not set the size of the painted
    // text.
    return getAlertWindowMessageFont().withHeight(
        fontHeightForCapitals(std::min(0.8f * static_cast<float>(box.getHeight()), 20.0f)));
}

juce::PopupMenu::Options PresetComboLookAndFeel::getOptionsForComboBoxPopupMenu(juce::ComboBox& box, juce::Label& label)
{
    // Opened as a child of the outermost component, so it stays inside the
    // plug-in window and under its scaling.
    juce::Component* top = &box;
    // Starts at the box itself, so a box without a parent still gives a valid component.
    while (top->getParentComponent() != nullptr)
        top = top->getParentComponent();
    return juce::PopupMenu::Options()
        .withTargetComponent(&box)
        .withItemThatMustBeVisible(box.getSelectedId())
        .withInitiallySelectedItem(box.getSelectedId())
        .withMinimumWidth(box.getWidth())
        .withMaximumNumColumns(1)
        .withStandardItemHeight(label.getHeight())
        .withParentComponent(top);
}

void PresetComboLookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label)
{
    g.fillAll(label.findColour(juce::Label::backgroundColourId));

    if (!label.isBeingEdited())
    {
        const float alpha = label.isEnabled() ? 1.0f : 0.5f;
        const auto font = getLabelFont(label);
        g.setColour(label.findColour(juce::Label::textColourId).withMultipliedAlpha(alpha));
        g.setFont(font);
        const auto textArea = getLabelBorderSize(label).subtractedFrom(label.getLocalBounds());
        // The line count is the number of whole lines that fit, at least 1: a text area 70 high
        // with a font of 34.2 gives 2.
        g.drawFittedText(withoutMarker(label.getText()), textArea, label.getJustificationType(),
                         std::max(1, static_cast<int>(static_cast<float>(textArea.getHeight()) / font.getHeight())),
                         label.getMinimumHorizontalScale());
        g.setColour(label.findColour(juce::Label::outlineColourId).withMultipliedAlpha(alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour(label.findColour(juce::Label::outlineColourId));
    }
    g.drawRect(label.getLocalBounds());
}

juce::Font PresetComboLookAndFeel::getLabelFont(juce::Label& label)
{
    // A label 25 high asks for capitals of 10 and gets a font of 17; from 50 upwards the cap of 20
    // holds.
    return getAlertWindowMessageFont().withHeight(
        fontHeightForCapitals(std::min(0.4f * static_cast<float>(label.getHeight()), 20.0f)));
}

void PresetComboLookAndFeel::drawResizableFrame(juce::Graphics&, int, int, const juce::BorderSize<int>&)
{
}
