/*
 * Gives processing modules their common behaviour: building plugs from XML or a pin description,
 * cloning, running over a block, and evening out the delays of parallel paths. Set-up adds the
 * fixed plugs first, then those from the XML, makes the audio buffers and finally hooks up host
 * parameters. While running, incoming values become time-stamped events; processing stops at each
 * time stamp, stores the values due, handles the events and releases them. The event list, the
 * module clock and the plug list are the state these steps share.
 */
#include "modules/framework/ug_base.h"

#include <climits>
#include <cstring>
#include <utility>

#include <tinyxml.h>

#include "engine/module_factory.h"
#include "engine/ug_debug_info.h"
#include "engine/xml_attributes.h"
#include "engine/zv_exception.h"
#include "modules/framework/latency_adjust.h"
#include "sdk/core/mp_blob.h"
#include "sdk/core/vt_assert.h"

namespace
{
// Proxy and tie chains are short; a longer one is a loop in a bad patch.
constexpr int kMaxHops = 256;

// The first `n` bytes of an event's value, zero-filled when it is shorter.
template <class T> T eventValue(const ZorvaneEvent* e)
{
    T value{};
    const int32_t size = e->parm2;
    // An empty event gives zero; two bytes read as a 32-bit value fill the first two and leave the
    // others 0.
    if (size > 0)
        std::memcpy(&value, e->data(), std::min(sizeof(T), static_cast<size_t>(size)));
    return value;
}
} // namespace

float* ug_base::m_shared_interpolation_table = nullptr;

ug_base::ug_base() = default;

ug_base::~ug_base()
{
    // Queued object events each hold a reference, taken in SetPinValue, which would otherwise be
    // lost with the list.
    releasePendingObjectValues();
}

bool ug_base::isObjectValueEvent(const ZorvaneEvent* e) const
{
    if (e->eventType != UET_EVENT_SETPIN)
        return false;
    const UPlug* p = GetPlug(e->parm1);
    return p && p->datatype == DT_OBJECT;
}

void ug_base::releasePendingObjectValues()
{
    // The list is circular with events as its sentinel, so an empty list ends the loop at once.
    for (ZorvaneEvent* e = events.next; e != &events; e = e->next)
    {
        if (isObjectValueEvent(e))
        {
            if (auto* object = static_cast<IPinValueObject*>(e->inlinePointer()))
                object->release();
            // Cleared so that a later ReleaseEvent of the same event cannot drop the reference
            // twice.
            e->setInlinePointer(nullptr);
        }
    }
}

void ug_base::ReleaseEvent(ZorvaneEvent* e)
{
    // The object pointer lives inside the event, so it has to be read before the event is given
    // back.
    if (isObjectValueEvent(e))
    {
        if (auto* object = static_cast<IPinValueObject*>(e->inlinePointer()))
            object->release();
    }
    ZorvaneEvent::release(e);
}

// ---------------------------------------------------------------------------
// Set-up

