#pragma once
// The header on the real processor's controller, its user presets in a
// temporary folder, on a 1050 × 560 top-level component that hosts the
// dialogs. Menus and dialogs are read back as texts.

#include "engine/host_controls.h"
#include "gui/editor/header_panel.h"
#include "gui/editor/preset_dialogs.h"
#include "gui/support/isolated_settings.h"
#include "gui/support/message_loop.h"
#include "controller/juce/mp_parameter_juce.h"
#include "plugin/processor/volumetra_processor.h"
#include "sdk/text/conversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vt_test
{
inline constexpr int bypassHandle = 1868562756;
inline constexpr int unityHandle = 1850850224;

// A preset of this plug-in with only a name and a category.
inline std::string presetFileText(const std::string& name, const std::string& category = {})
{
    std::string xml = "<?xml version=\"1.0\"?><Preset pluginId=\"56543031\" name=\"" + name + "\"";
    if (!category.empty())
        xml += " category=\"" + category + "\"";
    return xml + "/>";
}

// One menu line: "# heading", "---" for a separator, else the item text
// ("[x]" in front of the selected item).
inline std::vector<std::string> menuLines(juce::ComboBox& box)
{
    std::vector<std::string> lines;
    for (juce::PopupMenu::MenuItemIterator it(*box.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            lines.emplace_back("---");
        else if (item.isSectionHeader)
            lines.push_back("# " + item.text.toStdString());
        else
            lines.push_back((item.itemID == box.getSelectedId() ? "[x] " : "") + item.text.toStdString());
    }
    return lines;
}

class HeaderRig : public IsolatedSettings
{
protected:
    void SetUp() override
    {
        IsolatedSettings::SetUp();
        // As in the editor: fonts without a typeface resolve to the embedded faces.
        QelLookAndFeel::useAsDefaultLookAndFeel();
        user = folder.path() / "user";
        machine = folder.path() / "machine";
        std::filesystem::create_directories(user);
        std::filesystem::create_directories(machine);
        processor = std::make_unique<VolumetraProcessor>();
        controller().presetRoots = {Utf8ToWstring(user.string() + "/"), Utf8ToWstring(machine.string() + "/")};
    }

    void TearDown() override
    {
        header.reset();
        dispatchPendingMessages();
        processor.reset();
        IsolatedSettings::TearDown();
    }

    ZvJuceController& controller() { return processor->controller(); }

    void writePreset(const std::filesystem::path& folderPath, const std::string& name, const std::string& category = {})
    {
        std::ofstream(folderPath / (name + ".xmlpreset")) << presetFileText(name, category);
    }

    // Rescans the folders, then builds the header and its menu.
    HeaderPanel& makeHeader()
    {
        controller().ScanPresets();
        controller().UpdatePresetBrowser();
        // The scan moved the entries; the program keeps naming the preset in use.
        const int32_t current = indexOf("Full Reset", true);
        controller().getHostParameter(HC_PROGRAM)->setParameterRaw(zmpi::Field::Value, sizeof(current), &current, 0);
        header = std::make_unique<HeaderPanel>(&controller(), bypassHandle, unityHandle);
        top.setSize(1050, 560);
        top.addAndMakeVisible(*header);
        header->setBounds(0, 0, 1050, 40);
        rebuild();
        return *header;
    }

    // What the bar's timer does 100 ms after a change.
    void rebuild()
    {
        dispatchPendingMessages();
        header->presetBar.timerCallback();
    }

    // The controller's list position of a preset.
    int indexOf(const std::string& name, bool factory = false)
    {
        const auto& list = controller().presets;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].name == name && list[i].isFactory == factory)
                return static_cast<int>(i);
        return -1;
    }

    // Selects a preset as the menu does, and lets the controller load it.
    void choose(const std::string& name, bool factory = false)
    {
        header->presetBar.presetBox.setSelectedId(indexOf(name, factory) + 1, juce::sendNotificationSync);
        controller().timerCallback();
        rebuild();
    }

    // The dialog window open on the top-level component, or null.
    template <typename Dialog>
    Dialog* openDialog()
    {
        for (auto* child : top.getChildren())
            if (auto* window = dynamic_cast<juce::ResizableWindow*>(child))
                if (auto* dialog = dynamic_cast<Dialog*>(window->getContentComponent()))
                    return dialog;
        return nullptr;
    }

    // Types a name into the open name dialog.
    PresetNameDialog& typeName(const std::string& name)
    {
        auto* dialog = openDialog<PresetNameDialog>();
        EXPECT_NE(dialog, nullptr);
        dialog->nameEditor.setText(juce::String::fromUTF8(name.c_str()), false);
        dialog->checkName();
        return *dialog;
    }

    // One edit as a knob gesture makes it: grab, value, release (one undo step).
    void setRelease(float value)
    {
        const int handle = controller().nativeParameters[0]->handle;
        const bool on = true, off = false;
        controller().setParameterValue(RawView(&on, 1), handle, zmpi::Field::Grab, 0);
        controller().setParameterValue(RawView(&value, sizeof(value)), handle, zmpi::Field::Value, 0);
        controller().setParameterValue(RawView(&off, 1), handle, zmpi::Field::Grab, 0);
    }

    float release()
    {
        float value = 0.0f;
        const std::string raw = controller().nativeParameters[0]->getValueRaw(zmpi::Field::Value, 0);
        if (raw.size() == sizeof(value))
            std::memcpy(&value, raw.data(), sizeof(value));
        return value;
    }

    std::string readFile(const std::filesystem::path& path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path user, machine;
    std::unique_ptr<VolumetraProcessor> processor;
    juce::Component top;
    std::unique_ptr<HeaderPanel> header;
};
} // namespace vt_test
