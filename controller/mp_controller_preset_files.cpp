// Presets, banks and MIDI-learn assignments exchanged with files the user
// picks in a file dialog.

#include "controller/mp_controller.h"

#include "bundle/bundle_info.h"
#include "controller/preset_files/preset_file_io.h"
#include "engine/host_controls.h"
#include "plugin_state/preset/parameter_description.h"
#include "sdk/core/raw_conversions.h"
#include "sdk/files/file_helpers.h"
#include "sdk/logger/logger.h"
#include "sdk/text/conversion.h"

#include <tinyxml2.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace
{
// The values have to match the HC_PATCH_COMMANDS enum list, which starts at "Load Preset=2" and
// counts up, so Load MIDI is 6 and Save MIDI is 7. Inserting or reordering an entry in one place
// needs the same change in the other.
enum DialogType
{
    kLoadPreset = 2,
    kSavePreset,
    kImportBank,
    kExportBank,
    kLoadMidi,
    kSaveMidi,
};

// SysEx texts of a MIDI-learn file longer than this are not taken.
constexpr size_t maxSysexTextBytes = 1024;

// The whole text as a 32-bit hexadecimal number.
bool readHex(const char* text, uint32_t& value)
{
    if (!text || !*text)
        return false;
    // strtoull sets errno on overflow but does not clear it on success, so an older error would
    // make a good number look bad.
    errno = 0;
    char* end = nullptr;
    const unsigned long long read = std::strtoull(text, &end, 16);
    // The read is 64 bits wide, so "1ffffffff" parses without an error and is refused by the range
    // test. strtoull also accepts a leading minus and wraps the result, hence the separate test
    // for it. On failure the caller's value is left as it was.
    if (errno != 0 || *end != '\0' || read > 0xffffffffULL || *text == '-')
        return false;
    value = static_cast<uint32_t>(read);
    return true;
}

// The whole text as a decimal 32-bit integer (a number beyond the range is
// none, where the C library's readers give its nearest end).
bool readInt(const char* text, int& value)
{
    if (!text || !*text)
        return false;
    const char* end = text + std::strlen(text);
    // from_chars ignores the locale and takes no leading space or plus sign. For "12a" it stores
    // 12 and stops at the "a", so the result is false although value has changed; callers must go
    // by the result.
    const auto [stop, error] = std::from_chars(text, end, value);
    return error == std::errc() && stop == end;
}

std::string hexId(int32_t id)
{
    char text[16];
    // The cast keeps negative ids printable: -1 becomes "ffffffff", which readHex turns back into
    // the same 32 bits.
    std::snprintf(text, sizeof(text), "%08x", static_cast<uint32_t>(id));
    return text;
}

// A null path, an empty text and malformed XML all give false, so callers need just one test
// before they look for their root element.
bool loadDocument(tinyxml2::XMLDocument& document, const char* path)
{
    const std::string text = path ? readPresetFile(path) : std::string();
    return !text.empty() && document.Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS;
}

bool saveDocument(tinyxml2::XMLDocument& document, const char* path)
{
    if (!path || !*path)
        return false;
    tinyxml2::XMLPrinter printer;  // indented
    document.Print(&printer);
    // CStrSize counts the terminating null, which must not end up in the file.
    return writeFileReplacing(path, std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1)));
}

// Makes one element of a bank into the text of a document of its own, with a declaration. The
// element is cloned because a tinyxml2 node belongs to the document that created it and cannot be
// inserted into another.
std::string printedElement(const tinyxml2::XMLElement& element)
{
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration());
    document.InsertEndChild(element.DeepClone(&document));
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1));
}

void setWide(MpParameter& p, const std::wstring& text)
{
    // The size is in bytes without a terminator: a name of 3 characters is 6 bytes where wchar_t
    // has 2 bytes and 12 where it has 4.
    p.setParameterRaw(zmpi::Field::Value, static_cast<int>(text.size() * sizeof(wchar_t)), text.data(), 0);
}
} // namespace

