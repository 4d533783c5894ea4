/*
 * Stores a parameter's value in one storage object per voice slot and carries changes between the
 * GUI, host automation, module plugs and the shell. A changed value is stored first;
 * OnValueChanged then gives it a clock time, and SendValue routes it to the voice container, the
 * output plugs and the shell. Towards the GUI, markForGui sets a slot's dirty flag and asks the
 * shell for a turn; queryQueMessageLength sizes the message and getQueMessage writes it, clearing
 * the flags it has served. createPatchMemory has to run before values are written, because the
 * slots do not exist until then.
 */
#include "engine/dsp_patch_parameter_base.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/dsp_patch_manager_interface.h"
#include "engine/host_controls.h"
#include "engine/interface_object.h"
#include "engine/module_info.h"
#include "engine/xml_attributes.h"
#include "engine/zv_audio_master_interface.h"
#include "engine/zv_module.h"
#include "engine/zv_shell_dsp.h"
#include "sdk/text/conversion.h"

using zmpi::hosting::my_input_stream;
using zmpi::hosting::my_output_stream;

namespace
{
// A null container, module or master all come out as null, so callers have one pointer to test.
IZvAudioMaster* audioMasterOf(IZvContainer* container)
{
    ZvModule* module = container ? container->containerModule() : nullptr;
    return module ? module->AudioMaster() : nullptr;
}
} // namespace

dsp_patch_parameter_base::dsp_patch_parameter_base()
{
    automationLastValues.fill(kNoAutomationValue);
}

dsp_patch_parameter_base::~dsp_patch_parameter_base()
{
    // patchMemory holds owning raw pointers, so clearing the vector alone would leak the storage
    // objects.
    for (auto it = patchMemory.rbegin(); it != patchMemory.rend(); ++it)
        delete *it;
}

bool dsp_patch_parameter_base::needsRestart(int32_t hostControl)
{
    switch (hostControl)
    {
    case HC_POLYPHONY:
    case HC_RESERVE_VOICES:
    case HC_OVERSAMPLING_RATE:
    case HC_OVERSAMPLING_FILTER:
    case HC_PATCH_CABLES:
    case HC_SILENCE_OPTIMISATION:
        return true;
    default:
        return false;
    }
}

// --- set-up ---

void dsp_patch_parameter_base::createPatchMemory(int voiceCount)
{
    for (auto it = patchMemory.rbegin(); it != patchMemory.rend(); ++it)
        delete *it;
    patchMemory.clear();

    // A count of 0 or less still gives one slot, so slot 0 exists after this call. The upper limit
    // keeps slot numbers within automationLastValues.
    const int count = std::clamp(voiceCount, 1, kMaxVoiceSlots);
    patchMemory.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        if (typeIsVariableSize())
            patchMemory.push_back(new PatchStorageVariableSize(1));
        else
            patchMemory.push_back(new PatchStorageFixedSize(1, typeSize()));
    }
    // The remembered automation values belonged to the storage just deleted, so they are forgotten
    // with it.
    automationLastValues.fill(kNoAutomationValue);
}

void dsp_patch_parameter_base::setUpFromDsp(parameter_description* description, InterfaceObject* pin)
{
    // While this is set, markForGui returns at once: no dirty flags and no requests to the shell.
    noGuiUpdates = true;
    if (description)
    {
        automationId = description->automation;
        if (patchManager)
            patchManager->vst_setAutomationId(this, automationId);
    }
    const int32_t pinFlags = pin ? pin->GetFlags() : 0;
    isPolyphonic = (pinFlags & IO_PAR_POLYPHONIC) != 0;
    isPolyphonicGate = (pinFlags & PARAM_POLYPHONIC_GATE) != 0; // the same bit on pins
    // The polyphonic flag decides the slot count, so it is read first. Values come after this
    // call, since it discards whatever the slots held.
    createPatchMemory(isPolyphonic ? kMaxVoiceSlots : 1);

    constexpr int32_t virtualVoiceIdAutomation = 0x1B000000;
    if (automationId == virtualVoiceIdAutomation)
    {
        // Each slot holds its own voice id; a parameter with fewer slots takes fewer.
        for (int32_t n = 0; n < voiceSlotCount(); ++n)
            patchMemory[static_cast<size_t>(n)]->SetValue(&n, sizeof(n), 0);
    }
    else
    {
        InitializePatchMemory(description ? description->defaultValue.c_str() : L"");
    }
}

