// Building module instances from their descriptions.

#include "engine/module_info.h"

ug_base* Module_Info::BuildSynthOb()
{
    return nullptr;
}

void Module_Info::SetupPlugs_pt2(ug_base*) {}

void Module_Info::SetupPlugs()
{
    SetupPlugs_pt2(BuildSynthOb());
    dspPinsRegistered = true;
}

void Module_Info::listPinsOfTemporaryInstance() {}

ug_base* Module_Info3_internal::BuildSynthOb()
{
    return nullptr;
}
