// The oversampler: a container's modules run as their own audio master at a
// multiple of the host rate.

#include "modules/framework/ug_oversampler.h"

#include <algorithm>
#include <chrono>

#include "engine/dsp_patch_manager.h"
#include "engine/ug_debug_info.h"
#include "engine/zv_shell_dsp.h"
#include "modules/framework/oversampler_filters.h"
#include "modules/framework/ug_container.h"

using namespace Oversampling;

ug_oversampler::ug_oversampler() = default;

ug_oversampler::~ug_oversampler()
{
    // The inner graph goes first (with the AudioMasterBase part), while the
    // module side and its plugs still exist.
    proxies.clear();
    destroyGraph();
}

// Has to come before Setup1 or Setup1b: with no inner container both store the factor and filter
// setting and return without setting up the stages.
void ug_oversampler::setInnerContainer(ug_container* container)
{
    inner_ = container;
    setTopContainer(container);
}

// ---------------------------------------------------------------------------
// Building

void ug_oversampler::attachStage(ug_oversampler_io* stage)
{
    // The handle comes from the outer master because this class also forwards handle lookups
    // there, so inner and outer modules share one set of handles.
    if (outer())
        outer()->AssignTemporaryHandle(stage);
    stage->owner = this;
    stage->factor = factor;
    stage->SetAudioMaster(innerMaster());
    inner_->AddUG(stage);
    stage->parameterContainer = inner_->parameterContainer;
    stage->cpuParent = inner_;
}

// Gives this module a copy of one container plug. With a partner, the input or output stage gets a
// plug too and `proxies` grows by one entry; DoProcess looks partners up by plug index, so both
// lists must grow in step.
void ug_oversampler::mirrorPlug(int index, int& inputs, int& outputs, bool withPartner)
{
    UPlug* containerPlug = inner_->GetPlug(index);
    auto* own = new UPlug(this, *containerPlug);
    AddPlug(own);
    // Outer connections made to the container plug land here.
    containerPlug->proxy = own;
    if (!withPartner)
        return;
    if (containerPlug->isOutput())
    {
        proxies.push_back(outputStage->AddProxyPlug(own));
        ++outputs;
    }
    else
    {
        own->flags |= UPF_POLYPHONY_PASSES;
        proxies.push_back(inputStage->AddProxyPlug(own));
        ++inputs;
    }
}

// First building step: makes the two stages and mirrors the container's plugs. Setup2 relies on
// the stage plugs made here and on their order.
void ug_oversampler::Setup1(int n, int setting, bool pad)
{
    factor = n;
    filterSetting = setting;
    if (!inner_)
        return;
    inner_->SetAudioMaster(innerMaster());
    // The container's probe changes owner. The container's pointer is cleared so that the probe
    // has one owner, and `module` is set to this module.
    if (inner_->debugProbe)
    {
        delete debugProbe;
        debugProbe = inner_->debugProbe;
        inner_->debugProbe = nullptr;
        debugProbe->module = this;
    }

    outputStage = new ug_oversampler_out;
    attachStage(outputStage);
    inputStage = new ug_oversampler_in;
    attachStage(inputStage);
    // The input stage's latency is set first because the output stage's calculation takes it as an
    // argument.
    inputStage->latency = inputStageLatency(factor);
    outputStage->calcLatency(filterSetting, factor, inputStage->latency);

    int start = kFirstMirroredPlug;
    // With padding, the container's first kFirstMirroredPlug plugs are mirrored without partners.
    // The null entries stand in for them, so that entry i of `proxies` still belongs to plug i of
    // this module.
    if (pad)
    {
        proxies.assign(kFirstMirroredPlug, nullptr);
        start = 0;
    }
    int inputs = 0;
    int outputs = 0;
    for (int i = start; i < inner_->plugCount(); ++i)
        mirrorPlug(i, inputs, outputs, i >= kFirstMirroredPlug);
    SetupDynamicPlugs();
}

