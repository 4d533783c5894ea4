#pragma once
// "Clipper": holds a signal between two limits given in volts. Each limit is
// a signal of its own, read per sample while any input streams.

#include "modules/framework/ug_base.h"

class ug_clipper : public ug_base
{
public:
    enum Pin
    {
        SignalIn,
        HiLimit,
        LoLimit,
        SignalOut,
    };

    static ZvModule* CreateObject() { return new ug_clipper; }
    ug_base* Create() override { return new ug_clipper; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    int Open() override;
    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;

    // The limit above wins; NaN gives the lower limit.
    static float clip(float x, float hi, float lo) { return x > hi ? hi : (x > lo ? x : lo); }

    void sub_process(int start, int count);
    void process_all_stop(int start, int count);

private:
    float* in_ = nullptr;
    float* hi_ = nullptr;
    float* lo_ = nullptr;
    float* out_ = nullptr;
};
