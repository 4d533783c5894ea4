#pragma once
// "Peak Follower": an envelope of the input's magnitude with attack and decay
// time constants of 1 ms per volt. A static input lets the level settle onto
// its magnitude, then the module holds it for one block and sleeps.

#include "modules/builtin/dsp/peak_follower.h"
#include "modules/framework/ug_base.h"

class ug_peak_det : public ug_base
{
public:
    enum Pin
    {
        SignalIn,
        Attack,
        Decay,
        SignalOut,
    };

    static ZvModule* CreateObject() { return new ug_peak_det; }
    ug_base* Create() override { return new ug_peak_det; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;

    void sub_process_all_run(int start, int count);
    void sub_process(int start, int count);
    void sub_process_settling(int start, int count);
    void process_static(int start, int count);

    double level() const { return follower_.level; }

private:
    peak_follower::Follower follower_;
    double attack_ = 0.0;
    double decay_ = 0.0;
    float* in_ = nullptr;
    float* attackIn_ = nullptr;
    float* decayIn_ = nullptr;
    float* out_ = nullptr;
};