// Keeps output plugs only, as the list that sendToPins and SendValuePoly walk. The plugs are not
// deleted by this class.
void dsp_patch_parameter_base::ConnectPin2(ZvPlug* plug)
{
    if (plug && plug->direction == DR_OUT)
        outputPlugs.push_back(plug);
}

// Tells the audio master alone; the handle member keeps its present value.
void dsp_patch_parameter_base::RegisterHandle(int newHandle)
{
    if (IZvAudioMaster* master = audioMasterOf(Container()))
        master->RegisterDspMsgHandle(this, newHandle);
}

void dsp_patch_parameter_base::Initialize(TiXmlElement* element)
{
    if (!element)
        return;

    xml_attributes::queryInt(element, "Module", moduleHandle);
    xml_attributes::queryInt(element, "ModuleParamId", moduleParameterId);
    xml_attributes::queryInt(element, "Index", parameterIndex);
    persistant = true;
    xml_attributes::queryBool(element, "persistant", persistant);
    ignoreProgramChange = false;
    xml_attributes::queryBool(element, "ignoreProgramChange", ignoreProgramChange);

    // One scratch variable serves both limits; a limit is set only when its own query succeeds, so
    // the first cannot leak into the second.
    double range = 0.0;
    if (xml_attributes::queryDouble(element, "RangeMinimum", range))
        setMetadataRangeMinimum(range);
    if (xml_attributes::queryDouble(element, "RangeMaximum", range))
        setMetadataRangeMaximum(range);
    if (const char* metadata = element->Attribute("MetaData"))
        setMetadataTextMetadata(Utf8ToWstring(metadata));

    handle = -1;
    xml_attributes::queryInt(element, "Handle", handle);

    // Reset before each query so that one attribute's value does not carry over into the next
    // flag.
    int flag = 0;
    xml_attributes::queryInt(element, "isPolyphonic", flag);
    isPolyphonic = flag != 0;
    flag = 0;
    xml_attributes::queryInt(element, "isPolyphonicGate", flag);
    isPolyphonicGate = flag != 0;
    flag = 0;
    xml_attributes::queryInt(element, "Sdk2BackwardCompatibility", flag);
    sdk2BackwardCompatibility = flag != 0;

    hostControl = -1;
    xml_attributes::queryInt(element, "HostControl", hostControl);
    int voiceCount = 1;
    xml_attributes::queryInt(element, "VoiceCount", voiceCount);

    automationId = -1;
    xml_attributes::queryInt(element, "MIDI", automationId);
    if (patchManager)
        patchManager->vst_setAutomationId(this, automationId);
    const char* sysex = element->Attribute("MIDI_SYSEX");
    automationSysex = sysex ? Utf8ToWstring(sysex) : std::wstring{};

    // Comes after the attributes because initialiseValues needs hostControl, and before it because
    // values are written into these slots.
    createPatchMemory(voiceCount);
    initialiseValues(element);
}