void MpController::OnFileDialogComplete(int type, int result)
{
    // Taking the dialog out of the member first leaves the member empty on every path out of here,
    // cancelled or not, and destroys the dialog when the function ends.
    const std::unique_ptr<FileDialog> dialog = std::move(fileDialog);
    if (result != 0 || !dialog)
        return;
    const std::string file = dialog->getSelectedFile();
    if (file.empty())
        return;
    const bool isXml = GetExtension(file) == "xmlpreset";

    switch (type)
    {
    case kLoadPreset:
        if (isXml)
        {
            ImportPresetXml(file.c_str());
        }
        else
        {
            // An empty text, or one that is no preset, would reset every
            // parameter to nothing; the state manager refuses another
            // plug-in's.
            const std::string text = loadNativePresetAnyFormat(Utf8ToWstring(file));
            // An empty refusal means the text is accepted. Otherwise the reason is logged and the
            // current state stays as it is.
            if (const std::string refusal = presetRefusal(text); refusal.empty())
                setPresetXmlFromSelf(text);
            else
                zv_logger::log("MpController: " + file + " not loaded: " + refusal + "\n");
        }
        break;
    case kSavePreset:
        if (isXml)
        {
            ExportPresetXml(file.c_str(), "");
            break;
        }
        {
            std::wstring base, folder, extension;
            decompose_filename(Utf8ToWstring(file), base, folder, extension);
            const std::string name = WStringToUtf8(base);
            // The file's base name becomes the preset's name. An unsuitable one ends the save
            // here, before any parameter is changed or a file is written.
            if (!isSafePresetName(name))
                break;
            // Name and category are set before getPreset takes the state further down, so the
            // state is taken with the new values in place.
            for (const auto& p : parameters)
            {
                if (p->hostControl == HC_PROGRAM_NAME)
                {
                    setWide(*p, base);
                    p->updateProcessor(zmpi::Field::Value, 0);
                    updateGuis(p.get(), zmpi::Field::Value, 0);
                }
                else if (p->hostControl == HC_PROGRAM_CATEGORY)
                {
                    const std::wstring category = getCategoryOverride();
                    // Without an override the present category stays. The processor and the GUIs
                    // are told only when setParameterRaw returns true.
                    if (!category.empty() &&
                        p->setParameterRaw(zmpi::Field::Value, static_cast<int>(category.size() * sizeof(wchar_t)),
                                           category.data(), 0))
                    {
                        p->updateProcessor(zmpi::Field::Value, 0);
                        updateGuis(p.get(), zmpi::Field::Value, 0);
                    }
                }
            }
            saveNativePreset(file.c_str(), name, getPreset("")->toString(BundleInfo::instance().getPluginId(), {}, -1));
            // The rescan has to come after the save and before the search below, which looks for
            // the new preset's index in the refreshed list.
            ScanPresets();
            UpdatePresetBrowser();
            for (const auto& p : parameters)
            {
                if (p->hostControl != HC_PROGRAM)
                    continue;
                for (size_t i = 0; i < presets.size(); ++i)
                {
                    // The name alone could match a preset of another category that stands earlier
                    // in the list. If the saved preset is found at index 5, HC_PROGRAM becomes 5;
                    // if it is not found, the program value stays.
                    if (presets[i].name == name && presets[i].category == "User")
                    {
                        const int32_t index = static_cast<int32_t>(i);
                        // The index is stored directly. Going through OnSetHostControl would load
                        // the preset just saved all over again.
                        p->setParameterRaw(zmpi::Field::Value, sizeof(index), &index, 0);
                        updateGuis(p.get(), zmpi::Field::Value, 0);
                        break;
                    }
                }
            }
            setModified(false);
        }
        break;
    case kImportBank: ImportBankXml(file.c_str()); break;
    case kExportBank: ExportBankXml(file.c_str()); break;
    case kLoadMidi: ImportMidiSettingsXml(file.c_str()); break;
    case kSaveMidi: ExportMidiSettingsXml(file.c_str()); break;
    default: break;
    }
}

bool MpController::ImportPresetXml(const char* path, int)
{
    const std::string text = path ? readPresetFile(path) : std::string();
    // The text is checked before it is applied, so a refused file leaves the current preset in
    // place.
    if (const std::string refusal = presetRefusal(text); !refusal.empty())
    {
        zv_logger::log(std::string("MpController: ") + (path ? path : "") + " not loaded: " + refusal + "\n");
        return false;
    }
    setPresetXmlFromSelf(text);
    return true;
}

bool MpController::ExportBankXml(const char* path)
{
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration());
    tinyxml2::XMLElement* root = document.NewElement("Presets");
    document.InsertEndChild(root);
    const int current = getCurrentPresetIndex();

    for (size_t i = 0; i < presets.size(); ++i)
    {
        const presetInfo& entry = presets[i];
        std::string text;
        // The current preset is taken from the live state, so edits not yet saved go into the
        // bank. It is also the one case in which a factory or session preset is exported.
        if (static_cast<int>(i) == current)
            text = getPreset("")->toString(BundleInfo::instance().getPluginId(), {}, -1);
        else if (!entry.isFactory && !entry.isSession)  // their file names name no file
            text = loadNativePresetAnyFormat(entry.filename);

        tinyxml2::XMLDocument preset;
        // A preset without readable text is left out and the rest of the bank is still written.
        // The result tells only whether the bank file was saved.
        if (text.empty() || preset.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
            continue;
        if (const tinyxml2::XMLElement* element = preset.FirstChildElement("Preset"))
            root->InsertEndChild(element->DeepClone(&document));
    }
    return saveDocument(document, path);
}

