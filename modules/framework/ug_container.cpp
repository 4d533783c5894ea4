/*
 * Holds a sub-patch in voices: takes modules in, opens, closes, copies and clones them, and gives
 * the voice allocator the clock, block size and suspend actions it works with. AddUG reads each
 * module's flags, and what it records steers later steps such as CloneVoices and the channel
 * set-up in Open. Connections to parameters and host controls go through helper modules kept in
 * member pointers. Walks outward climb the parent containers and cross an oversampler through the
 * module that owns its inner master. MIDI runs from OnMidi through the converter to dispatchMidi2,
 * which reads the voice control state from a member.
 */
#include "modules/framework/ug_container.h"

#include <tinyxml.h>

#include "engine/dsp_patch_manager.h"
#include "engine/module_factory.h"
#include "engine/xml_attributes.h"
#include "engine/zv_exception.h"
#include "modules/framework/ug_lookup_list.h"
#include "modules/link_anchors.h"
#include "sdk/queue/streams.h"
#include "sdk/text/conversion.h"

namespace
{
// Bounds the walks outward, so a parent chain that closed on itself would end them instead of
// spinning.
constexpr int kMaxDepth = 256;
constexpr int32_t kSetMidiChannel = id_to_long("setc");
// A voice refresh round: one voice per call, then idle until this index.
constexpr int32_t kVoiceRefreshRoundEnd = 251;
// Bit 19 of the allocation mode: the container does not refresh its voices.
constexpr int32_t kNoVoiceRefresh = 1 << 19;

const pin_description kContainerPins[] = {
    {L"Spare", DR_IN, DT_AUDIO, L"0", L"", 0x8004c, L"Connection to a module inside"},
    {L"Polyphony", DR_IN, DT_ENUM, L"6", L"range 1,128", 0x40100, L""},
    {L"MIDI Automation", DR_IN, DT_BOOL, L"", L"", 0x40100, L""},
    {L"Show Controls", DR_IN, DT_ENUM, L"0", L"Off,On Panel,On Module", 0x40100, L""},
};

// Editor pins are handed out by index. With four rows, index 3 gives "Ignore Program Change",
// while 4 or a negative index returns false and leaves `pin` as it was.
bool containerEditorPin(int32_t index, pin_description& pin)
{
    static const pin_description pins[] = {
        {L"Controls on Parent", DR_OUT, DT_BOOL, L"", L"", 0x8040000, nullptr},
        {L"Controls on Module", DR_IN, DT_BOOL, L"", L"", 0x8002000, nullptr},
        {L"Visible", DR_IN, DT_BOOL, L"", L"", 0, nullptr},
        {L"Ignore Program Change", DR_IN, DT_BOOL, L"", L"", 0x2000, nullptr},
    };
    if (index < 0 || index >= static_cast<int32_t>(std::size(pins)))
        return false;
    pin = pins[index];
    return true;
}

ZvModule* createContainer()
{
    return ug_container::CreateObject();
}

// Registers the type twice under the same id: once with the pins the engine uses, once with the
// editor's flags and pin callback. The id must stay the same in both records.
bool registerContainer()
{
    module_description_dsp record{"Container", 403, -1, &createContainer, 0x100, kContainerPins,
                                  static_cast<int32_t>(std::size(kContainerPins))};
    CModuleFactory::Instance()->RegisterModule(record);
    CModuleFactory::Instance()->RegisterModule(
        [](module_description& d) {
            d.id = "Container";
            d.groupAndName = L"Container";
            d.flags = 0x180;
        },
        &containerEditorPin);
    return true;
}
// The initialiser does the work: registration happens during static initialisation of this object
// file.
const bool registered = registerContainer();
} // namespace

// Empty, but a reference to it makes the linker keep this object file when it comes from a static
// library, and with it the initialiser above.
void zv_static_library_init_ug_container() {}

ug_container::ug_container()
{
    // The container module itself never processes audio.
    SET_PROCESS_FUNC(&ug_base::process_sleep);
}

ug_container::~ug_container()
{
    delete patchManager;
}

void ug_container::Setup(IZvAudioMaster* master, TiXmlElement* element)
{
    ug_base::Setup(master, element);
    int value = 0;
    // Only the value 1 switches polyphony on. With no element, no attribute or another value the
    // flag stays as it is, and AddUG can still set it later.
    if (element && xml_attributes::queryInt(element, "Polyphonic", value) && value == 1)
        SetContainerPolyphonic();
}

