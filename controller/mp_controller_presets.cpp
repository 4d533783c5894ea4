// Applying a preset to the parameters, matching it with the preset list, and
// capturing the current state as a preset.

#include "controller/mp_controller.h"

#include "controller/preset_files/preset_file_io.h"
#include "engine/host_controls.h"
#include "sdk/core/raw_conversions.h"
#include "sdk/logger/logger.h"
#include "sdk/text/conversion.h"

#include <algorithm>
#include <iterator>

namespace
{
// Moves the whole parameter state into and out of DawPreset objects. setPreset writes category,
// name and values to the parameters and then lets syncPresetControls find the list entry that
// stands for the preset, by hash, then by name, or else as a session entry added to the list.
// getPreset goes the other way and collects the persistent parameters. Program name and category
// are wide text in the parameters but UTF-8 in a preset, so they are converted in both directions.
void setWide(MpParameter& p, const std::string& utf8)
{
    const std::string raw = ToRaw4(Utf8ToWstring(utf8));
    p.setParameterRaw(zmpi::Field::Value, static_cast<int>(raw.size()), raw.data(), 0);
}
} // namespace

std::string MpController::currentPresetName()
{
    for (const auto& p : parameters)
    {
        if (p->hostControl != HC_PROGRAM_NAME)
            continue;
        const RawView raw = p->getValueRaw(zmpi::Field::Value, 0);
        // The raw size is in bytes and the string wants characters: 8 bytes are two characters
        // where wchar_t has four bytes, and four where it has two.
        return WStringToUtf8(std::wstring(static_cast<const wchar_t*>(raw.data), raw.size / sizeof(wchar_t)));
    }
    return {};
}

// Parameters that the preset does not mention keep their values, since only the preset's own
// entries are walked.
void MpController::setPreset(const DawPreset* preset)
{
    if (zv_logger::is_log_enabled())
        zv_logger::log("MpController::setPreset()\n");

    for (const auto& p : parameters)
    {
        if (p->hostControl == HC_PROGRAM_CATEGORY)
        {
            setWide(*p, preset->category);
            break;
        }
    }
    if (MpParameter* programName = getHostParameter(HC_PROGRAM_NAME))
        setWide(*programName, preset->name);

    // Parameters marked ignoreProgramChange keep their value when the preset asks for that, except
    // with an init preset, which sets them too.
    const bool keepMarked = preset->ignoreProgramChangeActive && !preset->isInitPreset;
    for (const auto& [handle, value] : preset->params)
    {
        MpParameter* p = findParameter(handle);
        // An entry with an unknown handle or another data type is skipped and the rest of the
        // preset still applies.
        if (!p || p->datatype != value.dataType || (p->ignoreProgramChange && keepMarked))
            continue;
        for (size_t voice = 0; voice < value.rawValues.size(); ++voice)
        {
            const std::string& raw = value.rawValues[voice];
            const bool changed = p->setParameterRaw(zmpi::Field::Value, static_cast<int>(raw.size()), raw.data(),
                                                    static_cast<int>(voice));
            p->upDateImmediateValue();
            if (changed)
                p->updateDaw();
        }
    }

    // Has to come before syncPresetControls, which may replace this reference with the stored
    // preset. The undo manager gets its own copy because the preset belongs to the caller.
    if (preset->resetUndo)
        undoManager.initial(this, std::make_unique<DawPreset>(*preset));
    syncPresetControls(preset);
}

