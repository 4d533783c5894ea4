/*
 * Builds the header strip and ties its controls to the controller in both directions. Clicks go
 * out through onStateChanged as parameter writes or patch commands; changes come back through
 * attachments, which set the button state and restyle it, or arm the preset bar's timer. The
 * preset bar reads and changes presets through the model methods at the end, which work on the
 * controller's list. The constructor wires everything before it asks for the current values, and
 * the one-shot panel timer settles which of undo and redo lies in front.
 */
#include "gui/editor/header_panel.h"

#include "engine/host_controls.h"

#include <cstring>

namespace
{
constexpr int32_t undoCommand = 17;
constexpr int32_t redoCommand = 18;

// Host control 0 maps to -1, 1 to -2 and so on; the added 1 keeps control 0 negative like the
// rest.
int32_t hostControlHandle(IGuiHost2* host, int hostControl)
{
    return host->getParameterHandle(-1, -(hostControl + 1));
}

// Only the pointer is stored, so the style must outlive the visual. The panel declares its styles
// before its buttons, so they are destroyed after them.
void restyle(nui::Visual& visual, nui::Style* style)
{
    visual.style = style;
    visual.repaint();
}

// A toggle: its icon or label shows the state, its body also the press.
template <typename Button>
void styleToggle(Button& b, nui::Visual& content, nui::Style* on, nui::Style* off)
{
    auto* look = b.buttonState.state ? on : off;
    restyle(content, look);
    restyle(b.body, b.mouseTarget.pressed ? on : look);
}

// The order sets the stacking: body at the back, icon or label over it, mouse target in front to
// receive the clicks. All three become direct children of the parent, which is why they are placed
// and raised separately.
template <typename Button>
void addParts(juce::Component& parent, Button& b, juce::Component& content)
{
    parent.addAndMakeVisible(b.body);
    parent.addAndMakeVisible(content);
    parent.addAndMakeVisible(b.mouseTarget);
}
} // namespace

