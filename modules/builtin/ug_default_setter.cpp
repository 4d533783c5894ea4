/*
 * Sends constant values from its output plugs once and then stays asleep. Open does the whole job
 * by queuing the send, and Clone carries the constants over to the copy.
 */
#include "modules/builtin/ug_default_setter.h"

#include "engine/module_factory.h"
#include "modules/builtin/constant_outputs.h"
#include "modules/link_anchors.h"

namespace
{
[[maybe_unused]] const bool registered = ModuleFactory_RegisterModule(
    L"ZV Default Setter", 151, 32829, nullptr, &ug_default_setter::CreateObject, CF_STRUCTURE_VIEW);
} // namespace

void zv_static_library_init_ug_default_setter() {}

ug_default_setter::ug_default_setter()
{
    // 0x1 also marks a voice's I/O module; polyphony stops here.
    flags |= MF_DEFAULT_SETTER | MF_VOICE_AGGREGATOR | MF_TIED_DYNAMIC_PLUGS;
}

ug_base* ug_default_setter::Clone(CUGLookupList& lookup)
{
    return cloneHoldingConstants(*this, lookup);
}

int ug_default_setter::Open()
{
    ug_base::Open();
    SET_PROCESS_FUNC(&ug_base::process_sleep);
    // The send is queued at the current clock because the sleeping process function will not do
    // it.
    RunDelayed<&ug_base::SendPendingOutputChanges>(m_clock);
    return 0;
}