// Handles three shapes of element: no child elements gives built-in defaults, children without a
// patch-list give "val" to slot 0, and a patch-list fills slots in order.
void dsp_patch_parameter_base::initialiseValues(TiXmlElement* element)
{
    if (!element->FirstChildElement())
    {
        if (hostControl == HC_VOICE_PITCH && !typeIsVariableSize())
        {
            // One octave per 1.2 units, key 69 at 5.0.
            for (int n = 0; n < voiceSlotCount(); ++n)
            {
                // Twelve slots add 1.0. Slot 69 gives 5.75 - 0.75 = 5.0, slot 81 gives 6.0 and
                // slot 0 gives -0.75.
                const float pitch = static_cast<float>(n) * 0.083333336f - 0.75f;
                patchMemory[static_cast<size_t>(n)]->SetValue(&pitch, sizeof(pitch), 0);
            }
        }
        else
        {
            InitializePatchMemory(L"");
        }
        // Patch authors give values as children; "val" alone is not read here.
        return;
    }

    TiXmlElement* patchList = element->FirstChildElement("patch-list");
    if (!patchList)
    {
        if (const char* val = element->Attribute("val"))
            SetValueFromXml(val, 0, 0);
        return;
    }

    int voice = 0;
    for (TiXmlElement* s = patchList->FirstChildElement("s"); s; s = s->NextSiblingElement("s"))
    {
        const char* text = s->GetText();
        int repeat = 1;
        // A run-length count: with repeat 3 at slot 0, slots 0 to 2 get the text and the next
        // element starts at slot 3. A count of 0 or less is skipped without moving the position.
        xml_attributes::queryInt(s, "repeat", repeat);
        if (repeat <= 0)
            continue;
        // Slots past the voice count do not exist; a long run stops there.
        const int end = static_cast<int>(std::min<int64_t>(int64_t{voice} + repeat, voiceSlotCount()));
        for (int v = voice; v < end; ++v)
            SetValueFromXml(text ? text : "", v, 0);
        voice = end;
    }

    // Values written as the list's own text fill consecutive slots.
    std::vector<std::string> items;
    // These items continue where the "s" runs ended: if the runs filled slots 0 to 4, the first
    // item goes to slot 5. Items beyond the last slot are dropped.
    XmlSplitString(patchList->GetText(), items);
    for (const std::string& item : items)
    {
        if (voice >= voiceSlotCount())
            break;
        SetValueFromXml(item, voice++, 0);
    }
}

// --- values ---

PatchStorageBase* dsp_patch_parameter_base::storage(int voiceSlot)
{
    // The one range check for slot numbers from outside. It also covers a parameter whose storage
    // has not been created, where the count is zero.
    if (voiceSlot < 0 || voiceSlot >= voiceSlotCount())
        return nullptr;
    return patchMemory[static_cast<size_t>(voiceSlot)];
}

bool dsp_patch_parameter_base::SetValueRaw2(const void* data, int size, int patch, int voice)
{
    PatchStorageBase* s = storage(voice);
    // A negative size is refused before the cast, which would turn it into a huge unsigned length.
    return s && size >= 0 && s->SetValue(data, static_cast<size_t>(size), patch);
}

RawView dsp_patch_parameter_base::GetValueRaw2(int patch, int voice)
{
    PatchStorageBase* s = storage(voice);
    return s ? s->GetValueRaw(patch) : RawView{};
}

int dsp_patch_parameter_base::GetValueRaw(const void*& data, int patch, int voice)
{
    const RawView raw = GetValueRaw2(patch, voice);
    data = raw.data;
    return static_cast<int>(raw.size);
}

const void* dsp_patch_parameter_base::SerialiseForEvent(int voice, int& size)
{
    const void* data = nullptr;
    size = GetValueRaw(data, 0, voice);
    return data;
}

// Fixed-size values are written as bare bytes, variable-size ones after a 32-bit length: a 10-byte
// value takes 14 bytes, an empty one 4. skipValue and the message length sums depend on this
// layout.
void dsp_patch_parameter_base::SerialiseValue(my_output_stream& out, int voice, int patch)
{
    const RawView raw = GetValueRaw2(patch, voice);
    if (typeIsVariableSize())
        out << static_cast<int32_t>(raw.size);
    if (raw.size > 0)
        out.Write(raw.data, static_cast<unsigned>(raw.size));
}

bool dsp_patch_parameter_base::SerialiseValue(my_input_stream& in, int voice, int patch)
{
    PatchStorageBase* s = storage(voice);
    // For a missing slot nothing is read from the stream, so a caller that wants to go on must
    // skip the value itself.
    return s && s->SetValue(in, patch);
}

