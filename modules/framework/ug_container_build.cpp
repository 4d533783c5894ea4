// The passes that finish a container once its modules are built: patch
// cables through feedback delays, engine-wide host controls, automation
// modules, transparent container boundaries, the secondary parameter setter,
// and once for the whole graph voice cloning and the execution order.

#include <cstring>

#include "engine/audio_master_base.h"
#include "engine/dsp_patch_manager.h"
#include "engine/dsp_patch_parameter_base.h"
#include "engine/module_factory.h"
#include "engine/zv_audio_master.h"
#include "engine/zv_shell_dsp.h"
#include "modules/framework/ug_container.h"
#include "sdk/patch/patch_cables.h"
#include "sdk/text/conversion.h"

namespace
{
// Bounds the climb in RouteDummyPinToPatchAutomator.
constexpr int kMaxDepth = 256;

// The feedback delay that carries a cable from a plug of that datatype; empty
// for a datatype without one.
std::wstring feedbackDelayId(EPlugDataType datatype)
{
    switch (datatype)
    {
    case DT_AUDIO:
        return L"Feedback Delay";
    case DT_MIDI:
        return L"Feedback Delay - MIDI";
    case DT_FLOAT:
        return L"ZV Feedback Delay - Float";
    case DT_INT:
        return L"ZV Feedback Delay - Int";
    case DT_TEXT:
        return L"ZV Feedback Delay - Text";
    case DT_DOUBLE:
        return L"ZV Feedback Delay - Double";
    case DT_BOOL:
        return L"ZV Feedback Delay - Bool";
    case DT_INT64:
        return L"ZV Feedback Delay - Int64";
    case DT_BLOB:
        return L"ZV Feedback Delay - Blob";
    case DT_ENUM:
        return L"ZV Feedback Delay - Enum";
    case DT_STRING_UTF8:
        return L"ZV Feedback Delay - Text8";
    case DT_OBJECT:
        return L"ZV Feedback Delay - Object";
    // The empty id makes connectCable report that no delay carries this datatype, so the cable is
    // skipped and the build goes on.
    default:
        return {};
    }
}

// Null when the module has no parent container or when that parent is not a ug_container, so
// callers have to test the result.
ug_container* containerOf(const ug_base* module)
{
    return module && module->parentContainer ? dynamic_cast<ug_container*>(module->parentContainer->containerModule())
                                             : nullptr;
}

std::wstring cableText(const ZV2::PatchCables::Cable& c)
{
    // Gives, for instance, "patch cable 12:0 -> 15:1 skipped: ", to which the caller adds the
    // reason.
    return L"patch cable " + IntToString(c.fromModule) + L":" + IntToString(c.fromPin) + L" -> " +
           IntToString(c.toModule) + L":" + IntToString(c.toPin) + L" skipped: ";
}

[[noreturn]] void raise(std::unique_ptr<FeedbackTrace> trace)
{
    // Throws the trace by value, moved out of its pointer, so handlers catch a FeedbackTrace and
    // have nothing to free.
    throw FeedbackTrace(std::move(*trace));
}
} // namespace

void ug_container::PostBuildStuff(bool setUnusedPlugs)
{
    // Built first, so the watcher is already among the modules when the defaults and the
    // re-routing are done below.
    if (polyphonic)
        buildModule(L"ZV VoiceParameterWatcher");

    if (patchManager)
    {
        if (dynamic_cast<DspPatchManager*>(patchManager))
            ConnectPatchCables();
        // Null for a container inside an oversampler, which runs under an inner master; the
        // engine-wide settings are then left alone.
        auto* top = dynamic_cast<ZvAudioMaster*>(audioMaster);
        if (dsp_patch_parameter_base* p = patchManager->GetHostControl(HC_SILENCE_OPTIMISATION, -1); p && top)
        {
            const RawView v = p->GetValueRaw2(0, 0);
            // An empty value counts as off; otherwise a first byte that is not zero switches the
            // setting on.
            top->setSilenceOptimisation(v.size > 0 && static_cast<const unsigned char*>(v.data)[0] != 0);
        }
        if (dsp_patch_parameter_base* p = patchManager->GetHostControl(HC_MPE_MODE, -1); p && top)
        {
            const RawView v = p->GetValueRaw2(0, 0);
            int32_t mode = 0;
            // The raw bytes need not be aligned for an int32_t, hence the copy. A value shorter
            // than four bytes leaves the mode at 0.
            if (v.size >= sizeof(mode))
                std::memcpy(&mode, v.data, sizeof(mode));
            top->setMpeMode(mode);
        }
    }

    // Follows the cables, since they may have connected inputs that would otherwise need a
    // default.
    if (setUnusedPlugs)
        SetUnusedPlugs2();

    // Holds for the outermost container under each audio master, so a container placed directly in
    // an oversampler runs these two passes for its own graph.
    if (!parentContainerModule())
    {
        ReRoutePlugs();
        SetupSecondaryPatchParameterSetter();
    }
}

