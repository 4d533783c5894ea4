/*
 * Finds logic edges on the audio inputs and drives the outputs from them. Open sorts the plugs by
 * direction and gives each output a record. With no input streaming, a pin event calls
 * input_changed directly; while one streams, process_run scans the samples and splits the span at
 * each edge. The derived class answers in input_changed by setting new targets on the records.
 */
#include "modules/builtin/ug_logic_complex.h"

#include <algorithm>

#include "modules/builtin/logic_level.h"

ug_logic_complex::ug_logic_complex()
{
    SET_PROCESS_FUNC(&ug_logic_complex::sub_process);
}

int ug_logic_complex::Open()
{
    // Cleared first, so that a repeated Open does not list the inputs twice.
    inputPlugs_.clear();
    std::vector<UPlug*> outputPlugs;
    for (int i = 0; i < plugCount(); ++i)
    {
        UPlug* p = GetPlug(i);
        (p->isOutput() ? outputPlugs : inputPlugs_).push_back(p);
    }
    inputCount_ = static_cast<int>(inputPlugs_.size());
    outputCount_ = static_cast<int>(outputPlugs.size());
    levels_.assign(static_cast<size_t>(inputCount_), false);

    const int result = ug_base::Open();
    const int blockSize = audioMaster->BlockSize();
    outputs_.assign(static_cast<size_t>(outputCount_), smart_output(4, smart_output::Immediate));
    for (int n = 0; n < outputCount_; ++n)
    {
        smart_output& o = outputs_[static_cast<size_t>(n)];
        o.output_plug = outputPlugs[static_cast<size_t>(n)];
        o.buffer = o.output_plug->buffer;
        o.hold_count = blockSize;
        o.done = false; // the first frame ends the start-up step at 0
        o.d1 = -0.0f;
    }
    return result;
}

void ug_logic_complex::onSetPin(int64_t /*time*/, UPlug* /*plug*/, state_type /*state*/)
{
    Wake();
    // One streaming input is enough to need the scan of process_run, whichever plug this event is
    // for.
    streaming_ = std::any_of(inputPlugs_.begin(), inputPlugs_.end(), [](const UPlug* p) { return p->state == ST_RUN; });
    if (streaming_)
    {
        SET_PROCESS_FUNC(&ug_logic_complex::process_run);
        return;
    }
    SET_PROCESS_FUNC(&ug_logic_complex::sub_process);
    input_changed();
}

bool ug_logic_complex::stepOutputs(int p, int n)
{
    bool active = false;
    for (smart_output& o : outputs_)
    {
        // The plug's buffer pointer is read afresh for each step, so the record follows it if it
        // changes.
        o.buffer = o.output_plug->buffer;
        active |= o.processOrHold(p, n, audioMaster->BlockSize());
    }
    return active;
}

void ug_logic_complex::sub_process(int start, int count)
{
    if (!stepOutputs(start, count) && !streaming_)
        SET_PROCESS_FUNC(&ug_base::process_sleep);
}

void ug_logic_complex::process_run(int start, int count)
{
    const int64_t spanStart = m_clock;
    // First position not yet written to the outputs. With start 0, count 64 and an edge at 10,
    // samples 0 to 9 are written, input_changed runs, then samples 10 to 63 follow.
    int done = start;
    for (int i = start; i < start + count; ++i)
    {
        bool changed = false;
        for (int k = 0; k < inputCount_; ++k)
        {
            const bool level = levels_[static_cast<size_t>(k)];
            const bool now = logic_level::next(level, inputPlugs_[static_cast<size_t>(k)]->buffer[i]);
            if (now != level)
            {
                levels_[static_cast<size_t>(k)] = now;
                changed = true;
            }
        }
        if (!changed)
            continue;
        // The old targets must be written up to the edge before input_changed replaces them. An
        // edge on the first sample leaves nothing to write.
        if (i > done)
            stepOutputs(done, i - done);
        done = i;
        // The change's own sample, for what input_changed reads and sends.
        m_clock = spanStart + (i - start);
        input_changed();
    }
    m_clock = spanStart; // DoProcess moves the clock over the span
    stepOutputs(done, start + count - done);
}