void ug_base::Setup(IZvAudioMaster* master, TiXmlElement* element)
{
    SetAudioMaster(master);
    int id = 0;
    if (element && master && xml_attributes::queryInt(element, "Id", id))
        master->RegisterDspMsgHandle(this, id);

    // Fixed plugs come first and take the lowest indices; plugs read from the XML are appended
    // after them. The Idx and TiedToPinIdx attributes count in that order.
    AddFixedPlugs();
    BuildHelperModule();

    // Held back until the whole list is read, because Idx may name a plug that a later element
    // adds.
    std::vector<std::pair<int, std::string>> defaults;
    const TiXmlElement* plugsElement = element ? element->FirstChildElement("Plugs") : nullptr;
    for (const TiXmlElement* p = plugsElement ? plugsElement->FirstChildElement() : nullptr; p;
         p = p->NextSiblingElement())
    {
        int direction = 0;
        // Without a Direction the element makes no plug from a datatype. AutoCopy adds another
        // plug from a pin description, and Default gives a value to the plug at Idx; one element
        // may do both.
        if (!xml_attributes::queryInt(p, "Direction", direction))
        {
            int autoCopy = 0;
            if (xml_attributes::queryInt(p, "AutoCopy", autoCopy) && moduleInfo)
            {
                if (const InterfaceObject* pin = moduleInfo->getPinDescriptionById(autoCopy))
                    AddPlug(new UPlug(this, *pin));
            }
            if (const char* text = p->Attribute("Default"))
            {
                // A missing Idx leaves 0, which sends the default to the first plug.
                int index = 0;
                xml_attributes::queryInt(p, "Idx", index);
                defaults.emplace_back(index, text);
            }
            continue;
        }

        int datatype = DT_NONE;
        xml_attributes::queryInt(p, "Datatype", datatype);
        auto* dynamicPlug = new UPlug(this, direction == DR_OUT ? DR_OUT : DR_IN, static_cast<EPlugDataType>(datatype));
        // Set before AddPlug, which replaces only an id of -1 by the plug index. Plugs made here
        // therefore all carry the id 0.
        dynamicPlug->pinId = 0;
        AddPlug(dynamicPlug);
        if (const char* text = p->Attribute("Default"); text && parentContainer)
            dynamicPlug->SetDefault(text);

        if (flags & MF_TIED_DYNAMIC_PLUGS)
        {
            int tiedHandle = 0;
            int tiedIndex = 0;
            if (xml_attributes::queryInt(p, "TiedTo", tiedHandle) && xml_attributes::queryInt(p, "TiedToPinIdx", tiedIndex) && audioMaster)
            {
                auto* other = dynamic_cast<ug_base*>(audioMaster->HandleToObject(tiedHandle));
                // An unknown handle or plug index leaves the plug untied and is not an error,
                // unlike a tie between datatypes.
                if (UPlug* tied = other ? other->GetPlug(tiedIndex) : nullptr)
                {
                    // A tie passes one signal through the container's wall:
                    // of another datatype, the re-routing would leave the
                    // plugs inside it with neither a source nor a default.
                    if (tied->datatype != dynamicPlug->datatype)
                        throw ZvException(kZvTieAcrossDatatypes,
                                          L"plug " + std::to_wstring(tiedIndex) + L" of " + other->DisplayName() +
                                              L" is tied to a plug of another datatype in " + DisplayName());
                    // Each plug points at the other, so the tie can be followed from both sides.
                    dynamicPlug->tiedTo = tied;
                    tied->tiedTo = dynamicPlug;
                }
            }
        }
        else
        {
            bool controlVoltage = false;
            if (p->QueryBoolAttribute("CV", &controlVoltage) == TIXML_SUCCESS && controlVoltage)
                dynamicPlug->flags |= UPF_CONTROL_VOLTAGE;
        }
    }

    SetupDynamicPlugs();

    // Without a parent container the defaults collected above are dropped.
    if (parentContainer)
    {
        for (const auto& [index, text] : defaults)
        {
            if (UPlug* p = GetPlug(index))
                p->SetDefault(text);
        }
    }

    HookUpParameters();

    int debugger = 0;
    if (element && xml_attributes::queryInt(element, "Debugger", debugger))
        AttachDebugger();
}

void ug_base::SetupWithoutCug()
{
    // For a module built without an XML element: its audio master, CPU parent and parameter
    // container come from the surrounding container, and a temporary handle takes the place of the
    // Id attribute.
    if (ug_base* container = ContainerModule())
    {
        cpuParent = container;
        IZvAudioMaster* master = container->AudioMaster();
        if (master)
            master->AssignTemporaryHandle(this);
        SetAudioMaster(master);
        parameterContainer = container->parameterContainer;
    }

    if (moduleInfo)
    {
        if (moduleInfo->GetFlags() & CF_LISTS_OWN_PINS)
        {
            std::vector<InterfaceObject*> pins;
            ListInterface2(pins);
            // The shorter list sets the limit, so pins that the module lists beyond its
            // description get no plug.
            const size_t count = std::min(pins.size(), moduleInfo->getDspPins().size());
            for (size_t i = 0; i < count; ++i)
            {
                if ((pins[i]->GetFlags() & IO_AUTODUPLICATE) == 0)
                    AddPlug(new UPlug(this, *pins[i]));
            }
            // The listed descriptions belong to this method, so all of them are deleted, including
            // those that got no plug.
            for (InterfaceObject* pin : pins)
                delete pin;
        }
        else
        {
            const int count = static_cast<int>(moduleInfo->getDspPins().size());
            for (int i = 0; i < count; ++i)
            {
                const InterfaceObject* pin = moduleInfo->getPinDescriptionByPosition(i);
                if (pin && (pin->GetFlags() & IO_AUTODUPLICATE) == 0)
                    AddPlug(new UPlug(this, *pin));
            }
        }
    }

    SetupDynamicPlugs();
    HookUpParameters();
}