void ug_container::SetUnusedPlugs2()
{
    // Voices are cloned later, in the second pass, so the front voice is the one to fill here.
    VoiceList::SetUnusedPlugs2(voices.front());
}

void ug_container::ConnectPatchCables()
{
    dsp_patch_parameter_base* parameter = patchManager ? patchManager->GetHostControl(HC_PATCH_CABLES, -1) : nullptr;
    if (!parameter || !audioMaster)
        return;
    const ZV2::PatchCables cables(parameter->GetValueRaw2(0, 0));

    for (const ZV2::PatchCables::Cable& cable : cables.cables)
    {
        auto* from = dynamic_cast<ug_base*>(audioMaster->HandleToObject(cable.fromModule));
        auto* to = dynamic_cast<ug_base*>(audioMaster->HandleToObject(cable.toModule));
        UPlug* fromPlug = from ? from->GetPlug(cable.fromPin) : nullptr;
        UPlug* toPlug = to ? to->GetPlug(cable.toPin) : nullptr;
        // An empty text means no objection so far. The tests must keep their order, because each
        // uses what the earlier ones found: modules before pins, and pins before direction and
        // datatype. The last one rejects a cable between modules whose voices are controlled by
        // different containers.
        std::wstring why;
        if (!from || !to)
            why = L"no module with that handle";
        else if (!fromPlug || !toPlug)
            why = L"no pin with that index";
        else if (!fromPlug->isOutput() || toPlug->isOutput())
            why = L"a cable runs from an output to an input";
        else if (fromPlug->datatype != toPlug->datatype)
            why = L"the pins' datatypes differ";
        else if (!containerOf(from) || !containerOf(to) ||
                 containerOf(from)->getVoiceControlContainer() != containerOf(to)->getVoiceControlContainer())
            why = L"its ends lie under different voice containers";
        // Either a test above or connectCable itself fills in the reason, so the message below has
        // a text in both cases.
        if (why.empty() && connectCable(fromPlug, toPlug, why))
            continue;
        message(cableText(cable) + why);
    }
}

bool ug_container::connectCable(UPlug* fromPlug, UPlug* toPlug, std::wstring& why)
{
    const std::wstring id = feedbackDelayId(static_cast<EPlugDataType>(fromPlug->datatype));
    Module_Info* info = id.empty() ? nullptr : CModuleFactory::Instance()->GetById(id);
    auto* delay = info ? dynamic_cast<ug_base*>(info->BuildSynthOb()) : nullptr;
    if (!delay)
    {
        why = L"no feedback delay carries its datatype";
        return false;
    }
    // The delay lives beside the source module. The caller has already checked that this container
    // exists.
    ug_base* from = fromPlug->Owner();
    ug_container* home = containerOf(from);
    home->AddUG(delay);
    delay->SetupWithoutCug();
    delay->BuildHelperModule();

    // A cable replaces the default the destination had.
    if (toPlug->connections.size() == 1 && (toPlug->connection(0)->Owner()->flags & MF_DEFAULT_SETTER))
        toPlug->DeleteConnectors();

    // Source and delay share a container, so a plain connection does. The destination may lie on
    // the other side of an oversampler, so the second half uses the call made for that.
    from->connect(fromPlug, delay->GetPlug(0));
    delay->connect_oversampler_safe(delay->GetPlug(1), toPlug);
    return true;
}

