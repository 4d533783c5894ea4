#include "engine/dsp_patch_manager.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "controller/bundle/bundle_info.h"
#include "engine/daw_preset_view.h"
#include "engine/dsp_patch_parameter_base.h"
#include "engine/host_controls.h"
#include "engine/midi_defs.h"
#include "engine/persistance_factory.h"
#include "engine/voice_control_state.h"
#include "engine/xml_attributes.h"
#include "engine/zv_audio_master_interface.h"
#include "engine/zv_module.h"
#include "sdk/text/conversion.h"

namespace
{
int containerHandle(IZvContainer* container)
{
    ZvModule* module = container ? container->containerModule() : nullptr;
    return module ? module->handle : -1;
}

// Host controls a restart state carries even when not persistant.
bool keptForRestart(int hostControl)
{
    return hostControl == HC_VOICE_PITCH || dsp_patch_parameter_base::needsRestart(hostControl);
}

constexpr int32_t kIdHoldPedal = 0x02000040;
constexpr int32_t kIdHold2 = 0x02000045;
constexpr int32_t kIdBender = 0x06000000;
} // namespace

DspPatchManager::DspPatchManager(IZvContainer* owner)
    : container(owner)
{
}

DspPatchManager::~DspPatchManager()
{
    for (dsp_patch_parameter_base* p : parameters)
        delete p;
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
        if (dsp_patch_parameter_base* p = createPatchParameter(type))
            p->Initialize(const_cast<TiXmlElement*>(child));
        else if (skippedTypes)
            skippedTypes->push_back(type);
    }

    if (savedState)
        setPresetState(*savedState, true);
}

dsp_patch_parameter_base* DspPatchManager::createPatchParameter(int typeId)
{
    dsp_patch_parameter_base* parameter = PersistanceFactory::Instance()->CreateObject(typeId);
    if (!parameter)
        return nullptr;
    parameter->setPatchMgr(this);
    parameters.push_back(parameter);
    return parameter;
}

void DspPatchManager::InitializeAllParameters()
{
    parametersByIndex.assign(parameters.size(), nullptr);
    IZvAudioMaster* master = container && container->containerModule() ? container->containerModule()->AudioMaster()
                                                                        : nullptr;
    for (dsp_patch_parameter_base* p : parameters)
    {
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
            const int32_t zero = 0;
            for (int voice = 0; voice < dsp_patch_parameter_base::kMaxVoiceSlots; ++voice)
                p->vst_automate2(0, voice, &zero, sizeof(zero), 0);
        }
    }
}

void DspPatchManager::SendInitialUpdates()
{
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
        ignoreProgramChange = true;
    }
    else if (messageId == kMsgMidiChannel)
    {
        int32_t channel = -1;
        stream >> channel;
        midiChannel = channel;
        if (IZvPatchAutomator* automator = container ? container->patchAutomator() : nullptr)
            automator->setMidiChannel(channel);
    }
}

// --- host values ---

void DspPatchManager::setParameterNormalized(int64_t time, int index, float normalised, int flags)
{
    if (index < 0 || static_cast<size_t>(index) >= parametersByIndex.size())
        return;
    if (dsp_patch_parameter_base* p = parametersByIndex[static_cast<size_t>(index)])
        p->vst_automate(time, 0, normalised, flags);
}

void DspPatchManager::setParameterNormalizedDaw(int64_t time, int handle, float normalised, int flags)
{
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
        if (!p || (p->ignoreProgramChange && preset->ignoreProgramChangeActive))
            continue;
        for (size_t voice = 0; voice < value.rawValues.size(); ++voice)
        {
            const std::string& raw = value.rawValues[voice];
            const int v = static_cast<int>(std::min<size_t>(voice, INT32_MAX));
            if (p->SetValueRaw2(raw.data(), static_cast<int>(raw.size()), 0, v))
                p->OnValueChangedFromGUI(v, false);
        }
    }
}

// --- state XML ---

