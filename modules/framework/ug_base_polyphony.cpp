// Polyphony marking, voice adders and the execution order of the graph, all
// run while the graph is built, before it opens.

#include "engine/module_factory.h"
#include "modules/framework/ug_base.h"

namespace
{
bool isPolyphonic(const ug_base* m)
{
    return (m->flags & MF_POLYPHONIC) != 0;
}

// Walk targets are indexed, not iterated: the walks insert modules and move
// connections while they run.
template <class Visit> void forEachConnection(const UPlug* p, Visit&& visit)
{
    // The size is read afresh on each pass, so a connection that a visit appends to this plug is
    // visited as well.
    for (size_t i = 0; i < p->connections.size(); ++i)
        visit(p->connection(i));
}

// Visits (input, source plug) for every connection of every input, until the
// visit answers true; true then.
template <class Visit> bool untilInputConnection(ug_base* m, Visit&& visit)
{
    for (int i = 0; i < m->plugCount(); ++i)
    {
        UPlug* in = m->GetPlug(i);
        if (in->isOutput())
            continue;
        for (size_t c = 0; c < in->connections.size(); ++c)
        {
            if (visit(in, in->connection(c)))
                return true;
        }
    }
    return false;
}
} // namespace

feedbackPin ug_base::tracePin(const UPlug* plug)
{
    const ug_base* owner = plug->Owner();
    return {owner->handle, plug->plugIndex, owner->DebugModuleName(false)};
}

bool ug_base::allowsFeedback() const
{
    return moduleInfo && (moduleInfo->GetFlags() & CF_FEEDBACK) != 0;
}

std::unique_ptr<FeedbackTrace> UPlug::PPSetDownstream()
{
    // The input plug is marked even when its module was reached before through another input and
    // the walk ends there.
    flags |= UPF_DOWNSTREAM;
    return Owner()->PPSetDownstream();
}

void ug_base::SetPPDownstreamFlag(bool on)
{
    if (on)
        flags |= MF_DOWNSTREAM;
    else
        flags &= ~MF_DOWNSTREAM;
}

std::unique_ptr<FeedbackTrace> ug_base::PPSetDownstream()
{
    // The mark also tells that the module was visited. It is set before the outputs are followed,
    // so a loop ends here instead of recursing for ever.
    if (flags & MF_DOWNSTREAM)
        return nullptr;
    // An aggregator stays without the downstream mark, so the upstream walk, which needs that
    // mark, stops at it too.
    if (flags & MF_VOICE_AGGREGATOR)
    {
        flags |= MF_VOICES_END_DOWNSTREAM;
        return nullptr;
    }
    SetPPDownstreamFlag(true);

    bool signalOutput = false;
    for (size_t i = 0; i < plugs.size(); ++i)
    {
        UPlug* out = GetPlug(static_cast<int>(i));
        if (!out->isOutput() || out->datatype == DT_MIDI)
            continue;
        signalOutput = true;
        for (size_t c = 0; c < out->connections.size(); ++c)
        {
            UPlug* to = out->connection(c);
            ug_base* target = to->Owner();
            // Each caller adds its own connection as the trace returns. With A feeding B and B
            // feeding a voice source, the lines read B to source, then A to B.
            if (target->flags & MF_VOICE_SOURCE)
            {
                auto trace = std::make_unique<FeedbackTrace>(FeedbackTrace::VoiceSourceDownstream);
                trace->AddLine(tracePin(out), tracePin(to));
                return trace;
            }
            if (auto trace = to->PPSetDownstream())
            {
                trace->AddLine(tracePin(out), tracePin(to));
                return trace;
            }
            // One branch on which voices end is enough to mark this module.
            if (target->flags & MF_VOICES_END_DOWNSTREAM)
                flags |= MF_VOICES_END_DOWNSTREAM;
        }
    }
    // Without an output other than MIDI the signal goes no further, so voices end here. An output
    // that is merely unconnected does not count as missing.
    if (!signalOutput)
        flags |= MF_VOICES_END_DOWNSTREAM;
    return nullptr;
}