HeaderPanel::HeaderPanel(IGuiHost2* host_, int bypass, int unity)
    : HasParameterAttachments(host_), bypassHandle(bypass), unityHandle(unity), presetBar(*this)
{
    // The cast also gives null for a null host. Returning early then leaves the handles at -1 and
    // adds no children, and the model methods below each cope with a null controller.
    controller = dynamic_cast<MpController*>(host_);
    setLookAndFeel(&lookAndFeel);
    if (controller == nullptr)
        return;

    programNamesHandle = hostControlHandle(host, HC_PROGRAM_NAMES_LIST);
    programHandle = hostControlHandle(host, HC_PROGRAM);
    programModifiedHandle = hostControlHandle(host, HC_PROGRAM_MODIFIED);

    // Any burst of preset changes within 100 ms rebuilds the menu once.
    const auto rebuildSoon = [this] {
        // A running timer is left alone: starting it again would restart the interval, and a
        // steady stream of changes could put the rebuild off indefinitely.
        if (!presetBar.isTimerRunning())
            presetBar.startTimer(100);
    };
    addAttachment(std::make_unique<ZvParameterAttachment3<int>>(host, programHandle, [rebuildSoon](const int&) { rebuildSoon(); }));
    addAttachment(std::make_unique<ZvParameterAttachment3<std::wstring>>(
        host, programNamesHandle, [rebuildSoon](const std::wstring&) { rebuildSoon(); }));
    addAttachment(std::make_unique<ZvParameterAttachment3<bool>>(host, programModifiedHandle,
                                                                 [rebuildSoon](const bool&) { rebuildSoon(); }));

    styles.normal.colors[nui::Style::foreground] = juce::Colour(0xFFC0C0C0);
    styles.normal.colors[nui::Style::fill] = juce::Colour(0x00000000);
    styles.normal.ints[nui::Style::outlineWidth] = 1;
    // The variants set only what differs from normal and name it as parent. They hold its address,
    // so normal has to stay where it is as long as they are used.
    styles.disabled.parent = &styles.normal;
    styles.disabled.colors[nui::Style::foreground] = juce::Colour(0xFF686868);
    styles.hover.parent = &styles.normal;
    styles.hover.colors[nui::Style::fill] = juce::Colour(0x44E4F7FD);
    styles.active.parent = &styles.normal;
    styles.active.colors[nui::Style::foreground] = juce::Colour(0xFFE4F7FD);
    productLogo.addSvg("product_logo_svg", juce::Colours::white, 0);
    productLogo.addSvg("product_logo_l2_svg", juce::Colour(0xFF4782C8), 3);
    makerLogoButton.setSvg("qel_logo_svg");

    // Tooltips: the editor connects what the switch does.
    tooltipsButton.icon.setSvg("tooltips_icon_svg");
    tooltipsButton.icon.drawOffset = {1.0f, 0.5f};
    tooltipsButton.body.cornerRadius = 4.0f;
    tooltipsButton.buttonState.updateStyle = [this] {
        styleToggle(tooltipsButton, tooltipsButton.icon, &styles.active, &styles.normal);
    };
    addParts(*this, tooltipsButton, tooltipsButton.icon);

    bypassButton.label.text = "Bypass";
    bypassButton.body.cornerRadius = 4.0f;
    bypassButton.buttonState.updateStyle = [this] {
        styleToggle(bypassButton, bypassButton.label, &styles.active, &styles.normal);
    };
    // Bypass is written as a normalized float, 0 or 1, so the same write serves a parameter stored
    // as a bool or as an int.
    bypassButton.buttonState.onStateChanged = [this](bool on) {
        const float value = on ? 1.0f : 0.0f;
        host->setParameterValue(RawView(&value, sizeof(value)), bypassHandle, zmpi::Field::Normalized, 0);
    };
    // Sets the state and restyles without calling onStateChanged, so a value that came from the
    // host is not written back to it. The attachment type chosen below matters because an int
    // attachment ignores a value shorter than 4 bytes.
    const auto followBypass = [this](bool on) {
        bypassButton.buttonState.state = on;
        bypassButton.buttonState.updateStyle();
    };
    // Bypass may be stored as a bool or as an int.
    if (host->getParameterValue(bypassHandle, static_cast<int32_t>(zmpi::Field::Value), 0).size() == 1)
        addAttachment(std::make_unique<ZvParameterAttachment3<bool>>(host, bypassHandle,
                                                                     [followBypass](const bool& v) { followBypass(v); }));
    else
        addAttachment(std::make_unique<ZvParameterAttachment3<int>>(
            host, bypassHandle, [followBypass](const int& v) { followBypass(v != 0); }));
    addParts(*this, bypassButton, bypassButton.label);

    // A zero handle means there is no Unity parameter: the button gets no callbacks, attachment or
    // parent, and resized() skips it too.
    if (unityHandle != 0)
    {
        unityButton.label.text = "Unity";
        unityButton.body.cornerRadius = 4.0f;
        unityOnStyle.parent = &styles.normal;
        unityOnStyle.colors[nui::Style::foreground] = juce::Colour(0xFFFA001D);
        unityButton.buttonState.updateStyle = [this] {
            styleToggle(unityButton, unityButton.label, &unityOnStyle, &styles.normal);
        };
        // Unlike Bypass, this writes the plain value as 4 bytes, the same form the int attachment
        // below reads.
        unityButton.buttonState.onStateChanged = [this](bool on) {
            const int32_t value = on ? 1 : 0;
            host->setParameterValue(RawView(&value, sizeof(value)), unityHandle, zmpi::Field::Value, 0);
        };
        addAttachment(std::make_unique<ZvParameterAttachment3<int>>(host, unityHandle, [this](const int& v) {
            unityButton.buttonState.state = v != 0;
            unityButton.buttonState.updateStyle();
        }));
        addParts(*this, unityButton, unityButton.label);
    }

    addAndMakeVisible(productLogo);
    addAndMakeVisible(makerLogoButton);
    addAndMakeVisible(presetBar);

    undoButton.body.connectedEdges = 2; // right
    redoButton.body.connectedEdges = 1; // left
    for (auto* b : {&undoButton, &redoButton})
    {
        // These are momentary buttons, not switches: the state is on only during the press, and
        // its return to off sends the command.
        b->buttonState.toggle = false;
        b->body.cornerRadius = 4.0f;
        b->icon.drawOffset = {-1.0f, 0.0f};
        b->mouseTarget.setTooltip("Undo / Redo History\nUndo or redo your edits.");
        // The pointer b is captured by value and points at a member of the panel, so it stays
        // valid after the loop ends.
        b->buttonState.updateStyle = [this, b] { styleUndoRedo(*b); };
    }
    undoButton.icon.setSvg("Undo_Icon_v2_svg");
    redoButton.icon.setSvg("Redo_Icon_v2_svg");
    // The command goes out when the press ends, not when it begins.
    undoButton.buttonState.onStateChanged = [this](bool on) {
        if (!on)
            sendPatchCommand(undoCommand);
    };
    redoButton.buttonState.onStateChanged = [this](bool on) {
        if (!on)
            sendPatchCommand(redoCommand);
    };
    addParts(*this, undoButton, undoButton.icon);
    addParts(*this, redoButton, redoButton.icon);

    // drawButtonBackground() looks these two up for its outline. Children inherit this
    // look-and-feel from the panel, except the logos, which get their own so that no box is drawn
    // round them.
    lookAndFeel.setColour(juce::TextButton::textColourOffId, juce::Colour(0xFFC0C0C0));
    lookAndFeel.setColour(juce::TextButton::textColourOnId, juce::Colour(0xFFE4F7FD));
    productLogo.setLookAndFeel(&logoLookAndFeel);
    makerLogoButton.setLookAndFeel(&logoLookAndFeel);

    for (auto [button, hostControl] : {std::pair{&undoButton, HC_CAN_UNDO}, std::pair{&redoButton, HC_CAN_REDO}})
    {
        addAttachment(std::make_unique<ZvParameterAttachment3<bool>>(
            host, hostControlHandle(host, hostControl), [this, button = button](const bool& available) {
                button->buttonState.enabled = available;
                button->buttonState.updateStyle();
                // Before the first layout there is no need for the timer, as resized() starts it.
                // The initial values requested at the end of the constructor can arrive that
                // early.
                if (laidOut)
                    startTimer(50);
            }));
    }

    presetBar.setColour(juce::ComboBox::outlineColourId, juce::Colour(0xFFC0C0C0));

    // The tooltips switch has no parameter to bring its first look.
    tooltipsButton.buttonState.updateStyle();
    // Has to come last: the values arrive through the attachments, whose callbacks use the
    // updateStyle functions set above.
    initializeAttachedValues();
}

