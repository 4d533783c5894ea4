/*
 * Feeds parameter values and per-voice host controls into module inputs through output plugs of
 * its own. The Connect methods append an output and a record of its source together, so
 * records_[i] describes plug kFirstOutput + i; reuse, transfer and cloning all rely on that
 * pairing. The source writes into the output, and the connection carries the value on to the
 * input. In a polyphonic container Open also starts a chain of refresh events that HandleEvent
 * keeps going.
 */
#include "modules/framework/ug_patch_param_setter.h"

#include <algorithm>

#include "engine/dsp_patch_manager_interface.h"
#include "engine/dsp_patch_parameter_base.h"
#include "engine/host_controls.h"
#include "engine/module_factory.h"
#include "modules/framework/ug_container.h"
#include "modules/link_anchors.h"

namespace
{
[[maybe_unused]] const bool registered = ModuleFactory_RegisterModule(
    L"ZV Patch Parameter Setter", 146, 32829, nullptr, &ug_patch_param_setter::CreateObject, CF_STRUCTURE_VIEW);
} // namespace

// Does no work of its own: a reference to it from another file makes the linker keep this object
// file, and with it the registration above, when it sits in a static library.
void zv_static_library_init_ug_patch_param_setter() {}

ug_patch_param_setter::ug_patch_param_setter()
{
    flags |= MF_PARAMETER_SETTER;
    SET_PROCESS_FUNC(&ug_base::process_sleep);
}

void ug_patch_param_setter::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, nullptr, L"MIDI In", DR_IN, DT_MIDI, L"0");
    ListPin(pins, nullptr, L"MIDI Out", DR_OUT, DT_MIDI);
}

// Appends an output with the input's datatype and its parameter and host control flags. The caller
// must add exactly one entry to records_ for it, or later outputs no longer match their records.
UPlug* ug_patch_param_setter::addOutputFor(UPlug* input, int32_t extraFlags)
{
    auto* out = new UPlug(this, DR_OUT, input->datatype);
    out->flags |= (input->flags & (UPF_PARAMETER | UPF_HOST_CONTROL)) | extraFlags;
    AddPlug(out);
    out->CreateBuffer();
    return out;
}

void ug_patch_param_setter::ConnectParameter(dsp_patch_parameter_base* parameter, UPlug* input)
{
    if (!parameter || !input)
        return;
    UPlug* out = addOutputFor(input, 0);
    if (HostControlisPolyphonic(parameter->hostControl) && !input->isOutput() && input->datatype != DT_MIDI)
    {
        out->flags |= UPF_POLYPHONIC_SETTER_OUTPUT | UPF_PENDING_OUTPUT;
        // A voice plays middle pitch until its note arrives.
        if (parameter->hostControl == HC_VOICE_PITCH)
            out->SetBufferValue("5");
    }
    records_.push_back({parameter, nullptr, -1});
    connect_oversampler_safe(out, input);
    // The parameter is given the setter's output, not the input, so inputs added to that output
    // later need no further registration.
    parameter->ConnectPin2(out);
}

void ug_patch_param_setter::ConnectParameter(int moduleHandle, int parameterId, UPlug* input)
{
    IDspPatchManager* manager = get_patch_manager();
    dsp_patch_parameter_base* parameter = manager ? manager->GetParameter(moduleHandle, parameterId) : nullptr;
    ConnectParameter(parameter, input);
}

void ug_patch_param_setter::ConnectHostParameter(dsp_patch_parameter_base* parameter, ZvPlug* input)
{
    auto* in = static_cast<UPlug*>(input);
    if (!parameter || !in)
        return;
    for (size_t i = 0; i < records_.size(); ++i)
    {
        if (records_[i].parameter != parameter)
            continue;
        if (UPlug* out = GetPlug(kFirstOutput + static_cast<int>(i)))
        {
            connect_oversampler_safe(out, in);
            return;
        }
    }
    ConnectParameter(parameter, in);
}

void ug_patch_param_setter::ConnectVoiceHostControl(IUgContainer* voiceControlContainer, HostControls hostControl,
                                                    UPlug* input)
{
    if (!input)
        return;
    // An output is shared only if container and host control both match. Records made for
    // parameters hold a null container and -1, so they do not match a voice control.
    for (size_t i = 0; i < records_.size(); ++i)
    {
        const connectionInfo& r = records_[i];
        if (r.container != voiceControlContainer || r.hostControl != hostControl)
            continue;
        if (UPlug* out = GetPlug(kFirstOutput + static_cast<int>(i)))
        {
            connect_oversampler_safe(out, input);
            return;
        }
    }
    const int32_t extra = UPF_PENDING_OUTPUT | (hostControl == HC_VOICE_ACTIVE ? 0 : UPF_POLYPHONIC_SETTER_OUTPUT);
    UPlug* out = addOutputFor(input, extra);
    records_.push_back({nullptr, voiceControlContainer, hostControl});
    if (auto* voices = dynamic_cast<ug_container*>(voiceControlContainer))
        voices->ConnectVoiceHostControl(hostControl, out);
    connect_oversampler_safe(out, input);
}