namespace
{
// Takes a plug out of its module's list and renumbers the plugs after it.
void removePlug(UPlug* plug)
{
    ug_base* owner = plug->Owner();
    auto& list = owner->plugs;
    list.erase(std::remove(list.begin(), list.end(), plug), list.end());
    // Events address a plug by its plugIndex, so after a removal the indices must match the
    // positions in the list again.
    for (size_t i = 0; i < list.size(); ++i)
        list[i]->plugIndex = static_cast<int16_t>(i);
    plug->unregisterBuffer();
    delete plug;
}

// Returns a copy because the callers delete connections while they loop, which would change the
// plug's own list under them.
std::vector<UPlug*> connectionsOf(const UPlug* plug)
{
    std::vector<UPlug*> out;
    for (size_t i = 0; i < plug->connections.size(); ++i)
        out.push_back(plug->connection(i));
    return out;
}
} // namespace

// Second building step: moves connections from the plugs tied to the container's own over to the
// stage plugs, and outer lines from the container's input plugs to this module's. The two counters
// repeat the order in which Setup1 added the stage plugs, so the nth mirrored output meets plug n
// of the output stage.
void ug_oversampler::Setup2(bool setUnusedPlugs)
{
    if (!inner_)
        return;
    int inputs = 0;
    int outputs = 0;
    for (int i = kFirstMirroredPlug; i < inner_->plugCount(); ++i)
    {
        UPlug* containerPlug = inner_->GetPlug(i);
        UPlug* tied = containerPlug->GetTiedTo();
        if (containerPlug->isOutput())
        {
            UPlug* target = outputStage->GetPlug(outputs++);
            if (!target)
                continue;
            // A plug the patch ties to nothing inside reads silence, like one
            // tied to an unconnected plug.
            if (!tied || tied->connections.empty())
            {
                target->SetDefault(std::string());
                continue;
            }
            for (UPlug* source : connectionsOf(tied))
            {
                source->DeleteConnection(tied);
                source->Owner()->connect(source, target);
            }
            // The link is cleared before the tied plug is deleted; otherwise the container plug
            // would keep a pointer to freed memory.
            containerPlug->tiedTo = nullptr;
            removePlug(tied);
            continue;
        }

        UPlug* source = inputStage->GetPlug(inputs++);
        if (source && tied)
        {
            for (UPlug* destination : connectionsOf(tied))
            {
                tied->DeleteConnection(destination);
                inputStage->connect(source, destination);
            }
        }
        UPlug* own = GetPlug(i - kFirstMirroredPlug);
        for (UPlug* other : connectionsOf(containerPlug))
        {
            other->DeleteConnection(containerPlug);
            if (own)
                connect(other, own);
        }
    }
    // Runs after the rewiring, since an inner plug that looks unconnected when its container is
    // finished can take a default.
    inner_->PostBuildStuff(setUnusedPlugs);
}

// A container with a patch manager of its own keeps it. Clone calls this before PostBuildStuff, so
// the manager is in place when the copied container is finished.
void ug_oversampler::CreatePatchManagerProxy()
{
    if (!inner_ || inner_->has_own_patch_manager())
        return;
    patchManagerProxy = new DspPatchManagerProxy(inner_, this);
    inner_->setPatchManager(patchManagerProxy);
}

// Opens a way through the boundary for a patch cable to a plug inside: a new outer plug, its
// partner on the matching stage, and the inner connection. The caller gets the outer plug to
// connect, or null when there is no inner plug or a stage is missing.
UPlug* ug_oversampler::routePatchCableOut(UPlug* innerPlug)
{
    if (!innerPlug || !inputStage || !outputStage)
        return nullptr;
    auto* own = new UPlug(this, *innerPlug);
    AddPlug(own);
    if (own->datatype == DT_AUDIO)
        own->CreateBuffer();
    if (innerPlug->isOutput())
    {
        UPlug* partner = outputStage->AddProxyPlug(own);
        proxies.push_back(partner);
        innerPlug->Owner()->connect(innerPlug, partner);
    }
    else
    {
        // A line of the patch may reach the inner plug after its container
        // was finished: the default it took then gives way to the line.
        if (innerPlug->connections.size() == 1 && !innerPlug->HasNonDefaultConnection())
            innerPlug->DeleteConnection(innerPlug->firstConnection());
        UPlug* partner = inputStage->AddProxyPlug(own);
        proxies.push_back(partner);
        inputStage->connect(partner, innerPlug);
    }
    return own;
}

