#pragma once
// "Pan": places "Input" between "Left Out" and "Right Out" under "Pan" with a
// "Volume" through the VCA's decibel curve, by one of three fade laws. Gains
// are computed per sample only while the pan or the volume streams.

#include "modules/builtin/dsp/fade_laws.h"
#include "modules/framework/ug_base.h"

class ug_pan : public ug_base
{
public:
    enum Pin
    {
        Input,
        PanPin,
        LeftOut,
        RightOut,
        Volume,
        FadeLaw,
    };

    static ZvModule* CreateObject() { return new ug_pan; }
    ug_base* Create() override { return new ug_pan; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    // Message thread; makes and fills the law and volume tables once per process.
    int Open() override;
    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;
    bool PPGetActiveFlag() override;

    void sub_process_pan_linear(int start, int count);
    void sub_process_pan(int start, int count);
    void sub_process(int start, int count);
    void sub_process_static(int start, int count);

    float gain1() const { return g1_; }
    float gain2() const { return g2_; }

protected:
    bool hasTables() const { return sine_ && root_ && volumeTable_; }
    void chooseLawTable();
    // The two gains of a control value that holds still.
    void fixGains(float control);

    int16_t fadeLaw_ = fade_laws::SineLaw;
    const float* law_ = nullptr;
    const float* root_ = nullptr;
    const float* sine_ = nullptr;
    const float* volumeTable_ = nullptr;
    float g1_ = 0.0f;
    float g2_ = 0.0f;
    float* in_ = nullptr;
    float* control_ = nullptr;

private:
    float* left_ = nullptr;
    float* right_ = nullptr;
    float* volume_ = nullptr;
};