void ug_container::SetContainerPolyphonic()
{
    polyphonic = true;
}

void ug_container::SetupPatchManager(TiXmlElement* element, const std::vector<std::pair<int, std::string>>& states)
{
    parameterContainer = this;
    // Points into `states`, so it is good for this call only. It stays null when no entry carries
    // this container's handle, and the manager is then built without a saved state.
    const std::string* state = nullptr;
    for (const auto& [stateHandle, text] : states)
    {
        if (stateHandle == handle)
            state = &text;
    }
    BuildPatchManager(element, state);
}

void ug_container::BuildPatchManager(TiXmlElement* element, const std::string* presetState)
{
    // The member already points to the new manager when Build runs, so a module that calls
    // get_patch_manager during the build does not reach the deleted one.
    auto* manager = new DspPatchManager(this);
    delete patchManager;
    patchManager = manager;
    std::vector<int> skipped;
    manager->Build(element, presetState, &skipped);
    for (int type : skipped)
        message(L"patch parameter skipped: no parameter of datatype " + IntToString(type) + L" can be made", type);
}

IDspPatchManager* ug_container::get_patch_manager()
{
    return patchManager ? patchManager : ug_base::get_patch_manager();
}

void ug_container::AddUG(ug_base* module)
{
    // After CloneVoices the last voice is the highest clone, so a module added that late lands
    // there and not in voice 0.
    AddUG(voices.back(), module);
}

void ug_container::AddUG(Voice* voice, ug_base* module)
{
    if (!module)
        return;
    module->parentContainer = this;
    VoiceList::AddUG(voice, module);
    // A voice source makes the container polyphonic. One that also clones voices sets
    // clonesVoices, without which CloneVoices does nothing.
    if (module->flags & MF_VOICE_SOURCE)
    {
        SetContainerPolyphonic();
        if (module->flags & MF_CLONES_VOICES)
        {
            clonesVoices = true;
            // Cloning must not nest: a container further out that already clones its voices makes
            // this throw.
            for (ug_container* c = parentContainerModule(); c; c = c->parentContainerModule())
            {
                if (c->clonesVoices)
                    throw ZvException(kZvNestedVoiceCloning);
            }
        }
    }
    // The container takes the flag on itself, so an enclosing container that adds this one
    // afterwards picks it up in the same way.
    if (module->flags & MF_LEGACY_VOICE_MUTE)
        flags |= MF_LEGACY_VOICE_MUTE;
    if (module->flags & MF_PATCH_AUTOMATOR)
    {
        // The two pointers are set as a pair, and only when the module implements the interface. A
        // later automator replaces an earlier one.
        if (auto* automator = dynamic_cast<IZvPatchAutomator*>(module))
        {
            patchAutomatorModule = module;
            patchAutomator_ = automator;
        }
    }
}

int ug_container::Open()
{
    ug_base::Open();
    if (audioMaster)
        audioMaster->AddCpuParent(this);
    IDspPatchManager* parameters = parameterContainer ? parameterContainer->get_patch_manager() : nullptr;
    // The channel is handed over before OpenAll, so both ends of the automation pair have it when
    // the modules open.
    if (patchAutomator_ && parameters)
    {
        const int channel = parameters->getMidiChannel();
        patchAutomator_->setMidiChannel(channel);
        if (auto* out = dynamic_cast<IUgAutomatorOutput*>(automatorOutputModule))
            out->setMidiChannel(channel);
    }
    // A container cloned into voices has its voice number from outside.
    OpenAll(audioMaster, (flags & MF_POLYPHONIC) == 0);
    // Comes after OpenAll, so the values go to opened modules. A container without its own manager
    // skips this step.
    if (patchManager)
        patchManager->InitializeAllParameters();
    return 0;
}

void ug_container::Close()
{
    // The reverse of Open: the modules inside close before the container itself.
    CloseAll();
    ug_base::Close();
}