HeaderPanel::~HeaderPanel()
{
    // The look-and-feel members are destroyed before the Component base, which would otherwise
    // still refer to lookAndFeel.
    setLookAndFeel(nullptr);
    productLogo.setLookAndFeel(nullptr);
    makerLogoButton.setLookAndFeel(nullptr);
}

// The first match wins: disabled hides a press, and a press hides hover, so a button held under
// the pointer looks active.
void HeaderPanel::styleUndoRedo(HeaderSvgButton& b)
{
    nui::Style* look = &styles.normal;
    if (!b.buttonState.enabled)
        look = &styles.disabled;
    else if (b.buttonState.state || b.mouseTarget.pressed)
        look = &styles.active;
    else if (b.mouseTarget.hovered)
        look = &styles.hover;
    restyle(b.icon, look);
    restyle(b.body, look);
}

void HeaderPanel::sendPatchCommand(int32_t command)
{
    if (controller != nullptr)
        controller->OnSetHostControl(HC_PATCH_COMMANDS, static_cast<int>(zmpi::Field::Value), sizeof(command),
                                     &command, 0);
}

// Horizontal positions are fixed; only heights follow the panel, with 2 units left free above and
// below the row. At a height of 40 the row is 36 high and the tooltips button is 36 by 36.
void HeaderPanel::resized()
{
    rowTop = 2;
    rowHeight = getHeight() - 4;
    const int h = rowHeight;
    productLogo.setBounds(29, rowTop, 116, h);
    place(undoButton, {177, rowTop, 44, h});
    // Undo covers 177 to 221 and redo starts at 220, so their outlines share one unit. The
    // stacking order decides whose colour shows there, which timerCallback() settles.
    place(redoButton, {220, rowTop, 44, h});
    presetBar.setBounds(juce::Rectangle<int>(360, rowTop, 253, h).expanded(presetBar.outlineInset));
    place(tooltipsButton, {680, rowTop, h, h});
    if (unityHandle != 0)
        place(unityButton, {768, rowTop, 67, h});
    place(bypassButton, {844, rowTop, 67, h});
    makerLogoButton.setBounds(juce::Rectangle<int>(941, -6, 62, getHeight() + 10).expanded(makerLogoButton.padding));

    laidOut = true;
    startTimer(50);
}

void HeaderPanel::timerCallback()
{
    // Stopping first makes this a one-shot; each layout or availability change starts it again. If
    // both or neither are available, the order stays as it is.
    stopTimer();
    const bool undo = undoButton.buttonState.enabled, redo = redoButton.buttonState.enabled;
    if (undo != redo)
        (undo ? undoButton : redoButton).body.toFront(false);
}

