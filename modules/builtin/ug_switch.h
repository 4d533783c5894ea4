#pragma once
// "Switch (1->Many)" routes "Input" to one of its outputs; "Switch (Many->1)"
// passes one of its inputs to "Output". "Choice" picks the plug, limited to
// the first and the last. The variable plugs are the patch's copies of the
// last pin, from plug 2 on.

#include <cstdint>
#include <vector>

#include "modules/framework/ug_base.h"

class ug_switch : public ug_base
{
public:
    enum Pin
    {
        Choice,
        Input,
        FirstOutput,
    };

    ug_switch();
    static ZvModule* CreateObject() { return new ug_switch; }
    ug_base* Create() override { return new ug_switch; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    // Message thread; allocates the countdowns of the outputs.
    int Open() override;
    void Resume() override;
    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;

    void sub_process(int start, int count);
    void sub_process2(int start, int count);
    void sub_process_static(int start, int count);

private:
    void OnNewSetting(int64_t time);

    int16_t choice_ = 0;
    state_type inputState_ = ST_STOP;
    int selected_ = -1; // plug index of the selected output
    UPlug* selectedPlug_ = nullptr;
    float* in_ = nullptr;
    int outputs_ = 0;
    // Per output: samples it must still be written with zeros.
    std::vector<int> zeroCountdowns_;
};

class ug_switch2 : public ug_base
{
public:
    enum Pin
    {
        Choice,
        Output,
        FirstInput,
    };

    ug_switch2();
    static ZvModule* CreateObject() { return new ug_switch2; }
    ug_base* Create() override { return new ug_switch2; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    // Message thread; allocates the recorded input states.
    int Open() override;
    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;

    void sub_process(int start, int count);
    void sub_process_static(int start, int count);
    void sub_process_no_inputs(int start, int count);

private:
    void select();
    // Run when the selected input runs, else one-off.
    state_type selectedState() const;

    UPlug* selectedPlug_ = nullptr;
    float* out_ = nullptr;
    std::vector<state_type> inputStates_;
    int16_t selected_ = 0;
    int16_t choice_ = 0;
    int inputs_ = 0;
};
