/*
 * Registers and sets up a module that does no signal work: its flags and its one self-duplicating
 * pin are what matter, and it sleeps from Open on.
 */
#include "modules/builtin/ug_io_mod.h"

#include "engine/module_factory.h"
#include "modules/link_anchors.h"

namespace
{
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"IO Mod", 404, 0, nullptr, &ug_io_mod::CreateObject, CF_STRUCTURE_VIEW | 0x4);
} // namespace

void zv_static_library_init_ug_io_mod() {}

ug_io_mod::ug_io_mod()
{
    // 0x1: the voice's I/O module (Voice::findIoMod).
    flags |= MF_VOICE_AGGREGATOR | MF_TIED_DYNAMIC_PLUGS;
}

void ug_io_mod::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"Spare", DR_IN, DT_AUDIO, L"0", L"", IO_RENAME | IO_AUTODUPLICATE | 0x40 | IO_CONTAINER_PLUG,
            L"Connection to modules outside (at higher level of structure)");
}

int ug_io_mod::Open()
{
    ug_base::Open();
    SET_PROCESS_FUNC(&ug_base::process_sleep);
    // Queued for the current clock rather than called here, so pending output changes go out as an
    // event.
    RunDelayed<&ug_base::SendPendingOutputChanges>(m_clock);
    return 0;
}
