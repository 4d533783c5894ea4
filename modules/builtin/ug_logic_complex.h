#pragma once
// The base of built-in modules that react to logic edges on their audio
// inputs and drive their audio outputs through smart_output records (the
// step counters). It finds the exact sample of every logic-level change,
// brings the outputs up to that sample and calls input_changed there; once
// every output has held for one block and no input streams, it sleeps.

#include <vector>

#include "modules/builtin/smart_output.h"
#include "modules/framework/ug_base.h"

class ug_logic_complex : public ug_base
{
public:
    ug_logic_complex();
    // Engine-building thread; allocates. A derived Open calls this first.
    int Open() override;
    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;

    // An input changed; the module clock is at the sample of the change.
    // Reads the inputs itself and answers with Set on its output records.
    virtual void input_changed() {}

    void sub_process(int start, int count);
    void process_run(int start, int count);

protected:
    // The output record of the n-th output plug, in plug order.
    smart_output& output(int n) { return outputs_[static_cast<size_t>(n)]; }

    std::vector<smart_output> outputs_;
    int inputCount_ = 0;
    int outputCount_ = 0;
    bool streaming_ = false;

private:
    // Writes n samples of every output from position p; false when none is
    // active any more.
    bool stepOutputs(int p, int n);

    std::vector<bool> levels_;
    std::vector<UPlug*> inputPlugs_;
};
