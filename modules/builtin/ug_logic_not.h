#pragma once
// "NOT Gate": 5 V while its input reads as a low logic level, 0 while high,
// switching at the exact sample of the level change (logic_level.h).

#include "modules/builtin/ug_generic_1_1.h"

class ug_logic_not : public ug_generic_1_1
{
public:
    static ZvModule* CreateObject() { return new ug_logic_not; }
    ug_base* Create() override { return new ug_logic_not; }
    int Open() override;
    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;
    void sub_process(int start, int count) override;
    void OnFirstSample();

private:
    // Applies the level rule to v at `time`; true when the output changed.
    bool follow(int64_t time, float v);

    bool level_ = false;
    float outputValue_ = 0.5f;
    state_type inputState_ = ST_STOP;
};
