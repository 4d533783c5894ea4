#pragma once
// "FloatToVolts": a float value, sent as events, as a volts signal (10 gives
// 1.0, that is 10 V), ramped to each new value by the "Smoothing" choice. The
// engine inserts one where a float output meets a volts input.

#include "modules/builtin/smart_output.h"
#include "modules/framework/ug_base.h"

class ug_float_to_volts : public ug_base
{
public:
    enum Pin
    {
        Smoothing,
        FloatIn,
        VoltsOut,
    };
    enum SmoothingChoice : int16_t
    {
        None = 0,
        Fast = 1,   // 4 samples
        Smooth = 2, // 30 ms, as sample rate / 32
    };

    static ZvModule* CreateObject() { return new ug_float_to_volts; }
    ug_base* Create() override { return new ug_float_to_volts; }
    void assignPlugVariable(int pinId, UPlug* plug) override;
    int Open() override;
    void Resume() override;
    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;

    void sub_process(int start, int count);

    const smart_output& output() const { return output_; }

private:
    float floatIn_ = 0.0f;
    smart_output output_{4, smart_output::Linear};
    int16_t smoothing_ = Smooth;
};