void ug_base::AddFixedPlugs()
{
    if (!moduleInfo)
        return;
    // UI-communication pins get no plug here. Autoduplicating pins get none either; Setup adds
    // theirs from the AutoCopy elements.
    constexpr int32_t kNoPlug = IO_UI_COMMUNICATION | IO_AUTODUPLICATE;
    if (moduleInfo->GetFlags() & CF_LISTS_OWN_PINS)
    {
        std::vector<InterfaceObject*> pins;
        ListInterface2(pins);
        for (InterfaceObject* pin : pins)
        {
            if ((pin->GetFlags() & kNoPlug) == 0)
                AddPlug(new UPlug(this, *pin));
            delete pin;
        }
        return;
    }
    for (const auto& [id, pin] : moduleInfo->getDspPins())
    {
        if ((pin->GetFlags() & kNoPlug) != 0)
            continue;
        auto* p = new UPlug(this, *pin);
        AddPlug(p);
        // Needed only on this path: a module that lists its own pins hands over each variable
        // through ListPin.
        assignPlugVariable(id, p);
    }
}

void ug_base::AddPlug(UPlug* p)
{
    ZvModule::AddPlug(p);
    // The base call has to come first, as the id falls back on the plug's place in the list.
    if (p->pinId == -1)
        p->pinId = p->plugIndex;
}

void ug_base::AddPlugs(ug_base* source)
{
    // The fixed plugs are made afresh so that they are bound to this module's own variables, and
    // only the rest are copied from the source. With 4 fixed plugs here and 6 plugs in the source,
    // indices 4 and 5 are copied.
    AddFixedPlugs();
    for (int i = plugCount(); i < source->plugCount(); ++i)
        AddPlug(new UPlug(this, *source->GetPlug(i)));
    SetupDynamicPlugs();
}

void ug_base::HookUpParameters()
{
    if (!moduleInfo)
        return;
    IUgContainer* container = ParentContainer();
    int index = 0;
    for (const auto& [id, pin] : moduleInfo->getDspPins())
    {
        if (pin->GetFlags() & IO_UI_COMMUNICATION)
            continue;
        UPlug* p = GetPlug(index++);
        if (!p || !container)
            continue;
        // Host control is tested first, so a pin that is also a parameter is hooked up as a host
        // control only.
        if (pin->isHostControlPlug())
        {
            const auto hostControl = static_cast<HostControls>(pin->getHostConnect());
            if (p->isOutput())
                container->WatchHostControlOutput(hostControl, p);
            else
                parentContainer->ConnectHostControl(hostControl, p);
        }
        else if (pin->isParameterPlug())
        {
            if (p->isOutput())
                container->WatchParameterOutput(handle, pin->getParameterId(), p);
            else
                container->ConnectParameterInput(handle, pin->getParameterId(), p);
        }
    }
}

void ug_base::SetupDynamicPlugs()
{
    for (ZvPlug* p : plugs)
    {
        // Other datatypes get no buffer at this point; SetupDynamicPlugs2 makes one for every
        // plug.
        if (p->datatype == DT_AUDIO)
            static_cast<UPlug*>(p)->CreateBuffer();
    }
}

void ug_base::SetupDynamicPlugs2()
{
    for (ZvPlug* p : plugs)
        static_cast<UPlug*>(p)->CreateBuffer();
}

UPlug* ug_base::GetPlug(const std::wstring& pinName)
{
    // The name is looked up in a fresh pin listing, not in the plugs, so the result holds only
    // where listing positions and plug indices agree. Of duplicate names the first wins. The loop
    // runs on after a match because it also deletes the descriptions.
    std::vector<InterfaceObject*> pins;
    ListInterface2(pins);
    int position = -1;
    for (size_t i = 0; i < pins.size(); ++i)
    {
        if (position < 0 && pins[i]->GetName() == pinName)
            position = static_cast<int>(i);
        delete pins[i];
    }
    return position < 0 ? nullptr : GetPlug(position);
}

void ug_base::ListPin(std::vector<InterfaceObject*>& pins, void* variable, const wchar_t* name, EDirection direction,
                      EPlugDataType datatype, const wchar_t* defaultValue, const wchar_t* enumList, int32_t flags,
                      const wchar_t* comment, float** bufferPointer)
{
    // Ownership passes to whoever asked for the listing, who has to delete the object.
    pins.push_back(
        new InterfaceObject(variable, name, direction, datatype, defaultValue, enumList, flags, comment, bufferPointer));
}

// ---------------------------------------------------------------------------
// Opening and cloning