// --- passing changes on ---

IZvContainer* dsp_patch_parameter_base::Container() const
{
    return patchManager ? patchManager->Container() : nullptr;
}

// The value must already be stored, because the automation output and OnValueChanged both read it
// from the slot. The time of -1 asks for the next start clock.
void dsp_patch_parameter_base::OnValueChangedFromGUI(int voice, bool initialUpdate)
{
    if (!typeIsVariableSize())
        outputMidiAutomation(voice);
    OnValueChanged(voice, -1, initialUpdate);
}

void dsp_patch_parameter_base::OnValueChanged(int voice, int64_t time, bool initialUpdate)
{
    IZvAudioMaster* master = audioMasterOf(Container());
    // A negative time means the caller has no clock of its own. Without a master it is passed on
    // unchanged.
    if (time < 0 && master)
        time = master->NextGlobalStartClock();

    SendValue(time, voice, initialUpdate);

    if (hostControl == HC_MPE_MODE && master)
    {
        const RawView raw = GetValueRaw2(0, slotOf(voice));
        int32_t mode = 0;
        // A value shorter than the integer leaves the master's mode alone. The bytes are copied
        // out rather than cast, as raw storage promises no alignment.
        if (raw.size >= sizeof(mode))
        {
            std::memcpy(&mode, raw.data, sizeof(mode));
            master->setMpeMode(mode);
        }
    }

    // Initial updates are left out, so that setting starting values does not itself ask for a
    // restart.
    if (!initialUpdate && needsRestart(hostControl) && shell)
        shell->DoAsyncRestart();
}

// A monophonic parameter sends slot 0 to its plugs. A polyphonic one needs a voice container, and
// a polyphonic gate goes through voice allocation before anything else.
void dsp_patch_parameter_base::SendValue(int64_t time, int voice, bool initialUpdate)
{
    if (!isPolyphonic)
    {
        SendValuePt2(time, nullptr, initialUpdate);
        return;
    }
    if (!voiceContainer)
        return;

    if (isPolyphonicGate)
    {
        // Voice allocation runs on the voice container's clock, so the time is converted from this
        // parameter's container first.
        const int64_t containerTime = voiceContainer->CalculateOversampledTimestamp(Container(), time);
        float gate = 0.0f;
        const RawView raw = GetValueRaw2(0, voice);
        if (raw.size >= sizeof(gate))
            std::memcpy(&gate, raw.data, sizeof(gate));
        // A gate of 0.7 starts a note and ends here, without sending to the plugs. Zero or a
        // negative gate releases the note and carries on to the plugs below. NaN counts as a note
        // start, although it fails the comparison.
        if (gate > 0.0f || std::isnan(gate))
        {
            voiceContainer->VoiceAllocationNoteOn(containerTime, voice, -1);
            return;
        }
        voiceContainer->VoiceAllocationNoteOff(containerTime, voice);
    }

    // A voice id no voice holds still reaches the state, under its own id.
    Voice* held = voiceContainer->GetVoice(static_cast<int16_t>(voice));
    sendToPins(time, held, held ? held->noteNum : voice, initialUpdate);
}

void dsp_patch_parameter_base::SendValuePt2(int64_t time, Voice* voice, bool initialUpdate)
{
    sendToPins(time, voice, voice ? voice->noteNum : 0, initialUpdate);
}

// The voice container hears of voice controls before the plugs do, and the shell comes last. For a
// polyphonic parameter without a voice the plugs are passed over, but the other two are still
// told.
void dsp_patch_parameter_base::sendToPins(int64_t time, Voice* voice, int voiceSlot, bool initialUpdate)
{
    const RawView value = GetValueRaw2(0, voiceSlot);

    if (voiceContainer && AffectsVoiceAllocation(hostControl))
        voiceContainer->OnVoiceControlChanged(static_cast<HostControls>(hostControl), static_cast<int>(value.size),
                                              value.data);

    if (isPolyphonic)
    {
        if (voice)
            SendValuePoly(time, voice->voiceNumber, value, initialUpdate);
    }
    else
    {
        for (ZvPlug* plug : outputPlugs)
            plug->Transmit(plugTime(plug, time, initialUpdate), static_cast<int>(value.size), value.data);
    }

    if (!initialUpdate && shell)
        shell->onSetParameter(handle, 0, value, voiceSlot);
}

