/*
 * Walks the patch's XML and turns it into connected modules. BuildDspGraph makes the top container
 * and hands its element to BuildModules, which creates the modules, calls itself for the
 * containers among them and then connects the lines, whose ends it looks up by handle. SetupVstIO
 * joins the host's audio and MIDI to the main container, and the closing PostBuildStuff passes run
 * once all of that is wired. A patch that is refused leaves as std::runtime_error.
 * ApplyPinDefaultChanges stands apart: it works on a graph that is already built.
 */
#include "runtime/patch_graph_builder.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/dsp_patch_manager_interface.h"
#include "engine/dsp_patch_parameter_base.h"
#include "engine/module_factory.h"
#include "engine/special_io_module.h"
#include "engine/module_info.h"
#include "engine/zv_audio_master.h"
#include "engine/zv_shell_dsp.h"
#include "modules/framework/ug_base.h"
#include "modules/framework/oversampler_filters.h"
#include "modules/framework/snapshot_timer.h"
#include "modules/framework/ug_container.h"
#include "modules/framework/ug_oversampler.h"
#include "modules/framework/ug_zmpi.h"
#include "modules/framework/uplug.h"
#include "sdk/text/unicode_conversion.h"

namespace
{
ug_base* buildModule(const std::wstring& id)
{
    Module_Info* info = CModuleFactory::Instance()->GetById(id);
    // Null for an id the factory does not know, and also for an object that is no ug_base; callers
    // test the one result for both.
    return info ? dynamic_cast<ug_base*>(info->BuildSynthOb()) : nullptr;
}

// A module the builder adds itself: in the top container, with a temporary
// handle and its pins from its description.
void addToTop(ZvAudioMaster& master, ug_container* top, ug_base* module)
{
    top->AddUG(module);
    module->parameterContainer = top;
    module->SetAudioMaster(&master);
    module->SetupWithoutCug();
}

// Counts samples up to the armed snapshot time.
void addSnapshotTimer(ZvAudioMaster& master, ug_container* top)
{
    ug_base* module = buildModule(L"ZV Snapshot Timer");
    auto* adapter = dynamic_cast<ug_zmpi*>(module);
    auto* timer = adapter ? dynamic_cast<SnapshotTimer*>(adapter->processor()) : nullptr;
    if (!timer)
    {
        // Null when the factory has no such module, which delete accepts. The graph is then built
        // without a timer rather than refused.
        delete module;
        return;
    }
    timer->targetTime = master.snapshotTimestamp;
    addToTop(master, top, module);
}

// "'type' (handle)", for the reasons a patch is refused.
std::string moduleName(const ug_base* module)
{
    // A module without a description still gets a name, with empty quotes: "'' (12)".
    const std::wstring type = module->moduleInfo ? module->moduleInfo->UniqueId() : std::wstring();
    return "'" + FastUnicode::WStringToUtf8(type) + "' (" + std::to_string(module->handle) + ")";
}

int intAttribute(TiXmlElement* element, const char* name, int fallback)
{
    int value = fallback;
    // A missing attribute and one that is not a whole number both give the fallback, so callers
    // cannot tell them apart.
    return element->QueryIntAttribute(name, &value) == TIXML_SUCCESS ? value : fallback;
}

// Widens each byte to one character without decoding, so ASCII ids come out unchanged. The cast
// keeps bytes from 0x80 up from turning negative before they are widened.
std::wstring wideId(const char* utf8)
{
    std::wstring out;
    for (const char* p = utf8; *p; ++p)
        out.push_back(static_cast<unsigned char>(*p));
    return out;
}

// The raw 32-bit value of a container's host control; none without one.
std::optional<int32_t> hostControlValue(IDspPatchManager* manager, HostControls hostControl, int containerHandle)
{
    dsp_patch_parameter_base* p = manager ? manager->GetHostControl(hostControl, containerHandle) : nullptr;
    if (!p)
        return std::nullopt;
    const RawView v = p->GetValueRaw2(0, 0);
    // At most four bytes are copied over a zeroed value, so a shorter one leaves the rest at 0: a
    // single byte 1 reads as 1 on a little-endian machine. A longer one is cut to its first four
    // bytes.
    int32_t value = 0;
    std::memcpy(&value, v.data, std::min<size_t>(v.size, sizeof(value)));
    return value;
}

// A polyphonic container's voice counts from its "Polyphony" and
// "ReserveVoices" host controls, 6 and 3 without them.
void applyVoiceCounts(ug_container& container, IDspPatchManager* manager)
{
    container.setVoiceReserveCount(hostControlValue(manager, HC_RESERVE_VOICES, container.handle).value_or(3));
    container.setVoiceCount(hostControlValue(manager, HC_POLYPHONY, container.handle).value_or(6));
}

// The factor a container is oversampled at; 0 for none. Inside an
// oversampler (another rate than the top master's) the request stands.
int oversamplingFactor(IDspPatchManager* manager, ug_container* container, ug_container* child)
{
    const std::optional<int32_t> requested = hostControlValue(manager, HC_OVERSAMPLING_RATE, child->handle);
    // No control, 0 and negative requests all mean no oversampling.
    if (!requested || *requested <= 0)
        return 0;
    IZvAudioMaster* runs = container->AudioMaster();
    IZvAudioMaster* top = container->OutermostAudioMaster();
    // The rates differ only when `container` already runs inside an oversampler. A request of 4 is
    // then taken as 4 and a 1 becomes 0, without the limit by sample rate applied below. A missing
    // master takes this way too.
    if (!runs || !top || runs->SampleRate() != top->SampleRate())
        return *requested >= 2 ? *requested : 0;
    return Oversampling::factorForRate(*requested, static_cast<int>(top->SampleRate()));
}

// Builds an oversampled container: the oversampler joins `container`, the
// child becomes its inner container and runs under its inner master.
void buildOversampled(ug_container* container, ug_container* parameterContainer, ug_container* child,
                      TiXmlElement* element, ug_base* parentModule, IDspPatchManager* manager, int factor,
                      bool ownManager, const PatchPresetStates& presetStates)
{
    const int filter = hostControlValue(manager, HC_OVERSAMPLING_FILTER, child->handle).value_or(7);
    auto* oversampler = new ug_oversampler;
    IZvAudioMaster* outer = container->AudioMaster();
    // The oversampler has no element in the patch and so no Id of its own; its handle comes from
    // the outer master.
    if (outer)
        outer->AssignTemporaryHandle(oversampler);
    oversampler->parameterContainer = parameterContainer;
    oversampler->parentModule = parentModule;
    container->AddUG(oversampler);
    oversampler->SetAudioMaster(outer);
    oversampler->setInnerContainer(child);
    // The child is set up under the inner master, not the outer one, as its modules are further
    // down. setInnerContainer has to come first so that the oversampler already knows its child.
    child->Setup(oversampler->innerMaster(), element);
    if (child->isPolyphonic())
        applyVoiceCounts(*child, manager);
    oversampler->Setup1(factor, filter, false);

    // Counts only the plugs that carry a Direction, as `index` pairs them with the oversampler's
    // own plugs. Of three entries whose second has none, the third sets the default of plug 1, not
    // 2. Entries past the last plug are dropped by the null test.
    int index = 0;
    TiXmlElement* plugs = element->FirstChildElement("Plugs");
    for (TiXmlElement* p = plugs ? plugs->FirstChildElement() : nullptr; p; p = p->NextSiblingElement())
    {
        if (!p->Attribute("Direction"))
            continue;
        UPlug* own = oversampler->GetPlug(index++);
        if (const char* text = p->Attribute("Default"); own && text)
            own->SetDefault(text);
    }
    oversampler->cpuParent = container;
    // Without a patch manager of its own the child takes its parameters from `parameterContainer`,
    // which lies outside this oversampler; the proxy is made for that case only.
    if (!ownManager)
        oversampler->CreatePatchManagerProxy();

    if (manager)
        manager->setupContainerHandles(child);
    ug_container* childParameters = ownManager ? child : parameterContainer;
    // The oversampler, not the child, is recorded as the enclosing module here; without
    // oversampling it would be the child itself.
    BuildModules(*oversampler->innerMaster(), child, childParameters, element, oversampler, presetStates);
    // Stands where a plain container gets PostBuildStuff: after its inner modules and lines are
    // complete, before its automation modules.
    oversampler->Setup2(true);
    if (ownManager)
        child->BuildAutomationModules();
}
} // namespace

