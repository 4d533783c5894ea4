#pragma once
// "Sample and Hold": takes the "Audio" sample at each rising edge of "Hold"
// (a plain sign test, not the logic levels) and holds it until the next.

#include "modules/framework/ug_base.h"

class ug_sample_hold : public ug_base
{
public:
    enum Pin
    {
        Audio,
        Hold,
        Output,
    };

    static ZvModule* CreateObject() { return new ug_sample_hold; }
    ug_base* Create() override { return new ug_sample_hold; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;

    void sub_process(int start, int count);
    void sub_process_static(int start, int count);

private:
    bool gate_ = true; // so inputs that start high take no sample
    float held_ = 0.0f;
    float* audio_ = nullptr;
    float* hold_ = nullptr;
    float* out_ = nullptr;
};
