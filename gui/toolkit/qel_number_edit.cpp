// Inline number entry: text, selection, caret, keys and blink; the owner
// paints the result inside its readout.
#include "gui/toolkit/qel_number_edit.h"

#include <algorithm>

namespace
{
const juce::String acceptedCharacters("0123456789+-.");
constexpr int blinkPeriodMs = 100;
constexpr int hiddenBlink = 100;
constexpr int lastShownBlink = 5;
} // namespace

QelNumberEdit::QelNumberEdit(QelNumberEditClient& client) : client(client)
{
    setWantsKeyboardFocus(true);
    setVisible(false);
}

QelNumberEdit::~QelNumberEdit()
{
    // Covers an owner destroyed in the middle of an edit, when endEdit has not yet taken the
    // listener away.
    juce::Desktop::getInstance().removeGlobalMouseListener(this);
}

void QelNumberEdit::startEdit(const juce::String& startText)
{
    // Text and selection are set before setVisible, because visibilityChanged asks the owner to
    // repaint straight away.
    text = startText;
    selectionStart = 0;
    selectionEnd = caret = text.length();
    juce::Desktop::getInstance().addGlobalMouseListener(this);
    setVisible(true);
    // Only a component on screen can take the focus (not so in a test).
    if (isShowing())
        grabKeyboardFocus();
}

void QelNumberEdit::endEdit()
{
    // Hiding gives the focus away, which lands here again.
    if (!isVisible())
        return;
    juce::Desktop::getInstance().removeGlobalMouseListener(this);
    caret = -2;
    selectionStart = selectionEnd = -1;
    setVisible(false);
    // The client is told after hiding, so a readout painted from these calls shows the value and
    // no longer the typed text.
    client.endEditValue();
    client.repaintText();
}

void QelNumberEdit::removeSelection()
{
    const int length = text.length();
    // The two ends may come in either order, and the clamp brings unset ends of -1 into range.
    const int from = std::clamp(std::min(selectionStart, selectionEnd), 0, length);
    const int to = std::clamp(std::max(selectionStart, selectionEnd), 0, length);
    text = text.replaceSection(from, to - from, {});
    collapseTo(from);
}

void QelNumberEdit::collapseTo(int position)
{
    caret = selectionStart = selectionEnd = position;
}

bool QelNumberEdit::keyPressed(const juce::KeyPress& key)
{
    const int length = text.length();
    const int at = std::clamp(caret, 0, length);
    const int code = key.getKeyCode();
    const bool shift = key.getModifiers().isShiftDown();
    const auto character = key.getTextCharacter();

    if (code == juce::KeyPress::returnKey)
    {
        // The text is handed over before endEdit, so the owner has the new value when it hears
        // endEditValue. Escape skips this step and the typed text is dropped.
        client.setEditValue(text);
        endEdit();
    }
    else if (code == juce::KeyPress::escapeKey)
    {
        endEdit();
    }
    else if (code == juce::KeyPress::backspaceKey)
    {
        if (hasSelection())
            removeSelection();
        else if (at > 0)
        {
            // Works from the clamped caret: in "12.5" with the caret at 4 this leaves "12." and
            // the caret at 3.
            text = text.replaceSection(at - 1, 1, {});
            collapseTo(at - 1);
        }
    }
    else if (code == juce::KeyPress::deleteKey)
    {
        if (hasSelection())
            removeSelection();
        else if (at < length)
            text = text.replaceSection(at, 1, {});
    }
    else if (code == juce::KeyPress::leftKey)
    {
        caret = std::max(at - 1, 0);
        // Left moves the selection's start and Right its end; without Shift the other end follows
        // and nothing stays selected. From a bare caret at 4, Shift and Left pressed twice select
        // 2 to 4.
        selectionStart = caret;
        if (!shift)
            selectionEnd = caret;
    }
    else if (code == juce::KeyPress::rightKey)
    {
        caret = std::min(at + 1, length);
        selectionEnd = caret;
        if (!shift)
            selectionStart = caret;
    }
    else if (key.getModifiers().isCommandDown() && juce::CharacterFunctions::toLowerCase(
                                                         static_cast<juce::juce_wchar>(code)) == 'a')
    {
        selectionStart = 0;
        selectionEnd = caret = length;
    }
    else if (character != 0 && acceptedCharacters.containsChar(character))
    {
        if (hasSelection())
            removeSelection();
        // Read again, since removeSelection has moved the caret and shortened the text. With
        // "12.5" fully selected, typing 7 empties the text, moves the caret from 4 to 0 and leaves
        // "7" with the caret at 1.
        const int insertAt = std::clamp(caret, 0, text.length());
        text = text.replaceSection(insertAt, 0, juce::String::charToString(character));
        collapseTo(insertAt + 1);
    }

    // Restarting the phase keeps the caret lit while keys arrive.
    blinkCount = 0;
    client.repaintText();
    return true;
}