// Depth first: a sub-container is finished, lines included, before its next sibling is created,
// and the lines of `element` come last. An element without Modules or Lines simply adds none.
void BuildModules(IZvAudioMaster& master, ug_container* container, ug_container* parameterContainer,
                  TiXmlElement* element, ug_base* parentModule, const PatchPresetStates& presetStates)
{
    if (TiXmlElement* modules = element->FirstChildElement("Modules"))
    {
        for (TiXmlElement* m = modules->FirstChildElement("Module"); m; m = m->NextSiblingElement("Module"))
        {
            const char* type = m->Attribute("Type");
            // An entry without a type is passed over, whereas a type the factory does not know
            // refuses the whole patch.
            if (!type)
                continue;
            // A module left out would leave its part of the signal path
            // silent or unguarded: the patch is refused instead.
            ug_base* module = buildModule(wideId(type));
            if (!module)
                throw std::runtime_error(std::string("the patch names a module this plug-in does not have: '") + type +
                                         "'");
            module->parameterContainer = parameterContainer;
            module->parentModule = parentModule;
            auto* child = dynamic_cast<ug_container*>(module);
            if (!child)
            {
                container->AddUG(module);
                module->Setup(&master, m);
                continue;
            }

            // Read ahead of Setup because the host controls for oversampling, filter and voices
            // are looked up by the container's handle, and the first of them is needed before
            // Setup runs.
            child->handle = intAttribute(m, "Id", 0);
            // A container with a PatchManager element becomes the parameter container for
            // everything below it; one without passes on the one it was given.
            ug_container* childParameters = parameterContainer;
            TiXmlElement* ownManager = m->FirstChildElement("PatchManager");
            if (ownManager)
            {
                child->SetupPatchManager(ownManager, presetStates);
                childParameters = child;
            }
            // May be null; hostControlValue then finds no control, so the container is not
            // oversampled and its voice counts take their defaults.
            IDspPatchManager* manager = childParameters->get_patch_manager();
            if (const int factor = oversamplingFactor(manager, container, child); factor >= 2)
            {
                buildOversampled(container, parameterContainer, child, m, parentModule, manager, factor,
                                 ownManager != nullptr, presetStates);
                continue;
            }
            // A container that does not say otherwise is inlined, since a missing attribute counts
            // as 1.
            const bool inlined = intAttribute(m, "ExpandInline", 1) != 0;
            container->AddUG(child);
            child->Setup(&master, m);
            if (child->isPolyphonic())
                applyVoiceCounts(*child, manager);
            if (inlined)
            {
                // Never executed: its modules run in the enclosing container.
                child->flags |= MF_EXPANDED_INLINE;
                // The modules join `container`, yet keep `child` as their parent and its choice of
                // parameters. With A inlined in B, A's modules run in B but still name A as what
                // encloses them.
                BuildModules(master, container, childParameters, m, child, presetStates);
                continue;
            }
            if (manager)
                manager->setupContainerHandles(child);
            BuildModules(master, child, childParameters, m, child, presetStates);
            child->PostBuildStuff(true);
            if (ownManager)
                child->BuildAutomationModules();
        }
    }

    // Both ends are looked up by handle, so this has to follow the loop above, which creates this
    // element's modules and those of its sub-containers.
    if (TiXmlElement* lines = element->FirstChildElement("Lines"))
    {
        for (TiXmlElement* l = lines->FirstChildElement("Line"); l; l = l->NextSiblingElement("Line"))
        {
            auto* from = dynamic_cast<ug_base*>(master.HandleToObject(intAttribute(l, "From", -1)));
            auto* to = dynamic_cast<ug_base*>(master.HandleToObject(intAttribute(l, "To", -1)));
            if (!from || !to)
                continue;
            const int fromPin = intAttribute(l, "FromPin", 0);
            const int toPin = intAttribute(l, "ToPin", 0);
            // Valid pins run from 0 to plugCount() - 1: on a module with three plugs, pin 3 drops
            // the line. A missing pin attribute means the first plug.
            if (fromPin < 0 || fromPin >= from->plugCount() || toPin < 0 || toPin >= to->plugCount())
                continue;
            // An end inside an oversampler runs at another rate and on
            // other blocks: the line passes its walls through the
            // oversampler's own plugs, as the container's plugs do.
            if (!from->connect_oversampler_safe(from->GetPlug(fromPin), to->GetPlug(toPin)))
                throw std::runtime_error("the line from " + moduleName(from) + " to " + moduleName(to) +
                                         " crosses the wall of an oversampled container that has no way through");
        }
    }
}

