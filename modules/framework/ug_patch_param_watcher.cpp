/*
 * Stores the values of module outputs in patch parameters. CreatePlug and CreateParameterPlug give
 * each watched output an input plug here and keep its parameter at the matching place, so plug
 * kFirstWatched + i belongs to parameters_[i]. When a value arrives, onSetPin stores it under the
 * current voice for per-voice plugs and under 0 for the others. RemoveDuplicateConnections marks
 * the per-voice plugs, and Open relies on those marks when it reserves room.
 */
#include "modules/framework/ug_patch_param_watcher.h"

#include <algorithm>

#include "engine/dsp_patch_manager_interface.h"
#include "engine/dsp_patch_parameter_base.h"
#include "engine/event_processor.h"
#include "engine/module_factory.h"
#include "modules/framework/ug_container.h"
#include "modules/link_anchors.h"

namespace
{
[[maybe_unused]] const bool registered = ModuleFactory_RegisterModule(
    L"ZV Patch Parameter Watcher", 153, 32829, nullptr, &ug_patch_param_watcher::CreateObject, CF_STRUCTURE_VIEW);
} // namespace

void zv_static_library_init_ug_patch_param_watcher() {}

ug_patch_param_watcher::ug_patch_param_watcher()
{
    // Meters of a suspended voice still read out.
    flags |= MF_NOT_SUSPENDED_WITH_VOICE;
    SET_PROCESS_FUNC(&ug_base::process_sleep);
}

void ug_patch_param_watcher::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    // Watched plugs are appended after these pins, and watch expects MIDI Out as plug 1.
    ListPin(pins, nullptr, L"MIDI In", DR_IN, DT_MIDI, L"0", L"", IO_PRIVATE);
    ListPin(pins, nullptr, L"MIDI Out", DR_OUT, DT_MIDI, L"", L"", IO_PRIVATE);
    ListPin(pins, &voiceId, L"Voice/VirtualVoiceId", DR_IN, DT_INT, L"", L"", IO_HOST_CONTROL | IO_PAR_POLYPHONIC);
}

UPlug* ug_patch_param_watcher::watch(UPlug* output)
{
    auto* in = new UPlug(this, DR_IN, output->datatype);
    in->CreateBuffer();
    in->flags |= UPF_POLYPHONY_PASSES;
    AddPlug(in);
    connect(output, in);

    // Orders the watcher before the automation output, which sends what it stores.
    UPlug* midiOut = GetPlug(1);
    ug_base* automationOut = nullptr;
    // The link is made once: as soon as MIDI Out has a connection, later calls skip the search.
    if (parameterContainer && midiOut && midiOut->connections.empty())
    {
        if (IZvAutomatorOutput* out = parameterContainer->automatorOutput())
            automationOut = dynamic_cast<ug_base*>(out);
    }
    if (UPlug* hidden = automationOut ? automationOut->GetPlug(L"Hidden Input") : nullptr)
        connect(midiOut, hidden);
    return in;
}

// Undoes watch for the plug added last; pop_back would drop the wrong entry for any other. The
// connectors go first, so that the watched output keeps no link to a deleted plug.
void ug_patch_param_watcher::unwatch(UPlug* plug)
{
    plug->DeleteConnectors();
    plugs.pop_back();
    plug->unregisterBuffer();
    delete plug;
}

void ug_patch_param_watcher::CreatePlug(int number, UPlug* output)
{
    IDspPatchManager* manager = get_patch_manager();
    if (!output || !manager)
        return;
    UPlug* in = watch(output);
    // The output's flags decide what number means: a parameter's number or a host control. The
    // manager needs the finished plug, so it is made first and taken back if no parameter is
    // found, which keeps plugs and parameters_ in step.
    dsp_patch_parameter_base* parameter = (output->flags & UPF_PARAMETER)
                                              ? manager->ConnectParameter(number, in)
                                              : manager->ConnectHostControl(static_cast<HostControls>(number), in);
    if (parameter)
        parameters_.push_back(parameter);
    else
        unwatch(in);
}

