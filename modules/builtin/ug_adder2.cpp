/*
 * Sums audio inputs into one output, or passes on a single one of them, at as little cost per
 * block as the input states allow. While the graph is built, each connection gets a plug of its
 * own; Open then sizes the array that the audio thread fills with buffer pointers. A pin change
 * re-reads which inputs stream, adds up the rest and picks a process function; a constant result
 * goes out for one block's worth before the module sleeps. The poly-to-mono variant replaces the
 * sum by a choice of voice, which helper messages move.
 */
#include "modules/builtin/ug_adder2.h"

#include <algorithm>
#include <cmath>

#include "engine/module_factory.h"
#include "modules/builtin/static_output.h"
#include "modules/link_anchors.h"

namespace
{
// Initialising these constants is what registers the modules, so it happens before any of them is
// looked up by name at run time.
[[maybe_unused]] const bool adderRegistered =
    ModuleFactory_RegisterModule(L"Float Adder2", 155, 32829, nullptr, &ug_adder2::CreateObject, 0);
[[maybe_unused]] const bool combinerRegistered = ModuleFactory_RegisterModule(
    L"Voice Combiner", 518, 324, nullptr, &ug_voice_combiner::CreateObject, CF_STRUCTURE_VIEW);

// The pins stand in the order of the class's Pin enum, and the adder input comes last because
// NewConnection works on the last plug.
constexpr const char* kPolyToMonoXml = R"(<?xml version="1.0" encoding="utf-8" ?>
<PluginList>
  <Plugin id="ZV Poly to Mono" name="Poly to Mono" category="Special">
    <Audio>
      <Pin name="Output" datatype="float" rate="audio" direction="out" />
      <Pin name="LastVoice" datatype="midi" direction="in" private="true" />
      <Pin name="Input" datatype="float" rate="audio" isAdderInputPin="true" />
    </Audio>
  </Plugin>
</PluginList>
)";
[[maybe_unused]] const bool polyToMonoRegistered =
    internalSdk::RegisterPlugin(&ug_poly_to_monoB::CreateObject, kPolyToMonoXml);
} // namespace

// Has no work to do when called; a reference to it makes the linker keep this object file out of a
// static library, and the registrations above with it.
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

// Sources A, B and C end up on plugs 1, 2 and 3 behind "Out". Just the last plug can still be
// unconnected, so it alone is examined.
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
    // Room for each input is made here, so that CacheRunningInputs can fill the array on the audio
    // thread without allocating.
    runningInputs_.assign(static_cast<size_t>(std::max(inputCount_, 0)), nullptr);
    return 0;
}

// Splits the inputs into streaming buffers and one held sum. Inputs streaming, 0.25, streaming and
// 0.5 give runningCount_ 1 and constantSum_ 0.75. Bounding the count by the array's size keeps a
// call before Open, when the array is empty, from writing past it.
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
        // A held sum of 0 adds nothing and a NaN one is left out, so the plain copy serves both.
        if (constantSum_ == 0.0f || std::isnan(constantSum_))
            SET_PROCESS_FUNC(&ug_adder2::sub_process);
        else
            SET_PROCESS_FUNC(&ug_adder2::sub_process_mixed);
        GetPlug(Out)->TransmitState(time, ST_RUN);
        return;
    }
    // Nothing streamed before and the sum is the same, so the output already carries it and the
    // countdown need not restart. On the first call oldSum is kUnsetSum, so even a sum of 0 gets
    // past this test and is sent.
    if (oldRunning == -1 && constantSum_ == oldSum)
        return;
    ResetStaticOutput();
    SET_PROCESS_FUNC(&ug_adder2::sub_process_static);
    GetPlug(Out)->TransmitState(time, ST_ONE_OFF);
}

