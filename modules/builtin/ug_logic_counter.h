#pragma once
// The clocked modules. "Step Counter" and "Step Counter2": each rising
// logic edge of "Clock" moves the one high (5 V) output a place along the
// row of "Out" plugs, wrapping to the first; "Reset" held high returns it to
// the first and stops the count. "Step Counter2" ignores a clock already
// high at the very first sample.
//
// "ZV Integer Counter2" counts "Gate" pulses modulo "Steps"; "ZV
// StepSequencer2" and "ZV StepSequencer3" pass one of their "In" signals to
// "Out" and step to the next on each "Gate" pulse. These three are classic
// SDK modules. Their "In" pins are made in open (build thread; allocates);
// onSetPins and the sub-process run on the audio thread and never allocate.

#include <cstddef>
#include <memory>
#include <vector>

#include "modules/builtin/ug_logic_complex.h"
#include "sdk/zmpi/mp_base.h"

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

class IntegerCounter final : public MpBase2
{
public:
    IntegerCounter();
    void onSetPins() override;

    MpControlPin<bool, MP_IN> gate;
    MpControlPin<bool, MP_IN> reset;
    MpControlPin<int32_t, MP_IN> steps;
    MpControlPin<int32_t, MP_OUT> out; // the count

private:
    void sendCount(int32_t count);
};

class StepSequencer : public MpBase2
{
public:
    int32_t open() override;
    void onSetPins() override;
    void subProcess(int32_t sampleFrames);

    size_t selectedInput() const { return selected_input; }

protected:
    MpControlPin<bool, MP_IN> gate;
    MpControlPin<bool, MP_IN> reset;
    AudioOutPin out;
    std::vector<std::unique_ptr<AudioInPin>> inputs;
    // Indices into inputs: the selected one and the first past the cycle.
    size_t selected_input = 0;
    size_t cycle_end = 0;
};

class StepSequencer2 final : public StepSequencer
{
public:
    StepSequencer2();
};

class StepSequencer3 final : public StepSequencer
{
public:
    StepSequencer3();
    void onSetPins() override;

private:
    MpControlPin<int32_t, MP_IN> steps;
};
