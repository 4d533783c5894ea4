/*
 * Carries audio, values or MIDI events across a loop in the patch one engine block late, and takes
 * itself out of the graph where there is no loop. BuildHelperModule creates the out side next to
 * the in side, and the two then work through their partner pointers: samples are written straight
 * into the out side's buffer, while stream states and typed events are handed over with a time.
 * Open compares sort orders to set the latency, so it has to follow sorting. BypassFeedbackModule
 * does too, because it takes a surviving link as proof that no loop exists.
 */
#include "modules/builtin/ug_feedback_delays.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/module_factory.h"
#include "modules/builtin/static_output.h"
#include "modules/framework/ug_container.h"
#include "modules/link_anchors.h"

namespace
{
constexpr int32_t kFeedbackModule = CF_FEEDBACK | CF_STRUCTURE_VIEW;

// Registers side 0 alone; the out side is made by buildOutSide and gets no entry of its own.
template <int Datatype> bool registerTyped(const wchar_t* id, const wchar_t* name)
{
    return ModuleFactory_RegisterModule(id, name, L"Special/Feedback", nullptr,
                                        &ug_feedback_delay_base<Datatype, 0>::CreateObject, kFeedbackModule);
}

[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"Feedback Delay", L"Feedback - Volts", L"Special/Feedback", nullptr,
                                 &ug_feedback_delay::CreateObject, kFeedbackModule) &&
    registerTyped<DT_MIDI>(L"Feedback Delay - MIDI", L"Feedback - MIDI") &&
    registerTyped<DT_FLOAT>(L"ZV Feedback Delay - Float", L"Feedback - Float") &&
    registerTyped<DT_INT>(L"ZV Feedback Delay - Int", L"Feedback - Int") &&
    registerTyped<DT_TEXT>(L"ZV Feedback Delay - Text", L"Feedback - Text") &&
    registerTyped<DT_DOUBLE>(L"ZV Feedback Delay - Double", L"Feedback - Double") &&
    registerTyped<DT_BOOL>(L"ZV Feedback Delay - Bool", L"Feedback - Bool") &&
    registerTyped<DT_INT64>(L"ZV Feedback Delay - Int64", L"Feedback - Int64") &&
    registerTyped<DT_BLOB>(L"ZV Feedback Delay - Blob", L"Feedback - Blob");

// One block when the out side runs before the in side (the pair breaks a
// loop), else none.
int32_t pairLatency(const ug_base& in, const ug_base* out)
{
    IZvAudioMaster* master = in.AudioMaster();
    // With the out side at sort position 3, the in side at 7 and a block of 64, the latency is 64;
    // with the out side at 8 it is 0. A missing master or partner also gives 0.
    return master && out && out->sortOrder < in.sortOrder ? master->BlockSize() : 0;
}

// Both sides of a voice copy find each other through the clone list,
// whichever is copied first.
template <class Side, class Other> void linkCopies(Side* copy, Other* partner, CUGLookupList& lookup)
{
    // The side copied first finds no copy of its partner yet and leaves the pointers alone; the
    // second call sets both. A lookup that yields the original itself is refused, since linking to
    // it would tie the new voice to the old pair.
    auto* partnerCopy = partner ? dynamic_cast<Other*>(lookup.LookupPolyphonic(partner)) : nullptr;
    if (!copy || !partnerCopy || partnerCopy == partner)
        return;
    copy->partner = partnerCopy;
    partnerCopy->partner = copy;
}

// The out side of a pair: a sibling of the in side in its container, with its
// description, linked to it and standing in for its outputs.
template <class In, class Out> Out* buildOutSide(In* in, std::initializer_list<int> proxiedOutputs)
{
    // Without a container there is nowhere to put the sibling and partner stays null, which is why
    // other methods test partner before using it.
    IUgContainer* container = in->ParentContainer();
    if (!container)
        return nullptr;
    auto* out = new Out;
    out->moduleInfo = in->moduleInfo;
    container->AddUG(out);
    out->SetupWithoutCug();
    out->parameterContainer = in->parameterContainer;
    in->partner = out;
    out->partner = in;
    // The link is the last pin of the in side and the first of the out side, so both
    // ListInterface2 methods must keep it there.
    in->connect(in->GetPlug(in->plugCount() - 1), out->GetPlug(0));
    // One index serves both sides, so a proxied output must sit at the same position in both pin
    // lists, as AudioOut at 1 and DelayTimeOut at 2 do.
    for (int i : proxiedOutputs)
        in->GetPlug(i)->proxy = out->GetPlug(i);
    out->cpuParent = in->cpuParent;
    if (IZvAudioMaster* master = in->AudioMaster())
        master->RegisterBypassableModule(in);
    return out;
}

// Takes a side of a pair out of its voice and the audio master's registries;
// true when its container gave it up, so that it may be destroyed.
bool release(ug_base* side, int voice)
{
    // Done before the caller deletes the side, or the registries would keep the handle and pin of
    // a destroyed module.
    if (IZvAudioMaster* master = side->AudioMaster())
    {
        master->UnRegisterDspMsgHandle(side->handle);
        if (UPlug* out = side->GetPlug(1))
            master->UnRegisterPin(out);
    }
    auto* container = side->parentContainer ? dynamic_cast<ug_container*>(side->parentContainer->containerModule())
                                            : nullptr;
    Voice* v = container ? container->voice(voice) : nullptr;
    if (!v || std::find(v->modules.begin(), v->modules.end(), side) == v->modules.end())
        return false;
    VoiceList::RemoveUG(v, side);
    return true;
}

// Empties the plug's own list and removes it from each partner's; returns
// the partners.
std::vector<UPlug*> takeConnections(UPlug* p)
{
    std::vector<UPlug*> partners;
    for (size_t i = 0; i < p->connections.size(); ++i)
        partners.push_back(p->connection(i));
    p->connections.clear();
    for (UPlug* other : partners)
        other->DisConnect(p);
    return partners;
}

// Zero of the datatype's width; a text gets one character of code 0.
int32_t zeroValueSize(int datatype)
{
    // Open reads this many bytes from an eight-byte zero buffer, so no size here may exceed 8.
    return datatype == DT_DOUBLE || datatype == DT_INT64 ? 8 : 4;
}
} // namespace