bool SetupVstIO(ZvAudioMaster& master)
{
    auto* top = dynamic_cast<ug_container*>(master.topContainer());
    if (!top)
        return false;
    // The host's audio meets the main container's module: the oversampler
    // itself when the main container is oversampled.
    ug_container* mainContainer = nullptr;
    ug_base* main = nullptr;
    std::vector<ug_base*> modules;
    top->ExportUgs(modules);
    for (ug_base* m : modules)
    {
        // The first match in the exported order wins, and an oversampler counts only if it holds a
        // container. For an oversampled main container the patch manager comes from the inner
        // container, while the plugs wired below are the oversampler's.
        if (auto* o = dynamic_cast<ug_oversampler*>(m); o && o->innerContainer())
        {
            mainContainer = o->innerContainer();
            main = o;
            break;
        }
        if (auto* c = dynamic_cast<ug_container*>(m))
        {
            mainContainer = c;
            main = c;
            break;
        }
    }
    if (!main)
        return false;
    master.setMainPatchManager(mainContainer->get_patch_manager());

    ug_base* out = buildModule(L"VST Output");
    ug_base* in = buildModule(L"VST Input");
    // Both or neither: the one that was built is in no container yet, so it is deleted here.
    if (!out || !in)
    {
        delete out;
        delete in;
        return false;
    }
    for (ug_base* io : {out, in})
    {
        addToTop(master, top, io);
        // Only modules that implement the interface are registered with the master; either one
        // joins the graph regardless.
        if (auto* special = dynamic_cast<ISpecialIoModule*>(io))
            master.RegisterIoModule(special);
    }

    for (int i = 0; i < main->plugCount(); ++i)
    {
        UPlug* plug = main->GetPlug(i);
        UPlug* io = nullptr;
        if (plug->datatype == DT_AUDIO)
        {
            // Directions mirror each other: an output of the main container ends in an input of
            // "VST Output", and an input is fed by an output of "VST Input". Each audio plug gets
            // a new partner, added in plug order, so the n-th audio input meets the n-th audio
            // plug added to "VST Input".
            ug_base* owner = plug->direction == DR_OUT ? out : in;
            io = new UPlug(owner, plug->direction == DR_OUT ? DR_IN : DR_OUT, DT_AUDIO);
            owner->AddPlug(io);
            io->CreateBuffer();
        }
        else if (plug->datatype == DT_MIDI)
            io = plug->direction == DR_OUT ? out->GetPlug(L"MIDI In") : in->GetPlug(L"MIDI Out");
        // Plugs of other types, and MIDI plugs whose partner is not found, stay unconnected.
        if (!io)
            continue;
        if (plug->direction == DR_OUT)
            main->connect(plug, io);
        else
        {
            // Drops what the input was connected to before, so that the host's module becomes its
            // source.
            plug->DeleteConnectors();
            main->connect(io, plug);
        }
    }
    return true;
}