int ug_base::Open()
{
    const int blockSize = audioMaster ? audioMaster->BlockSize() : 0;
    static_output_count = blockSize;
    ZvModule::Open();
    for (ZvPlug* zp : plugs)
    {
        auto* p = static_cast<UPlug*>(zp);
        // Aims the module's own sample pointer at the plug's buffer, so its process code need not
        // go through the plug.
        if (p->bufferPointer)
            *p->bufferPointer = p->buffer;
        if (p->datatype == DT_AUDIO && p->isOutput())
            p->PrepareOwnBuffer(blockSize);
        else
            p->ReserveValueStorage(); // outputs too: a changed default lands there
    }
    // Only the module itself is addressed from the GUI, not its clones, and
    // only it reports a latency.
    if (CloneOf() == this)
    {
        // A later default text within this size can then be stored without allocating.
        defaultText_.reserve(kReservedDefaultChars * sizeof(wchar_t));
        if (audioMaster)
            audioMaster->ReserveModuleLatency(handle);
    }
    if (!describedName() && className_.empty())
        className_ = DisplayName();
    return 0;
}

void ug_base::Close()
{
    ZvModule::Close();
}

ug_base* ug_base::Clone(CUGLookupList& /*lookup*/)
{
    ug_base* clone = Create();
    if (clone)
        SetupClone(clone);
    return clone;
}

ug_base* ug_base::Copy(IZvAudioMaster* master, CUGLookupList& lookup)
{
    ug_base* copy = Clone(lookup);
    if (!copy)
        return nullptr;
    // Cloning has given the copy this module's audio master, which is replaced here by the one
    // asked for.
    copy->SetAudioMaster(master);
    // An entry that is already in the lookup stays as it is.
    if (!lookup.contains(this))
        lookup.insert(this, copy);
    return copy;
}

void ug_base::SetupClone(ug_base* clone)
{
    // Clones form a single chain. The new one is appended at its end, so the existing links stay
    // intact, and the step limit ends the walk should the chain loop.
    ug_base* last = this;
    for (int i = 0; last->NextClone() && i < (1 << 20); ++i)
        last = last->NextClone();
    last->nextClone = clone;
    clone->cloneOf = this;

    clone->handle = handle;
    clone->latency = latency;
    clone->cpuParent = cpuParent;
    clone->moduleInfo = moduleInfo;
    clone->parentContainer = parentContainer;
    clone->parameterContainer = parameterContainer;
    clone->SetAudioMaster(audioMaster);
    // Needs moduleInfo from above. Without it AddFixedPlugs would add nothing, and all plugs would
    // be copied from the source without being bound to the clone's variables.
    clone->AddPlugs(this);
    // Suspended and open describe the source's present state; the clone has yet to go through its
    // own Open.
    clone->flags = flags & ~(MF_SUSPENDED | MF_OPEN);
    if (debugProbe)
    {
        // A probe the clone may have by now is replaced by one that refers to the clone itself.
        delete clone->debugProbe;
        clone->debugProbe = new UgDebugInfo(clone);
    }
}

// ---------------------------------------------------------------------------
// Processing

void ug_base::DoProcess(int bufferOffset, int sampleFrames)
{
    // The span lies within one engine block of the buffers.
    VT_ASSERT(bufferOffset >= 0 && sampleFrames >= 0);
    VT_ASSERT(!audioMaster || bufferOffset + sampleFrames <= audioMaster->BlockSize());
    // The span is processed in pieces cut at the event times, so that a value changes between two
    // process calls and not within one. With a clock of 1000, 64 frames and an event at 1020, 20
    // samples are processed, the event is handled, and 44 more follow at bufferOffset + 20.
    const int64_t end = m_clock + sampleFrames;
    while (eventsPending())
    {
        const int64_t t = events.next->timeStamp;
        if (t > m_clock)
        {
            // An event at or past the end cuts nothing: the rest of the span runs and the event
            // waits for a later call.
            const int64_t span = (t >= end ? end : t) - m_clock;
            (this->*process_function)(bufferOffset, static_cast<int>(span));
            // Clock and buffer offset advance together. The process function is read again for
            // each piece, so a handler may switch it between two pieces.
            m_clock += span;
            bufferOffset += static_cast<int>(span);
            if (m_clock >= end)
                return;
        }

        // Every value of this time stamp is in place before any is handled.
        // (Nothing is due before the clock: inserting a module re-times its
        // events to the clock.)
        for (ZorvaneEvent* e = events.next; e != &events && e->timeStamp <= m_clock; e = e->next)
        {
            if (e->eventType == UET_EVENT_SETPIN)
                UpdateInputVariable(e);
        }
        while (eventsPending() && events.next->timeStamp <= m_clock)
        {
            ZorvaneEvent* e = events.next;
            // Unlinked before it is handled, so the handler sees a list without it, and released
            // only afterwards because the handler still reads its data.
            unlinkEvent(e);
            HandleEvent(e);
            ReleaseEvent(e);
        }
    }
    // Reached when the events run out before the span does; the remainder is processed in one
    // piece.
    if (m_clock < end)
    {
        (this->*process_function)(bufferOffset, static_cast<int>(end - m_clock));
        m_clock = end;
    }
}