void zv_static_library_init_ug_feedback_delays() {}

// The in side passes itself to this function, so it may already be destroyed when the call
// returns; callers must not touch either side afterwards. A null module is accepted and nothing
// happens.
void BypassFeedbackModule(ug_base* in, int voice)
{
    UPlug* link = in ? in->GetPlug(in->plugCount() - 1) : nullptr;
    if (!link || link->connections.empty())
        return; // the pair breaks a loop and stays
    ug_base* out = link->connection(0)->Owner();

    const std::vector<UPlug*> sources = takeConnections(in->GetPlug(0));
    // Each source is joined to each destination, so two sources and three destinations give six
    // connections. Both lists are detached before the first new wire is made.
    for (UPlug* d : takeConnections(out->GetPlug(1)))
    {
        for (UPlug* s : sources)
            s->Owner()->connect(s, d);
    }
    // Readers of the delay time read no delay.
    if (UPlug* delayOut = out->GetPlug(2); delayOut && delayOut->isOutput())
    {
        for (UPlug* r : takeConnections(delayOut))
        {
            if (r->connections.empty())
                r->SetDefault("0");
        }
    }

    link->DeleteConnectors();
    const bool outReleased = release(out, voice);
    const bool inReleased = release(in, voice);
    if (outReleased)
        delete out;
    if (inReleased)
        delete in;
}

// ---------------------------------------------------------------------------
// "Feedback Delay", in side

void ug_feedback_delay::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"Audio In", DR_IN, DT_AUDIO, L"0", L"", IO_LINEAR_INPUT, L"", &in_);
    ListPin(pins, nullptr, L"Audio Out", DR_OUT, DT_AUDIO, L"5");
    ListPin(pins, &delayTime, L"Delay Time Out", DR_OUT, DT_FLOAT, L"", L"", 0,
            L"The delay in milliseconds that this module adds to the signal (OUTPUT ONLY).");
    ListPin(pins, nullptr, L"", DR_OUT, DT_MIDI, L"", L"", IO_PRIVATE);
}