void DspPatchManager::getPresetState(std::string& xml, bool forRestart)
{
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    auto* root = new TiXmlElement("Preset");
    doc.LinkEndChild(root);

    char pluginId[16];
    std::snprintf(pluginId, sizeof(pluginId), "%08x", static_cast<unsigned>(BundleInfo::instance().getPluginId()));
    root->SetAttribute("pluginId", pluginId);

    std::string name;
    std::string category;
    for (dsp_patch_parameter_base* p : parameters)
    {
        if (p->hostControl == HC_PROGRAM_CATEGORY)
        {
            category = p->GetValueAsXml(0);
            continue;
        }
        if (p->hostControl == HC_PROGRAM_NAME)
        {
            name = p->GetValueAsXml(0);
            continue;
        }
        const bool drivesPins = p->hostControl == HC_NONE && !p->outputPlugs.empty();
        if (!p->persistant && !(forRestart && (keptForRestart(p->hostControl) || drivesPins)))
            continue;

        auto* param = new TiXmlElement("Param");
        root->LinkEndChild(param);
        param->SetAttribute("id", p->handle);
        param->SetAttribute("val", p->GetValueAsXml(0));
        if (p->automationId != -1)
        {
            param->SetAttribute("MIDI", p->automationId);
            if (!p->automationSysex.empty())
                param->SetAttribute("MIDI_SYSEX", WStringToUtf8(p->automationSysex));
        }

        auto* patchList = new TiXmlElement("patch-list");
        param->LinkEndChild(patchList);
        const int voices =
            p->isPolyphonic ? std::min(dsp_patch_parameter_base::kMaxVoiceSlots, p->voiceSlotCount()) : 1;
        std::string previous;
        TiXmlElement* run = nullptr;
        int runLength = 0;
        for (int voice = 0; voice < voices; ++voice)
        {
            std::string text = p->GetValueAsXml(voice);
            if (run && text == previous)
            {
                run->SetAttribute("repeat", ++runLength);
                continue;
            }
            run = new TiXmlElement("s");
            if (!text.empty())
                run->LinkEndChild(new TiXmlText(text));
            patchList->LinkEndChild(run);
            runLength = 1;
            previous = std::move(text);
        }
    }

    if (!name.empty())
        root->SetAttribute("name", name);
    if (!category.empty())
        root->SetAttribute("category", category);

    TiXmlPrinter printer;
    printer.SetIndent(" ");
    printer.SetLineBreak("\n");
    doc.Accept(&printer);
    xml = printer.CStr();
}

void DspPatchManager::setPresetState(const std::string& xml, bool building)
{
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    if (doc.Error())
        return;
    const TiXmlElement* root = doc.FirstChildElement("Preset");
    if (!root)
        root = doc.FirstChildElement("Parameters");
    if (!root)
        return;

    const bool hasPluginId = root->Attribute("pluginId") != nullptr;

    const char* nameText = root->Attribute("name");
    const char* categoryText = root->Attribute("category");
    for (dsp_patch_parameter_base* p : parameters)
    {
        const char* text = nullptr;
        if (p->hostControl == HC_PROGRAM_CATEGORY)
            text = categoryText ? categoryText : "";
        else if (p->hostControl == HC_PROGRAM_NAME)
            text = nameText ? nameText : "";
        else
            continue;
        if (p->SetValueFromXml(text, 0, 0) && !building)
            p->OnValueChangedFromGUI(0, false);
    }

    for (const TiXmlElement* param = root->FirstChildElement("Param"); param;
         param = param->NextSiblingElement("Param"))
    {
        int handle = -1;
        xml_attributes::queryInt(param, "id", handle);
        dsp_patch_parameter_base* p = GetParameter(handle);
        if (!p)
            continue;

        if (hasPluginId)
        {
            int midi = -1;
            xml_attributes::queryInt(param, "MIDI", midi);
            if (midi != -1)
            {
                const char* sysex = param->Attribute("MIDI_SYSEX");
                p->automationSysex = sysex ? Utf8ToWstring(sysex) : std::wstring{};
                p->setAutomation(midi, false);
            }
        }

        if (!building && ignoreProgramChange && p->ignoreProgramChange)
            continue;

        applyStateValues(p, param, building);
    }
}