// Splits a bank into one native preset file per element in the user folder. Returns the number of
// files written, which can be 0, or -1 when the bank cannot be read or there is no user folder to
// write to.
int MpController::ImportBankXml(const char* path)
{
    const int current = getCurrentPresetIndex();
    tinyxml2::XMLDocument document;
    if (!loadDocument(document, path))
        return -1;
    const tinyxml2::XMLElement* bank = document.FirstChildElement("Presets");
    if (!bank)
        return -1;

    std::string folder;
    if (!presetRoots.user.empty())
    {
        std::error_code error;
        CreateFolderRecursive(presetRoots.user, error);
        // The folder name stays empty when no user root is set or creating it failed, and the test
        // below then stops before anything is written.
        if (!error)
            folder = WStringToUtf8(presetRoots.user);
    }
    if (folder.empty())
        return -1;

    const uint32_t pluginId = static_cast<uint32_t>(BundleInfo::instance().getPluginId());
    const std::string extension = "." + WStringToUtf8(getNativePresetExtension());
    int written = 0;
    for (const auto* e = bank->FirstChildElement("Preset"); e; e = e->NextSiblingElement("Preset"))
    {
        uint32_t id = 0;
        // Only a readable id that differs rules a preset out; one with a missing or malformed id
        // is still taken. The MIDI import is stricter and requires a matching id.
        if (readHex(e->Attribute("pluginId"), id) && id != pluginId)
            continue;
        const char* name = e->Attribute("name");
        if (!name)
            name = e->Attribute("Name");
        // Names come from the file: only plain names inside the user folder.
        if (!name || !isSafePresetName(name))
            continue;
        if (writeNewFile(combinePathAndFile(folder, name) + extension, printedElement(*e)))
            ++written;
    }

    // The list must be rebuilt first, since OnSetHostControl checks the index against it and loads
    // from it. An index below 0 or past its end is ignored there.
    ScanPresets();
    OnSetHostControl(HC_PROGRAM, static_cast<int>(zmpi::Field::Value), sizeof(current), &current, 0);
    UpdatePresetBrowser();
    return written;
}

bool MpController::ImportMidiSettingsXml(const char* path)
{
    tinyxml2::XMLDocument document;
    if (!loadDocument(document, path))
        return false;
    const tinyxml2::XMLElement* root = document.FirstChildElement("MidiLearn");
    uint32_t id = 0;
    // Assignments of another plug-in's parameters mean nothing here, and a
    // file that does not say whose it is may be anyone's.
    if (!root || !readHex(root->Attribute("pluginId"), id) ||
        id != static_cast<uint32_t>(BundleInfo::instance().getPluginId()))
        return false;

    // Keyed by parameter handle. emplace keeps the first entry, so a second Param with the same id
    // has no effect.
    std::map<int, std::pair<int, std::wstring>> assignments;
    for (const auto* p = root->FirstChildElement("Param"); p; p = p->NextSiblingElement("Param"))
    {
        int handle = 0;
        int midi = 0;
        if (!readInt(p->Attribute("id"), handle) || !readInt(p->Attribute("MIDI"), midi))
            continue;
        const char* sysex = p->Attribute("MIDI_SYSEX");
        // An overlong text drops the whole entry, not just its SysEx part, so the parameter ends
        // up without an assignment below.
        if (sysex && std::strlen(sysex) > maxSysexTextBytes)
            continue;
        // No controller, no SysEx: the export writes neither for it.
        assignments.emplace(handle, std::make_pair(midi, midi == -1 ? std::wstring() : wideFromXmlText(sysex)));
    }

    // The file replaces the whole mapping: a parameter it does not mention is reset to -1 with no
    // SysEx. This runs only after the root and plug-in id have passed, so a refused file clears
    // nothing.
    for (const auto& p : parameters)
    {
        if (p->hostControl != -1)
            continue;
        const auto found = assignments.find(p->handle);
        if (found == assignments.end())
            setParameterMidiAssignment(p.get(), -1, {});
        else
            setParameterMidiAssignment(p.get(), found->second.first, found->second.second);
    }
    return true;
}

bool MpController::ExportMidiSettingsXml(const char* path)
{
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration());
    tinyxml2::XMLElement* root = document.NewElement("MidiLearn");
    // The import refuses a file without this id, and reads it back as hexadecimal with readHex.
    root->SetAttribute("pluginId", hexId(BundleInfo::instance().getPluginId()).c_str());
    document.InsertEndChild(root);
    for (const auto& p : parameters)
    {
        // A controller of -1 means unassigned. Such parameters need no entry, because the import
        // clears whatever is absent; host controls are skipped on both sides.
        if (p->midiController == -1 || p->hostControl != -1)
            continue;
        tinyxml2::XMLElement* e = document.NewElement("Param");
        e->SetAttribute("id", p->handle);
        e->SetAttribute("MIDI", p->midiController);
        if (!p->midiSysex.empty())
            e->SetAttribute("MIDI_SYSEX", WStringToUtf8(p->midiSysex).c_str());
        root->InsertEndChild(e);
    }
    return saveDocument(document, path);
}
