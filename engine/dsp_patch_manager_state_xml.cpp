// The patch manager's parameter state as XML: written for presets and
// restarts, read back when the graph is built or a preset arrives.

#include "engine/dsp_patch_manager.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/dsp_patch_parameter_base.h"
#include "engine/host_controls.h"
#include "engine/xml_attributes.h"
#include "engine/zv_audio_master_interface.h"
#include "engine/zv_module.h"
#include "engine/zv_shell_dsp.h"
#include "sdk/text/conversion.h"

namespace
{
// Host controls a restart state carries even when not persistant.
bool keptForRestart(int hostControl)
{
    // Voice pitch is kept in addition to whatever needsRestart names.
    return hostControl == HC_VOICE_PITCH || dsp_patch_parameter_base::needsRestart(hostControl);
}

// The id of the plug-in, as the shell of the container's audio master knows it.
int32_t pluginIdOf(IZvContainer* container)
{
    // Any link of the chain may be absent. The result is then -1, which getPresetState prints as
    // ffffffff.
    ZvModule* module = container ? container->containerModule() : nullptr;
    IZvAudioMaster* master = module ? module->AudioMaster() : nullptr;
    IZvShellDsp* shell = master ? master->getShell() : nullptr;
    return shell ? shell->pluginId() : -1;
}
} // namespace

// --- state XML ---

void DspPatchManager::getPresetState(std::string& xml, bool forRestart)
{
    TiXmlDocument doc;
    // LinkEndChild hands each node to its parent, so the document frees the whole tree and nothing
    // here is deleted by hand.
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    auto* root = new TiXmlElement("Preset");
    doc.LinkEndChild(root);

    char pluginId[16];
    std::snprintf(pluginId, sizeof(pluginId), "%08x", static_cast<unsigned>(pluginIdOf(container)));
    root->SetAttribute("pluginId", pluginId);

    std::string name;
    std::string category;
    // Program name and category become attributes of the root instead of Param elements. They are
    // gathered first and written after the loop, and if several parameters carry one, the last
    // wins.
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
        // Persistant parameters are written in both cases. For a restart, so are the kept host
        // controls and parameters without a host control that feed at least one plug.
        if (!p->persistant && !(forRestart && (keptForRestart(p->hostControl) || drivesPins)))
            continue;

        auto* param = new TiXmlElement("Param");
        root->LinkEndChild(param);
        param->SetAttribute("id", p->handle);
        // This holds voice 0 only. applyStateValues falls back on it when an element has no
        // patch-list.
        param->SetAttribute("val", p->GetValueAsXml(0));
        // An automation id of -1 means unassigned and is not written.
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
        // Equal neighbouring voices share one element. The values 0.5, 0.5, 0.5, 1 become an s
        // with repeat 3 and text 0.5, then an s with text 1 and no repeat.
        std::string previous;
        TiXmlElement* run = nullptr;
        int runLength = 0;
        for (int voice = 0; voice < voices; ++voice)
        {
            std::string text = p->GetValueAsXml(voice);
            // The test of run matters for the first voice: previous starts empty, so an empty
            // first value would otherwise count as a repeat of an element that does not exist.
            if (run && text == previous)
            {
                run->SetAttribute("repeat", ++runLength);
                continue;
            }
            run = new TiXmlElement("s");
            // An empty value gives an s without text, which still takes up its voice and is read
            // back as an empty string.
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
    // Text that does not parse, or has neither of the two root names, leaves all parameters as
    // they were.
    if (doc.Error())
        return;
    const TiXmlElement* root = doc.FirstChildElement("Preset");
    if (!root)
        root = doc.FirstChildElement("Parameters");
    if (!root)
        return;

    // The MIDI assignments further down are read only from states whose root carries a plug-in id.
    // The id's value is not compared.
    const bool hasPluginId = root->Attribute("pluginId") != nullptr;

    const char* nameText = root->Attribute("name");
    const char* categoryText = root->Attribute("category");
    for (dsp_patch_parameter_base* p : parameters)
    {
        const char* text = nullptr;
        // A missing attribute counts as empty text, so a state without a name or category clears
        // the old one.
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
            // Without a MIDI assignment in the state, the parameter keeps the one it has.
            // Otherwise the sysex text is replaced before setAutomation runs, and is emptied if
            // the state has none.
            if (midi != -1)
            {
                const char* sysex = param->Attribute("MIDI_SYSEX");
                p->automationSysex = sysex ? Utf8ToWstring(sysex) : std::wstring{};
                p->setAutomation(midi, false);
            }
        }

        // This test follows the MIDI part on purpose of order: a parameter that keeps its value
        // still takes its automation assignment. While building, the flags are not looked at.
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
        // Missing text is applied as an empty string. The change is announced only when the
        // parameter reports true and the graph is not being built.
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

    // Counts the next voice to fill, across both the s elements and the plain text after them.
    int voice = 0;
    for (const TiXmlElement* s = patchList->FirstChildElement("s"); s; s = s->NextSiblingElement("s"))
    {
        // An element without repeat stands for one voice, and one with zero or less is skipped
        // without using up a voice. The sum below is made in 64 bits, so voice 3 plus a repeat of
        // 2147483647 cannot overflow before it is cut to the voice count.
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

    // The values may also stand as one text directly in the patch-list. TinyXML's GetText returns
    // text only when it is the element's first child, so a list that begins with an s element
    // yields none here.
    std::vector<std::string> items;
    XmlSplitString(patchList->GetText(), items);
    for (const std::string& item : items)
    {
        if (voice >= voiceCount)
            break;
        apply(item.c_str(), voice++);
    }
}