void ug_base::UpdateInputVariable(const ZorvaneEvent* e)
{
    UPlug* p = GetPlug(e->parm1);
    // With no variable nothing is stored, and the module learns of the event only through
    // onSetPin.
    if (!p || !p->io_variable)
        return;
    void* v = p->io_variable;
    const int32_t size = e->parm2 > 0 ? e->parm2 : 0;
    switch (p->datatype)
    {
    case DT_ENUM:
    {
        // Enums travel as 32-bit values but are stored in 16 bits.
        const auto value = static_cast<int16_t>(eventValue<int32_t>(e));
        std::memcpy(v, &value, sizeof(value));
        break;
    }
    case DT_TEXT:
    {
        auto* text = static_cast<std::wstring*>(v);
        // The size counts bytes: with a wchar_t of 4 bytes, 12 bytes give 3 characters. An
        // incomplete last character is dropped.
        const size_t count = static_cast<size_t>(size) / sizeof(wchar_t);
        text->resize(count);
        if (count)
            std::memcpy(text->data(), e->data(), count * sizeof(wchar_t));
        break;
    }
    case DT_DOUBLE:
    {
        const auto value = eventValue<double>(e);
        std::memcpy(v, &value, sizeof(value));
        break;
    }
    case DT_BOOL:
    {
        // A single byte is read as it is; other sizes are read as a 32-bit integer, so an empty
        // event gives false.
        const bool value = size == 1 ? e->data()[0] != 0 : eventValue<int32_t>(e) != 0;
        *static_cast<bool*>(v) = value;
        break;
    }
    case DT_FLOAT:
    case DT_INT:
    {
        // Float and int share this path because the four bytes are copied unconverted.
        const auto value = eventValue<int32_t>(e);
        std::memcpy(v, &value, sizeof(value));
        break;
    }
    case DT_BLOB:
    {
        // Resizing keeps the array whenever the value fits, unlike assigning.
        auto* blob = static_cast<MpBlob*>(v);
        blob->resize(size);
        if (size)
            std::memcpy(blob->getData(), e->data(), static_cast<size_t>(size));
        break;
    }
    case DT_STRING_UTF8:
        static_cast<std::string*>(v)->assign(reinterpret_cast<const char*>(e->data()), static_cast<size_t>(size));
        break;
    default:
        // midi, audio, int64 and object values are not stored
        break;
    }
}

void ug_base::HandleEvent(ZorvaneEvent* e)
{
    switch (e->eventType)
    {
    case UET_SUSPEND_VOICE:
        if (IUgContainer* container = ParentContainer())
            container->suspendVoice(e->timeStamp, e->parm3());
        break;
    case UET_VOICE_STREAMING_STATE:
    case UET_VOICE_LEVEL:
    case UET_VOICE_DONE_CHECK:
        handleVoiceEvent(e);
        break;
    case UET_RUN_FUNCTION2:
        CallDelayed(e);
        break;
    case UET_EVENT_SETPIN:
    case UET_EVENT_STREAMING_START:
    case UET_EVENT_STREAMING_STOP:
    {
        UPlug* p = GetPlug(e->parm1);
        if (!p)
            break;
        const bool run = e->eventType == UET_EVENT_STREAMING_START;
        // A set value and a streaming stop both show onSetPin a one-off state, which then falls to
        // ST_STOP. Only a streaming start leaves the plug at ST_RUN, until its next event.
        p->state = run ? ST_RUN : ST_ONE_OFF;
        onSetPin(e->timeStamp, p, p->state);
        if (!run)
            p->state = ST_STOP;
        break;
    }
    default:
        break;
    }
}

