// Host controls the controller serves itself: the preset list and program,
// the undo state, the processing side's liveness, the UI scale, and patch
// commands (undo, redo, A/B compare).

#include "controller/mp_controller.h"

#include "bundle/settings_file.h"
#include "controller/preset_files/preset_file_io.h"
#include "controller/preset_files/vst_preset_util.h"
#include "engine/host_controls.h"
#include "sdk/core/raw_conversions.h"
#include "sdk/files/file_helpers.h"
#include "sdk/logger/logger.h"
#include "sdk/text/c_number_text.h"
#include "sdk/text/conversion.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr int32_t kUndo = 17;
constexpr int32_t kRedo = 18;
constexpr int32_t kChooseA = 19;
constexpr int32_t kChooseB = 20;
constexpr int32_t kCopyAB = 21;

void storeWide(MpParameter& p, const std::wstring& text)
{
    p.rawValues.assign(1, ToRaw4(text));
}

template <typename T>
void storeValue(MpParameter& p, T value)
{
    p.rawValues.assign(1, std::string(reinterpret_cast<const char*>(&value), sizeof(T)));
}

std::wstring joinedPresetField(const std::vector<MpController::presetInfo>& presets, bool categories)
{
    // The list is split at commas, so a comma inside a name (from a file name
    // on disk) is shown as a low quotation mark instead of shifting every
    // later item against its program number.
    std::wstring joined;
    for (size_t i = 0; i < presets.size(); ++i)
    {
        if (i > 0)
            joined += L',';
        std::wstring item = Utf8ToWstring(categories ? presets[i].category : presets[i].name);
        std::replace(item.begin(), item.end(), L',', L'\u201A');
        joined += item;
    }
    return joined;
}

// The stored scale when it is a number from 0.25 to 8, else 1.
float hostControlUIScale()
{
    const std::wstring text = SettingsFile::GetValue(SettingsFile::productName(), L"PluginUIScale", L"");
    float scale = 0.0f;
    if (!SettingsFile::readFloat(text, scale) || !(scale >= 0.25f && scale <= 8.0f))
        return 1.0f;
    return scale;
}
} // namespace

MpParameter* MpController::getHostParameter(int hostControl)
{
    for (const auto& p : parameters)
        if (p->hostControl == hostControl)
            return p.get();
    return createHostParameter(hostControl);
}

ZvParameter_vst3_hostControl* MpController::createHostParameter(int hostControl)
{
    static constexpr int supported[] = {HC_PATCH_COMMANDS,       HC_PROGRAM_NAMES_LIST, HC_PROGRAM,
                                        HC_PROGRAM_NAME,         HC_PROGRAM_CATEGORIES_LIST,
                                        HC_PROGRAM_MODIFIED,     HC_CAN_UNDO,           HC_CAN_REDO,
                                        HC_PROCESSOR_OFFLINE,    HC_UI_SCALE};
    if (std::find(std::begin(supported), std::end(supported), hostControl) == std::end(supported))
        return nullptr;

    auto p = std::make_unique<ZvParameter_vst3_hostControl>(this, hostControl);
    switch (hostControl)
    {
    case HC_PATCH_COMMANDS:
        p->enumList = L"Load Preset=2,Save Preset,Import Bank,Export Bank,Load MIDI,Save MIDI";
        if (undoManager.enabled)
            p->enumList += L", Undo=17, Redo";
        break;
    case HC_PROGRAM_NAMES_LIST:
        storeWide(*p, joinedPresetField(presets, false));
        break;
    case HC_PROGRAM:
        p->rangeMaximum = std::max(0, static_cast<int>(presets.size()) - 1);
        storeValue(*p, int32_t{-1});
        break;
    case HC_PROGRAM_NAME:
        storeWide(*p, L"Factory");
        break;
    case HC_PROGRAM_CATEGORIES_LIST:
        storeWide(*p, joinedPresetField(presets, true));
        break;
    case HC_UI_SCALE:
        storeValue(*p, hostControlUIScale());
        break;
    default:
        break;  // the bools start false
    }
    p->persistent = false;

    int largest = -1;
    for (const auto& [handle, parameter] : parametersByHandle)
        largest = std::max(largest, handle);
    p->handle = parametersByHandle.empty() ? 0 : largest + 1;

    ZvParameter_vst3_hostControl* made = p.get();
    addParameter(std::move(p));
    return made;
}