bool BuildDspGraph(ZvAudioMaster& master, TiXmlDocument& document, const PatchPresetStates& presetStates)
{
    TiXmlElement* root = document.FirstChildElement("Document");
    TiXmlElement* dsp = root ? root->FirstChildElement("DSP") : nullptr;
    // The first element inside DSP is the top container, whatever its name.
    TiXmlElement* topElement = dsp ? dsp->FirstChildElement() : nullptr;
    if (!topElement)
        throw std::runtime_error("the patch has no Document element with a DSP element holding its top container");

    // Built from a fixed id; a Type on the top element is not consulted.
    auto* top = dynamic_cast<ug_container*>(buildModule(L"Container"));
    if (!top)
        return false;
    master.setTopContainer(top);
    top->Setup(&master, topElement);
    // Called even without a PatchManager element, with null then. It has to precede the voice
    // counts, which are read from the manager's host controls.
    top->SetupPatchManager(topElement->FirstChildElement("PatchManager"), presetStates);
    if (top->isPolyphonic())
        applyVoiceCounts(*top, top->get_patch_manager());
    if (IDspPatchManager* manager = top->get_patch_manager())
        manager->setupContainerHandles(top);
    BuildModules(master, top, top, topElement, top, presetStates);
    top->BuildAutomationModules();
    // A negative time means that no snapshot is armed; 0 already counts as one.
    if (master.snapshotTimestamp >= 0)
        addSnapshotTimer(master, top);
    // Only a shell that says it is an editor goes without the host modules; a master with no shell
    // at all still gets them.
    if (!master.getShell() || !master.getShell()->isEditor())
    {
        if (!SetupVstIO(master))
            throw std::runtime_error("the patch has no container for the host's audio inside its top container");
    }
    // These passes come after the timer and the host modules have joined, so they cover those too.
    top->PostBuildStuff(true);
    top->PostBuildStuff_pass2();
    return true;
}

void ApplyPinDefaultChanges(ZvAudioMaster& master, const std::unordered_map<int64_t, std::string>& changes)
{
    // The map's order is unspecified, which does not matter here: each key occurs once and names a
    // different plug.
    for (const auto& [key, text] : changes)
    {
        // Shifted as unsigned so that no sign bits come in: the key 0x0000000500000002 names plug
        // 2 of module 5. A low half from 0x80000000 up becomes a negative index and is skipped
        // below.
        const auto handle = static_cast<int32_t>(static_cast<uint64_t>(key) >> 32);
        const auto index = static_cast<int32_t>(static_cast<uint32_t>(key));
        auto* module = dynamic_cast<ug_base*>(master.HandleToObject(handle));
        if (!module || index < 0 || index >= module->plugCount())
            continue;
        module->GetPlug(index)->SetDefault2(text);
    }
}
