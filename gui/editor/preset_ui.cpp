/*
 * Fills a combo box from the model's preset list and turns clicks into calls on that model. An
 * item's id is its list index plus 1, so 0 stands for no selection, and this holds whatever order
 * the menu shows. Picks and steps reach the model through presetBox.onChange; a rebuild selects
 * without notification, so it does not echo the index back. Saving and deleting run through
 * dialogs whose callbacks call the model and then request a rebuild by timer. Open dialogs are
 * tracked, since those callbacks use this object.
 */
#include "gui/editor/preset_ui.h"

#include "gui/editor/preset_dialogs.h"
#include "sdk/resources/binary_data.h"

#include <algorithm>

namespace
{
bool isSpecialName(const std::string& name)
{
    return name == "Full Reset" || name == "Default" || name == "Init";
}

void setIcon(std::vector<std::unique_ptr<juce::Drawable>>& store, juce::DrawableButton& button, const char* resource)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource(resource, size);
    initDrawableButton(store, button, data, size);
}
} // namespace

PresetUi::PresetUi(IPresetsModel& model_) : model(model_)
{
    // Nearly transparent so the menu window shows its rounded corners.
    comboLookAndFeel.setColour(juce::PopupMenu::backgroundColourId, juce::Colour(0x01000000));

    presetBox.setColour(juce::ComboBox::backgroundColourId, juce::Colours::transparentBlack);
    presetBox.setColour(juce::ComboBox::arrowColourId, juce::Colours::transparentBlack);
    presetBox.setColour(juce::ComboBox::outlineColourId, juce::Colour());
    presetBox.setColour(juce::ComboBox::focusedOutlineColourId, juce::Colour());
    presetBox.setLookAndFeel(&comboLookAndFeel);
    presetBox.onChange = [this] { model.setPresetIndex(presetBox.getSelectedId() - 1); };

    setIcon(drawables, prevButton, "prev_icon_svg");
    setIcon(drawables, nextButton, "next_icon_svg");
    setIcon(drawables, saveButton, "save_icon_svg");
    setIcon(drawables, deleteButton, "trash_icon_svg");
    prevButton.onClick = [this] { incrementPreset(-1); };
    nextButton.onClick = [this] { incrementPreset(1); };
    saveButton.onClick = [this] { openSaveDialog(); };
    deleteButton.onClick = [this] { openDeleteDialog(); };

    // Added first so that it lies beneath the buttons: it covers x 23 to 213, while next spans 182
    // to 200 and save 203 to 221, and those must get the clicks.
    addAndMakeVisible(presetBox);
    addAndMakeVisible(prevButton);
    addAndMakeVisible(nextButton);
    addAndMakeVisible(deleteButton);
    addAndMakeVisible(saveButton);

    incrementPreset(0);
}

PresetUi::~PresetUi()
{
    // Must run while the members still exist: the save and delete callbacks capture this. A window
    // dismissed earlier reads as null, and deleting null does nothing.
    for (auto& window : openDialogs)
        delete window.getComponent();
    presetBox.setLookAndFeel(nullptr);
}

juce::ResizableWindow& PresetUi::track(juce::ResizableWindow& window)
{
    openDialogs.erase(std::remove_if(openDialogs.begin(), openDialogs.end(),
                                     [](const auto& w) { return w.getComponent() == nullptr; }),
                      openDialogs.end());
    openDialogs.emplace_back(&window);
    return window;
}

void PresetUi::resized()
{
    presetBox.setBounds(23, 7, 190, 26);
    prevButton.setBounds(7, 11, 18, 18);
    nextButton.setBounds(182, 11, 18, 18);
    saveButton.setBounds(203, 11, 18, 18);
    deleteButton.setBounds(225, 11, 18, 18);
}