void ug_container::ReRoutePlugs()
{
    ReRouteContainers();

    // Polyphony spreads downstream before the voice set-up and the note monitor, because
    // SetUpNoteMonitor picks modules by MF_POLYPHONIC. A trace returned on the way means a
    // feedback loop and ends the build.
    if (polyphonic)
    {
        if (IDspPatchManager* manager = get_patch_manager())
        {
            if (auto trace = manager->InitSetDownstream(this))
                raise(std::move(trace));
        }
        if (auto* fanout = dynamic_cast<IUgVoiceHostControlFanout*>(voiceHostControlFanout))
        {
            if (auto trace = fanout->PropagatePolyphonicDownstream())
                raise(std::move(trace));
        }
        // Inside an oversampler that is itself cloned per voice, the voices
        // are set up outside it.
        auto* inner = dynamic_cast<IInnerAudioMaster*>(audioMaster);
        ug_base* oversampler = inner ? inner->ownerModule() : nullptr;
        if (!oversampler || (oversampler->flags & MF_POLYPHONIC) == 0)
        {
            PolyphonicSetup(voices.front(), true);
            SetUpNoteMonitor(voices.front(), false);
        }
    }

    // A container output is re-routed from the container's own pin, an input from the inner plug
    // tied to it. Pins that are not tied, or whose inner plug has no connections, are passed over.
    for (int i = plugCount(); i-- > 0;)
    {
        UPlug* p = GetPlug(i);
        UPlug* inner = p->GetTiedTo();
        if (!inner || inner->connections.empty())
            continue;
        if (p->isOutput())
            p->ReRoute();
        else
            inner->ReRoute();
    }
}

namespace
{
// Tells whether sound goes on from the module. A polyphonic module with no audio outputs, or with
// none connected, is the end of its path.
bool hasConnectedAudioOutput(const ug_base* m)
{
    for (int i = 0; i < m->plugCount(); ++i)
    {
        const UPlug* p = m->GetPlug(i);
        if (p->isOutput() && p->datatype == DT_AUDIO && !p->connections.empty())
            return true;
    }
    return false;
}

// First pass: a voice output feeding something outside the voices that does
// not ignore voice monitoring. Second pass: an output into a polyphonic voice
// output, or into a polyphonic module whose sound goes nowhere further.
bool monitorsPlug(const ug_base* module, const UPlug* out, bool secondPass)
{
    // One fitting connection is enough. In the first pass a voice output into a monophonic mixer
    // counts, unless the mixer has MF_SILENCES_VOICES. In the second pass an oscillator into a
    // polyphonic module with no connected audio output counts.
    for (size_t c = 0; c < out->connections.size(); ++c)
    {
        const ug_base* to = out->connection(c)->Owner();
        const bool polyphonic = (to->flags & MF_POLYPHONIC) != 0;
        const bool monitored =
            secondPass ? polyphonic && ((to->flags & MF_VOICE_OUTPUT) || !hasConnectedAudioOutput(to))
                       : (module->flags & MF_VOICE_OUTPUT) && !polyphonic && (to->flags & MF_SILENCES_VOICES) == 0;
        if (monitored)
            return true;
    }
    return false;
}
} // namespace

bool ug_container::SetUpNoteMonitor(Voice* voice, bool secondPass)
{
    if (!voice)
        return false;
    // Built when the first fitting output turns up, so a voice without one gets no monitor. The
    // same monitor then takes all further outputs of the voice.
    ug_base* monitor = nullptr;
    for (ug_base* m : modulesOf(voice))
    {
        if ((m->flags & MF_POLYPHONIC) == 0)
            continue;
        for (int i = 0; i < m->plugCount(); ++i)
        {
            UPlug* out = m->GetPlug(i);
            if (!out->isOutput() || out->datatype != DT_AUDIO || out->connections.empty() ||
                !monitorsPlug(m, out, secondPass))
                continue;
            if (!monitor)
                monitor = buildNoteMonitor(voice);
            // The VoiceMonitor type is not registered, so no output of this voice can be watched.
            if (!monitor)
                return false;
            monitor->NewConnection(out);
        }
    }
    // Recurses once at most, because the second call arrives with `secondPass` already true.
    if (!monitor && !secondPass)
        return SetUpNoteMonitor(voice, true);
    return monitor != nullptr;
}