ug_base* ug_container::Copy(IZvAudioMaster* master, CUGLookupList& lookup)
{
    auto* copy = static_cast<ug_container*>(ug_base::Copy(master, lookup));
    if (!copy)
        return nullptr;
    copy->polyphonic = polyphonic;
    // Only the front voice is copied, so the copy has the modules of that voice and none from
    // cloned ones.
    const std::vector<ug_base*> modules = modulesOf(voices.front());
    for (ug_base* m : modules)
    {
        if (ug_base* c = m->Copy(master, lookup))
            copy->AddUG(copy->voices.front(), c);
    }
    // Connectors need a second pass, because either end of a connection may be a module that the
    // first loop had not yet copied.
    for (ug_base* m : modules)
        lookup.Lookup2(m)->CopyConnectorsFrom(m, lookup);

    // A container pin and the inner plug behind it point at each other. The copied pins are tied
    // again by plug index, in both directions; a pin whose inner module has no copy is left
    // untied.
    for (int i = 0; i < plugCount() && i < copy->plugCount(); ++i)
    {
        UPlug* inner = GetPlug(i)->GetTiedTo();
        ug_base* innerCopy = inner ? lookup.LookupPolyphonic(inner->Owner()) : nullptr;
        UPlug* tied = innerCopy ? innerCopy->GetPlug(inner->plugIndex) : nullptr;
        if (!tied)
            continue;
        copy->GetPlug(i)->tiedTo = tied;
        tied->tiedTo = copy->GetPlug(i);
    }
    return copy;
}

void ug_container::CloneVoices()
{
    // The size test also makes a second call harmless: once voice 1 exists there is nothing left
    // to do.
    if (!clonesVoices || voices.size() != 1)
        return;
    Voice* first = new Voice(1);
    voices.push_back(first);
    Voice* zero = voices.front();
    // Monophonic modules stay in voice 0, which is shared; polyphonic ones move to voice 1, the
    // model for the clones. They are moved directly and not through AddUG, since the container has
    // already read their flags.
    for (ug_base* m : modulesOf(zero))
    {
        if ((m->flags & MF_POLYPHONIC) == 0)
            continue;
        RemoveUG(zero, m);
        first->modules.push_back(m);
        m->SetPPVoiceNumber(1);
    }
    // With a polyphony of 6 and 2 reserve voices the total is 8: voices 2 to 8 are cloned, and the
    // list holds nine voices including the shared voice 0.
    const int total = polyphony + reserveVoices;
    for (int n = 2; n <= total; ++n)
    {
        Voice* v = new Voice(n);
        voices.push_back(v);
        CloneVoiceFrom(v, first);
    }
}

void ug_container::CloneVoiceFrom(Voice* target, const Voice* source)
{
    // A fresh table for each target voice, so a source module maps to its clone in this voice and
    // not to one made for an earlier voice.
    CUGLookupList lookup;
    const std::vector<ug_base*> originals = modulesOf(source);
    for (ug_base* m : originals)
    {
        ug_base* clone = m->Clone(lookup);
        if (!clone)
            continue;
        AddUG(target, clone);
        clone->SetPPVoiceNumber(target->voiceNumber);
        lookup.insert(m, clone);
    }
    // Connectors wait until all clones exist, since a module may connect to one later in the list.
    // Modules that gave no clone are left out.
    for (ug_base* m : originals)
    {
        if (lookup.contains(m))
            lookup.Lookup2(m)->CloneConnectorsFrom(m, lookup);
    }
}

void ug_container::CloneContainerVoices()
{
    for (const Voice* v : std::vector<Voice*>(voices))
    {
        for (ug_base* m : modulesOf(v))
            m->CloneContainerVoices();
    }
    // Runs last, so nested containers have finished with their own voices before the voice around
    // them is cloned.
    CloneVoices();
}

void ug_container::CloneConnectorsFrom(ug_base* source, CUGLookupList& lookup)
{
    ug_base::CloneConnectorsFrom(source, lookup);
    auto* other = dynamic_cast<ug_container*>(source);
    if (!other)
        return;
    // Modules are paired by position, the third here with the third there. This works only while
    // the clone's front voice keeps the order of the source's.
    const std::vector<ug_base*> mine = modulesOf(voices.front());
    const std::vector<ug_base*> theirs = modulesOf(other->voices.front());
    for (size_t i = 0; i < mine.size() && i < theirs.size(); ++i)
        mine[i]->CloneConnectorsFrom(theirs[i], lookup);
}

void ug_container::SetPPVoiceNumber(int number)
{
    ug_base::SetPPVoiceNumber(number);
    // Passes the number down to all voices, so when CloneVoices numbers a nested container the
    // modules inside it get the same number.
    for (const Voice* v : voices)
    {
        for (ug_base* m : modulesOf(v))
            m->SetPPVoiceNumber(number);
    }
}

