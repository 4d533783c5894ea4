#pragma once
// "Comparator": the high value while "Input A" is above "Input B", the low
// value otherwise (equal inputs and NaN give the low value).

#include "modules/framework/ug_base.h"

class ug_comparator : public ug_base
{
public:
    enum Pin
    {
        InputA,
        InputB,
        Output,
        HiOutVal,
        LoOutVal,
    };

    static ZvModule* CreateObject() { return new ug_comparator; }
    ug_base* Create() override { return new ug_comparator; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;

    void process_both_run(int start, int count);
    void process_A_run(int start, int count);
    void process_B_run(int start, int count);
    void process_both_stop(int start, int count);

private:
    float compare(float a, float b) const { return a > b ? hi_ : lo_; }
    void latchOutputs();

    float* inA_ = nullptr;
    float* inB_ = nullptr;
    float* out_ = nullptr;
    float hiOutVal_ = 0.0f; // volts
    float loOutVal_ = 0.0f;
    float hi_ = 0.0f; // the same / 10, for one span
    float lo_ = 0.0f;
};