void QelNumberEdit::mouseDown(const juce::MouseEvent& e)
{
    if (!isVisible())
        return;
    // Measured in this entry's own coordinates, so a press on a neighbouring
    // control of the same size ends the edit too; a press on the owner lands
    // on this entry, which covers it, and keeps the edit open.
    if (getLocalBounds().toFloat().contains(e.getEventRelativeTo(this).position))
        return;
    endEdit();
}

void QelNumberEdit::focusLost(FocusChangeType)
{
    endEdit();
}

void QelNumberEdit::modalStateFinished(int)
{
    endEdit();
}

void QelNumberEdit::visibilityChanged()
{
    if (isVisible())
    {
        startTimer(blinkPeriodMs);
        blinkCount = 0;
        client.repaintText();
    }
    else
    {
        stopTimer();
        blinkCount = hiddenBlink;
    }
}

void QelNumberEdit::timerCallback()
{
    // Twelve phases of 100 ms: the caret shows for about 600 ms and is gone for about 600 ms.
    // Repaints are asked for at 0 and 6 alone, where its visibility flips.
    blinkCount = blinkCount >= 11 ? 0 : blinkCount + 1;
    if (blinkCount == 6 || blinkCount == 0)
        client.repaintText();
}

void QelNumberEdit::drawEditorText(juce::Graphics& g, juce::GlyphArrangement* glyphs, juce::Path textPath, float top,
                                   float bottom)
{
    g.fillPath(textPath);
    if (glyphs == nullptr || !isVisible())
        return;

    // Caret and selection count characters but are used here as glyph indices, so the owner's
    // layout needs one glyph for each character of the text.
    const int glyphCount = glyphs->getNumGlyphs();
    if (hasSelection())
    {
        const int from = std::clamp(std::min(selectionStart, selectionEnd), 0, glyphCount);
        const int to = std::clamp(std::max(selectionStart, selectionEnd), 0, glyphCount);
        if (to > from)
        {
            const auto box = glyphs->getBoundingBox(from, to - from, true);
            g.setColour(juce::Colour(0xff9fb0b3));
            g.fillRect(box);
            // The whole outline is filled again in black, and the clip limits it to the selected
            // part. Without the second fill the box would hide the characters it covers.
            juce::Graphics::ScopedSaveState saved(g);
            g.reduceClipRegion(box.getSmallestIntegerContainer());
            g.setColour(juce::Colours::black);
            g.fillPath(textPath);
        }
    }

    // The range check also drops the negative carets that stand for none.
    if (blinkCount <= lastShownBlink && caret >= 0 && caret <= glyphCount)
    {
        // Before a glyph the caret sits one unit right of its left edge; after the last one it
        // sits at the right edge of the whole layout, trailing space included.
        const float x = caret < glyphCount ? glyphs->getGlyph(caret).getLeft() + 1.0f
                                           : glyphs->getBoundingBox(0, -1, true).getRight();
        g.setColour(juce::Colour(0xffe4f9fe));
        g.drawLine(x, top, x, bottom, 2.0f);
    }
}