void ug_base::PPSetUpstream()
{
    // Relies on the marks of a finished PPSetDownstream. A module that is already polyphonic had
    // its sources visited before, which also ends the walk in a loop.
    if ((flags & MF_DOWNSTREAM) == 0 || isPolyphonic(this))
        return;
    SetPolyphonic(true);
    untilInputConnection(this, [](UPlug*, UPlug* from) {
        from->Owner()->PPSetUpstream();
        return false;
    });
}

void ug_base::SetPPVoiceNumber(int number)
{
    SetPolyphonic(true);
    voiceNumber = number;
}

void ug_base::PPPropogateVoiceNum(int number)
{
    if (voiceNumber == 0 || voiceNumber == number || (flags & MF_VOICE_AGGREGATOR))
        return;
    // With -1 here, voice 3 makes it 3; if voice 5 comes later it becomes 0 and stays so. The
    // incoming number is passed on, not the merged one, so modules downstream holding 3 turn to 0
    // as well. A value changes at most twice, which ends the walk in loops.
    voiceNumber = voiceNumber == -1 ? number : 0;
    for (size_t i = 0; i < plugs.size(); ++i)
    {
        UPlug* out = GetPlug(static_cast<int>(i));
        if (!out->isOutput())
            continue;
        forEachConnection(out, [this, number](UPlug* to) {
            if (to->Owner()->parentContainer == parentContainer)
                to->Owner()->PPPropogateVoiceNum(number);
        });
    }
}

void ug_base::PPPropogateVoiceNumUp(int number)
{
    if (voiceNumber == 0 || voiceNumber == number || (flags & MF_VOICE_AGGREGATOR))
        return;
    voiceNumber = voiceNumber == -1 ? number : 0;
    untilInputConnection(this, [number](UPlug*, UPlug* from) {
        // Unlike the downstream walk, this one does not stop at the container's border, but it
        // does not follow MIDI connections.
        if (from->datatype != DT_MIDI)
            from->Owner()->PPPropogateVoiceNumUp(number);
        return false;
    });
}

void ug_base::FlagUpStream(int32_t flag, int passOn)
{
    // The flag doubles as the visited mark, so modules that already carry it are not walked again.
    if (flags & flag)
        return;
    flags |= flag;
    for (int i = 0; i < plugCount(); ++i)
    {
        UPlug* in = GetPlug(i);
        if (in->isOutput())
            continue;
        for (size_t c = 0; c < in->connections.size(); ++c)
        {
            UPlug* from = in->connection(c);
            ug_base* source = from->Owner();
            if (source->parameterContainer != parameterContainer)
                continue;
            if ((flag & MF_UPSTREAM_MARK) && (source->flags & MF_PARAMETER_SETTER))
            {
                // The rest of this input's connections are not visited.
                if (auto* setter = dynamic_cast<IUgParameterSetter*>(source))
                    setter->TransferConnectiontoSecondary(from);
                break;
            }
            source->FlagUpStream(flag, passOn);
        }
    }
}