void ug_base::handleVoiceEvent(const ZorvaneEvent* e)
{
    IUgContainer* container = ParentContainer();
    if (!container)
        return;
    // The largest time marks a voice that is still sounding, that is, one with no silence start
    // noted.
    constexpr int64_t never = std::numeric_limits<int64_t>::max();
    const int voice = e->parm3();
    const bool streaming = e->parm1 == ST_RUN;
    switch (e->eventType)
    {
    case UET_VOICE_STREAMING_STATE:
        container->setVoiceSilenceStart(voice, streaming ? never : e->timeStamp);
        break;
    case UET_VOICE_LEVEL:
    {
        float level = 0.0f;
        // The level travels as the raw bits of a float in the integer parm2, so it is copied back
        // rather than converted.
        std::memcpy(&level, &e->parm2, sizeof(level));
        container->setVoicePeakLevel(voice, level);
        // Only a voice with no silence start gets one here. If silence was noted at 5000, a level
        // event at 5600 leaves it at 5000, so repeated events do not put off the end of the voice.
        // This comes before the done check, which is made for the same voice.
        if (!streaming && container->voiceSilenceStart(voice) == never)
            container->setVoiceSilenceStart(voice, e->timeStamp);
        container->voiceDoneCheck(voice, e->timeStamp);
        break;
    }
    default:
        container->voiceDoneCheck(voice, e->timeStamp);
        break;
    }
}

void ug_base::SetPinValue(int64_t time, int plugIndex, int datatype, const void* data, int32_t size)
{
    // Done before the new event exists, so that it cannot be among the old ones. MIDI is left out
    // because a later message does not replace an earlier one.
    if (datatype != DT_MIDI && (flags & MF_SUSPENDED))
        DiscardOldPinEvents(plugIndex, datatype);

    ZorvaneEvent* e = allocateEvent();
    if (!e)
        return;
    if (size < 0)
        size = 0;
    if (!e->setData(data, size))
    {
        // Goes back directly rather than through ReleaseEvent: its type and pin are not filled in
        // yet, and no object reference has been taken.
        ZorvaneEvent::release(e);
        return;
    }
    e->timeStamp = time;
    e->eventType = datatype == DT_MIDI ? UET_EVENT_MIDI : UET_EVENT_SETPIN;
    e->parm1 = plugIndex;
    e->parm2 = size;
    if (datatype == DT_OBJECT && size == static_cast<int32_t>(sizeof(void*)))
    {
        // The event takes a reference of its own, which ReleaseEvent or releasePendingObjectValues
        // gives back.
        if (auto* object = static_cast<IPinValueObject*>(e->inlinePointer()))
            object->addRef();
    }
    AddEvent(e, datatype);
}

void ug_base::SendPinsCurrentValue(int64_t time, UPlug* p)
{
    const void* v = p->io_variable;
    // Without a variable an empty value is sent, as for the datatypes not listed below.
    if (!v)
    {
        p->Transmit(time, 0, nullptr);
        return;
    }
    switch (p->datatype)
    {
    case DT_ENUM:
    {
        // Only 16 bits are stored for an enum, so reading four bytes would run past the variable;
        // the value is widened before it is sent.
        int16_t small = 0;
        std::memcpy(&small, v, sizeof(small));
        const int32_t value = small;
        p->Transmit(time, sizeof(value), &value);
        break;
    }
    case DT_TEXT:
    {
        const auto* text = static_cast<const std::wstring*>(v);
        p->Transmit(time, static_cast<int32_t>(text->size() * sizeof(wchar_t)), text->data());
        break;
    }
    case DT_DOUBLE:
    case DT_OBJECT:
        p->Transmit(time, 8, v);
        break;
    case DT_BOOL:
    {
        // Sent as 32 bits, which UpdateInputVariable reads back through its path for sizes other
        // than 1.
        const int32_t value = *static_cast<const bool*>(v) ? 1 : 0;
        p->Transmit(time, sizeof(value), &value);
        break;
    }
    case DT_FLOAT:
    case DT_INT:
        p->Transmit(time, 4, v);
        break;
    case DT_BLOB:
    {
        const auto* blob = static_cast<const MpBlob*>(v);
        p->Transmit(time, blob->getSize(), blob->getData());
        break;
    }
    case DT_STRING_UTF8:
    {
        const auto* text = static_cast<const std::string*>(v);
        p->Transmit(time, static_cast<int32_t>(text->size()), text->data());
        break;
    }
    default:
        p->Transmit(time, 0, nullptr);
        break;
    }
}

void ug_base::SendPendingOutputChanges()
{
    for (ZvPlug* zp : plugs)
    {
        auto* p = static_cast<UPlug*>(zp);
        if (!p->isOutput() || (p->flags & UPF_PENDING_OUTPUT) == 0)
            continue;
        // An audio output has no single value to send, so only its stream state goes out.
        if (p->datatype == DT_AUDIO)
            p->TransmitState(m_clock, ST_ONE_OFF);
        else
            SendPinsCurrentValue(m_clock, p);
        p->flags &= ~UPF_PENDING_OUTPUT;
    }
}

