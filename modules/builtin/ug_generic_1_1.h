#pragma once
// The one-in/one-out base of simple built-in modules: "Signal in" to
// "Signal Out" through the class's sub_process, per sample while the input
// streams, else for one more block and then asleep. "Rectifier" is the
// module of this file.

#include "modules/framework/ug_base.h"

class ug_generic_1_1 : public ug_base
{
public:
    enum Pin
    {
        SignalIn,
        SignalOut,
    };

    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    int Open() override;
    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;

    // Writes count output samples from position start.
    virtual void sub_process(int start, int count) = 0;
    void sub_process_static(int start, int count);

protected:
    float* in_ = nullptr;
    float* out_ = nullptr;
};

// "Rectifier": the absolute value, sign bit cleared (-0 gives +0).
class ug_rectifier : public ug_generic_1_1
{
public:
    static ZvModule* CreateObject() { return new ug_rectifier; }
    ug_base* Create() override { return new ug_rectifier; }
    void sub_process(int start, int count) override;
};