void ug_oversampler::ReRoutePlugs()
{
    if ((flags & MF_NOT_SUSPENDED_WITH_VOICE) == 0)
        return;
    // The inner container asked for a route to the outer patch automator: a
    // dummy MIDI input orders the automator before this module.
    auto* midi = new UPlug(this, DR_IN, DT_MIDI);
    // This plug gets no entry in `proxies`. As long as it follows the plugs that have one,
    // DoProcess finds no partner for its index and releases its events.
    AddPlug(midi);
    midi->CreateBuffer();
    if (IUgContainer* parent = ParentContainer())
        parent->RouteDummyPinToPatchAutomator(midi);
}

// The container is copied first, because that copy is what fills the lookup in which the clone's
// stages are then found. Setup1b pairs those stages with the clone's plugs, and PostBuildStuff
// comes last.
ug_base* ug_oversampler::Clone(CUGLookupList& lookup)
{
    auto* clone = static_cast<ug_oversampler*>(Create());
    SetupClone(clone);
    if (inner_)
    {
        auto* copy = static_cast<ug_container*>(inner_->Copy(clone->innerMaster(), lookup));
        clone->setInnerContainer(copy);
        // Lookup2 returns the original stage when no copy was recorded; Setup1b checks for that
        // case.
        clone->inputStage = dynamic_cast<ug_oversampler_in*>(lookup.Lookup2(inputStage));
        clone->outputStage = dynamic_cast<ug_oversampler_out*>(lookup.Lookup2(outputStage));
    }
    clone->Setup1b(factor, filterSetting, false, *this);
    if (clone->inner_)
    {
        clone->CreatePatchManagerProxy();
        clone->inner_->PostBuildStuff(false);
    }
    return clone;
}

// Counterpart of Setup1 for a clone: the stages and plugs already exist as copies, so they are
// matched up again instead of created.
void ug_oversampler::Setup1b(int n, int setting, bool /*pad*/, const ug_oversampler& original)
{
    factor = n;
    filterSetting = setting;
    // A stage equal to the original's was never copied. Going on would set its owner to this clone
    // and take it away from the original.
    if (!inner_ || !inputStage || !outputStage || inputStage == original.inputStage)
        return;
    inner_->parameterContainer = inner_;
    for (ug_oversampler_io* stage : {static_cast<ug_oversampler_io*>(inputStage),
                                     static_cast<ug_oversampler_io*>(outputStage)})
    {
        stage->owner = this;
        stage->factor = factor;
        // Emptied before the GetProxyPlug calls below hand the stage this clone's plugs.
        stage->outerPlugs.clear();
    }
    inputStage->latency = inputStageLatency(factor);
    outputStage->calcLatency(filterSetting, factor, inputStage->latency);

    // Padding is read from the original: Setup1 leaves its first kFirstMirroredPlug entries null.
    // The size test has to come first, since on a shorter list the end of the range would lie past
    // the last entry.
    const bool padded = original.proxies.size() >= kFirstMirroredPlug &&
                        std::all_of(original.proxies.begin(), original.proxies.begin() + kFirstMirroredPlug,
                                    [](const UPlug* p) { return p == nullptr; });
    int start = kFirstMirroredPlug;
    if (padded)
    {
        proxies.assign(kFirstMirroredPlug, nullptr);
        start = 0;
    }
    int next = 0;
    int inputs = 0;
    int outputs = 0;
    // Inputs and outputs are counted separately because each stage numbers its own plugs: for an
    // input, an output and an input, the calls ask for input 0, output 0 and input 1.
    auto mapPartner = [&](UPlug* own) {
        if (own->isOutput())
            proxies.push_back(outputStage->GetProxyPlug(outputs++, own));
        else
            proxies.push_back(inputStage->GetProxyPlug(inputs++, own));
    };
    for (int i = start; i < inner_->plugCount(); ++i)
    {
        // `next` counts this module's plugs and `i` the container's. Padded, the two are equal;
        // unpadded, `next` trails `i` by kFirstMirroredPlug.
        UPlug* own = GetPlug(next++);
        if (!own)
            break;
        inner_->GetPlug(i)->proxy = own;
        if (i >= kFirstMirroredPlug)
            mapPartner(own);
    }
    // Patch-cable plugs beyond the container's.
    for (; next < plugCount() && proxies.size() < original.proxies.size(); ++next)
        mapPartner(GetPlug(next));
}

