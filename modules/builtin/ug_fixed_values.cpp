/*
 * Provides modules whose outputs carry values set in the patch instead of computing them. The
 * audio version and the typed ones follow the same path: opening goes through openSendingOnce and
 * copying through cloneHoldingConstants, while each lists its own kind of spare pin.
 */
#include "modules/builtin/ug_fixed_values.h"

#include "engine/module_factory.h"
#include "modules/builtin/constant_outputs.h"
#include "modules/link_anchors.h"

namespace
{
// autoRename, autoDuplicate, settableOutput and 0x40: the patch makes the outputs.
constexpr int32_t kSpareValueFlags = IO_RENAME | IO_AUTODUPLICATE | IO_SETABLE_OUTPUT | 0x40;

// Each array element is evaluated on its own, so one failed registration does not stop the rest.
[[maybe_unused]] const bool registered[] = {
    ModuleFactory_RegisterModule(L"Fixed Values", 462, 32828, nullptr, &ug_fixed_values::CreateObject,
                                 CF_STRUCTURE_VIEW),
    ModuleFactory_RegisterModule(L"ZV:Fixed Values_Text", L"Fixed Values (text)", L"Controls", nullptr,
                                 &ug_fixed_values_text::CreateObject, CF_STRUCTURE_VIEW),
    ModuleFactory_RegisterModule(L"ZV:Fixed Values_Float", L"Fixed Values (float)", L"Controls", nullptr,
                                 &ug_fixed_values_float::CreateObject, CF_STRUCTURE_VIEW),
    ModuleFactory_RegisterModule(L"ZV:Fixed Values_Int", L"Fixed Values (int)", L"Controls", nullptr,
                                 &ug_fixed_values_int::CreateObject, CF_STRUCTURE_VIEW),
    ModuleFactory_RegisterModule(L"ZV:Fixed Values_Bool", L"Fixed Values (bool)", L"Controls", nullptr,
                                 &ug_fixed_values_bool::CreateObject, CF_STRUCTURE_VIEW),
};
} // namespace

// A reference to this empty function makes the linker keep this object file from a static library,
// so that the registrations above still run.
void zv_static_library_init_ug_fixed_values() {}

void ug_fixed_values::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"Spare Value", DR_OUT, DT_AUDIO, L"0", L"", kSpareValueFlags, L"Pre-Set Voltage");
}

int ug_fixed_values::Open()
{
    return openSendingOnce(*this);
}

ug_base* ug_fixed_values::Clone(CUGLookupList& lookup)
{
    return cloneHoldingConstants(*this, lookup);
}

void ug_fixed_values_base::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    // The pin takes its type from datatype_, so that member must be set before the pins are
    // listed.
    ListPin(pins, nullptr, L"Spare Value", DR_OUT, datatype_, L"", L"", kSpareValueFlags);
}

int ug_fixed_values_base::Open()
{
    return openSendingOnce(*this);
}

ug_base* ug_fixed_values_base::Clone(CUGLookupList& lookup)
{
    return cloneHoldingConstants(*this, lookup);
}

void ug_fixed_values_base::SetupDynamicPlugs()
{
    SetupDynamicPlugs2();
}
