// libFuzzer entry: any bytes as an ".xmlpreset" file in the user preset
// folder: the library scan lists it, the Program control loads it, and
// "save as" writes the state it gave.
// - A file the scan lists is the one file there, under its own name, and
//   loads when chosen.
// - Once loaded, the state saves to a file that reads back to the same values.

#include "controller/preset_files/preset_file_io.h"
#include "engine/host_controls.h"
#include "tools/fuzz/controller_rig.h"

#include <cstddef>
#include <cstdint>
#include <string>

using vt_fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto user = vt_fuzz::scratchFolder() / "xmlpreset" / "USER Presets";
    vt_fuzz::clearFolder(user);
    const auto file = user / "Fuzzed.xmlpreset";
    vt_fuzz::writeFile(file, data, size);

    static const auto controller = vt_fuzz::makeController(user);
    controller->ScanPresets();
    if (controller->presets.empty())
        return 0;
    require(controller->presets.size() == 1, "the scan lists the one file there");
    const MpController::presetInfo& entry = controller->presets.front();
    require(entry.filename == Utf8ToWstring(file.string()) && entry.name == "Fuzzed" && !entry.isFactory,
            "the file is listed under its own name");

    const int32_t index = 0;
    require(controller->OnSetHostControl(HC_PROGRAM, static_cast<int>(zmpi::Field::Value), sizeof(index), &index, 0),
            "a file the scan lists loads when chosen");
    controller->tick();
    controller->sent();
    vt_fuzz::forgetOldPresets(*controller);

    const auto state = controller->getPreset("Copy");
    require(controller->SavePresetAs("Copy"), "the loaded state can be saved");
    controller->sent();
    const DawPreset saved(controller->parametersInfo, readPresetFile((user / "Copy.xmlpreset").string()), 0);
    vt_fuzz::requireSameState(*state, saved, true, "the saved state reads back to the same values");
    return 0;
}