// Gives -1 if there is no controller or parameter, or if the raw value is shorter than 4 bytes.
// getPresetIndex() passes that on as an index matching no preset.
int32_t HeaderPanel::hostControlInt(int hostControl)
{
    MpParameter* p = controller != nullptr ? controller->getHostParameter(hostControl) : nullptr;
    if (p == nullptr)
        return -1;
    const std::string raw = p->getValueRaw(zmpi::Field::Value, 0);
    int32_t value = -1;
    if (raw.size() >= sizeof(value))
        std::memcpy(&value, raw.data(), sizeof(value));
    return value;
}

int HeaderPanel::getPresetCount()
{
    return controller != nullptr ? static_cast<int>(controller->presets.size()) : 0;
}

int HeaderPanel::getPresetIndex()
{
    return hostControlInt(HC_PROGRAM);
}

void HeaderPanel::setPresetIndex(int i)
{
    // Without a controller the count is 0, so every index is refused here.
    if (i < 0 || i >= getPresetCount())
        return;
    const int32_t value = i;
    host->setParameterValue(RawView(&value, sizeof(value)), programHandle, zmpi::Field::Value, 0);
}

// Returns a copy. An index out of range, such as -1 from getPresetIndex(), gives a blank entry
// marked as session.
MpController::presetInfo HeaderPanel::getPresetInfo(int i)
{
    if (i >= 0 && i < getPresetCount())
        return controller->presets[static_cast<size_t>(i)];
    MpController::presetInfo empty;
    empty.isSession = true;
    return empty;
}

// Skips session entries only, so a factory entry can be returned and callers check isFactory. The
// first match in list order wins. The pointer leads into the controller's list and is good only
// until that list changes.
const MpController::presetInfo* HeaderPanel::sameNameIgnoringCase(const std::string& name) const
{
    if (controller == nullptr)
        return nullptr;
    const auto wanted = juce::String::fromUTF8(name.c_str());
    for (const auto& entry : controller->presets)
        if (!entry.isSession && juce::String::fromUTF8(entry.name.c_str()).equalsIgnoreCase(wanted))
            return &entry;
    return nullptr;
}

// Tries the controller's own check first, then a match but for letter case, then the initial
// preset's name. The controller's pair has the factory flag first, while the result has it second.
// With a user preset "Warm Pad", "warm pad" is in use and not factory.
IPresetsModel::NameUse HeaderPanel::CategorisePresetName(const std::string& name)
{
    if (controller == nullptr)
        return {};
    const auto [factory, inUse] = controller->CategorisePresetName(name);
    if (inUse)
        return {true, factory};
    if (const auto* entry = sameNameIgnoringCase(name))
        return {true, entry->isFactory};
    const auto initial = juce::String::fromUTF8(controller->initialPresetName.c_str());
    // The initial name counts as a factory name. The emptiness test keeps an unset initial name
    // from matching an empty input.
    if (initial.isNotEmpty() && initial.equalsIgnoreCase(juce::String::fromUTF8(name.c_str())))
        return {true, true};
    return {};
}

bool HeaderPanel::SavePresetAs(const std::string& name)
{
    if (controller == nullptr)
        return false;
    const auto [factory, inUse] = controller->CategorisePresetName(name);
    // With a user preset "Lead", saving as "LEAD" writes "Lead". An exact match, a factory match
    // or no match saves under the name as given. The name is copied because the entry belongs to
    // the list, which a save may change.
    if (!inUse)
        if (const auto* entry = sameNameIgnoringCase(name); entry != nullptr && !entry->isFactory)
            return controller->SavePresetAs(std::string(entry->name));
    return controller->SavePresetAs(name);
}

bool HeaderPanel::DeletePreset(int i)
{
    return controller != nullptr && controller->DeletePreset(i);
}

bool HeaderPanel::isPresetModified()
{
    MpParameter* p = controller != nullptr ? controller->getHostParameter(HC_PROGRAM_MODIFIED) : nullptr;
    if (p == nullptr)
        return false;
    const std::string raw = p->getValueRaw(zmpi::Field::Value, 0);
    // Only the first byte is tested, which suits a one-byte bool; an empty value counts as
    // unmodified.
    return !raw.empty() && raw[0] != 0;
}
