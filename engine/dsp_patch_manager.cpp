// The patch manager's build from the patch description, its opening, the
// host's values and presets, and the lookups and connections of its
// parameters. The state XML, MIDI to automation and the proxy have files of
// their own.

#include "engine/dsp_patch_manager.h"

#include <tinyxml.h>

#include <algorithm>

#include "engine/daw_preset_view.h"
#include "engine/dsp_patch_parameter_base.h"
#include "engine/host_controls.h"
#include "engine/persistance_factory.h"
#include "engine/xml_attributes.h"
#include "engine/zv_audio_master_interface.h"
#include "engine/zv_module.h"

DspPatchManager::DspPatchManager(IZvContainer* owner)
    : container(owner)
{
}

DspPatchManager::~DspPatchManager()
{
    // The vector owns its parameters. parametersByIndex holds plain pointers to the same objects,
    // so none of its entries may be used once this loop has run.
    for (dsp_patch_parameter_base* p : parameters)
        delete p;
}

int DspPatchManager::containerHandle(IZvContainer* container)
{
    // A null container and a container without a module both give -1. Callers compare the result
    // with moduleHandle, so such a container selects the parameters whose module handle is -1.
    ZvModule* module = container ? container->containerModule() : nullptr;
    return module ? module->handle : -1;
}

// --- building and opening ---

void DspPatchManager::Build(const TiXmlElement* element, const std::string* savedState,
                            std::vector<int>* skippedTypes)
{
    int channel = -1;
    xml_attributes::queryInt(element, "MidiChannel", channel);
    setMidiChannel(channel);

    const TiXmlElement* list = element ? element->FirstChildElement("Parameters") : nullptr;
    for (const TiXmlElement* child = list ? list->FirstChildElement() : nullptr; child;
         child = child->NextSiblingElement())
    {
        int type = -1;
        xml_attributes::queryInt(child, "DataType", type);
        // createPatchParameter has already put the parameter into the list and given it its
        // manager when Initialize reads the element. Initialize takes a non-const element, hence
        // the cast.
        if (dsp_patch_parameter_base* p = createPatchParameter(type))
            p->Initialize(const_cast<TiXmlElement*>(child));
        else if (skippedTypes)
            skippedTypes->push_back(type);
    }

    // The state comes last because setPresetState finds its targets by handle, so every parameter
    // must exist and be initialized first. Passing true keeps it from calling
    // OnValueChangedFromGUI during the build.
    if (savedState)
        setPresetState(*savedState, true);
}

dsp_patch_parameter_base* DspPatchManager::createPatchParameter(int typeId)
{
    // An id the factory does not know gives null, and then nothing joins the list. Build uses that
    // null to record the skipped type.
    dsp_patch_parameter_base* parameter = PersistanceFactory::Instance()->CreateObject(typeId);
    if (!parameter)
        return nullptr;
    parameter->setPatchMgr(this);
    parameters.push_back(parameter);
    return parameter;
}

void DspPatchManager::InitializeAllParameters()
{
    // The table starts with one empty slot per parameter and grows when an index lies beyond it.
    // Three parameters with indexes 0, 1 and 7 give eight slots, of which 2 to 6 stay null. If two
    // share an index, the later one in the list keeps the slot.
    parametersByIndex.assign(parameters.size(), nullptr);
    IZvAudioMaster* master = container && container->containerModule() ? container->containerModule()->AudioMaster()
                                                                        : nullptr;
    for (dsp_patch_parameter_base* p : parameters)
    {
        // Without an audio master the parameters are neither registered nor given a shell, but
        // they still enter the index table.
        if (master)
        {
            master->RegisterDspMsgHandle(p, p->handle);
            p->shell = master->getShell();
        }
        const int index = p->parameterIndex;
        if (index < 0 || index > kMaxParameterIndex)
            continue;
        if (static_cast<size_t>(index) >= parametersByIndex.size())
            parametersByIndex.resize(static_cast<size_t>(index) + 1, nullptr);
        parametersByIndex[static_cast<size_t>(index)] = p;
    }

    // Values go out in a second pass, so every parameter is registered and listed before the first
    // one is sent.
    for (dsp_patch_parameter_base* p : parameters)
    {
        if (!p->isPolyphonic)
        {
            if (p->isTiming())
            {
                // Tempo and transport come from the automator, not from a stored value.
                if (IZvPatchAutomator* automator = container ? container->patchAutomator() : nullptr)
                    automator->setTempoTransmit();
                continue;
            }
            p->SendValuePt2(0, nullptr, true);
        }
        else if (p->isPolyphonicGate)
        {
            // Each voice slot of a polyphonic gate starts at zero. Other polyphonic parameters get
            // no initial value here.
            const int32_t zero = 0;
            for (int voice = 0; voice < dsp_patch_parameter_base::kMaxVoiceSlots; ++voice)
                p->vst_automate2(0, voice, &zero, sizeof(zero), 0);
        }
    }
}

