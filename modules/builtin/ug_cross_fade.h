#pragma once
// "X-Mix": fades from "Input A" at +5 V to "Input B" at -5 V under "Mix", by
// the fade laws of "Pan".

#include "modules/builtin/ug_pan.h"

class ug_cross_fade : public ug_pan
{
public:
    enum Pin
    {
        InputA,
        InputB,
        Mix,
        SignalOut,
        FadeLaw,
    };

    static ZvModule* CreateObject() { return new ug_cross_fade; }
    ug_base* Create() override { return new ug_cross_fade; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;

    void sub_process_mix_linear(int start, int count);
    void sub_process_mix(int start, int count);
    void sub_process(int start, int count);
    void sub_process_static(int start, int count);

private:
    float* inB_ = nullptr;
    float* out_ = nullptr;
};
