// libFuzzer entry: any bytes as a MIDI-learn file ("Load MIDI").
// - A refused file changes no assignment.
// - An accepted one, exported and imported again over other assignments,
//   gives back the same assignments; no SysEx text beyond the bound is taken.

#include "controller/preset_files/preset_file_io.h"
#include "tools/fuzz/controller_rig.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using vt_fuzz::require;
using Assignments = std::vector<std::tuple<int, int, std::wstring>>;

Assignments assignments(const MpController& controller)
{
    Assignments all;
    for (const auto& p : controller.parameters)
        all.emplace_back(p->handle, p->midiController, p->midiSysex);
    return all;
}

// Something else than any file can restore: every parameter learned.
void learnOthers(vt_test::ControllerDouble& controller)
{
    for (const auto& p : controller.parameters)
        if (p->hostControl == -1)
            controller.setParameterMidiAssignment(p.get(), 0x02000000 | (p->handle & 0x7f), L"F0 nn F7");
    controller.sent();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto folder = vt_fuzz::scratchFolder() / "midi";
    static const auto controller = vt_fuzz::makeController(folder / "user");
    static const auto file = folder / "learned.xml";
    static const auto exported = folder / "exported.xml";
    std::filesystem::create_directories(folder);

    learnOthers(*controller);
    const Assignments before = assignments(*controller);
    vt_fuzz::writeFile(file, data, size);
    const bool accepted = controller->ImportMidiSettingsXml(file.c_str());
    controller->sent();
    const Assignments after = assignments(*controller);
    if (!accepted)
    {
        require(after == before, "a refused MIDI-learn file changes no assignment");
        return 0;
    }
    for (const auto& [handle, midi, sysex] : after)
        require(sysex.size() <= 1024, "no SysEx text beyond the bound is taken");

    require(controller->ExportMidiSettingsXml(exported.c_str()), "the assignments can be exported");
    learnOthers(*controller);
    require(controller->ImportMidiSettingsXml(exported.c_str()), "an exported file is accepted");
    controller->sent();
    require(assignments(*controller) == after, "exported assignments import to the same assignments");
    return 0;
}