void DspPatchManager::SendInitialUpdates()
{
    // Program change 0 goes out ahead of the parameter values. Polyphonic parameters are left out
    // of the loop that follows.
    if (IZvAutomatorOutput* out = container ? container->automatorOutput() : nullptr)
        out->sendProgramChange(0);
    for (dsp_patch_parameter_base* p : parameters)
    {
        if (!p->isPolyphonic)
            p->OnValueChangedFromGUI(0, true);
    }
}

void DspPatchManager::OnUiMsg(int messageId, zmpi::hosting::my_input_stream& stream)
{
    if (messageId == kMsgIgnoreProgramChange)
    {
        // Nothing is read from the stream for this message. From now on setPresetState, except
        // while building, leaves alone the values of parameters that carry their own
        // ignoreProgramChange flag.
        ignoreProgramChange = true;
    }
    else if (messageId == kMsgMidiChannel)
    {
        int32_t channel = -1;
        stream >> channel;
        midiChannel = channel;
        // The automator gets the channel as well as the member, because getMidiChannel reads only
        // the member. Build sets just the member.
        if (IZvPatchAutomator* automator = container ? container->patchAutomator() : nullptr)
            automator->setMidiChannel(channel);
    }
}

// --- host values ---

void DspPatchManager::setParameterNormalized(int64_t time, int index, float normalised, int flags)
{
    // The index is the parameter's place in the table made by InitializeAllParameters. Before that
    // call the table is empty and every index is ignored, and so are gaps later on.
    if (index < 0 || static_cast<size_t>(index) >= parametersByIndex.size())
        return;
    if (dsp_patch_parameter_base* p = parametersByIndex[static_cast<size_t>(index)])
        p->vst_automate(time, 0, normalised, flags);
}

void DspPatchManager::setParameterNormalizedDaw(int64_t time, int handle, float normalised, int flags)
{
    // This variant takes the parameter's handle instead of its index, so it searches the list and
    // does not need the index table.
    if (dsp_patch_parameter_base* p = GetParameter(handle))
        p->vst_automate(time, 0, normalised, flags);
}

void DspPatchManager::setPreset(const DawPresetView* preset)
{
    if (!preset)
        return;
    for (const auto& [handle, value] : preset->params)
    {
        dsp_patch_parameter_base* p = GetParameter(handle);
        // A parameter is passed over only when both its own flag and the preset's flag are set.
        // The manager's ignoreProgramChange member plays no part here, unlike in setPresetState.
        if (!p || (p->ignoreProgramChange && preset->ignoreProgramChangeActive))
            continue;
        for (size_t voice = 0; voice < value.rawValues.size(); ++voice)
        {
            const std::string& raw = value.rawValues[voice];
            // The limit keeps the conversion from size_t to int in range. Each raw value's
            // position in the list is its voice, and patch 0 is written.
            const int v = static_cast<int>(std::min<size_t>(voice, INT32_MAX));
            if (p->SetValueRaw2(raw.data(), static_cast<int>(raw.size()), 0, v))
                p->OnValueChangedFromGUI(v, false);
        }
    }
}

// --- lookups and connections ---

dsp_patch_parameter_base* DspPatchManager::GetHostControl(int hostControl, int moduleHandle)
{
    for (dsp_patch_parameter_base* p : parameters)
    {
        // Both fields must match exactly, so -1 finds only parameters whose module handle is -1.
        // The first match in list order wins.
        if (p->hostControl == hostControl && p->moduleHandle == moduleHandle)
            return p;
    }
    return nullptr;
}

dsp_patch_parameter_base* DspPatchManager::GetParameter(IZvContainer* forContainer, HostControls hostControl)
{
    const int handle = containerHandle(forContainer);
    for (dsp_patch_parameter_base* p : parameters)
    {
        // A module handle of -1 fits any container. The first hit in list order wins, so an
        // earlier -1 entry is returned before a later one with the container's own handle.
        if (p->hostControl == hostControl && (p->moduleHandle == handle || p->moduleHandle == -1))
            return p;
    }
    return nullptr;
}