void ug_patch_param_watcher::CreateParameterPlug(int moduleHandle, int parameterId, UPlug* output)
{
    IDspPatchManager* manager = get_patch_manager();
    // The parameter is looked up before a plug is made, so a failure here leaves nothing to undo.
    dsp_patch_parameter_base* parameter = manager ? manager->GetParameter(moduleHandle, parameterId) : nullptr;
    if (!output || !parameter)
        return;
    UPlug* in = watch(output);
    parameter->ConnectPin2(in);
    parameters_.push_back(parameter);
}

int ug_patch_param_watcher::Open()
{
    const int result = ug_base::Open();
    auto* container = dynamic_cast<ug_container*>(ParentContainer());
    const int voices = container ? std::max(1, static_cast<int>(container->voices.size())) : 1;
    for (size_t i = 0; i < parameters_.size(); ++i)
    {
        // Only datatypes of variable size need room set aside. With 16 voices a per-voice plug
        // gets 16 slots and a shared one gets 1.
        const UPlug* p = GetPlug(kFirstWatched + static_cast<int>(i));
        if (!p || !parameters_[i] ||
            (p->datatype != DT_TEXT && p->datatype != DT_STRING_UTF8 && p->datatype != DT_BLOB))
            continue;
        // A value of every voice lands in that voice's slot.
        parameters_[i]->reserveValueRoom((p->flags & UPF_PER_VOICE_WATCHER) ? voices : 1,
                                          static_cast<size_t>(EventPool::kLargestDataBlock));
    }
    return result;
}

void ug_patch_param_watcher::onSetPin(int64_t /*time*/, UPlug* plug, state_type /*state*/)
{
    const int index = plug->plugIndex;
    if (index == kVoiceIdPlug)
    {
        // A new voice id changes where values belong, even if the values themselves stay the same.
        // If it goes from 3 to 5, the current value of each per-voice plug is stored again under
        // 5.
        for (size_t i = 0; i < parameters_.size(); ++i)
        {
            UPlug* p = GetPlug(kFirstWatched + static_cast<int>(i));
            if (p && (p->flags & UPF_PER_VOICE_WATCHER))
                parameters_[i]->UpdateOutputParameter(voiceId, p);
        }
        return;
    }
    const int entry = index - kFirstWatched;
    if (entry < 0 || entry >= static_cast<int>(parameters_.size()))
        return;
    parameters_[static_cast<size_t>(entry)]->UpdateOutputParameter(
        (plug->flags & UPF_PER_VOICE_WATCHER) ? voiceId : 0, plug);
}

void ug_patch_param_watcher::RemoveDuplicateConnections()
{
    // A plug counts as per voice when the module behind its first connection is polyphonic. The
    // original gets these marks too, before it returns with all its plugs kept.
    for (ZvPlug* zp : plugs)
    {
        auto* p = static_cast<UPlug*>(zp);
        if (UPlug* from = p->firstConnection(); from && (from->Owner()->flags & MF_POLYPHONIC))
            p->flags |= UPF_PER_VOICE_WATCHER;
    }
    if (CloneOf() == this)
        return;

    // Values of modules all voices share are stored once, by the original.
    std::vector<ZvPlug*> kept(plugs.begin(), plugs.begin() + std::min<size_t>(plugs.size(), kFirstWatched));
    std::vector<dsp_patch_parameter_base*> keptParameters;
    for (size_t i = kFirstWatched; i < plugs.size(); ++i)
    {
        auto* p = static_cast<UPlug*>(plugs[i]);
        const size_t entry = i - kFirstWatched;
        if (p->flags & UPF_PER_VOICE_WATCHER)
        {
            // Closes the gaps left by dropped plugs: if the first watched plug is shared and the
            // second per voice, the second moves to kFirstWatched. Its parameter moves to entry 0
            // in the same pass, so onSetPin still finds the right one.
            p->plugIndex = static_cast<int16_t>(kept.size());
            p->pinId = p->plugIndex;
            kept.push_back(p);
            if (entry < parameters_.size())
                keptParameters.push_back(parameters_[entry]);
        }
        else
        {
            p->DeleteConnectors();
            p->unregisterBuffer();
            delete p;
        }
    }
    plugs = std::move(kept);
    parameters_ = std::move(keptParameters);
}

ug_base* ug_patch_param_watcher::Clone(CUGLookupList& lookup)
{
    auto* clone = static_cast<ug_patch_param_watcher*>(ug_base::Clone(lookup));
    if (clone)
        clone->parameters_ = parameters_;
    return clone;
}
