// Inline number entry: key editing, what the owner hears on Return, Escape
// and outside presses, the caret blink, and the drawing of selection and
// caret.
#include "gui/toolkit/qel_number_edit.h"

#include "gui/editor/qel_look_and_feel.h"
#include "gui/support/juce_gui_environment.h"
#include "gui/support/mouse_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using juce::KeyPress;
using juce::ModifierKeys;

// Keeps the callbacks as strings in the order they arrive, so a test can compare a whole sequence
// at once. The text handed to setEditValue is part of its entry, so "set " with nothing after it
// means the owner was given an empty string.
struct RecordingClient : QelNumberEditClient
{
    void repaintText() override { calls.push_back("repaint"); }
    void setEditValue(juce::String text) override { calls.push_back("set " + text.toStdString()); }
    void endEditValue() override { calls.push_back("end"); }
    std::vector<std::string> calls;
};

// The edit is built on a reference to the client and is a child of the owner. It is declared last
// so that it is destroyed first, while both still exist; keep that order.
class NumberEdit : public ::testing::Test
{
protected:
    NumberEdit()
    {
        QelLookAndFeel::useAsDefaultLookAndFeel();
        owner.setBounds(0, 0, 120, 40);
        // Unlike addAndMakeVisible, this does not show the edit, so the visibility checks see what
        // startEdit and endEdit do.
        owner.addChildComponent(edit);
        // The edit covers the owner from its origin, so a point has the same coordinates in both.
        // The test for outside presses relies on that.
        edit.setBounds(owner.getLocalBounds());
    }

    // Begins an edit and, for a caret of 0 or more, collapses the selection to that position. The
    // position is not checked against the text, so pass 0 up to its length.
    void start(const char* text, int caret = -1)
    {
        edit.startEdit(text);
        if (caret >= 0)
            edit.caret = edit.selectionStart = edit.selectionEnd = caret;
        // Drops whatever starting the edit reported, so tests see only the calls that follow.
        client.calls.clear();
    }

    RecordingClient client;
    juce::Component owner;
    QelNumberEdit edit{client};
};

// The third argument is the typed character. A KeyPress built from a key code alone has none, so
// typing has to be simulated this way.
KeyPress character(char c, ModifierKeys mods = {})
{
    return KeyPress(c, mods, static_cast<juce::juce_wchar>(c));
}

// One row of the key table: the starting state, the keys in order, and the state wanted after the
// last key.
struct KeyCase
{
    const char* name;
    const char* start;
    int caret; // -1: as started, all selected
    std::vector<KeyPress> keys;
    const char* text;
    int wantCaret, wantStart, wantEnd;
};

TEST_F(NumberEdit, KeysEditTextSelectionAndCaret)
{
    const KeyPress backspace(KeyPress::backspaceKey), forwardDelete(KeyPress::deleteKey);
    const KeyPress left(KeyPress::leftKey), right(KeyPress::rightKey);
    const KeyPress shiftLeft(KeyPress::leftKey, ModifierKeys::shiftModifier, 0);
    const KeyPress shiftRight(KeyPress::rightKey, ModifierKeys::shiftModifier, 0);
    // The command modifier is Cmd on macOS and Ctrl elsewhere, so the shortcut matches the
    // platform the test runs on.
    const KeyPress selectAll('a', ModifierKeys::commandModifier, 'a');
    // Selections run from start up to, not including, end. With "1234" and the caret at 3, two
    // shift-lefts move the start to 1 while the end stays at 3; typing 9 then replaces "23",
    // giving "194" with the caret behind the 9. A plain left with all selected steps from the
    // caret at 4 to 3, not to the selection's start.
    const std::vector<KeyCase> cases = {
        {"a digit replaces the whole start text", "12.5", -1, {character('3')}, "3", 1, 1, 1},
        {"signs and points are accepted", "", -1, {character('-'), character('.'), character('+')}, "-.+", 3, 3, 3},
        {"backspace at the start changes nothing", "1234", 0, {backspace}, "1234", 0, 0, 0},
        {"backspace removes the character before the caret", "1234", 2, {backspace}, "134", 1, 1, 1},
        {"backspace removes the selection", "12.5", -1, {backspace}, "", 0, 0, 0},
        {"forward delete at the end changes nothing", "1234", 4, {forwardDelete}, "1234", 4, 4, 4},
        {"forward delete removes the character at the caret", "1234", 1, {forwardDelete}, "134", 1, 1, 1},
        {"forward delete removes the selection", "1234", 1, {shiftRight, shiftRight, forwardDelete}, "14", 1, 1, 1},
        {"select all, then backspace, empties the text", "1234", 2, {selectAll, backspace}, "", 0, 0, 0},
        {"shift and left moves only the selection start", "1234", 2, {shiftLeft}, "1234", 1, 1, 2},
        {"shift and right moves only the selection end", "1234", 2, {shiftRight, shiftRight}, "1234", 4, 2, 4},
        {"left collapses the selection", "1234", -1, {left}, "1234", 3, 3, 3},
        {"left stops at the start", "12", 0, {left}, "12", 0, 0, 0},
        {"right stops at the end", "12", 2, {right}, "12", 2, 2, 2},
        {"a digit replaces a partial selection", "1234", 3, {shiftLeft, shiftLeft, character('9')}, "194", 2, 2, 2},
        {"a digit is inserted at the caret", "1234", 2, {character('7')}, "12734", 3, 3, 3},
        {"letters, tab and arrows up and down do nothing", "1234", 2,
         {character('x'), KeyPress(KeyPress::tabKey), KeyPress(KeyPress::upKey), KeyPress(KeyPress::downKey)},
         "1234", 2, 2, 2},
    };
    for (const auto& c : cases)
    {
        start(c.start, c.caret);
        // True tells JUCE the key is used up, so even ignored keys such as tab or a letter do not
        // travel on to parent components.
        for (const auto& key : c.keys)
            EXPECT_TRUE(edit.keyPressed(key)) << c.name;
        EXPECT_EQ(edit.text, juce::String(c.text)) << c.name;
        EXPECT_EQ(edit.caret, c.wantCaret) << c.name;
        EXPECT_EQ(edit.selectionStart, c.wantStart) << c.name;
        EXPECT_EQ(edit.selectionEnd, c.wantEnd) << c.name;
        EXPECT_TRUE(edit.isVisible()) << c.name;
        // Every key repaints, even one that changes nothing.
        EXPECT_EQ(client.calls, std::vector<std::string>(c.keys.size(), "repaint")) << c.name;
        // Ends the edit so that the next row starts afresh from a hidden one.
        edit.endEdit();
    }
}