void MpController::UpdateProgramCategoriesHc(MpParameter* p)
{
    const std::wstring text = joinedPresetField(presets, p->hostControl == HC_PROGRAM_CATEGORIES_LIST);
    p->setParameterRaw(zmpi::Field::Value, static_cast<int>(text.size() * sizeof(wchar_t)), text.data(), 0);
}

bool MpController::OnSetHostControl(int hostControl, int field, int size, const void* data, int voice)
{
    if (field != static_cast<int>(zmpi::Field::Value))
        return true;
    int32_t number = 0;
    if (data && size >= static_cast<int>(sizeof(number)))
        std::memcpy(&number, data, sizeof(number));
    else if (hostControl == HC_PATCH_COMMANDS || hostControl == HC_PROGRAM)
        return true;

    if (hostControl == HC_PATCH_COMMANDS)
    {
        switch (number)
        {
        case kUndo: undoManager.undo(this); break;
        case kRedo: undoManager.redo(this); break;
        case kChooseA: undoManager.getA(this); break;
        case kChooseB: undoManager.getB(this); break;
        case kCopyAB: undoManager.copyAB(this); break;
        default: break;
        }
        return true;
    }

    if (hostControl != HC_PROGRAM || programSyncGuard)
        return true;
    if (number < 0 || number >= static_cast<int32_t>(presets.size()))
        return true;
    const presetInfo entry = presets[static_cast<size_t>(number)];

    // Read first: a file that no longer reads as a preset, or is another
    // plug-in's by now, is refused before the bar shows it as loaded.
    std::string text;
    if (!entry.isSession)
    {
        text = presetText(entry);
        if (const std::string refusal = presetRefusal(text); !refusal.empty())
        {
            zv_logger::log("MpController: program " + entry.name + " not loaded: " + refusal + "\n");
            return false;
        }
    }

    for (const auto& p : parameters)
    {
        if (p->hostControl != HC_PROGRAM_NAME)
            continue;
        const std::wstring name = Utf8ToWstring(entry.name);
        if (p->setParameterRaw(zmpi::Field::Value, static_cast<int>(name.size() * sizeof(wchar_t)), name.data(), 0))
            p->updateProcessor(zmpi::Field::Value, voice);
        break;
    }
    if (entry.isSession)
        setPresetFromSelf(&sessionPreset);
    else
        setPresetXmlFromSelf(text);
    setModified(false);
    return true;
}

std::string MpController::presetText(const presetInfo& entry)
{
    // Factory presets are found by the resource name recorded when the list
    // was made, so a name with characters a file name cannot hold still loads.
    if (entry.isFactory)
        return getFactoryPresetXml(WStringToUtf8(entry.filename));
    return loadNativePresetAnyFormat(entry.filename);
}

std::string MpController::loadNativePresetAnyFormat(const std::wstring& filename)
{
    if (filename.find(L".xmlpreset") != std::wstring::npos)
        return readPresetFile(WStringToUtf8(filename));
    std::string text = NativePresetUtil::ReadAnyFormat(filename);
    return text.empty() ? loadNativePreset(filename) : text;
}

float MpController::getStoredUIScale()
{
    float scale = 1.0f;
    if (!SettingsFile::readFloat(SettingsFile::GetValue(SettingsFile::productName(), L"PluginUIScale", L""), scale))
        return 1.0f;
    return scale;
}

void MpController::storeUIScale(float scale)
{
    // Six decimals in the "C" convention, whatever the host's locale.
    SettingsFile::SetValue(SettingsFile::productName(), L"PluginUIScale",
                           Utf8ToWstring(c_number_text::formatFixed(scale, 6)));
}