ug_base* ug_container::buildNoteMonitor(Voice* voice)
{
    Module_Info* info = CModuleFactory::Instance()->GetById(L"VoiceMonitor");
    auto* monitor = info ? dynamic_cast<ug_base*>(info->BuildSynthOb()) : nullptr;
    if (!monitor)
        return nullptr;
    // The monitor is not part of the saved patch, so it needs a handle made for this run.
    if (audioMaster)
        audioMaster->AssignTemporaryHandle(monitor);
    monitor->AddFixedPlugs();
    monitor->SetAudioMaster(audioMaster);
    AddUG(voice, monitor);
    monitor->parameterContainer = parameterContainer;
    monitor->cpuParent = this;
    monitor->SetupDynamicPlugs();
    // PolyphonicSetup has already run when the monitor is made, so it is set polyphonic by hand.
    // CloneVoices then moves it into voice 1 with the rest, and each further voice gets its own.
    monitor->SetPolyphonic(true);
    // The monitor reports to the parameter setter, which has to be part of
    // the graph from the start; one made now missed the re-routing.
    if (!parameterSetter && GetParameterSetter())
        parameterSetter->ReRoutePlugs();
    return monitor;
}

void ug_container::SetupSecondaryPatchParameterSetter()
{
    std::vector<ug_base*> modules;
    ExportUgs(modules);
    for (ug_base* m : modules)
    {
        // Nested containers handle their own modules first, so a redirector or automator at any
        // depth is reached.
        if (auto* nested = dynamic_cast<ug_container*>(m))
            nested->SetupSecondaryPatchParameterSetter();
        // Marks what feeds a MIDI redirector or a patch automator, following the connections
        // against the signal flow.
        if (m->flags & (MF_MIDI_REDIRECTOR | MF_PATCH_AUTOMATOR))
            m->FlagUpStream(MF_UPSTREAM_MARK);
    }
}

void ug_container::RouteDummyPinToPatchAutomator(UPlug* input)
{
    ug_container* c = this;
    // Climbs until a container with an automator is found, making one link per level. If the
    // automator is two levels up, this container and its parent each get an inner plug tied to a
    // new pin. If this container has the automator itself, the loop does not run and the
    // connection is direct.
    for (int i = 0; c && !c->patchAutomatorModule && input && i < kMaxDepth; ++i)
    {
        // The walk ends at an oversampler. Its flag makes suspendVoiceModules pass it over, so it
        // keeps running while its voice is suspended.
        if (auto* inner = dynamic_cast<IInnerAudioMaster*>(c->AudioMaster()))
        {
            // The oversampler carries the route on from outside.
            if (ug_base* oversampler = inner->ownerModule())
                oversampler->flags |= MF_NOT_SUSPENDED_WITH_VOICE;
            return;
        }
        // An IO module already in the front voice is used again, so repeated routes add plugs to
        // it and not more modules.
        ug_base* io = findIoMod(c->voices.front());
        if (!io)
            io = c->buildModule(L"IO Mod");
        if (!io)
            return;
        auto* ioOut = new UPlug(io, DR_OUT, DT_MIDI);
        io->AddPlug(ioOut);
        ioOut->CreateBuffer();
        io->connect(ioOut, input);
        auto* containerIn = new UPlug(c, DR_IN, DT_MIDI);
        c->AddPlug(containerIn);
        // The tie runs both ways, which is how Copy and ReRoutePlugs get from a container pin to
        // the plug inside.
        containerIn->tiedTo = ioOut;
        ioOut->tiedTo = containerIn;
        // The new container pin becomes the input still to be fed, now one level further out.
        input = containerIn;
        c = c->parentContainerModule();
    }
    // Without an automator further out, `c` is null here and the route is left without a source.
    if (c && c->patchAutomatorModule && input)
        connect(c->patchAutomatorModule->GetPlug(3), input);
}