void ug_container::IterateContainersDepthFirst(std::function<void(ug_container*)>& visit)
{
    // Walks a copy of the voice list, so a visitor that adds voices, as CloneVoices does, does not
    // upset the loop.
    for (const Voice* v : std::vector<Voice*>(voices))
    {
        for (ug_base* m : modulesOf(v))
            m->IterateContainersDepthFirst(visit);
    }
    visit(this);
}

float ug_container::OnCpuMeasure(float measurement)
{
    SumCpu(measurement);
    return measurement;
}

void ug_container::OnUiNotify2(int messageId, zmpi::hosting::my_input_stream& stream)
{
    // The base class sees each message first; after it, only the MIDI channel message is read
    // further here, and only when both the automator and its output exist.
    ug_base::OnUiNotify2(messageId, stream);
    auto* out = dynamic_cast<IUgAutomatorOutput*>(automatorOutputModule);
    if (messageId != kSetMidiChannel || !patchAutomator_ || !out)
        return;
    int32_t channel = -1;
    stream >> channel;
    patchAutomator_->setMidiChannel(channel);
    out->setMidiChannel(channel);
}

IZvAutomatorOutput* ug_container::automatorOutput()
{
    return dynamic_cast<IZvAutomatorOutput*>(automatorOutputModule);
}

// ---------------------------------------------------------------------------
// Containers outward

ug_container* ug_container::parentContainerModule() const
{
    return parentContainer ? dynamic_cast<ug_container*>(parentContainer->containerModule()) : nullptr;
}

namespace
{
// The container around the oversampler whose inner master runs `c`; null
// when `c` runs under the top audio master.
ug_container* acrossOversampler(const ug_container* c)
{
    auto* inner = dynamic_cast<IInnerAudioMaster*>(c->AudioMaster());
    ug_base* oversampler = inner ? inner->ownerModule() : nullptr;
    return oversampler && oversampler->parentContainer
               ? dynamic_cast<ug_container*>(oversampler->parentContainer->containerModule())
               : nullptr;
}
} // namespace

bool ug_container::belongsTo(const ug_container* other) const
{
    const ug_container* c = this;
    // The walk starts at this container, so a container belongs to itself. A null `other` never
    // matches, because the loop stops when `c` runs out.
    for (int i = 0; c && i < kMaxDepth; ++i, c = c->parentContainerModule())
    {
        if (c == other)
            return true;
    }
    return false;
}

IZvContainer* ug_container::enclosingContainer()
{
    ug_container* parent = parentContainerModule();
    return parent ? parent : acrossOversampler(this);
}

ug_container* ug_container::getVoiceControlContainer()
{
    ug_container* c = this;
    for (int i = 0; i < kMaxDepth; ++i)
    {
        if (c->polyphonic)
            return c;
        // The cast holds because enclosingContainer returns a ug_container from both of its
        // branches.
        ug_container* next = static_cast<ug_container*>(c->enclosingContainer());
        if (!next)
            break;
        c = next;
    }
    return c;
}

int64_t ug_container::CalculateOversampledTimestamp(IZvContainer* enclosing, int64_t time)
{
    ug_container* c = this;
    // Climbing within one audio master leaves the time unchanged. When the parents run out before
    // `enclosing` is reached, the master takes over the conversion; if `enclosing` is this
    // container, `time` comes back as given.
    for (int i = 0; c && c != enclosing && i < kMaxDepth; ++i)
    {
        ug_container* parent = c->parentContainerModule();
        if (!parent)
            return c->AudioMaster() ? c->AudioMaster()->CalculateOversampledTimestamp(enclosing, time) : time;
        c = parent;
    }
    return time;
}

// ---------------------------------------------------------------------------
// Helper modules

ug_base* ug_container::buildModule(const wchar_t* moduleId)
{
    Module_Info* info = CModuleFactory::Instance()->GetById(moduleId);
    auto* module = info ? dynamic_cast<ug_base*>(info->BuildSynthOb()) : nullptr;
    if (!module)
        return nullptr;
    // The module joins the container before its set-up, so it already has its parent container
    // when SetupWithoutCug runs.
    AddUG(module);
    module->SetupWithoutCug();
    return module;
}

ug_base* ug_container::helper(ug_base*& cache, const wchar_t* moduleId)
{
    // Each getter passes its own member, so a helper is built once per container. A failed build
    // leaves the member null, and the next call tries again.
    if (!cache)
        cache = buildModule(moduleId);
    return cache;
}