void ug_feedback_delay::BuildHelperModule()
{
    buildOutSide<ug_feedback_delay, ug_feedback_delay_out>(this, {AudioOut, DelayTimeOut});
}

ug_base* ug_feedback_delay::Clone(CUGLookupList& lookup)
{
    auto* copy = static_cast<ug_feedback_delay*>(ug_base::Clone(lookup));
    linkCopies(copy, partner, lookup);
    return copy;
}

void ug_feedback_delay::DoProcess(int bufferOffset, int sampleFrames)
{
    // Set before the base runs the block, because onSetPin needs this end clock to place a delayed
    // state.
    endClock_ = m_clock + sampleFrames;
    ug_base::DoProcess(bufferOffset, sampleFrames);
}

int ug_feedback_delay::Open()
{
    ug_base::Open();
    SET_PROCESS_FUNC(&ug_feedback_delay::sub_process);
    GetPlug(AudioOut)->TransmitState(0, ST_ONE_OFF);
    latency = pairLatency(*this, partner);
    delayTime = audioMaster ? static_cast<float>(latency) * 1000.0f / audioMaster->SampleRate() : 0.0f;
    cancellation_ = audioMaster && audioMaster->isInCancellationMode();
    return 0;
}

void ug_feedback_delay::chooseProcess(state_type state)
{
    lastState = state;
    if (cancellation_)
    {
        SET_PROCESS_FUNC(&ug_feedback_delay::sub_process_silence);
    }
    else if (state == ST_RUN)
    {
        SET_PROCESS_FUNC(&ug_feedback_delay::sub_process);
    }
    else
    {
        ResetStaticOutput();
        SET_PROCESS_FUNC(&ug_feedback_delay::sub_process_static);
    }
}

void ug_feedback_delay::onSetPin(int64_t time, UPlug* plug, state_type state)
{
    if (state != ST_RUN)
    {
        const float v = plug->getValue();
        if (lastState != ST_RUN)
        {
            // Between two static states an equal value is not forwarded. NaN never equals itself,
            // so it is tested separately; otherwise a steady NaN would count as a new value at
            // each event.
            const bool same = v == lastValue || std::isnan(v) || std::isnan(lastValue);
            lastValue = v;
            if (same)
            {
                chooseProcess(state);
                return;
            }
        }
        lastValue = v;
    }
    if (partner && audioMaster)
    {
        // When delayed, the out side has already run this block, so the offset counts from the
        // start of its next one: with a block of 64 ending at clock 704, a state at 650 gives 650
        // + 64 - 704 = 10. Undelayed, the out side has yet to run, so the offset is taken from the
        // current block's start.
        const int64_t t = latency != 0 ? time + latency - endClock_ : time - audioMaster->BlockStartClock();
        partner->StatusChangeFromFeedbackIn(static_cast<int>(t), state);
    }
    chooseProcess(state);
}

void ug_feedback_delay::sub_process(int start, int count)
{
    // Samples keep their offset within the block. In a loop, the modules between the out side and
    // this one have already read the buffer, so they meet the new samples in the next block.
    if (partner && partner->audioOut && in_)
        std::copy(in_ + start, in_ + start + count, partner->audioOut + start);
}

void ug_feedback_delay::sub_process_static(int start, int count)
{
    sub_process(start, count);
    countDownStaticOutput(*this, count);
}

void ug_feedback_delay::sub_process_silence(int start, int count)
{
    // Zeros are written rather than nothing, since the buffer would otherwise keep its last
    // contents.
    if (partner && partner->audioOut)
        std::fill(partner->audioOut + start, partner->audioOut + start + count, 0.0f);
}

std::unique_ptr<FeedbackTrace> ug_feedback_delay::PPSetDownstream()
{
    auto trace = ug_base::PPSetDownstream();
    // A trace from the base is handed straight back. Otherwise the walk goes on through partner,
    // because a cut link leaves no connection for the base to follow.
    if (trace || !partner)
        return trace;
    trace = partner->PPSetDownstream();
    flags |= partner->flags & MF_VOICES_END_DOWNSTREAM;
    return trace;
}

void ug_feedback_delay::PPPropogateVoiceNum(int number)
{
    ug_base::PPPropogateVoiceNum(number);
    if (partner)
        partner->PPPropogateVoiceNum(number);
}