int64_t dsp_patch_parameter_base::plugTime(ZvPlug* plug, int64_t time, bool initialUpdate) const
{
    ZvModule* module = plug->UG();
    if (module && module->parentContainer)
        time = module->parentContainer->CalculateOversampledTimestamp(Container(), time);
    // A plug moved to the secondary setter hears of changes one block late.
    if (!initialUpdate && (plug->flags & PF_SECONDARY_SETTER) && module && module->AudioMaster())
        time += module->AudioMaster()->BlockSize();
    return time;
}

void dsp_patch_parameter_base::SendValuePoly(int64_t time, int physicalVoice, RawView value, bool initialUpdate)
{
    for (ZvPlug* plug : outputPlugs)
    {
        // Plugs are addressed by physical voice number, whereas storage is indexed by note number.
        // The time is worked out for each plug, as their modules may sit in different containers.
        plug->TransmitPolyphonic(plugTime(plug, time, initialUpdate), physicalVoice, static_cast<int>(value.size),
                                 value.data);
    }
}

// Stores, marks for the GUI, then passes on, in that order, and stops if the store reports false.
// Unlike a GUI change, it sends no automation out. Storage takes slotOf(voice), while
// OnValueChanged takes the voice id itself.
void dsp_patch_parameter_base::vst_automate2(int64_t time, int voice, const void* data, int size, int flags)
{
    if (!SetValueRaw2(data, size, 0, slotOf(voice)))
        return;
    // Either of the two low bits requests a GUI update: flags of 2 or 5 do, 4 does not.
    if (flags & 3)
        markForGui(slotOf(voice), true);
    OnValueChanged(voice, time, false);
}

// The second half of vst_automate2, for callers that have already stored the value.
void dsp_patch_parameter_base::afterAutomatedChange(int64_t time, int voice, int flags)
{
    if (flags & 3)
        markForGui(slotOf(voice), true);
    OnValueChanged(voice, time, false);
}

void dsp_patch_parameter_base::afterNormalisedSet()
{
    outputMidiAutomation(0);
    OnValueChanged(0, -1, false);
    // Passing false leaves the origin flag alone, so this change does not mark the next message as
    // coming from the DSP.
    markForGui(0, false);
}

void dsp_patch_parameter_base::reserveValueRoom(int voiceSlots, size_t bytes)
{
    const int slots = std::min(voiceSlots, voiceSlotCount());
    for (int i = 0; i < slots; ++i)
        patchMemory[static_cast<size_t>(i)]->reserveRoom(bytes);
}

// The value travels from a plug into the parameter, so it is not sent on to outputPlugs. The copy
// has to come first because the GUI, automation and shell steps all use the stored value.
void dsp_patch_parameter_base::UpdateOutputParameter(int voice, ZvPlug* plug)
{
    const int slot = slotOf(voice);
    if (!storage(slot))
        return;
    CopyPlugValue(slot, plug);
    markForGui(slot, true);
    outputMidiAutomation(voice);
    if (shell)
        shell->onSetParameter(handle, 0, GetValueRaw2(0, slot), slot);
}

void dsp_patch_parameter_base::UpdateUI(bool fromGui, int voice)
{
    markForGui(slotOf(voice), !fromGui);
}

void dsp_patch_parameter_base::markForGui(int voiceSlot, bool fromDsp)
{
    if (noGuiUpdates)
        return;
    PatchStorageBase* s = storage(voiceSlot);
    if (!s || s->dirty.empty())
        return;
    s->dirty[0] = true;
    // One flag covers all slots and stays set until getQueMessage has written every waiting entry.
    if (fromDsp)
        changedByDsp = true;
    if (shell)
        shell->RequestQue(this, sdk2BackwardCompatibility);
}