IZvParameterSetter* ug_container::GetParameterSetter()
{
    return dynamic_cast<IZvParameterSetter*>(helper(parameterSetter, L"ZV Patch Parameter Setter"));
}

IZvParameterSetter* ug_container::GetParameterSetterSecondary()
{
    return dynamic_cast<IZvParameterSetter*>(helper(parameterSetterSecondary, L"ZV Patch Parameter Setter"));
}

ug_base* ug_container::GetVoiceHostControlFanout()
{
    return helper(voiceHostControlFanout, L"ZV Voice Host Control Fanout");
}

ug_base* ug_container::GetParameterWatcher()
{
    return helper(parameterWatcher, L"ZV Patch Parameter Watcher");
}

ug_base* ug_container::GetDefaultSetter()
{
    return helper(defaultSetter, L"ZV Default Setter");
}

void ug_container::ConnectHostControl(HostControls hostControl, ZvPlug* zinput)
{
    auto* input = static_cast<UPlug*>(zinput);
    if (hostControl == HC_SNAP_MODULATION || !input)
        return;
    // Per-voice controls are connected at the container that controls the voices, which may lie
    // further out than this one; the remaining controls go to this container's patch manager.
    ug_container* voiceControl = getVoiceControlContainer();
    if (hostControl == HC_VOICE_VIRTUAL_VOICE_ID)
    {
        if (auto* setter = dynamic_cast<IUgParameterSetter*>(voiceControl->GetParameterSetter()))
            setter->ConnectVoiceHostControl(voiceControl, hostControl, input);
        return;
    }
    if (isDirectPathHostControl(hostControl))
    {
        if (auto* fanout = dynamic_cast<IUgVoiceHostControlFanout*>(voiceControl->GetVoiceHostControlFanout()))
            fanout->ConnectDirectPathHostControl(voiceControl, hostControl, input);
        return;
    }
    if (IDspPatchManager* manager = get_patch_manager())
        manager->ConnectHostControl2(hostControl, input);
}

void ug_container::ConnectParameterInput(int moduleHandle, int parameterId, UPlug* input)
{
    // When the setter cannot be built or lacks the interface, the input is simply left
    // unconnected; the two watcher methods below behave the same way.
    if (auto* setter = dynamic_cast<IUgParameterSetter*>(GetParameterSetter()))
        setter->ConnectParameter(moduleHandle, parameterId, input);
}

void ug_container::WatchHostControlOutput(HostControls hostControl, UPlug* output)
{
    if (auto* watcher = dynamic_cast<IUgParameterWatcher*>(GetParameterWatcher()))
        watcher->CreatePlug(hostControl, output);
}

void ug_container::WatchParameterOutput(int moduleHandle, int parameterId, UPlug* output)
{
    if (auto* watcher = dynamic_cast<IUgParameterWatcher*>(GetParameterWatcher()))
        watcher->CreateParameterPlug(moduleHandle, parameterId, output);
}

// ---------------------------------------------------------------------------
// Voices

void ug_container::DoVoiceRefresh()
{
    // The index starts at -1, so with nine voices the first nine calls visit voices 0 to 8. The
    // calls up to index 251 then do nothing, and index 252 sets it back to 0, so the next call
    // continues with voice 1.
    const int next = voiceRefreshIndex + 1;
    voiceRefreshIndex = next;
    if (next < static_cast<int>(voices.size()))
    {
        // The -1 is tested on its own because it has all bits set: bit 19 alone would read it as a
        // request for no refresh.
        if ((defaultAllocationMode == -1 || (defaultAllocationMode & kNoVoiceRefresh) == 0))
            refreshVoice(next);
    }
    else if (next - 1 >= kVoiceRefreshRoundEnd)
    {
        voiceRefreshIndex = 0;
    }
}

void ug_container::suspendVoice(int64_t time, int voiceIndex)
{
    VoiceAllocator::suspendVoice(time, voiceIndex);
}

int64_t ug_container::voiceSilenceStart(int voiceIndex)
{
    const Voice* v = voice(voiceIndex);
    // An unknown voice reports the latest possible time, so a comparison with the current time
    // does not take it for silent.
    return v ? v->quietSince : INT64_MAX;
}