TEST_F(NumberEdit, StartSelectsEverythingAndShows)
{
    start("12.5");
    EXPECT_TRUE(edit.isVisible());
    EXPECT_EQ(edit.text, "12.5");
    EXPECT_EQ(edit.selectionStart, 0);
    EXPECT_EQ(edit.selectionEnd, 4);
    EXPECT_EQ(edit.caret, 4);
    EXPECT_EQ(edit.blinkCount, 0);
    EXPECT_TRUE(edit.isTimerRunning());
}

TEST_F(NumberEdit, ReturnAppliesTheTextAsTypedThenEnds)
{
    // Select all and backspace leave an empty text, which Return must hand over as it is rather
    // than skip or turn into a number.
    start("12.5");
    edit.keyPressed(KeyPress('a', ModifierKeys::commandModifier, 'a'));
    edit.keyPressed(KeyPress(KeyPress::backspaceKey));
    client.calls.clear();
    edit.keyPressed(KeyPress(KeyPress::returnKey));
    // The value must arrive before the end. Of the two repaints one belongs to ending the edit and
    // one to handling the key: ending by focus loss, with no key involved, gives just one.
    EXPECT_EQ(client.calls, (std::vector<std::string>{"set ", "end", "repaint", "repaint"}));
    EXPECT_FALSE(edit.isVisible());
    // Once the edit is over, caret and selection are negative, which no position in a text can be.
    EXPECT_EQ(edit.caret, -2);
    EXPECT_EQ(edit.selectionStart, -1);
    EXPECT_EQ(edit.selectionEnd, -1);
    EXPECT_FALSE(edit.isTimerRunning());
    // endEdit itself leaves the count at 100, so a 0 here shows that the key's reset runs after
    // the end.
    EXPECT_EQ(edit.blinkCount, 0); // the key restarts the blink, even the last one
}

TEST_F(NumberEdit, EscapeAndFocusLossEndWithoutApplying)
{
    start("12.5");
    // Replaces the selected "12.5", so there is a changed text that Escape must not pass on.
    edit.keyPressed(character('7'));
    client.calls.clear();
    edit.keyPressed(KeyPress(KeyPress::escapeKey));
    EXPECT_EQ(client.calls, (std::vector<std::string>{"end", "repaint", "repaint"}));
    EXPECT_FALSE(edit.isVisible());
    EXPECT_EQ(edit.text, "7"); // kept until the next edit replaces it

    start("1");
    edit.focusLost(juce::Component::focusChangedByMouseClick);
    EXPECT_EQ(client.calls, (std::vector<std::string>{"end", "repaint"}));
    // Already over: a second end tells the owner nothing.
    client.calls.clear();
    edit.modalStateFinished(0);
    EXPECT_TRUE(client.calls.empty());
}