void dsp_patch_parameter_base::outputMidiAutomation(int voice)
{
    if (typeIsVariableSize())
        return;
    IZvContainer* container = Container();
    IZvAutomatorOutput* out = container ? container->automatorOutput() : nullptr;
    if (!out)
        return;
    const int slot = slotOf(voice);
    // Guards the index into automationLastValues below, which has a fixed number of entries.
    if (slot < 0 || slot >= kMaxVoiceSlots)
        return;
    // Polyphonic parameters address the voice; others use the low seven bits of the id, so
    // 0x02000047 gives 0x47, or 71.
    const int target = isPolyphonic ? voice : (automationId & 0x7F);
    out->SendAutomation2(GetValueNormalised(slot), target, automationId, automationSysex.c_str(),
                         &automationLastValues[static_cast<size_t>(slot)]);
}

void dsp_patch_parameter_base::setAutomation(int id, bool notifyGui)
{
    automationId = id;
    if (patchManager)
        patchManager->vst_setAutomationId(this, id);
    if (!notifyGui || !shell)
        return;

    zmpi::hosting::IWriteableQue* queue = shell->MessageQueToGui();
    // The handle, the message id, the length 4 and the 32-bit automation id take four bytes each.
    constexpr int recordLength = 16;
    // The audio thread cannot wait for room: a learn report that does not
    // fit is dropped.
    if (!queue || queue->freeSpace() < recordLength)
        return;
    zmpi::hosting::my_msg_que_output_stream out(queue, handle, "lern");
    out << int32_t{4} << static_cast<int32_t>(automationId);
    queue->Send();
}

// --- GUI side ---

void dsp_patch_parameter_base::OnUiMsg(int id, my_input_stream& stream)
{
    switch (id)
    {
    case kMsgAutomation:
    {
        int32_t newId = -1;
        stream >> newId;
        // Set directly rather than through setAutomation, so the GUI gets no report of its own
        // change.
        automationId = newId;
        if (patchManager)
            patchManager->vst_setAutomationId(this, newId);
        break;
    }
    case kMsgSysex:
        stream >> automationSysex;
        break;
    case kMsgGrab:
        stream >> grabbed;
        break;
    case kMsgMetadata:
        SerialiseMetaData(stream);
        break;
    case kMsgValue:
        // A monophonic value has no voice id in front; polyphonic values come as a list of id and
        // value pairs.
        if (isPolyphonic)
            readPolyphonicValues(stream);
        else if (SerialiseValue(stream, 0, 0))
            OnValueChangedFromGUI(0, false);
        break;
    default:
        break;
    }
}

// Reads pairs of 32-bit voice id and value until an id of -1 or until fewer than four bytes
// remain. If 60 is unchanged, 61 changed and 62 unchanged, then 61 and 62 are passed on and 60 is
// not.
void dsp_patch_parameter_base::readPolyphonicValues(my_input_stream& stream)
{
    // One flag for the whole message: from the first change on, every entry
    // passes on.
    bool changed = false;
    while (stream.available() >= static_cast<int64_t>(sizeof(int32_t)))
    {
        int32_t voiceId = -1;
        stream >> voiceId;
        if (voiceId == -1)
            break;
        if (!storage(voiceId))
        {
            // The value of an unknown slot must still be consumed, or its bytes would be taken for
            // the next voice id. If that fails, the next entry cannot be found and reading stops.
            if (!skipValue(stream))
                break;
            continue;
        }
        if (SerialiseValue(stream, voiceId, 0))
            changed = true;
        if (changed)
            OnValueChangedFromGUI(voiceId, false);
    }
}