// ---------------------------------------------------------------------------
// "Feedback Delay", out side

void ug_feedback_delay_out::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"", DR_IN, DT_MIDI, L"0");
    ListPin(pins, nullptr, L"Audio Out", DR_OUT, DT_AUDIO, L"5", L"", 0, L"", &audioOut);
    ListPin(pins, &delayTime, L"Delay Time Out", DR_OUT, DT_FLOAT);
    ListPin(pins, nullptr, L"", DR_OUT, DT_MIDI, L"", L"", IO_PRIVATE);
}

ug_base* ug_feedback_delay_out::Clone(CUGLookupList& lookup)
{
    auto* copy = static_cast<ug_feedback_delay_out*>(ug_base::Clone(lookup));
    linkCopies(copy, partner, lookup);
    return copy;
}

int ug_feedback_delay_out::Open()
{
    ug_base::Open();
    GetPlug(AudioOut)->TransmitState(0, ST_ONE_OFF);
    RunDelayed<&ug_feedback_delay_out::OnFirstSample>(m_clock);
    SET_PROCESS_FUNC(&ug_feedback_delay_out::sub_process);
    return 0;
}

void ug_feedback_delay_out::OnFirstSample()
{
    // An empty link means the pair closes a loop, so the delay is one block: 64 samples at 48000
    // Hz is about 1.33 ms. Otherwise delayTime stays 0.
    if (GetPlug(Link)->connections.empty() && audioMaster)
        delayTime = static_cast<float>(audioMaster->BlockSize()) * 1000.0f / audioMaster->SampleRate();
    SendPinsCurrentValue(m_clock, GetPlug(DelayTimeOut));
}

void ug_feedback_delay_out::StatusChangeFromFeedbackIn(int samples, state_type state)
{
    // sub_process goes to sleep once nothing is pending, so the module has to be woken before this
    // entry can go out.
    Wake();
    if (pendingCount == pending.size())
    {
        pending.back() = {samples, state};
        return;
    }
    pending[pendingCount++] = {samples, state};
}

void ug_feedback_delay_out::sub_process(int start, int count)
{
    const int64_t blockStart = audioMaster ? audioMaster->BlockStartClock() : 0;
    size_t sent = 0;
    for (size_t i = 0; i < pendingCount; ++i)
    {
        Pending& p = pending[i];
        // An offset beyond this span is carried over: 40 in a first span of 32 becomes 8, and the
        // next span, starting at 32, sends it at 32 + 8 = 40 into the block.
        if (p.samples < count)
        {
            GetPlug(AudioOut)->TransmitState(blockStart + start + p.samples, p.state);
            ++sent;
        }
        else
        {
            p.samples -= count;
        }
    }
    // Changes arrive in time order, so the ones sent are at the front.
    std::copy(pending.begin() + static_cast<std::ptrdiff_t>(sent),
              pending.begin() + static_cast<std::ptrdiff_t>(pendingCount), pending.begin());
    pendingCount -= sent;
    // Audio still arrives during sleep, as the in side writes the buffer itself.
    if (pendingCount == 0)
        SleepMode();
}

// A cut link leaves the upward walk no wire to follow, so it is passed to the in side by hand. The
// in side has no override that would send it back.
void ug_feedback_delay_out::PPSetUpstream()
{
    ug_base::PPSetUpstream();
    if (partner)
        partner->PPSetUpstream();
}

void ug_feedback_delay_out::PPPropogateVoiceNumUp(int number)
{
    ug_base::PPPropogateVoiceNumUp(number);
    if (partner)
        partner->PPPropogateVoiceNumUp(number);
}

// ---------------------------------------------------------------------------
// Typed pairs

template <int Datatype, int Side>
void ug_feedback_delay_base<Datatype, Side>::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    const auto type = static_cast<EPlugDataType>(Datatype);
    // The value output is pin 1 on both sides; the proxy set-up, Open and HandleEvent all address
    // it by that number.
    if constexpr (kInSide)
    {
        ListPin(pins, nullptr, L"In", DR_IN, type);
        ListPin(pins, nullptr, L"Out", DR_OUT, type);
        ListPin(pins, nullptr, L"", DR_OUT, DT_MIDI, L"", L"", IO_PRIVATE);
    }
    else
    {
        ListPin(pins, nullptr, L"", DR_IN, DT_MIDI, L"0");
        ListPin(pins, nullptr, L"Out", DR_OUT, type);
        ListPin(pins, nullptr, L"", DR_OUT, DT_MIDI, L"", L"", IO_PRIVATE);
    }
}

