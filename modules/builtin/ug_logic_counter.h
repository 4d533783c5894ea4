#pragma once
// "Step Counter" and "Step Counter2": each rising logic edge of "Clock"
// moves the one high (5 V) output a place along the row of "Out" plugs,
// wrapping to the first; "Reset" held high returns it to the first and
// stops the count. "Step Counter2" ignores a clock already high at the very
// first sample.

#include "modules/builtin/ug_logic_complex.h"

class ug_logic_counter : public ug_logic_complex
{
public:
    enum Pin
    {
        Clock,
        Reset,
        FirstOut,
    };

    static ZvModule* CreateObject() { return new ug_logic_counter; }
    ug_base* Create() override { return new ug_logic_counter; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    int Open() override;
    // Audio thread; never allocates.
    void input_changed() override;

protected:
    // Whether a rising clock edge at the present sample counts.
    virtual bool countsAt(int64_t /*clock*/) const { return true; }

    int32_t step_count = 0;
    int32_t step = 0;
    bool reset_high = false;
    bool clock_high = false;
};

class ug_logic_counter2 : public ug_logic_counter
{
public:
    static ZvModule* CreateObject() { return new ug_logic_counter2; }
    ug_base* Create() override { return new ug_logic_counter2; }

protected:
    bool countsAt(int64_t clock) const override { return clock > 0; }
};