TEST_F(NumberEdit, OutsidePressesEndTheEdit)
{
    juce::Component other;
    // Neither component has a parent, so their positions share one space: this one begins at x
    // 300, well right of the owner's edge at 120.
    other.setBounds(300, 0, 400, 100);
    // The press is given in the coordinates of the component it hit, and the edit has to convert
    // it before deciding whether it lies outside.
    const auto pressIn = [&](juce::Component& c, float x, float y) {
        edit.mouseDown(vt_test::mouseEventAtTime(c, {x, y}, juce::Time::getCurrentTime()));
    };

    start("5");
    pressIn(edit, 60, 20);
    // The last pixel inside the 120 by 40 area, which still counts as on the edit.
    pressIn(owner, 119, 39);
    EXPECT_TRUE(edit.isVisible()) << "a press on the owner lands on the edit";
    // Near the other control's corner: inside a rectangle of the edit's size
    // in that control's coordinates, but not on the edit.
    pressIn(other, 10, 10);
    EXPECT_FALSE(edit.isVisible());
    EXPECT_EQ(client.calls, (std::vector<std::string>{"end", "repaint"}));

    client.calls.clear();
    // At x 200 this is outside the edit with or without conversion, so the silence can only come
    // from the edit being hidden.
    pressIn(other, 200, 10);
    EXPECT_TRUE(client.calls.empty()) << "a hidden edit ignores presses";
}

// Calls the timer callback by hand, so no message loop or real time is needed. Twelve phases in
// 1.2 s make one tick 100 ms, and 24 ticks cover two full cycles.
TEST_F(NumberEdit, CaretBlinksSixHundredMillisecondsOnAndOff)
{
    start("5");
    std::vector<int> repaintedAt;
    for (int tick = 1; tick <= 24; ++tick)
    {
        client.calls.clear();
        edit.timerCallback();
        if (!client.calls.empty())
            repaintedAt.push_back(tick);
    }
    // Phase 0..11 per 1.2 s: repaints when the caret hides (6) and shows (0).
    EXPECT_EQ(repaintedAt, (std::vector<int>{6, 12, 18, 24}));

    // Phase 8 lies in the hidden half, 6 to 11. The up key changes no text, so the reset must come
    // from the key press itself.
    edit.blinkCount = 8;
    edit.keyPressed(KeyPress(KeyPress::upKey));
    EXPECT_EQ(edit.blinkCount, 0) << "a key shows the caret at once";
    edit.endEdit();
    EXPECT_EQ(edit.blinkCount, 100);
}

TEST_F(NumberEdit, DrawsSelectionBlackOnLightAndTheCaret)
{
    juce::Font font(juce::Font::getDefaultSansSerifFontName(), 30.0f, juce::Font::plain);
    juce::GlyphArrangement glyphs;
    // The same digit twice: any difference between the two glyph areas comes from the selection,
    // not from the shapes.
    glyphs.addLineOfText(font, "88", 10.0f, 40.0f);
    juce::Path path;
    glyphs.createPath(path);
    const auto first = glyphs.getBoundingBox(0, 1, true);
    const auto second = glyphs.getBoundingBox(1, 1, true);

    // Each call draws on a fresh transparent image, with white standing for the owner's text
    // colour.
    const auto draw = [&] {
        juce::Image image(juce::Image::ARGB, 80, 60, true);
        juce::Graphics g(image);
        g.setColour(juce::Colours::white);
        edit.drawEditorText(g, &glyphs, path, 10.0f, 50.0f);
        return image;
    };
    // Counts exact colour matches and leaves out a one-pixel rim, so blended edges and the
    // neighbouring glyph do not disturb the result.
    const auto countColour = [](const juce::Image& image, juce::Rectangle<float> area, juce::uint32 argb) {
        int n = 0;
        for (int y = static_cast<int>(area.getY()) + 1; y < static_cast<int>(area.getBottom()) - 1; ++y)
            for (int x = static_cast<int>(area.getX()) + 1; x < static_cast<int>(area.getRight()) - 1; ++x)
                n += image.getPixelAt(x, y).getARGB() == argb ? 1 : 0;
        return n;
    };

    start("88", 2);
    // Selects only the first digit while the caret stays behind the second, so box and caret do
    // not overlap. Phase 3 is in the visible half.
    edit.selectionStart = 0;
    edit.selectionEnd = 1;
    edit.blinkCount = 3;
    auto image = draw();
    EXPECT_GT(countColour(image, first, 0xff9fb0b3), 0) << "selection box";
    EXPECT_GT(countColour(image, first, 0xff000000), 0) << "selected text in black";
    EXPECT_EQ(countColour(image, second, 0xff9fb0b3), 0);
    EXPECT_GT(countColour(image, second, 0xffffffff), 0) << "the rest in the owner's colour";
    // Caret at the end: on the right edge of all glyphs.
    const int caretX = static_cast<int>(std::floor(second.getRight()));
    EXPECT_EQ(image.getPixelAt(caretX, 30).getARGB(), 0xffe4f9fe);

    edit.blinkCount = 6;
    image = draw();
    EXPECT_NE(image.getPixelAt(caretX, 30).getARGB(), 0xffe4f9fe) << "caret hidden in the off phase";

    edit.endEdit();
    image = draw();
    EXPECT_EQ(countColour(image, first, 0xff9fb0b3), 0) << "a hidden edit draws only the text";
    EXPECT_GT(countColour(image, first, 0xffffffff), 0);
}
} // namespace