bool dsp_patch_parameter_base::skipValue(my_input_stream& stream)
{
    int64_t size = typeSize();
    if (typeIsVariableSize())
    {
        int32_t count = 0;
        if (stream.available() < static_cast<int64_t>(sizeof(count)))
            return false;
        stream >> count;
        size = count;
    }
    // A negative length, or one beyond the remaining bytes, is refused before any value bytes are
    // read.
    if (size < 0 || size > stream.available())
        return false;
    unsigned char scratch[64];
    while (size > 0)
    {
        // Reads in pieces to avoid allocating: 150 bytes go as 64, 64 and 22.
        const auto chunk = static_cast<unsigned>(std::min<int64_t>(size, sizeof(scratch)));
        stream.Read(scratch, chunk);
        size -= chunk;
    }
    return true;
}

// Counts the payload only: 5 bytes for the origin byte and end mark, then for each dirty value its
// bytes plus a 4-byte slot id, and 4 more for the length if its size varies. Two dirty floats give
// 5 + 8 + 8 = 21.
int dsp_patch_parameter_base::queryQueMessageLength(int)
{
    int64_t length = 5;
    const int64_t prefix = typeIsVariableSize() ? 8 : 4;
    for (PatchStorageBase* s : patchMemory)
    {
        for (int patch = 0; patch < s->patchCount(); ++patch)
        {
            if (s->dirty[static_cast<size_t>(patch)])
                length += prefix + static_cast<int64_t>(s->GetValueRaw(patch).size);
        }
    }
    return static_cast<int>(std::min<int64_t>(length, INT32_MAX));
}

void dsp_patch_parameter_base::getQueMessage(my_output_stream& stream, int messageLength)
{
    // These header fields are not part of messageLength, which counts what follows them.
    stream << static_cast<int32_t>(handle) << kMsgValue << static_cast<int32_t>(messageLength);

    // The payload is exactly messageLength bytes: whatever the entries and the
    // end mark leave is padding.
    int64_t written = 0;
    auto pad = [&] {
        static const unsigned char zeros[64] = {};
        while (written < messageLength)
        {
            const auto chunk = static_cast<unsigned>(std::min<int64_t>(messageLength - written, sizeof(zeros)));
            stream.Write(zeros, chunk);
            written += chunk;
        }
    };

    constexpr int64_t frame = 5; // origin byte and end mark
    // Too short even for an empty list, so the payload is all zeros. The dirty flags stay set and
    // another turn is requested.
    if (messageLength < frame)
    {
        pad();
        if (shell)
            shell->RequestQue(this, sdk2BackwardCompatibility);
        return;
    }

    // 0 marks a message with at least one DSP change since the last complete one, 1 a message
    // without; the mark applies to all entries together.
    stream << static_cast<unsigned char>(changedByDsp ? 0 : 1);
    written = 1;
    // The end mark is counted from the start, so there is still room for it after the last entry
    // that fits.
    int64_t total = frame;
    const int64_t prefix = typeIsVariableSize() ? 8 : 4;
    bool complete = true;
    for (int slot = 0; slot < voiceSlotCount(); ++slot)
    {
        PatchStorageBase* s = patchMemory[static_cast<size_t>(slot)];
        if (s->dirty.empty() || !s->dirty[0])
            continue;
        const int64_t entry = prefix + static_cast<int64_t>(s->GetValueRaw(0).size);
        // Values may have grown, or more slots become dirty, since the length was asked for. With
        // 21 bytes and three dirty floats, two fit at 5 + 8 + 8, and the third would make 29, so
        // it stays dirty for the next message.
        if (total + entry > messageLength)
        {
            complete = false;
            if (shell)
                shell->RequestQue(this, sdk2BackwardCompatibility);
            break;
        }
        total += entry;
        stream << static_cast<int32_t>(slot);
        SerialiseValue(stream, slot, 0);
        written += entry;
        s->dirty[0] = false;
    }
    stream << int32_t{-1};
    written += 4;
    pad();

    // If entries are still waiting, the origin is kept so that the next message carries it too.
    if (complete)
        changedByDsp = false;
}