void MpController::syncPresetControls(const DawPreset* preset)
{
    if (!preset->resetUndo)
        return;

    // A preset without a name is looked up and listed as 'Init'.
    const std::string name = preset->name.empty() ? std::string("Init") : preset->name;
    int index = -1;
    int nameMatch = -1;
    for (size_t i = 0; i < presets.size(); ++i)
    {
        // Reading an entry in full is costly, so it is done only for one of the same name, and
        // just once, as hashLater is cleared afterwards.
        if (presets[i].hashLater && presets[i].name == preset->name)
        {
            presets[i].hash = parsePreset(presets[i].filename, presetText(presets[i])).hash;
            presets[i].hashLater = false;
        }
        if (!presets[i].hashLater && presets[i].hash == preset->hash)
        {
            index = static_cast<int>(i);
            break;
        }
        // Only a fallback in case no hash matches. Later matches overwrite earlier ones: with the
        // name at positions 2 and 5, the result is 5.
        if (presets[i].name == name && !presets[i].isSession)
            nameMatch = static_cast<int>(i);
    }

    if (index < 0 && nameMatch >= 0)
    {
        // Compared with the stored preset on what both hold, listed under the
        // entry's name. When they differ the state is modified relative to the
        // stored preset, not to what was applied: the stored one is the undo
        // reference and the applied state one step after it, so a restored
        // session keeps its modified mark and an undo returns to the stored
        // preset.
        index = nameMatch;
        const presetInfo& entry = presets[static_cast<size_t>(index)];
        auto stored = std::make_unique<DawPreset>(parametersInfo, presetText(entry));
        if (stored->name != entry.name)
        {
            stored->name = entry.name;
            stored->calcHash();
        }
        // When both hold the same, the undo reference that setPreset has set stays as it is.
        if (!holdsTheSame(*stored, *preset))
        {
            undoManager.initial(this, std::move(stored));
            undoManager.push("Restored state", std::make_unique<DawPreset>(*preset));
            undoManager.UpdateGui(this);
        }
    }
    else if (index < 0)
    {
        // At most one session entry exists, so the previous one goes first. The size is read after
        // that and is the position of the new entry: with 12 entries left, its index is 12.
        presets.erase(std::remove_if(presets.begin(), presets.end(), [](const presetInfo& e) { return e.isSession; }),
                      presets.end());
        presetInfo session;
        session.name = name;
        session.category = preset->category;
        session.index = static_cast<int32_t>(presets.size());
        session.hash = preset->hash;
        session.isSession = true;
        presets.push_back(session);
        index = session.index;
        // The session entry has no file behind it, so the full preset is kept here.
        sessionPreset = *preset;
    }

    if (MpParameter* program = getHostParameter(HC_PROGRAM))
    {
        // The flag is set just while Program is written, which marks the change as following a
        // preset already applied and not as the choice of a new one.
        programSyncGuard = true;
        const int32_t number = index;
        if (program->setParameterRaw(zmpi::Field::Value, sizeof(number), &number, 0))
            updateGuis(program, zmpi::Field::Value, 0);
        programSyncGuard = false;
    }
    // The index is valid by now, as each way through the search has set it. The entry's name
    // replaces the one setPreset wrote, for example 'Init' for an empty name.
    if (MpParameter* programName = getHostParameter(HC_PROGRAM_NAME))
        setWide(*programName, presets[static_cast<size_t>(index)].name);
}

// Captures voice 0 of each persistent parameter. Program name and category go into the preset's
// own fields, not among its values.
std::unique_ptr<DawPreset> MpController::getPreset(std::string name)
{
    auto preset = std::make_unique<DawPreset>();
    for (const auto& p : parameters)
    {
        if (p->hostControl == HC_PROGRAM_NAME)
        {
            preset->name = WStringToUtf8(static_cast<std::wstring>(p->getValueRaw(zmpi::Field::Value, 0)));
        }
        else if (p->hostControl == HC_PROGRAM_CATEGORY)
        {
            preset->category = WStringToUtf8(static_cast<std::wstring>(p->getValueRaw(zmpi::Field::Value, 0)));
        }
        else if (p->persistent)
        {
            paramValue& value = preset->params[p->handle];
            value.dataType = p->datatype;
            value.rawValues.push_back(static_cast<std::string>(p->getValueRaw(zmpi::Field::Value, 0)));
            // -1 means that no controller is assigned, and then the preset's MIDI fields stay at
            // their defaults.
            if (p->midiController != -1)
            {
                value.MIDI = p->midiController;
                value.MIDI_SYSEX = p->midiSysex;
            }
        }
    }
    if (!name.empty())
        preset->name = std::move(name);
    preset->name = SanitizeFileName(preset->name);
    // Comes last, since the name and all values have to be final before the hash is taken.
    preset->calcHash();
    return preset;
}

// Equal hashes settle it at once. Otherwise each side is reduced to what can be compared and
// hashed again; the lambda takes its first preset by value, so the originals stay intact.
bool MpController::holdsTheSame(const DawPreset& a, const DawPreset& b) const
{
    if (a.hash == b.hash)
        return true;
    auto compared = [this](DawPreset p, const DawPreset& other) {
        for (auto it = p.params.begin(); it != p.params.end();)
        {
            const auto info = parametersInfo.find(it->first);
            const int hostControl = info == parametersInfo.end() ? -1 : info->second.HostControl;
            // A host-control parameter that only one side has is dropped, so it makes no
            // difference. An ordinary parameter missing on one side stays in and makes the two
            // differ, and so does a handle without a description, which counts as ordinary.
            const bool leftOut = hostControl == HC_PROGRAM_NAME || hostControl == HC_PROGRAM_CATEGORY ||
                                 (hostControl != -1 && !other.params.count(it->first));
            it = leftOut ? p.params.erase(it) : std::next(it);
        }
        p.calcHash();
        return p.hash;
    };
    return compared(a, b) == compared(b, a);
}

// Position 0 is the undo reference itself. With a history of three, positions 1 and 2 count as
// modified; an empty history never does.
bool MpController::isPresetModified() const
{
    const int size = static_cast<int>(undoManager.history.size());
    return undoManager.position > 0 && undoManager.position < size;
}