void ug_base::process_sleep(int /*bufferOffset*/, int /*sampleFrames*/)
{
    // Has the signature of a process function, so a module switched to it goes to sleep when it is
    // next processed.
    SleepMode();
}

void ug_base::ResetStaticOutput()
{
    static_output_count = audioMaster ? audioMaster->BlockSize() : 0;
}

void ug_base::Resume()
{
    if ((flags & MF_SUSPENDED) == 0)
        return;
    flags &= ~MF_SUSPENDED;
    // A sleeping module with no event pending stays asleep; with one it is woken. A module that
    // was awake is handed back to the audio master instead.
    if (sleeping)
    {
        if (!eventsPending())
            return;
        Wake();
    }
    else if (audioMaster)
    {
        audioMaster->InsertBlockDev(this);
    }
    // A static output count that is still running starts again at a full block.
    if (static_output_count > 0)
        ResetStaticOutput();
}

bool ug_base::BypassPin(UPlug* source, UPlug* destination)
{
    if (!source || !destination)
        return false;
    // Storage of its own would be lost, and later freed twice, once the
    // variable designates the source's.
    if (destination->ownsStorage())
        destination->DestroyBuffer();
    // From here on both plugs share one variable and, for audio, one buffer, so the source's
    // storage has to last as long as the destination uses it.
    destination->io_variable = source->io_variable;
    if (destination->datatype == DT_AUDIO)
        destination->buffer = source->buffer;
    // The module's own pointer has to follow, or its process code would go on using the former
    // buffer.
    if (destination->bufferPointer)
        *destination->bufferPointer = destination->buffer;
    return true;
}

int ug_base::calcReportedLatency()
{
    // -1 means not yet computed. Keeping the result means a module reached over several paths is
    // worked out once.
    if (cachedReportedLatency != -1)
        return cachedReportedLatency;
    cachedReportedLatency = 0; // also what a loop back to here reads
    int largest = 0;
    for (ZvPlug* p : plugs)
    {
        if (p->isOutput())
            continue;
        for (ZvPlug* source : p->connections)
            largest = std::max(largest, static_cast<ug_base*>(source->UG())->calcReportedLatency());
    }
    // The slowest path counts: sources reporting 64 and 256 give 256, and a self latency of 32
    // makes it 288 if the limit allows.
    cachedReportedLatency = largest;
    if (const int own = getReportedSelfLatency(); own != 0)
    {
        // Without an audio master the limit is 0, so a module with a positive sum then reports 0.
        const int most = audioMaster ? audioMaster->latencyCompensationMax() : 0;
        cachedReportedLatency = std::min(largest + own, most);
    }
    return cachedReportedLatency;
}

int ug_base::calcDelayCompensation()
{
    if (cachedDelayCompensation != -1)
        return cachedDelayCompensation;
    cachedDelayCompensation = 0; // also what a loop back to here reads
    // The first pass only finds the range of delays arriving at the inputs. If sources bring 64
    // and 256 samples, the second pass puts an adjuster of 192 behind the faster one, and both
    // then arrive at 256.
    int largest = 0;
    int smallest = INT_MAX;
    for (ZvPlug* p : plugs)
    {
        if (p->isOutput())
            continue;
        for (ZvPlug* source : p->connections)
        {
            const int d = static_cast<ug_base*>(source->UG())->calcDelayCompensation();
            largest = std::max(largest, d);
            smallest = std::min(smallest, d);
        }
    }
    cachedDelayCompensation = largest;

    // The smallest value stays at INT_MAX when nothing is connected, and equal delays need no
    // adjuster.
    if (smallest != INT_MAX && smallest != largest)
    {
        // Adjusters join the container, not this module: the plug list stays.
        for (ZvPlug* zp : plugs)
        {
            if (zp->isOutput())
                continue;
            // A copy, because insertLatencyAdjuster removes and adds connections of this very plug
            // while the loop runs.
            const std::vector<ZvPlug*> sources = zp->connections;
            for (ZvPlug* source : sources)
            {
                // The first pass has filled the caches, so this only reads the value back.
                const int d = static_cast<ug_base*>(source->UG())->calcDelayCompensation();
                if (d < largest)
                    insertLatencyAdjuster(static_cast<UPlug*>(source), static_cast<UPlug*>(zp), largest, largest - d);
            }
        }
    }

    // The self latency field, not getReportedSelfLatency: a module may
    // report to the host a delay that parallel paths must not wait for.
    if (latency != 0)
    {
        const int most = audioMaster ? audioMaster->latencyCompensationMax() : 0;
        cachedDelayCompensation = std::min(cachedDelayCompensation + latency, most);
    }
    return cachedDelayCompensation;
}

