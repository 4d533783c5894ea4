#pragma once
// "Slider": the processing side of a slider or knob on the panel. Its value
// arrives as a patch parameter on "patchValue" and leaves on "Signal Out" as
// volts (10 gives 1.0), gliding to each new value: a small move glides a
// little faster each time, from about 14 ms down to 1 ms, a move of more than
// 4.5 V glides in 1 ms, a button appearance moves in 4 samples. Once settled
// it writes the value for one block and sleeps.

#include <limits>

#include "modules/builtin/ug_control.h"

class ug_slider : public ug_control
{
public:
    enum Pin
    {
        SignalOut = FirstOwnPin,
        LoValue,
        HiValue,
        Appearance,
        ShowReadout,
        ShowTitleOnPanel,
        PatchValue,
    };

    ug_slider();
    static ZvModule* CreateObject() { return new ug_slider; }
    ug_base* Create() override { return new ug_slider; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    int Open() override;
    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;
    void sub_process(int start, int count);

private:
    static constexpr double kNoValueYet = std::numeric_limits<double>::max();

    bool isButton() const;

    float* out_ = nullptr;
    float patch_value = 0.0f;
    int16_t appearance = 1;
    double glide_step = 0.0;
    double glide_value = kNoValueYet;
    double glide_target = 0.0;
    double glide_rate = 0.0;
    double max_rate = 0.0;
};
