#pragma once
// The plug-in state as a value: name, category and, per parameter handle, the
// raw value per voice with its MIDI binding (the engine's view), plus a hash
// of its XML text. The XML form is the host state, the factory presets and
// the user preset files:
//   <Preset pluginId="%08x" name=".." category=".."><Param id=".." val=".." MIDI=".." MIDI_SYSEX=".."/>...
// Read also as a bank (root "Presets") and in the older form (root "Controller").

#include "engine/daw_preset_view.h"
#include "plugin_state/preset/parameter_description.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

class DawPreset : public DawPresetView
{
public:
    DawPreset() = default;
    DawPreset(const DawPreset&) = default;
    DawPreset& operator=(const DawPreset&) = default;

    // Reads preset XML against the parameter table; presetIndex picks a
    // preset of a bank. Text that does not parse gives an empty preset
    // (hash 0); otherwise the hash is set.
    DawPreset(const std::map<int, paramInfo>& table, const std::string& xml, int presetIndex = 0);

    // The preset XML. nameOverride, when not empty, is written as the name;
    // "version" is written only when version > 0.
    std::string toString(int pluginId, const std::string& nameOverride = {}, int version = -1) const;

    // hash := the string hash of toString(0).
    void calcHash();

    std::string name;
    std::string category;
    size_t hash = 0;
    // The "pluginId" the text carried, when it carried a hexadecimal one: who
    // wrote it. Never written back (the writer takes the id to write).
    std::optional<uint32_t> readPluginId;
    // The text is that plug-in's or does not say whose it is: what the state
    // manager takes for it.
    bool isOf(uint32_t pluginId) const { return !readPluginId || *readPluginId == pluginId; }
    bool resetUndo = true;  // the controller restarts its undo history with it
};
