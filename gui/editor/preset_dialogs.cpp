/*
 * Builds the preset dialogs and shows each in its own modal window on the editor's top-level
 * component. showPresetDialog hands the dialog to the window, whose bounds then lay the dialog
 * out. A click on a confirming or saving button runs the caller's callback first and endModal
 * second; JUCE deletes the window, and the dialog with it, later, so the handler can still finish.
 * In the name dialog each text change runs checkName, which joins problemWithName with the model's
 * CategorisePresetName to decide which saving button is usable.
 */
#include "gui/editor/preset_dialogs.h"

#include "controller/preset_files/preset_file_io.h"

#include <algorithm>

namespace
{
constexpr const char* forbiddenCharacters = forbiddenPresetNameCharacters;

void endModal(juce::Component& dialog, int result)
{
    // The modal component is the window, the dialog's direct parent, so the result has to go
    // there. For a dialog not yet in a window nothing happens.
    if (auto* window = dialog.getParentComponent())
        window->exitModalState(result);
}

void colourAsWarning(juce::TextButton& button)
{
    button.setColour(juce::TextButton::buttonColourId, juce::Colour(0xFF383D46));
    button.setColour(juce::TextButton::textColourOnId, juce::Colour(0xFFEC6660));
    button.setColour(juce::TextButton::textColourOffId, juce::Colour(0xFFEC6660));
}
} // namespace

QelConfirmationDialog::QelConfirmationDialog(juce::LookAndFeel* lookAndFeel, juce::String title_, juce::String message_,
                                             juce::String cancelText, juce::String confirmText,
                                             std::function<void()> onConfirm)
    : title(std::move(title_)), message(std::move(message_))
{
    cancelButton.setButtonText(cancelText);
    confirmButton.setButtonText(confirmText);
    colourAsWarning(confirmButton);
    if (cancelText.isNotEmpty())
        addAndMakeVisible(cancelButton);
    addAndMakeVisible(confirmButton);
    confirmButton.onClick = [this, onConfirm = std::move(onConfirm)] {
        if (onConfirm)
            onConfirm();
        endModal(*this, 1);
    };
    cancelButton.onClick = [this] { endModal(*this, 0); };
    // A provisional size. Fonts are picked in resized(), which runs again with the given look and
    // feel once the window sets the real size.
    setSize(186, 110);
    setLookAndFeel(lookAndFeel);
}

QelConfirmationDialog::~QelConfirmationDialog()
{
    setLookAndFeel(nullptr);
}

void QelConfirmationDialog::resized()
{
    titleFont = getLookAndFeel().getAlertWindowMessageFont().withHeight(18.72f);
    messageFont = getLookAndFeel().getAlertWindowMessageFont().withHeight(13.56f);
    // At 440 by 160 this gives w 420, h 150 and buttons 42 high at y 89. Each is 182 wide, at x 30
    // and 228, which leaves 16 between them and 20 to the panel's edges. The floor of 40 on h
    // keeps the button height from going negative.
    const int w = std::max(getWidth() - 20, 40), h = std::max(getHeight() - 10, 40);
    const int bh = std::min(h, 82) - 40;
    const int by = h - bh - 19;
    const int half = (w - 56) / 2;
    const int cw = std::min(w - 40, half);
    cancelButton.setBounds(30, by, cw, bh);
    const int fw = std::min(w - 40 - cw, half);
    confirmButton.setBounds(w - fw - 10, by, fw, bh);
}

void QelConfirmationDialog::paint(juce::Graphics& g)
{
    const juce::Rectangle<float> panel(10.0f, 1.0f, static_cast<float>(std::max(getWidth() - 20, 0)),
                                       static_cast<float>(std::max(getHeight() - 10, 0)));
    juce::Path path;
    path.addRoundedRectangle(panel, 11.0f);
    shadow.render(g, path);
    g.setColour(juce::Colours::black);
    g.fillPath(path);
    g.setColour(juce::Colours::white);
    g.strokePath(path, juce::PathStrokeType(1.0f));

    const int pw = static_cast<int>(panel.getWidth()), ph = static_cast<int>(panel.getHeight());
    g.setFont(titleFont);
    g.drawText(title, juce::Rectangle<int>(30, 25, std::max(pw - 40, 0), ph), juce::Justification::topLeft, true);
    g.setFont(messageFont);
    g.drawFittedText(message, juce::Rectangle<int>(30, 49, pw - 40, ph), juce::Justification::topLeft, 3);
}