bool ug_adder2::BypassPin(UPlug* source, UPlug* destination)
{
    ug_base::BypassPin(source, destination);
    // Comes after the base call so that the caches describe the plugs as that call left them.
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
    // Copying the first input overwrites the previous block, so the others can be added on top.
    // onSetPin picks this function with runningCount_ at 0 or more, so entry 0 is filled.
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

// --- "ZV Poly to Mono" ---

ug_poly_to_monoB::ug_poly_to_monoB()
{
    flags |= MF_VOICE_AGGREGATOR | MF_SILENCES_VOICES;
}

void ug_poly_to_monoB::BuildHelperModule()
{
    Module_Info* info = CModuleFactory::Instance()->GetById(L"ZV Poly to MonoA");
    IUgContainer* container = ParentContainer();
    if (!info || !container)
        return;
    auto* helper = dynamic_cast<ug_base*>(info->BuildSynthOb());
    if (!helper)
        return;
    container->AddUG(helper);
    helper->parameterContainer = parameterContainer;
    helper->SetupWithoutCug();
    // connectHelperToVoices later finds the helper by walking back along this connection.
    connect(helper->GetPlug(1), GetPlug(LastVoice));
    if (UPlug* input = helper->GetPlug(0))
        input->SetDefault("0");
    helper->cpuParent = cpuParent;
}

void ug_poly_to_monoB::connectHelperToVoices()
{
    UPlug* lastVoice = GetPlug(LastVoice);
    UPlug* helperOut = lastVoice ? lastVoice->firstConnection() : nullptr;
    ug_base* helper = helperOut ? helperOut->Owner() : nullptr;
    UPlug* helperIn = helper ? helper->GetPlug(0) : nullptr;
    UPlug* firstVoice = GetPlug(FirstInput);
    if (!helperIn || !firstVoice || firstVoice->connections.empty())
        return;
    UPlug* voiceSignal = firstVoice->firstConnection();
    // The graph walk may come here more than once; without this test the helper would be taken off
    // the voice and connected again.
    if (helperIn->firstConnection() == voiceSignal)
        return; // moved already, by an earlier walk
    // The connection that carried its default value.
    if (UPlug* fed = helperIn->firstConnection())
        helperIn->DeleteConnection(fed);
    connect(voiceSignal, helperIn);
}

std::unique_ptr<FeedbackTrace> ug_poly_to_monoB::PPSetDownstream()
{
    connectHelperToVoices();
    return ug_base::PPSetDownstream();
}

void ug_poly_to_monoB::HandleEvent(ZorvaneEvent* e)
{
    if (e->eventType != UET_EVENT_MIDI)
    {
        ug_base::HandleEvent(e);
        return;
    }
    // Bytes 1 and 2 are read below, so a shorter message is dropped. F0 02 01 switches voice 2 on.
    if (e->parm2 < 3)
        return;
    const unsigned char* bytes = e->data();
    OnVoiceUpdate(bytes[1], bytes[2] != 0, e->timeStamp);
}

void ug_poly_to_monoB::OnVoiceUpdate(int voice, bool active, int64_t time)
{
    // A message from outside the voices it was built for says nothing.
    if (voice < 0 || voice >= static_cast<int>(activations_.size()) || !voiceInput(voice))
        return;
    const int previous = currentVoice_;
    // A lone voice stays current even when it reports itself off, so its signal keeps passing.
    if (active || activations_.size() == 1)
    {
        currentVoice_ = voice;
        activations_[static_cast<size_t>(voice)] = {time, active};
    }
    else
    {
        activations_[static_cast<size_t>(voice)] = {0, false};
        if (voice != currentVoice_)
            return;
        // The latest voice still on; the lowest index wins a tie.
        currentVoice_ = -1;
        // Starting below 0 lets an activation at time 0 count. With voice 0 on since 100 and voice
        // 2 since 150, switching off current voice 1 selects voice 2; with none on, the index
        // stays -1 and silence follows.
        int64_t latest = -1;
        for (size_t v = 0; v < activations_.size(); ++v)
        {
            if (activations_[v].on && activations_[v].time > latest)
            {
                latest = activations_[v].time;
                currentVoice_ = static_cast<int>(v);
            }
        }
    }
    if (currentVoice_ != previous)
        follow(time);
}

void ug_poly_to_monoB::follow(int64_t time)
{
    UPlug* in = voiceInput(currentVoice_);
    if (in && in->state == ST_RUN)
    {
        GetPlug(Output)->TransmitState(time, ST_RUN);
        SET_PROCESS_FUNC(&ug_poly_to_monoB::sub_process);
        return;
    }
    // A held input, or no voice at all, gives a constant output, so the countdown restarts and the
    // module can sleep after a block's worth.
    GetPlug(Output)->TransmitState(time, ST_ONE_OFF);
    ResetStaticOutput();
    if (in)
        SET_PROCESS_FUNC(&ug_poly_to_monoB::sub_process_static);
    else
        SET_PROCESS_FUNC(&ug_poly_to_monoB::sub_process_static_silence);
}

void ug_poly_to_monoB::onSetPin(int64_t time, UPlug* plug, state_type /*state*/)
{
    // The sign is tested first because "LastVoice" gives 1 - 2 = -1, which would otherwise match
    // the -1 that stands for no voice.
    if (currentVoice_ < 0 || plug->plugIndex - FirstInput != currentVoice_)
        return;
    follow(time);
}

int ug_poly_to_monoB::Open()
{
    const UPlug* lastVoice = GetPlug(LastVoice);
    // One entry for each connection on "LastVoice"; OnVoiceUpdate checks the voice index against
    // this size and does not grow the array.
    activations_.assign(lastVoice ? lastVoice->connections.size() : 0, Activation{});
    RunDelayed<&ug_poly_to_monoB::OnFirstSample>(m_clock);
    return ug_adder2::Open();
}

void ug_poly_to_monoB::OnFirstSample()
{
    follow(m_clock);
}

void ug_poly_to_monoB::sub_process(int start, int count)
{
    // The input is not tested for null, because follow picks this function, or the static one that
    // calls it, after finding the plug, and runs again when the current voice changes.
    const float* in = voiceInput(currentVoice_)->buffer + start;
    std::copy(in, in + count, GetPlug(Output)->buffer + start);
}

void ug_poly_to_monoB::sub_process_silence(int start, int count)
{
    float* out = GetPlug(Output)->buffer + start;
    std::fill(out, out + count, 0.0f);
}

void ug_poly_to_monoB::sub_process_static(int start, int count)
{
    sub_process(start, count);
    countDownStaticOutput(*this, count);
}

void ug_poly_to_monoB::sub_process_static_silence(int start, int count)
{
    sub_process_silence(start, count);
    countDownStaticOutput(*this, count);
}
