/*
 * Distributes per-voice host controls inside a container, with one output for each distinct
 * control, shared by the inputs that use it. ConnectDirectPathHostControl creates these outputs on
 * demand and registers them with the container, which is told which output belongs to which
 * control. Entry i of hostControls always describes plug FirstOutput + i, and the connecting,
 * cloning and polyphony code rely on that pairing. Open sends the starting values once; after that
 * the module sleeps and acts on events.
 */
#include "modules/framework/ug_voice_host_control_fanout.h"

#include <algorithm>

#include "engine/module_factory.h"
#include "modules/framework/ug_container.h"
#include "modules/framework/ug_oversampler.h"
#include "modules/link_anchors.h"

namespace
{
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"ZV Voice Host Control Fanout", 146, 32829, nullptr,
                                 &ug_voice_host_control_fanout::CreateObject, CF_STRUCTURE_VIEW);
} // namespace

// A reference to this empty function makes the linker keep this object file when it comes from a
// static library, and with it the registration above, which runs only as a side effect of
// initialisation.
void zv_static_library_init_ug_voice_host_control_fanout() {}

// Lists just the fixed plugs. The control outputs are appended later, so FirstOutput must stay the
// index right after these.
void ug_voice_host_control_fanout::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"MIDI In", DR_IN, DT_MIDI, L"0");
    ListPin(pins, nullptr, L"MIDI Out", DR_OUT, DT_MIDI);
}

void ug_voice_host_control_fanout::ConnectDirectPathHostControl(IUgContainer* voiceControlContainer,
                                                                HostControls hostControl, UPlug* input)
{
    if (!input)
        return;
    const auto known = std::find(hostControls.begin(), hostControls.end(), hostControl);
    if (known != hostControls.end())
    {
        // A known control reuses its output: one found as entry 2 is plug FirstOutput + 2.
        connect_oversampler_safe(GetPlug(FirstOutput + static_cast<int>(known - hostControls.begin())), input);
        return;
    }
    auto* output = new UPlug(this, DR_OUT, input->datatype);
    // The pending bit makes BroadcastInitialValues send this output's starting value at Open.
    output->flags = (input->flags & (UPF_PARAMETER | UPF_HOST_CONTROL)) | UPF_PENDING_OUTPUT;
    AddPlug(output);
    output->CreateBuffer();
    // "Voice/Active" reaches the voices without making what it feeds polyphonic.
    if (HostControlisPolyphonic(hostControl) && hostControl != HC_VOICE_ACTIVE)
    {
        output->flags |= UPF_POLYPHONIC_SETTER_OUTPUT;
        if (hostControl == HC_VOICE_PITCH)
            output->SetBufferValue("5");
    }
    // Must go with the AddPlug above, in the same order, or entries and plugs would no longer
    // match.
    hostControls.push_back(hostControl);
    connect_oversampler_safe(output, input);
    if (auto* container = dynamic_cast<ug_container*>(voiceControlContainer))
        container->ConnectVoiceHostControl(hostControl, output);
}

// Marks what the polyphonic controls feed as polyphonic too. The first trace a target returns ends
// the walk and goes to the caller, leaving later targets unmarked.
std::unique_ptr<FeedbackTrace> ug_voice_host_control_fanout::PropagatePolyphonicDownstream()
{
    for (int i = FirstOutput; i < plugCount(); ++i)
    {
        UPlug* output = GetPlug(i);
        // The voice allocator's registration sets the polyphonic-output bit on
        // every output it sends to, so the host control decides: "Voice/Active"
        // and the monophonic controls leave their targets as they are.
        const size_t entry = static_cast<size_t>(i - FirstOutput);
        if (entry >= hostControls.size() || !HostControlisPolyphonic(hostControls[entry]) ||
            hostControls[entry] == HC_VOICE_ACTIVE)
            continue;
        for (size_t c = 0; c < output->connections.size(); ++c)
        {
            if (auto trace = output->connection(c)->PPSetDownstream())
                return trace;
        }
    }
    return nullptr;
}

// The control list is refilled here in the same order, and the outputs are registered with the
// clone's own parent container, so they serve that container's voices. An entry is added even when
// its plug is not found, which keeps the later indices right.
ug_base* ug_voice_host_control_fanout::Clone(CUGLookupList& lookup)
{
    auto* clone = static_cast<ug_voice_host_control_fanout*>(ug_base::Clone(lookup));
    if (!clone)
        return nullptr;
    auto* container = dynamic_cast<ug_container*>(clone->ParentContainer());
    for (size_t i = 0; i < hostControls.size(); ++i)
    {
        clone->hostControls.push_back(hostControls[i]);
        if (UPlug* output = clone->GetPlug(FirstOutput + static_cast<int>(i)); output && container)
            container->ConnectVoiceHostControl(static_cast<HostControls>(hostControls[i]), output);
    }
    return clone;
}

int ug_voice_host_control_fanout::Open()
{
    SET_PROCESS_FUNC(&ug_base::process_sleep);
    ug_base::Open();
    BroadcastInitialValues();
    return 0;
}

// Clearing the bit ensures that a value goes out once, even if this runs again.
void ug_voice_host_control_fanout::BroadcastInitialValues()
{
    for (int i = FirstOutput; i < plugCount(); ++i)
    {
        UPlug* output = GetPlug(i);
        if ((output->flags & UPF_PENDING_OUTPUT) == 0)
            continue;
        SendPinsCurrentValue(m_clock, output);
        output->flags &= ~UPF_PENDING_OUTPUT;
    }
}

void ug_voice_host_control_fanout::HandleEvent(ZorvaneEvent* e)
{
    // The parent container plays the held notes at the event's own time; the base class does not
    // see this event.
    if (e->eventType == UET_PLAY_WAITING_NOTES)
    {
        if (auto* container = dynamic_cast<ug_container*>(ParentContainer()))
            container->PlayWaitingNotes(e->timeStamp);
        return;
    }
    ug_base::HandleEvent(e);
}

int ug_voice_host_control_fanout::calcDelayCompensation()
{
    // Inside an oversampler the per-voice controls line up with the audio
    // its input stage up-samples, which comes that much later.
    if (cachedDelayCompensation == -1)
    {
        auto* inner = dynamic_cast<IInnerAudioMaster*>(AudioMaster());
        auto* oversampler = inner ? dynamic_cast<ug_oversampler*>(inner->ownerModule()) : nullptr;
        cachedDelayCompensation =
            oversampler && oversampler->inputStage ? oversampler->inputStage->getReportedSelfLatency() : 0;
    }
    return cachedDelayCompensation;
}
