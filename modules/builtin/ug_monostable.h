#pragma once
// "Monostable": a 5 V pulse of set length from each rising logic edge of its
// input (logic_level.h); an edge during a pulse is ignored. A pulse of a
// block or longer ends through a delayed call, so the module may sleep
// while it runs.

#include <cstdint>
#include <limits>

#include "modules/framework/ug_base.h"

class ug_monostable : public ug_base
{
public:
    enum Pin
    {
        SignalIn,
        PulseLength,
        SignalOut,
    };

    static ZvModule* CreateObject() { return new ug_monostable; }
    ug_base* Create() override { return new ug_monostable; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    int Open() override;
    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;

    void sub_process(int start, int count);
    void OnFirstSample();
    void pulse_end();

private:
    static constexpr int64_t kNoPulse = std::numeric_limits<int64_t>::max();
    static constexpr float kLongestPulse = 1e15f;

    // The input's level changed, perhaps, at `time` (block position `position`).
    void input_changed(int64_t time, int position);
    void endPulse(int64_t time);

    int64_t pulseEnd_ = kNoPulse;
    bool level_ = false;
    float outputValue_ = 0.0f;
    state_type inputState_ = ST_STOP;
    float* in_ = nullptr;
    float* out_ = nullptr;
};