PresetNameDialog::PresetNameDialog(IPresetsModel* model_, const std::string& initialName,
                                   std::function<void(const std::string&)> onSave_)
    : model(model_), onSave(std::move(onSave_))
{
    colourAsWarning(overwriteButton);

    titleLabel.setText("Save User Preset", juce::dontSendNotification);
    titleLabel.setFont(juce::Font(16.0f, juce::Font::bold));
    errorLabel.setText(juce::String("Preset names cannot contain: ") + forbiddenCharacters, juce::dontSendNotification);
    errorLabel.setFont(juce::Font(14.0f, juce::Font::plain));
    errorLabel.setColour(juce::Label::textColourId, juce::Colour(0xFFEC6660));

    nameEditor.setFont(juce::Font(16.0f, juce::Font::plain));
    nameEditor.setJustification(juce::Justification::centredLeft);
    // Read before the next line clears it: paint() draws the outline itself, rounded, with this
    // colour.
    editorOutlineColour = nameEditor.findColour(juce::TextEditor::outlineColourId);
    nameEditor.setColour(juce::TextEditor::outlineColourId, juce::Colour());
    nameEditor.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colour());
    nameEditor.setColour(juce::TextEditor::backgroundColourId, juce::Colour());

    addAndMakeVisible(cancelButton);
    addAndMakeVisible(saveNewButton);
    addAndMakeVisible(overwriteButton);
    addAndMakeVisible(nameEditor);
    addAndMakeVisible(titleLabel);
    addChildComponent(errorLabel);

    cancelButton.onClick = [this] { endModal(*this, 0); };
    // Both saving buttons do the same thing; checkName alone decides which one can be clicked.
    saveNewButton.onClick = [this] { save(); };
    overwriteButton.onClick = [this] { save(); };
    nameEditor.onTextChange = [this] { checkName(); };

    nameEditor.setText(juce::String::fromUTF8(initialName.c_str()), true);
    // The change message of setText arrives later; the buttons must be right at once.
    checkName();
}

PresetNameDialog::~PresetNameDialog()
{
    setLookAndFeel(nullptr);
}

juce::String PresetNameDialog::problemWithName(const std::string& name)
{
    if (name.find_first_of(forbiddenCharacters) != std::string::npos)
        return juce::String("Preset names cannot contain: ") + forbiddenCharacters;
    // The cast keeps UTF-8 bytes from 0x80 up from counting as negative, and thus as control
    // characters, where char is signed.
    if (std::any_of(name.begin(), name.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte < 0x20 || byte == 0x7f;
        }))
        return "Preset names cannot contain control characters.";
    // front() and back() need a non-empty string, hence the guard. An empty name passes here and
    // is held back in checkName.
    if (!name.empty() && (name.front() == ' ' || name.back() == ' '))
        return "Preset names cannot begin or end with a blank.";
    if (!name.empty() && name.front() == '.')
        return "Preset names cannot begin with a dot.";
    if (name.find("..") != std::string::npos)
        return "Preset names cannot contain \"..\".";
    // Counts bytes, not characters: an accented letter such as é takes two in UTF-8.
    if (name.size() > maxPresetNameBytes)
        return "Preset names are limited to " + juce::String(static_cast<int>(maxPresetNameBytes)) + " bytes.";
    return {};
}

void PresetNameDialog::checkName()
{
    const std::string name = nameEditor.getText().toStdString();
    const juce::String problem = problemWithName(name);
    const bool invalid = problem.isNotEmpty();
    const auto use = model != nullptr ? model->CategorisePresetName(name) : IPresetsModel::NameUse{};

    if (invalid)
        errorLabel.setText(problem, juce::dontSendNotification);
    errorLabel.setVisible(invalid);
    // A valid unused name enables SAVE NEW, a valid one in use by a non-factory preset OVERWRITE,
    // and one in use by a factory preset neither.
    saveNewButton.setEnabled(!invalid && !use.inUse && !name.empty());
    overwriteButton.setEnabled(use.inUse && !invalid && !use.factory);
}

void PresetNameDialog::save()
{
    // The name is copied out before the callback runs, and the window closes whatever the callback
    // did.
    const std::string name = nameEditor.getText().toStdString();
    if (onSave)
        onSave(name);
    endModal(*this, 1);
}

