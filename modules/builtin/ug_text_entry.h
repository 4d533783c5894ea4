#pragma once
// "Text Entry": the processing side of a text field on the panel. Each text
// that arrives as a patch parameter on "patchValue" leaves on "Text Out" at
// once. The module sleeps throughout.

#include <string>

#include "modules/builtin/ug_control.h"

class ug_text_entry : public ug_control
{
public:
    enum Pin
    {
        TextOut = FirstOwnPin,
        ShowTitleOnPanel,
        PatchValue,
    };

    // Characters a text may have without the output allocating.
    static constexpr size_t kReservedChars = 256;

    ug_text_entry();
    static ZvModule* CreateObject() { return new ug_text_entry; }
    ug_base* Create() override { return new ug_text_entry; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    // Build thread; reserves the output text.
    int Open() override;
    // Audio thread; allocates only for a text longer than any before and
    // than kReservedChars.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;

private:
    std::wstring patch_value;
    std::wstring text_out;
};
