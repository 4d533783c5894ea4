#pragma once
// "VCA": the signal times a gain that "Volume" sets through one of four
// response curves. A streaming volume reads the curve's table; a static one
// gives a fixed gain. Unity gain copies the signal, zero gain or a zero
// signal gives a static 0.

#include "modules/builtin/dsp/vca_curves.h"
#include "modules/framework/ug_base.h"

class ug_vca : public ug_base
{
public:
    enum Pin
    {
        Signal,
        Volume,
        Output,
        ResponseCurve,
    };

    ug_vca() { flags |= MF_SUMS_INPUTS; }
    static ZvModule* CreateObject() { return new ug_vca; }
    ug_base* Create() override { return new ug_vca; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    // Message thread; makes and fills the curve tables once per process.
    int Open() override;
    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;
    bool PPGetActiveFlag() override;

    // The process-wide "db Curve", made and filled once under the VCA's
    // table lock; the pan modules' volume law. Null when no table could be
    // had. Message thread.
    static const float* InitVolTable(ug_base& module);
    static const float* InitVolTable_old(ug_base& module);

    void process_both_run(int start, int count);
    void process_both_run_linear(int start, int count);
    void process_vol_fixed(int start, int count);
    void process_bypass(int start, int count);
    void process_both_stop(int start, int count);

    float fixedGain() const { return fixedGain_; }

private:
    // No real output takes these values, so the next static value differs.
    static constexpr float kNoStaticValue = 99999.0f;
    static constexpr float kStreaming = 888888896.0f;

    const float* tableOf(int curve) const;

    float fixedGain_ = 0.0f;
    int16_t curve_ = vca_curves::Exponential;
    const float* expTable_ = nullptr;
    const float* dbTable_ = nullptr;
    const float* dbOldTable_ = nullptr;
    const float* table_ = nullptr;
    float lastStatic_ = kNoStaticValue;
    float* in_ = nullptr;
    float* volume_ = nullptr;
    float* out_ = nullptr;
};