void PresetUi::paint(juce::Graphics& g)
{
    const float m = static_cast<float>(outlineInset);
    const juce::Rectangle<float> area(m, m, std::max(0.0f, static_cast<float>(getWidth()) - 2 * m),
                                      std::max(0.0f, static_cast<float>(getHeight()) - 2 * m));
    float b = 1.0f;
    const auto outline = snappedOutline(PixelSnapper2::get(this), area, b);
    g.setColour(findColour(juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle(outline, 3.0f, b);
}

bool PresetUi::comesBefore(const MpController::presetInfo& a, const MpController::presetInfo& b)
{
    // Each test decides only when the two differ, which gives std::sort the strict ordering it
    // requires; an entry never comes before itself.
    if (a.isFactory != b.isFactory)
        return !a.isFactory;
    const bool specialA = isSpecialName(a.name), specialB = isSpecialName(b.name);
    if (specialA != specialB)
        return specialA;
    if (a.category == b.category)
        return a.index < b.index;
    if (a.category.empty() != b.category.empty())
        return !a.category.empty();
    return a.category < b.category;
}

void PresetUi::timerCallback()
{
    // JUCE timers repeat, so stopping here makes one start give one rebuild.
    stopTimer();
    presetBox.clear(juce::dontSendNotification);

    const int count = model.getPresetCount();
    std::vector<MpController::presetInfo> entries;
    // A negative count would turn into a huge size_t.
    entries.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
    {
        entries.push_back(model.getPresetInfo(i));
        // The position in the list replaces whatever index the model filled in; the item ids and
        // the sort depend on it.
        entries.back().index = i;
    }
    std::sort(entries.begin(), entries.end(), comesBefore);

    const int current = model.getPresetIndex();
    int selected = 0;
    std::string section;
    for (const auto& entry : entries)
    {
        const std::string entrySection =
            entry.isFactory ? "Factory Presets" : (entry.category.empty() ? "User Presets" : entry.category);
        // A heading is added whenever the section differs from the previous entry's; the first
        // gets no separator above it.
        if (entrySection != section)
        {
            if (!section.empty())
                presetBox.addSeparator();
            section = entrySection;
            presetBox.addSectionHeading(juce::String::fromUTF8(section.c_str()));
        }
        auto text = juce::String::fromUTF8(entry.name.c_str());
        if (entry.index == current)
        {
            selected = entry.index + 1;
            if (model.isPresetModified())
                text << "*";
        }
        presetBox.addItem(text, entry.index + 1);
    }
    // A program index that matches no entry shows no name rather than another preset's.
    presetBox.setSelectedId(selected, juce::dontSendNotification);

    incrementPreset(0);
    const auto info = model.getPresetInfo(presetBox.getSelectedId() - 1);
    deleteButton.setEnabled(!info.isFactory && !info.isSession);
    saveButton.setEnabled(true);
}

void PresetUi::incrementPreset(int step)
{
    const int a = presetBox.getSelectedId() + step;
    // Headings and separators have no id and are not counted, so the item count is also the
    // highest id. With 10 presets and id 10, a step of 1 gives 11 and changes nothing.
    if (a <= 0 || a > presetBox.getNumItems())
        return;
    // Sent asynchronously, so the model hears of the step after this method returns. With step 0
    // the id is unchanged and no change is sent.
    presetBox.setSelectedId(a, juce::sendNotificationAsync);
    prevButton.setEnabled(true);
    nextButton.setEnabled(a < presetBox.getNumItems());
}

void PresetUi::restartRebuild()
{
    // A running timer is left alone: repeated requests share one rebuild and cannot push it back.
    if (!isTimerRunning())
        startTimer(100);
}

void PresetUi::reportFailure(const juce::String& title, const juce::String& message)
{
    track(showConfirmationDialog(*this, std::make_unique<QelConfirmationDialog>(&getLookAndFeel(), title, message,
                                                                                  juce::String(), "OK", nullptr)));
}

void PresetUi::openSaveDialog()
{
    const auto info = model.getPresetInfo(presetBox.getSelectedId() - 1);
    auto dialog = std::make_unique<PresetNameDialog>(&model, info.name, [this](const std::string& name) {
        // An empty name saves nothing, though the dialog still closes.
        if (name.empty())
            return;
        const bool saved = model.SavePresetAs(name);
        // The rebuild is requested after a failure as well, so the menu shows what the model then
        // reports.
        restartRebuild();
        if (!saved)
            reportFailure("Preset Not Saved",
                          "The preset could not be written:\n" + juce::String::fromUTF8(name.c_str()));
    });
    dialog->setLookAndFeel(&getLookAndFeel());
    track(showNameDialog(*this, std::move(dialog)));
}

void PresetUi::openDeleteDialog()
{
    const int i = presetBox.getSelectedId() - 1;
    const auto info = model.getPresetInfo(i);
    const auto name = juce::String::fromUTF8(info.name.c_str());
    // The callback keeps its own copies of the index and name, since these locals are gone when
    // the button is clicked.
    auto dialog = std::make_unique<QelConfirmationDialog>(
        &getLookAndFeel(), "Delete Preset?", "Are you sure you want to delete the following preset:\n" + name,
        "Keep Preset", "Delete Preset", [this, i, name] {
            const bool deleted = model.DeletePreset(i);
            restartRebuild();
            if (!deleted)
                reportFailure("Preset Not Deleted", "The preset file could not be deleted:\n" + name);
        });
    track(showConfirmationDialog(*this, std::move(dialog)));
}
