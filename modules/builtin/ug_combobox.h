#pragma once
// "List Entry": the processing side of a list-selection control. The choice
// arrives as a patch parameter on "patchValue" and leaves on the enum output
// "Choice", typically for a switch. It never processes audio: it sleeps
// and acts only on its input events.

#include "modules/builtin/ug_control.h"

class ug_combobox : public ug_control
{
public:
    enum Pin
    {
        Choice = FirstOwnPin,
        Appearance,
        ShowTitleOnPanel,
        PatchValue,
    };

    ug_combobox();
    static ZvModule* CreateObject() { return new ug_combobox; }
    ug_base* Create() override { return new ug_combobox; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    int Open() override;
    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;

private:
    int16_t patch_value = 0;
    int16_t choice = 0;
};