// ---------------------------------------------------------------------------
// Lifecycle

int ug_oversampler::Open()
{
    // Stored before the container opens, so BlockSize() answers the inner modules without asking
    // the outer master again.
    blockSize_ = outer() ? outer()->BlockSize() : 0;
    if (outer())
        outer()->AddCpuParent(this);
    IZvShellDsp* shell = getShell();
    // Timing reads the clock twice per module and chunk, so it is done only under an editor.
    timedProcessing_ = shell && shell->isEditor();
    // The clocks and the module list are reset before the container opens, because InsertBlockDev
    // gives a module that wakes during opening the time in innerClock.
    innerClock = 0;
    blockStartClock = 0;
    chunkEndClock = 0;
    currentModule_ = nullptr;
    moduleList.setAllAsleep();
    if (inner_)
    {
        inner_->Open();
        SortAll();
        inner_->cpuParent = nullptr;
        handle = inner_->handle;
    }
    nextBlockStartClock = BlockSize();

    // Head room, so that neither waking nor posting allocates in the block loop.
    moduleList.reserve(2 * static_cast<size_t>(moduleList.size()) + 64);
    // For a list size of 100, the list has room for 264 entries and the pool is asked for 3200
    // more than its present capacity.
    if (EventPool* pool = eventPool())
        pool->reserve(pool->capacity() + 32 * moduleList.size());

    const int result = ug_base::Open();
    recomputeClockOffset();
    return result;
}

void ug_oversampler::Close()
{
    if (inner_)
        inner_->CloseAll();
    ug_base::Close();
}

// Positions are in outer samples, counted from the start of the outer block.
void ug_oversampler::setStagePositions(int position)
{
    if (inputStage)
        inputStage->stagePosition = position;
    if (outputStage)
        outputStage->stagePosition = position;
}

// The offset is what must be added to factor times an outer time to get the inner time. It holds
// while both clocks run, but innerClock stands still while this module does not process. With
// factor 4, innerClock 400 and m_clock moved on from 100 to 1100, it changes from 0 to -4000.
void ug_oversampler::recomputeClockOffset()
{
    clockOffset = innerClock - static_cast<int64_t>(factor) * m_clock;
}

// Stage positions and clock offset are brought up to date first, so both are current when the
// input stage hears of the resume.
void ug_oversampler::Resume()
{
    ug_base::Resume();
    const int64_t blockStart = outer() ? outer()->BlockStartClock() : 0;
    setStagePositions(static_cast<int>(m_clock - blockStart));
    recomputeClockOffset();
    if (inputStage)
        inputStage->OnOversamplerResume();
}

// Waking can leave m_clock ahead of the time at which the inner clock stopped, so the offset is
// taken again.
void ug_oversampler::Wake()
{
    EventProcessor::Wake();
    recomputeClockOffset();
}

// ---------------------------------------------------------------------------
// Processing

