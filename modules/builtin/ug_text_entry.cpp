/*
 * Copies the patch's text to an output pin directly in onSetPin, so sleep is the only process
 * function it sets.
 */
#include "modules/builtin/ug_text_entry.h"

#include "engine/module_factory.h"
#include "modules/link_anchors.h"

void zv_static_library_init_ug_text_entry() {}

namespace
{
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"Text Entry", 406, 32828, nullptr, &ug_text_entry::CreateObject, 384);
} // namespace

ug_text_entry::ug_text_entry()
{
    SET_PROCESS_FUNC(&ug_base::process_sleep);
}

void ug_text_entry::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListMidiPins(pins);
    ListPin(pins, &text_out, L"Text Out", DR_OUT, DT_TEXT, L"0", L"", IO_AUTO_CONFIGURE_PARAMETER);
    ListShowTitlePin(pins);
    ListPin(pins, &patch_value, L"patchValue", DR_IN, DT_TEXT, L"0", L"", IO_PATCH_STORE | IO_PRIVATE);
    // Shares its name with the input before it; Pin::PatchValue is the input, so the order of
    // these calls must match the enum.
    ListPin(pins, nullptr, L"patchValue", DR_OUT, DT_TEXT, L"", L"", IO_PATCH_STORE | IO_UI_COMMUNICATION | IO_PRIVATE);
    ListPin(pins, nullptr, L"Hint", DR_OUT, DT_TEXT, L"", L"", IO_MINIMISED | IO_UI_COMMUNICATION);
}

int ug_text_entry::Open()
{
    const int result = ug_base::Open();
    // Both strings need the room: one receives the text, the other is its copy.
    patch_value.reserve(kReservedChars);
    text_out.reserve(kReservedChars);
    return result;
}

void ug_text_entry::onSetPin(int64_t, UPlug* plug, state_type)
{
    if (plug->plugIndex != PatchValue)
        return;
    // Assigning reuses the reserved buffer as long as the text fits.
    text_out.assign(patch_value);
    SendPinsCurrentValue(m_clock, GetPlug(TextOut));
}