void ug_base::insertLatencyAdjuster(UPlug* source, UPlug* input, int totalDelay, int delay)
{
    IUgContainer* container = ParentContainer();
    const bool audio = input->datatype == DT_AUDIO;
    Module_Info* info =
        CModuleFactory::Instance()->GetById(audio ? L"ZV LatencyAdjust" : L"ZV LatencyAdjust-eventbased2");
    auto* adjuster = container && info ? dynamic_cast<ug_base*>(info->BuildSynthOb()) : nullptr;
    // No connection has been touched yet, so when the adjuster cannot be built the direct one
    // remains, without the delay.
    if (!adjuster)
        return;

    // Taken out before the adjuster is wired in, or the input would receive the undelayed signal
    // beside the delayed one.
    source->DeleteConnection(input);
    if (audioMaster)
        audioMaster->AssignTemporaryHandle(adjuster);
    adjuster->AddFixedPlugs();
    adjuster->SetAudioMaster(audioMaster);
    container->AddUG(adjuster);
    adjuster->parameterContainer = parameterContainer;
    adjuster->SetupDynamicPlugs();
    // The audio adjuster gets its delay here and the event-based one its datatype; the latency
    // field is set for both at the end.
    if (LatencyAdjust* a = LatencyAdjust::of(adjuster))
        a->setDelay(delay);
    else if (auto* e = dynamic_cast<LatencyAdjustEventBased2*>(adjuster))
        e->setDatatype(input->datatype);

    UPlug* adjusterIn = adjuster->GetPlug(0);
    UPlug* adjusterOut = adjuster->GetPlug(1);
    if (!adjusterIn || !adjusterOut)
        return;
    connect(source, adjusterIn);
    // Straight to the input itself, beside its other sources.
    adjusterOut->connections.push_back(input);
    input->connections.push_back(adjusterOut);
    if (adjusterOut->io_variable && input->io_variable && !audio)
        input->CloneBufferValue(*adjusterOut);

    const bool polyphonicSource =
        (source->Owner()->flags & MF_POLYPHONIC) || (source->flags & UPF_POLYPHONIC_SETTER_OUTPUT);
    // Both ends must agree: the source delivers voices and this module takes them, either
    // polyphonic itself or as an aggregator. Otherwise the adjuster is not made polyphonic.
    if (polyphonicSource && (flags & (MF_POLYPHONIC | MF_VOICE_AGGREGATOR)))
        adjuster->SetPolyphonic(true);
    // Filling the cache keeps calcDelayCompensation from working the adjuster out again. The total
    // already contains its own delay: a source at 64 and a delay of 192 give 256.
    adjuster->cachedDelayCompensation = totalDelay;
    adjuster->latency = delay;
}

bool ug_base::PPGetActiveFlag()
{
    constexpr int32_t both = UPF_POLYPHONY_PASSES | UPF_DOWNSTREAM;
    for (ZvPlug* p : plugs)
    {
        // Both flags have to be on the same input; one flag on each of two inputs does not count.
        if (!p->isOutput() && (p->flags & both) == both)
            return true;
    }
    return false;
}

void ug_base::SetPolyphonic(bool on)
{
    if (on)
        flags |= MF_POLYPHONIC;
    else
        flags &= ~MF_POLYPHONIC;
}

IUgContainer* ug_base::ParentContainer() const
{
    // Null both without a parent and when the parent is not an IUgContainer, so callers have to
    // test the result.
    return dynamic_cast<IUgContainer*>(parentContainer);
}

ug_base* ug_base::ContainerModule() const
{
    return parentContainer ? dynamic_cast<ug_base*>(parentContainer->containerModule()) : nullptr;
}

IZvAudioMaster* ug_base::OutermostAudioMaster() const
{
    IZvAudioMaster* master = audioMaster;
    // Climbs from an inner master to the master of the module that owns it, and stops at one that
    // is not inner or has no owner. Two nested inner masters take two steps. The result is null
    // when this module or an owner on the way has no master, and the hop limit ends a loop.
    for (int i = 0; master && i < kMaxHops; ++i)
    {
        auto* inner = dynamic_cast<IInnerAudioMaster*>(master);
        ug_base* owner = inner ? inner->ownerModule() : nullptr;
        if (!owner)
            break;
        master = owner->AudioMaster();
    }
    return master;
}