void ug_oversampler::DoProcess(int bufferOffset, int sampleFrames)
{
    // Counted in inner samples from the start of the outer block: with factor 4, a bufferOffset of
    // 32 gives 128. runInner carries it on from there.
    innerBlockPosition = factor * bufferOffset;
    setStagePositions(bufferOffset);
    const int64_t end = m_clock + sampleFrames;
    int64_t ranTo = m_clock;

    // Events at or after `end` stay queued for a later call. Events for the input stage are handed
    // over ahead of the inner run, since their converted timestamps keep their place in time.
    while (eventsPending() && events.next->timeStamp < end)
    {
        ZorvaneEvent* e = events.next;
        unlinkEvent(e);
        switch (e->eventType)
        {
        case UET_EVENT_SETPIN:
        case UET_EVENT_STREAMING_START:
        case UET_EVENT_STREAMING_STOP:
        case UET_EVENT_MIDI:
        {
            // parm1 is a plug index of this module. An index outside `proxies`, or a padded plug
            // with a null entry, has no partner, and its event is released.
            UPlug* partner = e->parm1 >= 0 && e->parm1 < static_cast<int>(proxies.size())
                                 ? proxies[static_cast<size_t>(e->parm1)]
                                 : nullptr;
            if (!partner || !inputStage)
            {
                ReleaseEvent(e);
                break;
            }
            // The event itself is readdressed and handed on, not copied, so this branch must not
            // release it.
            e->parm1 = partner->plugIndex;
            e->timeStamp = toInnerTime(e->timeStamp, factor, clockOffset);
            inputStage->AddEvent(e, e->eventType == UET_EVENT_SETPIN ? partner->datatype : -1);
            break;
        }
        case UET_RUN_FUNCTION2:
            // Runs at its time: the inner graph catches up to it first.
            if (e->timeStamp > ranTo)
            {
                // A call for 96 outer frames with such an event 40 frames in runs the inner graph
                // for 40 frames, then the function, then the other 56.
                runInner(static_cast<int>(e->timeStamp - ranTo));
                ranTo = e->timeStamp;
            }
            ug_base::HandleEvent(e);
            ReleaseEvent(e);
            break;
        default:
            ReleaseEvent(e);
            break;
        }
    }
    runInner(static_cast<int>(end - ranTo));
    // innerClock has by now advanced by factor * sampleFrames, so moving m_clock by sampleFrames
    // leaves clockOffset valid.
    m_clock = end;
    currentModule_ = nullptr;
}

// Runs the inner graph in chunks that never cross the end of an inner block. With factor 4, a
// block size of 96 and 96 outer frames, 384 inner frames run as four chunks of 96; starting at
// position 32, the first chunk is 64, then three of 96, then 32.
void ug_oversampler::runInner(int outerFrames)
{
    const int blockSize = std::max(1, BlockSize());
    int n = factor * outerFrames;
    int position = static_cast<int>(innerClock % blockSize);
    while (n > 0)
    {
        const int chunk = std::min(blockSize - position, n);
        // Moved on before the modules run, while innerClock still marks the start of the chunk:
        // InsertBlockDev needs both ends for modules that wake during it.
        chunkEndClock += chunk;
        if (timedProcessing_)
        {
            using clock = std::chrono::steady_clock;
            forEachAwake([=](EventProcessor* p) {
                const auto start = clock::now();
                p->DoProcess(position, chunk);
                p->UpdateCpu(std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - start).count());
            });
        }
        else
        {
            processModules_plugin(position, chunk);
        }
        // With no current module, InsertBlockDev places whatever wakes between chunks at
        // innerClock.
        currentModule_ = nullptr;
        innerClock += chunk;
        position += chunk;
        if (position >= blockSize)
        {
            blockStartClock += blockSize;
            nextBlockStartClock += blockSize;
            position = 0;
        }
        innerBlockPosition += chunk;
        // Integer division rounds down to a whole outer sample: with factor 4, inner position 130
        // gives 32.
        setStagePositions(innerBlockPosition / factor);
        n -= chunk;
    }
}

// Way out for events of the inner graph: the time is converted back to the outer clock and the
// content is sent again from the outer plug. A negative size is sent as 0.
void ug_oversampler::RelayOutGoingEvent(UPlug* plug, ZorvaneEvent* e)
{
    if (!plug || !e)
        return;
    const int64_t time = toOuterTime(e->timeStamp, factor, clockOffset);
    switch (e->eventType)
    {
    case UET_EVENT_SETPIN:
    case UET_EVENT_MIDI:
        plug->Transmit(time, std::max(0, e->parm2), e->data());
        break;
    case UET_EVENT_STREAMING_START:
        plug->TransmitState(time, ST_RUN);
        break;
    case UET_EVENT_STREAMING_STOP:
        // The stop event covers both ST_STOP and ST_ONE_OFF, so the exact state cannot be told
        // here and goes out as ST_ONE_OFF.
        plug->TransmitState(time, ST_ONE_OFF);
        break;
    default:
        break;
    }
}