void ug_base::InsertVoiceAdders()
{
    IUgContainer* container = ParentContainer();
    // Mutes inserted below are polyphonic themselves; MF_VOICE_ADDER keeps them from being given a
    // mute and adder of their own.
    if (!container || !isPolyphonic(this) || (flags & MF_VOICE_ADDER))
        return;
    const ug_base* containerModule = ContainerModule();
    const bool legacyMute = containerModule && (containerModule->flags & MF_LEGACY_VOICE_MUTE);
    Module_Info* muteInfo = CModuleFactory::Instance()->GetById(L"ZV Voice Mute");

    for (size_t i = 0; i < plugs.size(); ++i)
    {
        UPlug* out = GetPlug(static_cast<int>(i));
        if (!out->isOutput() || out->datatype == DT_MIDI)
            continue;
        // Connections made here are appended, behind the ones still to visit.
        for (size_t c = out->connections.size(); c-- > 0;)
        {
            UPlug* to = out->connection(c);
            ug_base* target = to->Owner();
            if (isPolyphonic(target))
                continue;
            out->DeleteConnection(to);
            UPlug* source = out;

            // No mute is built when the target silences voices itself or the type is not
            // registered. The signal then goes from the output straight to the adder.
            auto* mute = (target->flags & MF_SILENCES_VOICES) == 0 && muteInfo
                             ? dynamic_cast<ug_base*>(muteInfo->BuildSynthOb())
                             : nullptr;
            if (mute)
            {
                // The faded signal is what the voice monitor listens to.
                mute->flags |= MF_VOICE_ADDER | MF_POLYPHONIC | MF_VOICE_OUTPUT |
                               (target->flags & MF_VOICES_END_DOWNSTREAM);
                container->AddUG(mute);
                mute->SetupWithoutCug();
                UPlug* muteIn = mute->GetPlug(0);
                UPlug* muteOut = mute->GetPlug(2);
                if (legacyMute)
                {
                    if (UPlug* legacy = mute->GetPlug(3))
                        legacy->SetDefault("1");
                }
                if (muteIn && muteOut)
                {
                    connect(out, muteIn);
                    source = muteOut;
                }
            }

            if (to->IsAdder())
            {
                // connect follows proxies, so the proxy is cleared to make the signal arrive at
                // this very input.
                to->proxy = nullptr;
                connect(source, to);
                target->flags |= MF_VOICE_AGGREGATOR | MF_VOICES_END_DOWNSTREAM;
                continue;
            }
            ug_base* adder = container->InsertAdder(static_cast<EPlugDataType>(out->datatype));
            UPlug* adderIn = adder ? adder->GetPlug(1) : nullptr;
            UPlug* adderOut = adder ? adder->GetPlug(0) : nullptr;
            if (!adderIn || !adderOut)
            {
                // No adder for this datatype: the first voice keeps the
                // connection rather than losing it.
                connect(source, to);
                continue;
            }
            connect(source, adderIn);
            // Order matters: the proxy must be empty while the adder's output is connected, or
            // connect would lead that output back into the adder's own input. Set afterwards, it
            // sends later connections for this input to the adder.
            to->proxy = nullptr;
            connect(adderOut, to);
            // As an aggregator the adder stops the voice number walks, so numbers of single voices
            // do not pass into the monophonic part.
            adder->flags |= (target->flags & MF_SILENCES_VOICES) | MF_VOICE_AGGREGATOR | MF_VOICES_END_DOWNSTREAM;
            to->proxy = adderIn;
        }
    }
}

// Numbers are given after all sources have theirs. With the counter at 0 and A feeding B feeding
// C, a call on C gives A 1, B 2 and C 3.
std::unique_ptr<FeedbackTrace> ug_base::CalcSortOrder3(int& counter)
{
    if (sortOrder >= 0)
        return nullptr;
    constexpr int32_t kUnplaced = -1;
    constexpr int32_t kVisiting = -2;
    // Meeting this value again further up means that the walk has come back to a module still
    // waiting for its sources, which is a loop.
    sortOrder = kVisiting;

    std::unique_ptr<FeedbackTrace> result;
    untilInputConnection(this, [&](UPlug* in, UPlug* from) {
        ug_base* u = from->Owner();
        std::unique_ptr<FeedbackTrace> trace;
        if (u->sortOrder == kUnplaced)
            trace = u->CalcSortOrder3(counter);
        else if (u->sortOrder == kVisiting)
            trace = std::make_unique<FeedbackTrace>(FeedbackTrace::FeedbackLoop);
        if (!trace)
            return false;
        // Only a connection into pin 0 between two modules that allow feedback can be cut. The
        // trace is dropped, and the visit ends at once because the connection lists being walked
        // have just changed.
        if (allowsFeedback() && u->allowsFeedback() && in->pinId == 0)
        {
            // The loop is broken here; this module takes its place.
            activateFeedbackModule(this);
            return true;
        }
        // Back to unplaced, so that a later call can place the module once the loop is cut. This
        // comes before the test below so that a module feeding itself, where u is this module,
        // counts as walked round.
        sortOrder = kUnplaced;
        const bool walkedRound = u->sortOrder != kVisiting;
        trace->AddLine(tracePin(in), tracePin(from));
        // Back where the loop was first entered: all of it is known.
        if (walkedRound && trace->lines.front().to.moduleHandle == handle)
            throw FeedbackTrace(std::move(*trace));
        result = std::move(trace);
        return true;
    });
    // Also reached after a loop was cut here, since the result is then still empty.
    if (!result)
        sortOrder = ++counter;
    return result;
}
