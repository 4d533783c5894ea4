#pragma once
// Base of the SDK filter modules. A filter whose inputs have all stopped
// streaming keeps filtering until its output has settled, then holds the
// settled value as a static output and stops streaming, so that the module
// can sleep. It also runs a periodic stability hook, at a phase that differs
// between instances.
//
// Real-time contract: every routine here runs on the audio thread and never
// allocates.

#include "sdk/zmpi/mp_base.h"

#include <cstdint>

class FilterBase : public MpBase2
{
public:
    // Samples within this distance of the block's last output count as
    // settled.
    static constexpr float settleTolerance = 1e-6f;
    // The countdown a settling filter starts from, and the run of settled
    // samples after the last deviation that ends settling.
    static constexpr int32_t settleStart = 32;
    static constexpr int32_t settleRun = 31;
    // The stability hook runs once in this many sub-process calls.
    static constexpr int32_t stabilityPeriod = 50;

    // Seeds the stability countdown from the module's handle, then opens.
    int32_t open() override;

    // True while the filter should run on towards a settled output.
    virtual bool isFilterSettling() = 0;
    // Holds the static value and stops streaming on the output.
    virtual void OnFilterSettled();
    virtual AudioOutPin& getOutputPin() = 0;
    virtual void StabilityCheck() = 0;

    // Runs the held-back filter routine and watches its output settle.
    void subProcessSettling(int32_t sampleFrames);
    // Writes the static value over the span.
    void subProcessStatic(int32_t sampleFrames);

    // Moves the chosen routine into the filter routine and installs the
    // settling routine, with the countdown restarted.
    void startSettling();
    // One step of the stability countdown; the hook runs when it is spent.
    void stepStabilityCountdown();

protected:
    SubProcess filterRoutine = &MpBase2::subProcessNothing;
    int32_t stabilityCountdown = 0;
    float staticValue = 0.0f;
    int32_t settleCountdown = 0;
};
