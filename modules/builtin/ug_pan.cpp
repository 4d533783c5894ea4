/*
 * Scales one input into two outputs by a pair of gains that a pan and a volume voltage set. Open
 * fetches the shared tables, and onSetPin then picks the loop at each pin change: gains worked out
 * per sample while pan or volume streams, the stored g1_ and g2_ while the input alone streams,
 * and a counted-down loop when the result holds still. fixGains refreshes the stored pair, so it
 * has to run before a loop that reads them.
 */
#include "modules/builtin/ug_pan.h"

#include <algorithm>
#include <mutex>

#include "engine/module_factory.h"
#include "modules/builtin/dsp/vca_curves.h"
#include "modules/builtin/shared_tables.h"
#include "modules/builtin/static_output.h"
#include "modules/builtin/ug_vca.h"
#include "modules/link_anchors.h"

void zv_static_library_init_ug_pan() {}

namespace
{
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"Pan", 437, 303, nullptr, &ug_pan::CreateObject, 256);

std::mutex lawGuard;
constexpr int kAnyRate = -1;

state_type unlessZero(state_type s, float gain)
{
    // A gain of exactly 0 makes that output constant silence, so it is reported as settled even
    // while the other output streams.
    return gain == 0.0f ? ST_ONE_OFF : s;
}
} // namespace

void ug_pan::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"Input", DR_IN, DT_AUDIO, L"0", L"", IO_LINEAR_INPUT, L"Audio signal input", &in_);
    ListPin(pins, nullptr, L"Pan", DR_IN, DT_AUDIO, L"0", L"5,-5,5,-5", IO_POLYPHONIC_ACTIVE,
            L"-5V = Left, +5V = Right", &control_);
    ListPin(pins, nullptr, L"Left Out", DR_OUT, DT_AUDIO, L"5", L"", 0, L"", &left_);
    ListPin(pins, nullptr, L"Right Out", DR_OUT, DT_AUDIO, L"5", L"", 0, L"", &right_);
    ListPin(pins, nullptr, L"Volume", DR_IN, DT_AUDIO, L"8", L"", IO_POLYPHONIC_ACTIVE,
            L"Controls the Volume of the input signal. 10 V = original volume, 0 V = silence", &volume_);
    ListPin(pins, &fadeLaw_, L"Fade Law", DR_IN, DT_ENUM, L"1", L"Equal Intensity (0dB), Equal Power(+3dB), Sqr Root",
            IO_MINIMISED, L"Chooses different cross fade laws");
}

int ug_pan::Open()
{
    root_ = sharedFilledTable(*this, lawGuard, L"Equal Power Curve", kAnyRate, fade_laws::kTableEntries,
                              &fade_laws::fillSquareRoot);
    sine_ = sharedFilledTable(*this, lawGuard, L"Sin Equal Power Curve", kAnyRate, fade_laws::kTableEntries,
                              &fade_laws::fillSine);
    volumeTable_ = ug_vca::InitVolTable(*this);
    // Both law tables must be in place first, since this copies one of the two pointers.
    chooseLawTable();
    ug_base::Open();
    if (!hasTables())
        message(L"no fade law tables");
    return 0;
}

void ug_pan::chooseLawTable()
{
    law_ = fadeLaw_ == fade_laws::SineLaw ? sine_ : root_;
}

void ug_pan::fixGains(float control)
{
    const fade_laws::Gains g = fade_laws::fixedGains(fadeLaw_, law_, control);
    g1_ = g.g1;
    g2_ = g.g2;
}

bool ug_pan::PPGetActiveFlag()
{
    auto downstream = [this](int i) { return (GetPlug(i)->flags & UPF_DOWNSTREAM) != 0; };
    return downstream(0) && (downstream(1) || downstream(4));
}