void ug_patch_param_setter::TransferConnectiontoSecondary(UPlug* output)
{
    IUgContainer* container = ParentContainer();
    auto* secondary = container ? dynamic_cast<ug_patch_param_setter*>(container->GetParameterSetterSecondary())
                                : nullptr;
    TransferConnectiontoSecondary(output, secondary);
}

// Moves a plug together with its record, which keeps the two lists paired in both setters. The
// plug object itself lives on, so pointers to it remain valid. Nothing happens for a plug that is
// not one of this setter's outputs.
void ug_patch_param_setter::TransferConnectiontoSecondary(UPlug* output, ug_patch_param_setter* secondary)
{
    if (!secondary || secondary == this || !output)
        return;
    const auto it = std::find(plugs.begin(), plugs.end(), output);
    const int index = static_cast<int>(it - plugs.begin());
    if (it == plugs.end() || index < kFirstOutput || index - kFirstOutput >= static_cast<int>(records_.size()))
        return;

    // With outputs at plugs 2, 3 and 4, moving plug 3 takes out records_[1]. The former plug 4
    // then becomes plug 3, and its record becomes records_[1].
    const auto record = records_.begin() + (index - kFirstOutput);
    secondary->records_.push_back(*record);
    records_.erase(record);
    plugs.erase(it);

    output->owner = secondary;
    output->flags |= UPF_SECONDARY_SETTER;
    secondary->plugs.push_back(output);
    output->plugIndex = static_cast<int16_t>(secondary->plugs.size() - 1);
    output->pinId = output->plugIndex;
    // Plugs behind the gap have moved down by one, so their stored indexes must be brought back in
    // line with their positions.
    renumberPlugs();
}

void ug_patch_param_setter::renumberPlugs()
{
    for (size_t i = 0; i < plugs.size(); ++i)
    {
        auto* p = static_cast<UPlug*>(plugs[i]);
        p->plugIndex = static_cast<int16_t>(i);
        p->pinId = static_cast<int32_t>(i);
    }
}

void ug_patch_param_setter::setPolyPin(int64_t time, int plugIndex, int voice, int datatype, int size,
                                       const void* data)
{
    UPlug* out = GetPlug(plugIndex);
    if (!out)
        return;
    for (size_t i = 0; i < out->connections.size(); ++i)
    {
        UPlug* to = out->connection(i);
        ug_base* m = to->Owner();
        // One output can feed modules of several voices, so those with another voice number, and
        // those that are not polyphonic, are passed over.
        if (m->voiceNumber == voice && (m->flags & MF_POLYPHONIC))
            m->SetPinValue(time, to->plugIndex, datatype, data, size);
    }
}

int ug_patch_param_setter::Open()
{
    SET_PROCESS_FUNC(&ug_base::process_sleep);
    ug_base::Open();
    RunDelayed<&ug_base::SendPendingOutputChanges>(m_clock);
    // A container is polyphonic by its own setting ("Polyphonic", or a voice
    // source added to it), not by the module flag of polyphonic modules.
    auto* container = dynamic_cast<ug_container*>(ParentContainer());
    if (container && container->isPolyphonic() && audioMaster)
    {
        const int block = audioMaster->BlockSize();
        // With blocks of 64 frames the period is 256 frames, and the first refresh is due 512
        // frames after the current clock.
        refreshPeriod_ = 4 * block;
        if (ZorvaneEvent* e = allocateEvent())
        {
            e->timeStamp = m_clock + 8 * block;
            e->eventType = UET_VOICE_REFRESH;
            AddEvent(e);
        }
        SET_PROCESS_FUNC(&ug_base::process_nothing);
    }
    return 0;
}

void ug_patch_param_setter::HandleEvent(ZorvaneEvent* e)
{
    if (e->eventType != UET_VOICE_REFRESH)
    {
        ug_base::HandleEvent(e);
        return;
    }
    if (IUgContainer* container = ParentContainer())
        container->DoVoiceRefresh();
    // Each refresh event posts the next one; without this the timer would stop after a single
    // refresh.
    if (ZorvaneEvent* next = allocateEvent())
    {
        next->timeStamp = m_clock + refreshPeriod_;
        next->eventType = UET_VOICE_REFRESH;
        AddEvent(next);
    }
}

// Copies the records as they stand, so the clone refers to the same parameters and containers.
// Each plug of the clone must still be registered with its source, because sources are connected
// to individual plugs and would otherwise know only the original's outputs.
ug_base* ug_patch_param_setter::Clone(CUGLookupList& lookup)
{
    auto* clone = static_cast<ug_patch_param_setter*>(ug_base::Clone(lookup));
    if (!clone)
        return nullptr;
    clone->records_ = records_;
    for (size_t i = 0; i < records_.size(); ++i)
    {
        UPlug* p = clone->GetPlug(kFirstOutput + static_cast<int>(i));
        if (!p)
            continue;
        if (records_[i].parameter)
            records_[i].parameter->ConnectPin2(p);
        else if (auto* voices = dynamic_cast<ug_container*>(records_[i].container))
            voices->ConnectVoiceHostControl(static_cast<HostControls>(records_[i].hostControl), p);
    }
    return clone;
}

void ug_patch_param_setter::ReRoutePlugs()
{
    // Plug 0 is MIDI In; the parent container does the routing.
    if (IUgContainer* container = ParentContainer())
        container->RouteDummyPinToPatchAutomator(GetPlug(0));
}