void ug_container::setVoiceSilenceStart(int voiceIndex, int64_t time)
{
    if (Voice* v = voice(voiceIndex))
        v->quietSince = time;
}

void ug_container::setVoicePeakLevel(int voiceIndex, float level)
{
    if (Voice* v = voice(voiceIndex))
        v->outputLevel = level;
}

void ug_container::voiceDoneCheck(int voiceIndex, int64_t time)
{
    if (Voice* v = voice(voiceIndex))
        DoneCheck(*v, time);
}

// Without an audio master this method and the next two fall back to 44100, 96 and 0, so a query
// before set-up still gets a usable answer.
float ug_container::voiceSampleRate()
{
    return audioMaster ? audioMaster->SampleRate() : 44100.0f;
}

int ug_container::voiceBlockSize()
{
    return audioMaster ? audioMaster->BlockSize() : 96;
}

int64_t ug_container::voiceNextBlockStart()
{
    return audioMaster ? audioMaster->NextGlobalStartClock() : 0;
}

bool ug_container::voicesOpen()
{
    return (flags & MF_OPEN) != 0;
}

int64_t ug_container::voicePlugTime(ZvPlug* plug, int64_t time)
{
    ZvModule* owner = plug ? plug->UG() : nullptr;
    IZvContainer* container = owner ? owner->parentContainer : nullptr;
    // Converts from this container's clock to the clock of the container that owns the plug; a
    // plug directly inside this container needs no conversion.
    int64_t t = container && container != this ? container->CalculateOversampledTimestamp(this, time) : time;
    // A plug moved to the secondary setter hears of voice changes one block
    // late, as it does of its parameters.
    if (owner && (plug->flags & UPF_SECONDARY_SETTER) && owner->AudioMaster())
        t += owner->AudioMaster()->BlockSize();
    return t;
}

void ug_container::suspendVoiceModules(Voice& v)
{
    for (ZvModule* m : v.modules)
    {
        // Flagged modules keep running while their voice is suspended, such as an oversampler that
        // RouteDummyPinToPatchAutomator has marked.
        if (m->flags & MF_NOT_SUSPENDED_WITH_VOICE)
            continue;
        if (audioMaster)
            audioMaster->SuspendModule(m);
        m->flags |= MF_SUSPENDED;
    }
}

void ug_container::resumeVoiceModules(Voice& v)
{
    for (ug_base* m : modulesOf(&v))
        m->Resume();
}

void ug_container::postPlayWaitingNotes(int64_t time)
{
    // Reads the member and not the getter, which would build a module at this point. Without a
    // fanout or an event to fill, nothing is posted.
    ug_base* fanout = voiceHostControlFanout;
    if (!fanout)
        return;
    ZorvaneEvent* e = fanout->allocateEvent();
    if (!e)
        return;
    e->timeStamp = time;
    e->eventType = UET_PLAY_WAITING_NOTES;
    fanout->AddEvent(e);
}

// ---------------------------------------------------------------------------
// MIDI

void ug_container::OnMidi(VoiceControlState* state, int64_t time, const uint8_t* data, int size)
{
    if (!polyphonic || !data || size <= 0)
        return;
    // F0 7E or F0 7F opens a universal system exclusive message, and 08 as fourth byte marks MIDI
    // tuning. The third byte, the device id, is not compared, so a message for any device is
    // taken. The size test keeps the index 3 in range.
    if (size > 4 && data[0] == 0xF0 && (data[1] == 0x7E || data[1] == 0x7F) && data[3] == 0x08)
    {
        if (state)
            state->OnMidiTuneMessageA(time, data, size);
        OnMidiTuneMessageA(time, data, size);
        return;
    }
    // The converter's callback has no argument for the state, so it travels in this member until
    // the call ends.
    currentVoiceControlState = state;
    // The time goes round the converter whole: its own time argument has 32 bits.
    midiConverter.processMidi(zmpi::midi::message_view(data, size), 0,
                              [this, time](const zmpi::midi::message_view& packet, int32_t) {
                                  dispatchMidi2(time, packet);
                              });
    currentVoiceControlState = nullptr;
}

void ug_container::dispatchMidi2(int64_t time, zmpi::midi::message_view message)
{
    // When OnMidi got a null state, the converter still reads the bytes, but the packets it makes
    // are dropped here.
    if (!currentVoiceControlState)
        return;
    VoiceAllocator::dispatchMidi2(time, message.data(), message.size(), currentVoiceControlState);
}