void DspPatchManager::applyStateValues(dsp_patch_parameter_base* p, const TiXmlElement* param, bool building)
{
    const int voiceCount = p->isPolyphonic ? dsp_patch_parameter_base::kMaxVoiceSlots : 1;
    auto apply = [&](const char* text, int voice) {
        if (voice >= voiceCount)
            return;
        if (p->SetValueFromXml(text ? text : "", voice, 0) && !building)
            p->OnValueChangedFromGUI(voice, false);
    };

    const TiXmlElement* patchList = param->FirstChildElement("patch-list");
    if (!patchList)
    {
        if (const char* val = param->Attribute("val"))
            apply(val, 0);
        return;
    }

    int voice = 0;
    for (const TiXmlElement* s = patchList->FirstChildElement("s"); s; s = s->NextSiblingElement("s"))
    {
        int repeat = 1;
        xml_attributes::queryInt(s, "repeat", repeat);
        if (repeat <= 0)
            continue;
        // A run longer than the voices stops at the last one.
        const int end = static_cast<int>(std::min<int64_t>(int64_t{voice} + repeat, voiceCount));
        const char* text = s->GetText();
        for (int v = voice; v < end; ++v)
            apply(text, v);
        voice = end;
    }

    std::vector<std::string> items;
    XmlSplitString(patchList->GetText(), items);
    for (const std::string& item : items)
    {
        if (voice >= voiceCount)
            break;
        apply(item.c_str(), voice++);
    }
}

// --- lookups and connections ---

