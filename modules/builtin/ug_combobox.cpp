/*
 * Hands a list choice from a patch parameter to an enum output. The process function is
 * process_sleep from construction on, so the work is done in onSetPin, which copies the incoming
 * value to the variable behind the output and sends it.
 */
#include "modules/builtin/ug_combobox.h"

#include "engine/module_factory.h"
#include "modules/link_anchors.h"

void zv_static_library_init_ug_combobox() {}

namespace
{
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"List Entry", 407, 32828, nullptr, &ug_combobox::CreateObject, 384);
} // namespace

ug_combobox::ug_combobox()
{
    SET_PROCESS_FUNC(&ug_base::process_sleep);
}

void ug_combobox::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    // These six pins must come first: the Pin enum starts at FirstOwnPin, which makes Choice index
    // 6 and PatchValue index 9. A pin added ahead of them would shift the indexes onSetPin relies
    // on.
    ListMidiPins(pins);
    ListPin(pins, &choice, L"Choice", DR_OUT, DT_ENUM, L"", L"", IO_AUTO_CONFIGURE_PARAMETER,
            L"Connect this to any input needing a list of values");
    ListPin(pins, &discard_enum, L"Appearance", DR_IN, DT_ENUM, L"0",
            L"Combo Box=0, LED Stack, Labeled LED Stack, Selector, Button Stack, Rotary Switch, Rotary (No Text), "
            L"Up/Down Select",
            IO_MINIMISED, L"Sets the appearance of the control");
    ListShowTitlePin(pins);
    ListPin(pins, &patch_value, L"patchValue", DR_IN, DT_ENUM, L"0", L"", IO_PATCH_STORE | IO_PRIVATE);
    ListPin(pins, nullptr, L"patchValue", DR_OUT, DT_ENUM, L"", L"", IO_PATCH_STORE | IO_UI_COMMUNICATION | IO_PRIVATE);
    ListPin(pins, nullptr, L"Hint", DR_OUT, DT_TEXT, L"", L"", IO_MINIMISED | IO_UI_COMMUNICATION);
}

int ug_combobox::Open()
{
    ug_base::Open();
    SET_PROCESS_FUNC(&ug_base::process_sleep);
    return 0;
}

void ug_combobox::onSetPin(int64_t time, UPlug* plug, state_type)
{
    // Every value goes out, a repeated one too.
    if (plug->plugIndex != PatchValue)
        return;
    // The Choice pin is bound to this variable, so the copy has to come before the send.
    choice = patch_value;
    SendPinsCurrentValue(time, GetPlug(Choice));
}