// Keeps the exact state, which RelayOutGoingEvent cannot recover from an event.
void ug_oversampler::RelayOutGoingState(int64_t innerTime, UPlug* plug, state_type state)
{
    if (plug)
        plug->TransmitState(toOuterTime(innerTime, factor, clockOffset), state);
}

float ug_oversampler::OnCpuMeasure(float measurement)
{
    CpuFunc();
    return ug_base::OnCpuMeasure(measurement);
}

// ---------------------------------------------------------------------------
// Latency

int ug_oversampler::calcDelayCompensation()
{
    // -1 means not yet computed. The result is the delay upstream of this module plus that of the
    // inner graph, which is asked for at the output stage and converted from inner samples.
    if (cachedDelayCompensation != -1)
        return cachedDelayCompensation;
    const int upstream = ug_base::calcDelayCompensation();
    const int innerDelay = outputStage ? outputStage->calcDelayCompensation() : 0;
    cachedDelayCompensation = upstream + compensatedOuterDelay(innerDelay, std::max(1, factor));
    return cachedDelayCompensation;
}

// Built like calcDelayCompensation, but with a cache and a conversion of its own, so the two
// results can differ.
int ug_oversampler::calcReportedLatency()
{
    if (cachedReportedLatency != -1)
        return cachedReportedLatency;
    const int upstream = ug_base::calcReportedLatency();
    const int innerLatency = outputStage ? outputStage->calcReportedLatency() : 0;
    cachedReportedLatency = upstream + reportedOuterLatency(innerLatency, std::max(1, factor));
    return cachedReportedLatency;
}

void ug_oversampler::SetPPVoiceNumber(int voiceNumber)
{
    ug_base::SetPPVoiceNumber(voiceNumber);
    if (inner_)
        inner_->SetPPVoiceNumber(voiceNumber);
}

void ug_oversampler::IterateContainersDepthFirst(std::function<void(ug_container*)>& visit)
{
    if (inner_)
        inner_->IterateContainersDepthFirst(visit);
}

// ---------------------------------------------------------------------------
// The inner master

float ug_oversampler::SampleRate()
{
    // An outer rate of 48000 with factor 4 gives the inner modules 192000.
    return outer() ? outer()->SampleRate() * static_cast<float>(factor) : 0.0f;
}

// Inner blocks have as many samples as outer ones, so they last only 1/factor of the time. The
// outer master is asked only until Open has stored the size.
int ug_oversampler::BlockSize()
{
    if (blockSize_ > 0)
        return blockSize_;
    return outer() ? outer()->BlockSize() : 0;
}

int ug_oversampler::getBlockPosition()
{
    const int blockSize = BlockSize();
    return blockSize > 0 ? static_cast<int>(innerClock % blockSize) : 0;
}

int ug_oversampler::latencyCompensationMax()
{
    // The limit is a number of samples, so at the higher rate it takes factor times as many to
    // span the same time.
    return outer() ? outer()->latencyCompensationMax() * factor : 0;
}

bool ug_oversampler::SilenceOptimisation()
{
    return outer() && outer()->SilenceOptimisation();
}

// Gives a woken module its place and its clock. In a chunk from 960 to 1056 with module 5 running
// and passEnd_ 10, module 3 has missed its turn and starts at 1056, module 7 is still to come and
// starts at 960, and module 12 starts at 1056.
void ug_oversampler::InsertBlockDev(EventProcessor* p)
{
    moduleList.insertSorted(p);
    // One whose turn in this chunk is over, or that was appended during it,
    // starts where the chunk ends.
    if (currentModule_ &&
        (p->executionIndex < currentModule_->executionIndex || p->executionIndex >= passEnd_))
        p->SetClockRescheduleEvents(chunkEndClock);
    else
        p->SetClockRescheduleEvents(innerClock);
}