template <int Datatype, int Side> void ug_feedback_delay_base<Datatype, Side>::BuildHelperModule()
{
    if constexpr (kInSide)
        buildOutSide<ug_feedback_delay_base, Partner>(this, {1});
}

template <int Datatype, int Side>
ug_base* ug_feedback_delay_base<Datatype, Side>::Clone(CUGLookupList& lookup)
{
    auto* copy = static_cast<ug_feedback_delay_base*>(ug_base::Clone(lookup));
    linkCopies(copy, partner, lookup);
    return copy;
}

template <int Datatype, int Side> int ug_feedback_delay_base<Datatype, Side>::Open()
{
    ug_base::Open();
    SET_PROCESS_FUNC(&ug_base::process_sleep);
    if constexpr (Datatype != DT_MIDI)
    {
        const unsigned char zero[8] = {};
        GetPlug(1)->Transmit(m_clock, zeroValueSize(Datatype), zero);
    }
    if constexpr (kInSide)
        latency = pairLatency(*this, partner);
    cancellation = audioMaster && audioMaster->isInCancellationMode();
    return 0;
}

template <int Datatype, int Side> void ug_feedback_delay_base<Datatype, Side>::HandleEvent(ZorvaneEvent* e)
{
    if (e->eventType != UET_EVENT_SETPIN && e->eventType != UET_EVENT_MIDI)
    {
        ug_base::HandleEvent(e);
        return;
    }
    // The in side sends the event to the partner's link pin, shifted by the latency: with 64
    // samples, one stamped 1000 is due at 1064. The out side receives it in this same method and
    // transmits it, with parm2 as the size. In cancellation mode the in side drops it.
    if constexpr (kInSide)
    {
        if (!cancellation && partner)
            partner->SetPinValue(e->timeStamp + latency, 0, Datatype, e->data(), e->parm2);
    }
    else
    {
        GetPlug(1)->Transmit(e->timeStamp, e->parm2, e->data());
    }
}

template <int Datatype, int Side> void ug_feedback_delay_base<Datatype, Side>::PPSetUpstream()
{
    ug_base::PPSetUpstream();
    if constexpr (!kInSide)
    {
        if (partner)
            partner->PPSetUpstream();
    }
}

template <int Datatype, int Side> void ug_feedback_delay_base<Datatype, Side>::PPPropogateVoiceNumUp(int number)
{
    ug_base::PPPropogateVoiceNumUp(number);
    if constexpr (!kInSide)
    {
        if (partner)
            partner->PPPropogateVoiceNumUp(number);
    }
}

// The member bodies live in this file, so other files can link only to the types instantiated
// here. A side names its opposite as Partner, so each datatype needs both.
template class ug_feedback_delay_base<DT_MIDI, 0>;
template class ug_feedback_delay_base<DT_MIDI, 1>;
template class ug_feedback_delay_base<DT_FLOAT, 0>;
template class ug_feedback_delay_base<DT_FLOAT, 1>;
template class ug_feedback_delay_base<DT_INT, 0>;
template class ug_feedback_delay_base<DT_INT, 1>;
template class ug_feedback_delay_base<DT_TEXT, 0>;
template class ug_feedback_delay_base<DT_TEXT, 1>;
template class ug_feedback_delay_base<DT_DOUBLE, 0>;
template class ug_feedback_delay_base<DT_DOUBLE, 1>;
template class ug_feedback_delay_base<DT_BOOL, 0>;
template class ug_feedback_delay_base<DT_BOOL, 1>;
template class ug_feedback_delay_base<DT_INT64, 0>;
template class ug_feedback_delay_base<DT_INT64, 1>;
template class ug_feedback_delay_base<DT_BLOB, 0>;
template class ug_feedback_delay_base<DT_BLOB, 1>;