dsp_patch_parameter_base* DspPatchManager::GetHostControl(int hostControl, int moduleHandle)
{
    for (dsp_patch_parameter_base* p : parameters)
    {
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
    IZvContainer* setterContainer = container;
    if (AttachesToVoiceContainer(hostControl))
    {
        IZvContainer* voiceControl = plugContainer ? plugContainer->getVoiceControlContainer() : nullptr;
        found = GetParameter(voiceControl, hostControl);
        setterContainer = voiceControl;
    }
    else if (AttachesToParentContainer(hostControl))
    {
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

    if (found)
    {
        if (setterContainer)
        {
            if (IZvParameterSetter* setter = setterContainer->GetParameterSetter())
                setter->ConnectHostParameter(found, plug);
        }
        return;
    }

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
        if (!p->isPolyphonic || p->moduleHandle != handle)
            continue;
        for (ZvPlug* out : p->outputPlugs)
        {
            for (ZvPlug* to : out->connections)
            {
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
        if (p->handle == handle)
            return p;
    }
    return nullptr;
}

// --- automation ---

void DspPatchManager::vst_setAutomationId(dsp_patch_parameter_base* parameter, int automationId)
{
    for (auto it = automationMap.begin(); it != automationMap.end(); ++it)
    {
        if (it->second == parameter)
        {
            automationMap.erase(it);
            break;
        }
    }
    if (parameter == learnParameter)
        learnParameter = nullptr;

    if (automationId >= 0)
    {
        const int32_t key = parameter->isPolyphonic ? static_cast<int32_t>(automationId & 0xFFFF0000) : automationId;
        automationMap.emplace(key, parameter); // after the entries of the same id
    }
    else if (automationId == -2)
    {
        learnParameter = parameter;
    }
}

void DspPatchManager::vst_Automation(IZvContainer* target, int64_t time, int automationId, float normalised,
                                     bool toHostControls, bool toParameters)
{
    const int type = (automationId >> 24) & 0xFF;
    if (learnParameter)
    {
        switch (type)
        {
        case ControllerType::CC:
        case ControllerType::RPN:
        case ControllerType::NRPN:
        case ControllerType::Bender:
        case ControllerType::ChannelPressure:
            // The learned parameter takes this value below.
            learnParameter->setAutomation(automationId, true);
            break;
        default:
            break;
        }
    }

    const int handle = containerHandle(target);
    int voice = 0;
    if (ControllerType::isPolyphonic(type))
    {
        voice = automationId & 0x7F;
        const auto [first, last] = automationMap.equal_range(static_cast<int32_t>(automationId & 0xFFFF0000));
        for (auto it = first; it != last; ++it)
        {
            dsp_patch_parameter_base* p = it->second;
            if (p->isPolyphonic && p->moduleHandle == handle)
                p->vst_automate(time, voice, normalised, 1);
        }
    }

    const bool pedalOrBender = automationId == kIdHoldPedal || automationId == kIdHold2 || automationId == kIdBender;
    const auto [first, last] = automationMap.equal_range(automationId);
    for (auto it = first; it != last; ++it)
    {
        dsp_patch_parameter_base* p = it->second;
        if (p->isPolyphonic)
            continue;
        if (AttachesToParentContainer(p->hostControl) && p->moduleHandle != -1 && p->moduleHandle != handle)
            continue;
        if (pedalOrBender && !(p->hostControl != HC_NONE ? toHostControls : toParameters))
            continue;
        p->vst_automate(time, voice, normalised, 1);
    }
}

void DspPatchManager::vst_Automation2(int64_t time, int automationId, const void* data, int size)
{
    const auto [first, last] = automationMap.equal_range(automationId);
    for (auto it = first; it != last; ++it)
        it->second->vst_automate2(time, 0, data, size, 1);
}

// --- MIDI ---

void DspPatchManager::OnMidi(VoiceControlState* state, int64_t time, const unsigned char* message, int size,
                             bool flag)
{
    if (!message || size <= 0)
        return;
    IZvContainer* target = state ? state->container : nullptr;
    if (size >= 4 && message[0] <= 0x5F)
        onMidi2(target, time, message, size, flag);
    else
        onMidi1(target, time, message, size, flag);
}

void DspPatchManager::onMidi2(IZvContainer* target, int64_t time, const unsigned char* m, int size, bool flag)
{
    static constexpr int packetSize[] = {4, 4, 4, 8, 8, 16};
    const int messageType = m[0] >> 4;
    if (messageType > 5 || size != packetSize[messageType] || messageType != 4)
        return;

    const int status = m[1] >> 4;
    if (status == 0x2)
    {
        if (m[2] != 0 || m[3] != 0)
            return;
        const int value = (m[4] << 6) | (m[5] >> 2);
        vst_Automation(target, time, ControllerType::RPN << 24, static_cast<float>(value) / 16383.0f, true, true);
    }
    else if (status == 0xB && !flag)
    {
        const int controller = m[2];
        const int value = (m[4] << 16) | (m[5] << 8) | m[6];
        vst_Automation(target, time, (ControllerType::CC << 24) | controller,
                       static_cast<float>(value) / 16777215.0f, true, true);
        if (controller == 121)
        {
            std::fill(std::begin(controllerValues), std::end(controllerValues), int16_t{0});
            // Reset-all-controllers leaves bank, volume, pan, sound controllers and effect depths alone.
            for (int c = 0; c < 120; ++c)
            {
                if (c == 0 || c == 7 || c == 10 || c == 32 || (c >= 70 && c <= 79) || (c >= 91 && c <= 95))
                    continue;
                vst_Automation(target, time, (ControllerType::CC << 24) | c, 0.0f, true, true);
            }
        }
    }
}

void DspPatchManager::onMidi1(IZvContainer* target, int64_t time, const unsigned char* m, int size, bool flag)
{
    const int status = m[0] >> 4;
    if (status == 0xB)
    {
        if (size < 3)
            return;
        onControlChange(target, time, m[1] & 0x7F, m[2] & 0x7F, flag);
    }
    else if (m[0] == 0xF0)
    {
        onSysex(target, time, m, size, flag);
    }
}

void DspPatchManager::onControlChange(IZvContainer* target, int64_t time, int controller, int value, bool flag)
{
    switch (controller)
    {
    case 98:
        cntrl_update_lsb(nrpnNumber, value);
        rpnNumber = 0xFFFF;
        return;
    case 99:
        cntrl_update_msb(nrpnNumber, value);
        rpnNumber = 0xFFFF;
        return;
    case 100:
        cntrl_update_lsb(rpnNumber, value);
        nrpnNumber = 0xFFFF;
        return;
    case 101:
        cntrl_update_msb(rpnNumber, value);
        nrpnNumber = 0xFFFF;
        return;
    default:
        break;
    }

    int32_t id = 0;
    float normalised = 0.0f;
    if (controller == 6 || controller == 38)
    {
        const uint16_t key = nrpnNumber != 0xFFFF ? nrpnNumber : static_cast<uint16_t>(rpnNumber | 0x4000);
        int32_t& entry = dataEntryValues[key];
        int16_t& composed = controllerValues[6];
        composed = static_cast<int16_t>(entry);
        if (controller == 6)
            cntrl_update_msb(composed, value);
        else
            cntrl_update_lsb(composed, value);
        entry = composed;
        normalised = static_cast<float>(composed) / 16383.0f;
        if (rpnNumber != 0xFFFF)
            id = (ControllerType::RPN << 24) | rpnNumber;
        else if (nrpnNumber != 0xFFFF)
            id = (ControllerType::NRPN << 24) | nrpnNumber;
        else
            id = (ControllerType::CC << 24) | 6;
    }
    else
    {
        normalised = static_cast<float>(value) / 127.0f;
        id = (ControllerType::CC << 24) | controller;
    }

    if (!flag)
        vst_Automation(target, time, id, normalised, true, true);

    if (controller == 121)
    {
        std::fill(std::begin(controllerValues), std::end(controllerValues), int16_t{0});
        if (!flag)
        {
            for (int c = 0; c < 120; ++c)
                vst_Automation(target, time, (ControllerType::CC << 24) | c, 0.0f, true, true);
        }
    }
}

void DspPatchManager::onSysex(IZvContainer* target, int64_t time, const unsigned char* m, int size, bool flag)
{
    // A high-resolution controller wrapped in a universal real-time message.
    if (size == 20 && m[1] == 0x7F)
    {
        if (m[2] != 0x00 || m[3] != 0x70 || m[4] != 0x00 || (m[8] >> 4) != 0xB || m[10] != 0xFF || flag)
            return;
        uint32_t word = 0;
        for (int i = 3; i >= 0; --i)
            word = (word << 8) | m[12 + i];
        vst_Automation(target, time, static_cast<int32_t>((ControllerType::CC << 24) | (word >> 20)),
                       static_cast<float>(word & 0xFFF) / 4095.0f, true, true);
        return;
    }

    if (size < 4)
        return;
    const int manufacturer = m[1] != 0 ? m[1] : ((m[2] << 8) | m[3]);
    if (manufacturer != 0x41)
        return;
    // The last data byte, before the checksum and the end byte.
    vst_Automation(target, time, ControllerType::SysEx << 24, static_cast<float>(m[size - 3]) / 127.0f, true,
                   true);
}

// --- proxy ---

DspPatchManagerProxy::DspPatchManagerProxy(IZvContainer*, IZvOversampler* owner)
    : oversampler(owner)
{
}

IDspPatchManager* DspPatchManagerProxy::enclosing() const
{
    return oversampler ? oversampler->oversamplerPatchManager() : nullptr;
}

int64_t DspPatchManagerProxy::outerTime(int64_t time) const
{
    const int factor = oversampler ? oversampler->oversamplingFactor() : 1;
    const int64_t offset = oversampler ? oversampler->oversamplingClockOffset() : 0;
    return factor > 0 ? (time - offset) / factor : time - offset;
}

void DspPatchManagerProxy::OnMidi(VoiceControlState* state, int64_t time, const unsigned char* message, int size,
                                  bool flag)
{
    if (IDspPatchManager* m = enclosing())
        m->OnMidi(state, outerTime(time), message, size, flag);
}

void DspPatchManagerProxy::vst_Automation(IZvContainer* target, int64_t time, int automationId, float normalised,
                                          bool toHostControls, bool toParameters)
{
    if (IDspPatchManager* m = enclosing())
        m->vst_Automation(target, outerTime(time), automationId, normalised, toHostControls, toParameters);
}

dsp_patch_parameter_base* DspPatchManagerProxy::GetHostControl(int hostControl, int moduleHandle)
{
    IDspPatchManager* m = enclosing();
    return m ? m->GetHostControl(hostControl, moduleHandle) : nullptr;
}

dsp_patch_parameter_base* DspPatchManagerProxy::ConnectHostControl(HostControls hostControl, ZvPlug* plug)
{
    IDspPatchManager* m = enclosing();
    return m ? m->ConnectHostControl(hostControl, plug) : nullptr;
}

void DspPatchManagerProxy::ConnectHostControl2(HostControls hostControl, ZvPlug* plug)
{
    if (IDspPatchManager* m = enclosing())
        m->ConnectHostControl2(hostControl, plug);
}

dsp_patch_parameter_base* DspPatchManagerProxy::ConnectParameter(int handle, ZvPlug* plug)
{
    IDspPatchManager* m = enclosing();
    return m ? m->ConnectParameter(handle, plug) : nullptr;
}

std::unique_ptr<FeedbackTrace> DspPatchManagerProxy::InitSetDownstream(IZvContainer* forContainer)
{
    IDspPatchManager* m = enclosing();
    return m ? m->InitSetDownstream(forContainer) : nullptr;
}

void DspPatchManagerProxy::setupContainerHandles(IZvContainer* forContainer)
{
    if (IDspPatchManager* m = enclosing())
        m->setupContainerHandles(forContainer);
}

dsp_patch_parameter_base* DspPatchManagerProxy::GetParameter(int moduleHandle, int moduleParamId)
{
    IDspPatchManager* m = enclosing();
    return m ? m->GetParameter(moduleHandle, moduleParamId) : nullptr;
}