// This and most of the calls below are passed to the outer master, so nested oversamplers hand
// them outward level by level. Without an outer master they do nothing or return zero or null.
void ug_oversampler::RegisterDspMsgHandle(dsp_msg_target* object, int h)
{
    if (outer())
        outer()->RegisterDspMsgHandle(object, h);
}

void ug_oversampler::UnRegisterDspMsgHandle(int h)
{
    if (outer())
        outer()->UnRegisterDspMsgHandle(h);
}

void ug_oversampler::AssignTemporaryHandle(dsp_msg_target* object)
{
    if (outer())
        outer()->AssignTemporaryHandle(object);
}

dsp_msg_target* ug_oversampler::HandleToObject(int h)
{
    return outer() ? outer()->HandleToObject(h) : nullptr;
}

IZvShellDsp* ug_oversampler::getShell()
{
    return outer() ? outer()->getShell() : nullptr;
}

void ug_oversampler::ugCreateSharedLookup(const std::wstring& name, LookupTable** table, int sampleRate, size_t size,
                                          bool integerTable, bool create, SharedLookupScope scope)
{
    // Without an outer master the caller's pointer is set to null, so it is not left with an old
    // or unset value.
    if (outer())
        outer()->ugCreateSharedLookup(name, table, sampleRate, size, integerTable, create, scope);
    else if (table)
        *table = nullptr;
}

void ug_oversampler::RegisterPatchAutomator(IZvPatchAutomator* automator)
{
    if (outer())
        outer()->RegisterPatchAutomator(automator);
}

int64_t ug_oversampler::CalculateOversampledTimestamp(IZvContainer* container, int64_t time)
{
    const int64_t innerTime = toInnerTime(time, factor, clockOffset);
    return parentContainer ? parentContainer->CalculateOversampledTimestamp(container, innerTime) : innerTime;
}

int ug_oversampler::CallVstHost(int opcode, int index, int value, void* ptr, float opt)
{
    return outer() ? outer()->CallVstHost(opcode, index, value, ptr, opt) : 0;
}

void ug_oversampler::onFadeOutComplete()
{
    if (outer())
        outer()->onFadeOutComplete();
}

void ug_oversampler::SetModuleLatency(int h, int samples)
{
    if (outer())
        outer()->SetModuleLatency(h, samples);
}

void ug_oversampler::ReserveModuleLatency(int h)
{
    if (outer())
        outer()->ReserveModuleLatency(h);
}

void ug_oversampler::setMpeMode(int mode)
{
    if (outer())
        outer()->setMpeMode(mode);
}

void ug_oversampler::RegisterPin(ZvPlug* plug)
{
    if (outer())
        outer()->RegisterPin(plug);
}

void ug_oversampler::UnRegisterPin(ZvPlug* plug)
{
    if (outer())
        outer()->UnRegisterPin(plug);
}

void ug_oversampler::RegisterConstantPin(ZvPlug* plug, float value)
{
    if (outer())
        outer()->RegisterConstantPin(plug, value);
}

void ug_oversampler::RegisterConstantPin(ZvPlug* plug, const char* text)
{
    if (outer())
        outer()->RegisterConstantPin(plug, text);
}

// Asks the master that RegisterConstantPin passed the value to; this class keeps no copy.
float ug_oversampler::getConstantPinVal(ZvPlug* plug)
{
    return outer() ? outer()->getConstantPinVal(plug) : 0.0f;
}

void ug_oversampler::RegisterBypassableModule(ZvModule* module)
{
    if (outer())
        outer()->RegisterBypassableModule(module);
}

// DoProcess moves events from this module's queue into the inner graph without copying them, so
// both sides have to use the same pool.
EventPool* ug_oversampler::eventPool()
{
    return outer() ? outer()->eventPool() : AudioMasterBase::eventPool();
}