void ug_pan::onSetPin(int64_t time, UPlug* plug, state_type)
{
    if (!hasTables())
        return;
    UPlug* input = GetPlug(Input);
    UPlug* pan = GetPlug(PanPin);
    UPlug* volume = GetPlug(Volume);
    if (plug->plugIndex == FadeLaw)
        chooseLawTable();
    // A streaming pan or volume needs no stored gains, as the loops read it per sample; when it
    // stops, its own pin event lands here and refreshes them.
    if (((plug == pan || plug == volume) && plug->state != ST_RUN) || plug->plugIndex == FadeLaw)
    {
        fixGains(pan->getValue());
        const float v = vca_curves::lookup(volumeTable_, volume->getValue());
        // fixGains has just overwritten both gains, so the volume is applied once: a pan gain of
        // 0.5 with a volume factor of 0.5 stores 0.25.
        g1_ *= v;
        g2_ *= v;
    }

    state_type s = std::max({input->state, pan->state, volume->state});
    // A still input of 0 silences both outputs whatever the pan and volume do, and the next test
    // does the same for a still volume of 0.
    if (input->state != ST_RUN && isZeroOrNaN(input->getValue()))
        s = ST_ONE_OFF;
    if (volume->state != ST_RUN && isZeroOrNaN(volume->getValue()))
        s = ST_ONE_OFF;

    state_type left = s;
    state_type right = s;
    if (pan->state == ST_RUN || volume->state == ST_RUN)
    {
        if (fadeLaw_ == fade_laws::Linear)
            SET_PROCESS_FUNC(&ug_pan::sub_process_pan_linear);
        else
            SET_PROCESS_FUNC(&ug_pan::sub_process_pan);
    }
    else if (input->state == ST_RUN)
    {
        SET_PROCESS_FUNC(&ug_pan::sub_process);
        left = unlessZero(s, g1_);
        right = unlessZero(s, g2_);
    }
    else
    {
        ResetStaticOutput();
        SET_PROCESS_FUNC(&ug_pan::sub_process_static);
    }
    // This comes last because it replaces the loop picked above: a still volume of 0 ends up here
    // even while the input or pan streams.
    if (s <= ST_ONE_OFF)
    {
        ResetStaticOutput();
        SET_PROCESS_FUNC(&ug_pan::sub_process_static);
    }
    GetPlug(LeftOut)->TransmitState(time, left);
    GetPlug(RightOut)->TransmitState(time, right);
}

void ug_pan::sub_process_pan_linear(int start, int count)
{
    const float* in = in_ + start;
    const float* pan = control_ + start;
    const float* volume = volume_ + start;
    float* left = left_ + start;
    float* right = right_ + start;
    for (int i = 0; i < count; ++i)
    {
        // The two gains add up to 1: with x at 0.25 and v at 1, an input of 4 gives 1 on the left
        // and 3 on the right.
        const float x = fade_laws::fadeFraction(pan[i]);
        const float v = vca_curves::lookup(volumeTable_, volume[i]);
        left[i] = in[i] * v * x;
        right[i] = v * in[i] * (1.0f - x);
    }
}

void ug_pan::sub_process_pan(int start, int count)
{
    const float* in = in_ + start;
    const float* pan = control_ + start;
    const float* volume = volume_ + start;
    float* left = left_ + start;
    float* right = right_ + start;
    for (int i = 0; i < count; ++i)
    {
        const float v = vca_curves::lookup(volumeTable_, volume[i]);
        // One table serves both sides by being read from opposite ends: at a fraction of 0.25 the
        // left looks up a quarter of the span and the right three quarters.
        const float k = fade_laws::kTableSpan * fade_laws::fadeFraction(pan[i]);
        g1_ = fade_laws::lookup(law_, k) * v;
        g2_ = fade_laws::lookup(law_, fade_laws::kTableSpan - k) * v;
        left[i] = g1_ * in[i];
        right[i] = g2_ * in[i];
    }
}

void ug_pan::sub_process(int start, int count)
{
    const float* in = in_ + start;
    float* left = left_ + start;
    float* right = right_ + start;
    const float g1 = g1_;
    const float g2 = g2_;
    for (int i = 0; i < count; ++i)
    {
        left[i] = g1 * in[i];
        right[i] = g2 * in[i];
    }
}

void ug_pan::sub_process_static(int start, int count)
{
    sub_process(start, count);
    countDownStaticOutput(*this, count);
}