dsp_patch_parameter_base* DspPatchManager::ConnectHostControl(HostControls hostControl, ZvPlug* plug)
{
    if (!plug)
        return nullptr;
    ZvModule* module = plug->UG();
    // The search is made for the container that holds the plug's module. A plug without a module
    // leads to a null container and so to handle -1.
    dsp_patch_parameter_base* p = GetParameter(module ? module->parentContainer : nullptr, hostControl);
    if (p)
        p->ConnectPin2(plug);
    return p;
}

void DspPatchManager::ConnectHostControl2(HostControls hostControl, ZvPlug* plug)
{
    if (!plug)
        return;
    ZvModule* module = plug->UG();
    IZvContainer* plugContainer = module ? module->parentContainer : nullptr;

    dsp_patch_parameter_base* found = nullptr;
    // Unless the voice branch replaces it, the connection is made through the setter of this
    // manager's own container.
    IZvContainer* setterContainer = container;
    if (AttachesToVoiceContainer(hostControl))
    {
        // The parameter is looked up for the container that controls the voices around the plug,
        // and that same container must supply the setter.
        IZvContainer* voiceControl = plugContainer ? plugContainer->getVoiceControlContainer() : nullptr;
        found = GetParameter(voiceControl, hostControl);
        setterContainer = voiceControl;
    }
    else if (AttachesToParentContainer(hostControl))
    {
        // Any parameter with this host control will do here, whatever its module handle.
        for (dsp_patch_parameter_base* p : parameters)
        {
            if (p->hostControl == hostControl)
            {
                found = p;
                break;
            }
        }
    }
    else
    {
        found = GetHostControl(hostControl, -1);
    }

    // Once a parameter is found the request ends here, even if there is no setter to connect it,
    // so it does not also travel outward.
    if (found)
    {
        if (setterContainer)
        {
            if (IZvParameterSetter* setter = setterContainer->GetParameterSetter())
                setter->ConnectHostParameter(found, plug);
        }
        return;
    }

    // Not found here, the request moves to the enclosing container. With no enclosing container it
    // ends without a connection.
    if (IZvContainer* outer = container ? container->enclosingContainer() : nullptr)
        outer->ConnectHostControl(hostControl, plug);
}

dsp_patch_parameter_base* DspPatchManager::ConnectParameter(int handle, ZvPlug* plug)
{
    dsp_patch_parameter_base* p = GetParameter(handle);
    if (p)
        p->ConnectPin2(plug);
    return p;
}

std::unique_ptr<FeedbackTrace> DspPatchManager::InitSetDownstream(IZvContainer* forContainer)
{
    const int handle = containerHandle(forContainer);
    for (dsp_patch_parameter_base* p : parameters)
    {
        // Only polyphonic parameters of this container start a walk, from each of their output
        // plugs to the plugs connected to it.
        if (!p->isPolyphonic || p->moduleHandle != handle)
            continue;
        for (ZvPlug* out : p->outputPlugs)
        {
            for (ZvPlug* to : out->connections)
            {
                // The first trace that comes back stops the whole walk and passes to the caller,
                // who owns it. Null means every connection was visited without one.
                if (auto trace = to->PPSetDownstream())
                    return trace;
            }
        }
    }
    return nullptr;
}

void DspPatchManager::setupContainerHandles(IZvContainer* forContainer)
{
    const int handle = containerHandle(forContainer);
    for (dsp_patch_parameter_base* p : parameters)
    {
        // Parameters of other modules keep the voiceContainer they have. A null container clears
        // the field of those whose module handle is -1.
        if (p->moduleHandle == handle)
            p->voiceContainer = forContainer;
    }
}

dsp_patch_parameter_base* DspPatchManager::GetParameter(int moduleHandle, int moduleParamId)
{
    for (dsp_patch_parameter_base* p : parameters)
    {
        if (p->moduleHandle == moduleHandle && p->moduleParameterId == moduleParamId)
            return p;
    }
    return nullptr;
}

dsp_patch_parameter_base* DspPatchManager::GetParameter(int handle)
{
    for (dsp_patch_parameter_base* p : parameters)
    {
        // Handles are expected to be unique; with duplicates the earliest in the list would
        // receive all values.
        if (p->handle == handle)
            return p;
    }
    return nullptr;
}
