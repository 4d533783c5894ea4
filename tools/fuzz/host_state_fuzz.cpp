// libFuzzer entry: any bytes as the state a host hands back (the text stored
// under "jucePluginState"), through the state manager against the shipped
// parameter table, and through the preset reader as a bank entry.
// - A refused state leaves the saved state as it was.
// - An accepted state saves and restores to the same values, and its text
//   is stable from then on (write, read, write gives the same text).
// - The presets the manager keeps alive stay few once nobody holds them.

#include "bundle/bundle_info.h"
#include "plugin_state/processor_state_mgr.h"
#include "tools/fuzz/fuzz_support.h"

#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace
{
using vt_fuzz::require;

struct Rig
{
    Rig()
    {
        const std::string text = BundleInfo::instance().getResource("parameters.zv.xml");
        description.Parse(text.data(), text.size());
        manager.onPresetChanged = [](const PresetPtr&) {};
        manager.init(const_cast<tinyxml2::XMLElement*>(describedParameters(description)));
        require(!manager.parameterTable.empty(), "the shipped description has persistent parameters");
    }

    const int32_t pluginId = BundleInfo::instance().getPluginId();
    tinyxml2::XMLDocument description;
    ProcessorStateMgrVst3 manager{static_cast<uint32_t>(pluginId)};
};

Rig& rig()
{
    static Rig r;
    return r;
}

// The text read as a preset (a bank entry by index), written, read again:
// the second reading holds what the first did, to the digits written. Text
// that is no preset reads as nothing (hash 0), which is not written back.
void checkReaderRoundTrip(const std::map<int, paramInfo>& table, const std::string& text, int index, int32_t id)
{
    const DawPreset first(table, text, index);
    if (first.hash == 0)
    {
        require(first.params.empty() && first.name.empty(), "a text that is no preset reads as nothing");
        return;
    }
    const std::string written = first.toString(id);
    const DawPreset second(table, written, 0);
    vt_fuzz::requireSameState(first, second, true, "a preset read and written reads back to the same values");
    require(second.toString(id) == written, "a written preset reads and writes back to the same text");
}

void restoreAndSave(Rig& r, const std::string& text)
{
    ProcessorStateMgrVst3& manager = r.manager;

    const PresetPtr before = manager.getPreset();
    const std::string saved = before->toString(r.pluginId);
    const bool accepted = manager.setPresetFromXml(text);
    const PresetPtr after = manager.getPreset();
    if (!accepted)
    {
        require(after->toString(r.pluginId) == saved, "a refused state leaves the saved state as it was");
    }
    else
    {
        // Saved, restored into the same manager, saved again.
        const std::string first = after->toString(r.pluginId);
        require(manager.setPresetFromXml(first), "the plug-in's own state is accepted");
        const PresetPtr restored = manager.getPreset();
        vt_fuzz::requireSameState(*after, *restored, true, "a saved state restores to the same values");
        const std::string second = restored->toString(r.pluginId);
        require(manager.setPresetFromXml(second), "the plug-in's own state is accepted");
        require(manager.getPreset()->toString(r.pluginId) == second, "a restored state saves to the same text");
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Rig& r = rig();
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Both modes a host can meet: before and after the controller's start-up.
    r.manager.ignoreProgramChange = (size & 1) != 0;
    restoreAndSave(r, text);
    checkReaderRoundTrip(r.manager.parameterTable, text, static_cast<int>(size % 3), r.pluginId);

    // The timer frees the presets nobody holds; only the current one and the
    // snapshot may stay.
    r.manager.OnTimer();
    require(r.manager.retainedCount() <= 2, "the manager frees the presets nobody holds");
    return 0;
}