void ug_container::BuildAutomationModules()
{
    // An automator that is already part of the patch, recorded by AddUG, is used as it is.
    if (!patchAutomatorModule)
    {
        if (ug_base* automator = buildModule(L"ZV Patch Automator"))
        {
            automator->parameterContainer = this;
            patchAutomatorModule = automator;
            patchAutomator_ = dynamic_cast<IZvPatchAutomator*>(automator);
        }
    }
    ug_base* out = buildModule(L"MIDI Automator Output");
    if (!out)
        return;
    out->parameterContainer = this;
    // Open and OnUiNotify2 reach the output module through this pointer to keep its channel equal
    // to the automator's.
    automatorOutputModule = out;
    if (auto* link = dynamic_cast<IUgAutomatorOutput*>(out))
        link->setAutomator(patchAutomatorModule);

    UPlug* automatorMidi = patchAutomatorModule ? patchAutomatorModule->GetPlug(2) : nullptr;
    UPlug* outMidi = out->GetPlug(2);
    if (!automatorMidi || !outMidi)
        return;
    automatorMidi->proxy = outMidi;
    // Splices the output module in: what the automator's MIDI pin fed is now fed by the output
    // module's pin. The targets are collected first, because DeleteConnectors empties the list
    // they are read from.
    std::vector<UPlug*> targets;
    for (size_t i = 0; i < automatorMidi->connections.size(); ++i)
        targets.push_back(automatorMidi->connection(i));
    automatorMidi->DeleteConnectors();
    for (UPlug* target : targets)
        connect(outMidi, target);
}

void ug_container::setupDelayCompensation()
{
    if (!audioMaster || audioMaster->latencyCompensationMax() == 0)
        return;
    if (IZvShellDsp* shell = audioMaster->getShell())
    {
        for (const auto& [moduleHandle, samples] : shell->GetModuleLatencies())
        {
            // A latency of zero leaves the module's own value in place, and a handle that leads to
            // no module is ignored.
            if (samples == 0)
                continue;
            if (auto* m = dynamic_cast<ug_base*>(audioMaster->HandleToObject(moduleHandle)))
                m->latency = samples;
        }
    }
    // Inputs that arrive early are delayed to line up with the slowest path.
    std::function<void(ug_container*)> compensate = [](ug_container* c) {
        std::vector<ug_base*> modules;
        c->ExportUgs(modules);
        for (ug_base* m : modules)
            m->calcDelayCompensation();
    };
    IterateContainersDepthFirst(compensate);
}

void ug_container::SortOrderSetup3(int& counter)
{
    // The counter comes in by reference, so numbering continues from one container to the next. A
    // sortOrder of -1 means not yet sorted.
    std::vector<ug_base*> modules;
    ExportUgs(modules);
    auto sort = [&counter](ug_base* m) {
        if (auto trace = m->CalcSortOrder3(counter))
            raise(std::move(trace));
    };
    // The modules that feed nothing first, so each walk covers what feeds it.
    for (ug_base* m : modules)
    {
        if (m->sortOrder != -1)
            continue;
        // In a chain A to B to C only C feeds nothing, so the walk starts there and takes in B and
        // A on the way.
        bool feedsSomething = false;
        for (ZvPlug* p : m->plugs)
            feedsSomething = feedsSomething || (p->isOutput() && !p->connections.empty());
        if (!feedsSomething)
            sort(m);
    }
    // Picks up what no such walk reached, for example modules that feed each other in a loop,
    // where the trace is then thrown.
    for (ug_base* m : modules)
    {
        if (m->sortOrder == -1)
            sort(m);
    }
}

void ug_container::PostBuildStuff_pass2()
{
    // Comes before the cloning, so the compensation is worked out on the voices as built and not
    // once per clone.
    setupDelayCompensation();

    std::function<void(ug_container*)> cloneVoices = [](ug_container* c) { c->CloneVoices(); };
    IterateContainersDepthFirst(cloneVoices);
    std::function<void(ug_container*)> removeDuplicates = [](ug_container* c) {
        // Cloning has made a watcher for each voice by now, so the chain of clones is followed
        // from the container's own one.
        for (ug_base* w = c->parameterWatcher; w; w = w->NextClone())
        {
            if (auto* watcher = dynamic_cast<IUgParameterWatcher*>(w))
                watcher->RemoveDuplicateConnections();
        }
    };
    IterateContainersDepthFirst(removeDuplicates);
    // One counter serves the whole graph, so modules in different containers get places in a
    // single order.
    int counter = -1;
    std::function<void(ug_container*)> sortOrder = [&counter](ug_container* c) { c->SortOrderSetup3(counter); };
    IterateContainersDepthFirst(sortOrder);
    std::function<void(ug_container*)> sortVoices = [](ug_container* c) { c->SortAll3(); };
    // A separate walk after the numbering, so the voices are sorted when all containers have their
    // final order.
    IterateContainersDepthFirst(sortVoices);

    if (auto* master = dynamic_cast<AudioMasterBase*>(audioMaster))
        master->CleanupBypassableModules();
}
