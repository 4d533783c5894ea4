#include "modules/builtin/ug_adder2.h"

#include <algorithm>
#include <cmath>

#include "engine/module_factory.h"
#include "modules/builtin/static_output.h"
#include "modules/link_anchors.h"

namespace
{
[[maybe_unused]] const bool adderRegistered =
    ModuleFactory_RegisterModule(L"Float Adder2", 155, 32829, nullptr, &ug_adder2::CreateObject, 0);
[[maybe_unused]] const bool combinerRegistered = ModuleFactory_RegisterModule(
    L"Voice Combiner", 518, 324, nullptr, &ug_voice_combiner::CreateObject, CF_STRUCTURE_VIEW);
} // namespace

void zv_static_library_init_ug_adder2() {}

ug_adder2::ug_adder2()
{
    flags |= MF_SUMS_INPUTS;
}

ug_voice_combiner::ug_voice_combiner()
{
    flags |= MF_VOICE_AGGREGATOR;
}

void ug_adder2::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"Out", DR_OUT, DT_AUDIO, L"0", L"", 0, L"", &out_);
    ListPin(pins, nullptr, L"In", DR_IN, DT_AUDIO, L"0", L"", IO_ADDER | IO_LINEAR_INPUT);
}

void ug_adder2::NewConnection(UPlug* from)
{
    UPlug* last = GetPlug(plugCount() - 1);
    if (!last || last->isOutput())
        return;
    if (!last->connections.empty())
    {
        auto* next = new UPlug(this, *last);
        next->CreateBuffer();
        AddPlug(next);
        last = next;
    }
    connect(from, last);
}

int ug_adder2::Open()
{
    ug_base::Open();
    inputCount_ = plugCount() - 1;
    runningInputs_.assign(static_cast<size_t>(std::max(inputCount_, 0)), nullptr);
    return 0;
}

void ug_adder2::CacheRunningInputs()
{
    runningCount_ = -1;
    constantSum_ = 0.0f;
    const int count = std::min(plugCount() - 1, static_cast<int>(runningInputs_.size()));
    for (int i = 0; i < count; ++i)
    {
        UPlug* p = GetPlug(i + 1);
        if (p->state == ST_RUN)
            runningInputs_[static_cast<size_t>(++runningCount_)] = p->buffer;
        else
            constantSum_ += p->getValue();
    }
}

void ug_adder2::onSetPin(int64_t time, UPlug* /*plug*/, state_type /*state*/)
{
    const int oldRunning = runningCount_;
    const float oldSum = constantSum_;
    CacheRunningInputs();

    if (runningCount_ >= 0)
    {
        if (constantSum_ == 0.0f || std::isnan(constantSum_))
            SET_PROCESS_FUNC(&ug_adder2::sub_process);
        else
            SET_PROCESS_FUNC(&ug_adder2::sub_process_mixed);
        GetPlug(Out)->TransmitState(time, ST_RUN);
        return;
    }
    if (oldRunning == -1 && constantSum_ == oldSum)
        return;
    ResetStaticOutput();
    SET_PROCESS_FUNC(&ug_adder2::sub_process_static);
    GetPlug(Out)->TransmitState(time, ST_ONE_OFF);
}

bool ug_adder2::BypassPin(UPlug* source, UPlug* destination)
{
    ug_base::BypassPin(source, destination);
    CacheRunningInputs();
    return true;
}

// The later streaming inputs, the last first, one whole input at a time.
void ug_adder2::addRunning(int first, int start, int count)
{
    float* out = out_ + start;
    for (int k = runningCount_; k >= first; --k)
    {
        const float* in = runningInputs_[static_cast<size_t>(k)] + start;
        for (int i = 0; i < count; ++i)
            out[i] += in[i];
    }
}

void ug_adder2::sub_process(int start, int count)
{
    const float* in = runningInputs_[0] + start;
    std::copy(in, in + count, out_ + start);
    addRunning(1, start, count);
}

void ug_adder2::sub_process_mixed(int start, int count)
{
    const float* in = runningInputs_[0] + start;
    float* out = out_ + start;
    const float sum = constantSum_;
    for (int i = 0; i < count; ++i)
        out[i] = in[i] + sum;
    addRunning(1, start, count);
}

void ug_adder2::sub_process_static(int start, int count)
{
    std::fill(out_ + start, out_ + start + count, constantSum_);
    countDownStaticOutput(*this, count);
}