void PresetNameDialog::resized()
{
    const int W = getWidth(), H = getHeight();
    const int cw = std::max(W - 60, 0);
    int r = std::max(H - 52, 0);
    int y = 26;
    // Hands out height from the top down: r is what is left above the bottom 52, y the next free
    // line. When r runs out, later parts get 0 rather than overlapping.
    const auto take = [&](int wanted) {
        const int taken = std::max(0, std::min(wanted, r));
        r -= taken;
        y += taken;
        return taken;
    };
    take(1);
    const int titleTop = y;
    titleLabel.setBounds(30, titleTop, cw, take(19));
    take(6);
    const int errorTop = y;
    errorLabel.setBounds(30, errorTop, cw, take(17));
    take(10);
    const int t = y;
    const int fh = take(35);
    // At 446 by 218 the editor spans x 34 to 412, 3 inside the outline drawn from 31 to 415.
    nameEditor.setBounds(34, t - 2, std::max(W - 60, 8) - 8, fh);
    editorOutline = juce::Rectangle<float>(31.0f, static_cast<float>(t + 1), static_cast<float>(std::max(W - 60, 2) - 2),
                                           static_cast<float>(std::max(fh, 2) - 2));

    // At that size 78 is left, so the buttons are 42 high at y 150. cw is 386: the outer two are
    // 123 wide and the middle one takes the remainder, 124, with gaps of 8.
    const int bh = std::min(42, r);
    const int by = std::max(H - 52, 0) + 26 - bh;
    const int third = (cw - 16) / 3;
    const int w1 = std::min(cw, third);
    cancelButton.setBounds(30, by, w1, bh);
    const int w2 = std::min(cw - w1, third);
    overwriteButton.setBounds(cw - w2 + 30, by, w2, bh);
    saveNewButton.setBounds(w1 + 38, by, std::max(cw - w1 - w2 - 16, 0), bh);
}

void PresetNameDialog::paint(juce::Graphics& g)
{
    const juce::Rectangle<float> r(1.0f, 1.0f, static_cast<float>(std::max(getWidth() - 2, 0)),
                                   static_cast<float>(std::max(getHeight() - 2, 0)));
    g.setColour(juce::Colours::black);
    g.fillRoundedRectangle(r, 11.0f);
    g.setColour(juce::Colours::white);
    g.drawRoundedRectangle(r, 11.0f, 1.0f);
    g.setColour(editorOutlineColour);
    g.drawRoundedRectangle(editorOutline, 4.0f, 1.0f);
}

juce::ResizableWindow& showPresetDialog(juce::Component& from, std::unique_ptr<juce::Component> dialog,
                                        std::function<juce::Rectangle<int>(int, int)> place, bool dropShadow)
{
    // No owner is kept: entering the modal state below with deletion on dismissal makes JUCE
    // delete the window. Callers that hold on to it need a SafePointer.
    auto* window = new juce::ResizableWindow({}, false);
    window->setColour(juce::ResizableWindow::backgroundColourId, juce::Colour(0x01000000));
    window->setOpaque(false);
    if (dropShadow)
        window->setDropShadowEnabled(true);
    // The window takes ownership. The false stops it from sizing itself to the dialog; the dialog
    // follows the window instead.
    window->setContentOwned(dialog.release(), false);
    window->setResizable(false, false);

    auto* top = from.getTopLevelComponent();
    window->setBounds(place(top->getWidth(), top->getHeight()));
    top->addAndMakeVisible(window);
    window->enterModalState(true, nullptr, true);
    return *window;
}

juce::ResizableWindow& showConfirmationDialog(juce::Component& from, std::unique_ptr<QelConfirmationDialog> dialog)
{
    // In a top-level component 1000 by 600 the window lands at 280, 176, its middle 44 above the
    // centre.
    return showPresetDialog(
        from, std::move(dialog), [](int W, int H) { return juce::Rectangle<int>(W / 2 - 220, H / 2 - 124, 440, 160); },
        false);
}

juce::ResizableWindow& showNameDialog(juce::Component& from, std::unique_ptr<PresetNameDialog> dialog)
{
    return showPresetDialog(
        from, std::move(dialog), [](int W, int H) { return juce::Rectangle<int>(W / 2 - 223, H / 2 - 109, 446, 218); },
        true);
}
