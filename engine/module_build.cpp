// Building module instances from their descriptions.

#include "engine/module_info.h"
#include "engine/zv_module.h"

ZvModule* Module_Info::BuildSynthOb()
{
    if (dspFactory == nullptr)
        return nullptr;
    ZvModule* module = dspFactory();
    if (module != nullptr)
    {
        module->moduleInfo = this;
        module->latency = latency;
    }
    return module;
}

void Module_Info::listPinsOfTemporaryInstance()
{
    if (dspFactory == nullptr)
        return;
    ZvModule* instance = dspFactory();
    if (instance == nullptr)
        return;
    instance->moduleInfo = this;
    instance->latency = latency;
    SetupPlugs_pt2(instance);
}

void Module_Info::SetupPlugs_pt2(ZvModule* instance)
{
    if (instance == nullptr)
        return;
    std::vector<InterfaceObject*> pins;
    instance->ListInterface2(pins);
    delete instance;
    SetupPlugsFromList(pins);
}

void Module_Info::SetupPlugs()
{
    SetupPlugs_pt2(BuildSynthOb());
    dspPinsRegistered = true;
}

ZvModule* Module_Info3_internal::BuildSynthOb()
{
    return nullptr;
}
