// libFuzzer entry: any bytes as the parameter description
// ("parameters.zv.xml"), as the state manager's table and the controller's
// parameters are built from it.
// - Every persistent parameter has a default of one to 128 values, each of
//   its datatype's size.
// - A preset of the defaults, and the controller's state, save and read back
//   to the same values.

#include "tools/fuzz/controller_rig.h"

#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace
{
using vt_fuzz::require;

void checkTable(const std::map<int, paramInfo>& table)
{
    for (const auto& [handle, info] : table)
    {
        require(!info.defaultRaw.empty() && info.defaultRaw.size() <= kMaxVoiceValues,
                "a parameter has one to 128 default values");
        const size_t fixed = zeroRawValue(info.ValueType).size();
        for (const std::string& raw : info.defaultRaw)
            require(fixed == 0 || raw.size() == fixed, "a default value has its datatype's size");
    }
}
// The controller's state as a preset read against the table would hold it:
// only the table's parameters, and enum values (16 bits in the controller) as
// int, as the table keeps them: the same number either way.
DawPreset asTheTableKeepsIt(DawPreset preset, const std::map<int, paramInfo>& table)
{
    // What the table does not know is never read back (handle -1 among it).
    std::erase_if(preset.params, [&](const auto& entry) { return !table.count(entry.first); });
    for (auto& [handle, value] : preset.params)
    {
        if (value.dataType != DT_ENUM)
            continue;
        value.dataType = DT_INT;
        for (std::string& raw : value.rawValues)
        {
            int16_t number = 0;
            std::memcpy(&number, raw.data(), std::min(raw.size(), sizeof(number)));
            const int32_t widened = number;
            raw.assign(reinterpret_cast<const char*>(&widened), sizeof(widened));
        }
    }
    return preset;
}
// Whether some handle is described twice: the state's table then holds the
// later entry and the controller finds the first, as both are specified.
bool describesAHandleTwice(const tinyxml2::XMLElement* parameters)
{
    std::set<int> seen;
    for (const auto* p = parameters ? parameters->FirstChildElement("Parameter") : nullptr; p;
         p = p->NextSiblingElement("Parameter"))
    {
        int handle = -1;
        p->QueryIntAttribute("Handle", &handle);
        if (!seen.insert(handle).second)
            return true;
    }
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vt_fuzz::isolateUserFolders();
    const std::string text(reinterpret_cast<const char*>(data), size);
    tinyxml2::XMLDocument document;
    document.Parse(text.data(), text.size());
    std::map<int, paramInfo> table;
    init(table, describedParameters(document));
    checkTable(table);

    const DawPreset defaults(table, "<Preset/>", 0);
    const DawPreset read(table, defaults.toString(0), 0);
    vt_fuzz::requireSameState(defaults, read, true, "a preset of the defaults reads back to the same values");

    if (describesAHandleTwice(describedParameters(document)))
        return 0;
    // The controller builds one parameter per entry; its state saves and reads back.
    vt_test::ControllerDouble controller(1 << 16);
    controller.presetRoots = {L"/nonexistent/", {}};
    controller.Initialize(text);
    controller.sent();
    checkTable(controller.parametersInfo);
    const auto state = controller.getPreset("");
    DawPreset saved(controller.parametersInfo, state->toString(0), 0);
    // The name is the program-name parameter's text, whatever datatype the
    // description gives that parameter: only the values are compared.
    saved.name = state->name;
    saved.category = state->category;
    vt_fuzz::requireSameState(asTheTableKeepsIt(*state, controller.parametersInfo), saved, true,
                              "the controller's state saves and reads back");
    return 0;
}
