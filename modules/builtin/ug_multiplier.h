#pragma once
// "Ring Modulator" and "Level Adj": the normalising multiplier, A × B (in
// volts A × B ÷ 10). A streaming input against a held 10 V passes through
// sample for sample; against a held 0 V the output is a static 0.

#include "modules/builtin/ug_math_base.h"

class ug_multiplier : public ug_math_formula<ug_multiplier>
{
public:
    ug_multiplier() { zeroIsStatic_ = true; }
    static ZvModule* CreateObject() { return new ug_multiplier; }
    ug_base* Create() override { return new ug_multiplier; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;
    static float formula(float a, float b) { return a * b; }
};
