#pragma once
// Inline number entry laid over a knob or slider. It keeps the text, the
// selection and the caret, handles keys, focus, outside presses and the
// caret blink, and paints nothing itself: the owner draws the edited text in
// its own readout through drawEditorText. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

// What the entry tells its owner.
class QelNumberEditClient
{
public:
    virtual ~QelNumberEditClient() = default;
    virtual void repaintText() = 0;
    // Return was pressed: the text as typed, never validated.
    virtual void setEditValue(juce::String text) = 0;
    virtual void endEditValue() = 0;
};

class QelNumberEdit : public juce::Component, public juce::Timer, public juce::ModalComponentManager::Callback
{
public:
    explicit QelNumberEdit(QelNumberEditClient& client);
    ~QelNumberEdit() override;

    // Shows the entry with the whole start text selected, caret at its end,
    // listening to every press in the application, and takes the focus.
    void startEdit(const juce::String& startText);
    // Hides the entry without applying anything; the owner hears
    // endEditValue, then repaintText.
    void endEdit();

    // Consumes every key.
    bool keyPressed(const juce::KeyPress& key) override;
    // Any press in the application outside the entry's area ends it.
    void mouseDown(const juce::MouseEvent& e) override;
    void focusLost(FocusChangeType cause) override;
    void modalStateFinished(int returnValue) override;
    void visibilityChanged() override;
    void timerCallback() override;

    // Fills textPath in the current colour, then, while editing, the
    // selection (black on a light box) and the caret between top and bottom.
    // `glyphs` is the owner's layout of `text` in the same coordinates (may
    // be null: only the text is filled).
    void drawEditorText(juce::Graphics& g, juce::GlyphArrangement* glyphs, juce::Path textPath, float top,
                        float bottom);

    QelNumberEditClient& client;
    juce::String text;
    // Caret phase: 0 to 11 while shown (caret drawn up to 5), 100 while hidden.
    int blinkCount = 0;
    int selectionStart = -1;
    int selectionEnd = -1;
    // Negative: no caret.
    int caret = -1;

private:
    bool hasSelection() const { return selectionStart != selectionEnd; }
    void removeSelection();
    void collapseTo(int position);
};
