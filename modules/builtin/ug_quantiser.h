#pragma once
// "Quantiser": rounds "Signal In" to the nearest multiple of "Step Size",
// halves upward. A step of 0 or below passes the signal unchanged.

#include <cmath>

#include "modules/builtin/ug_math_base.h"

class ug_quantiser : public ug_math_formula<ug_quantiser>
{
public:
    enum Pin
    {
        SignalIn,
        StepSize,
        SignalOut,
    };

    static ZvModule* CreateObject() { return new ug_quantiser; }
    ug_base* Create() override { return new ug_quantiser; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;

    static float formula(float a, float b)
    {
        constexpr float smallestStep = 1e-9f;
        const float s = b > smallestStep ? b : smallestStep; // also NaN
        return std::floor((a + s * 0.5f) / s) * s;
    }
};
