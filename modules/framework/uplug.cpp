/*
 * Holds a module's plug: its links to other plugs, the storage of its value and the sending of
 * values and stream states. Transmit remembers the bytes and sets them on each connected module,
 * whereas audio lies in buffers that connected plugs share, and TransmitState only tells receivers
 * whether the samples are moving. A value lives in the module's variable, in storage the plug
 * makes itself, or in a buffer arranged with the audio master. SetDefault finds or creates the
 * source of a default and marks it pending; SetDefault2 changes an existing source and sends at
 * once.
 */
#include "modules/framework/uplug.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "modules/framework/ug_base.h"
#include "sdk/core/mp_blob.h"
#include "sdk/text/base64.h"
#include "sdk/text/c_number_text.h"
#include "sdk/text/unicode_conversion.h"

namespace
{
// Tie, proxy and upstream chains are short; a longer one is a loop in a bad patch.
constexpr int kMaxHops = 256;

int32_t plugFlagsOf(const InterfaceObject& pin)
{
    int32_t f = 0;
    if (pin.GetPPActiveFlag())
        f |= UPF_POLYPHONY_PASSES;
    if (pin.GetFlags() & IO_ADDER)
        f |= UPF_ADDER_INPUT;
    if (pin.isParameterPlug())
        f |= UPF_PARAMETER;
    if (pin.isHostControlPlug())
        f |= UPF_HOST_CONTROL;
    return f;
}

// Removes a single entry. Two plugs joined twice hold two entries each, and DeleteConnectors comes
// here once per entry, so both sides stay equal.
void removeFirst(std::vector<ZvPlug*>& list, const ZvPlug* p)
{
    const auto it = std::find(list.begin(), list.end(), p);
    if (it != list.end())
        list.erase(it);
}
} // namespace

UPlug::UPlug(ug_base* owner, const InterfaceObject& pin)
    : ZvPlug(owner, pin.GetDirection(), pin.GetDatatype()), io_variable(pin.GetVarAddr()),
      bufferPointer(pin.GetBufferPointer()), pinId(pin.getPlugDescID())
{
    flags = plugFlagsOf(pin);
}

UPlug::UPlug(ug_base* owner, EDirection direction, EPlugDataType datatype) : ZvPlug(owner, direction, datatype) {}

// Links and the value variable are not taken over; only direction, type, pin id and flags are.
UPlug::UPlug(ug_base* owner, const UPlug& other) : ZvPlug(owner, other.direction, other.datatype), pinId(other.pinId)
{
    // The copy has no storage yet, whatever the original owns.
    flags = other.flags & ~UPF_OWNS_STORAGE;
}

UPlug::~UPlug()
{
    // Frees storage while the type and flags still say what it is. The spare block is freed
    // separately, since DestroyBuffer knows only the adopted one. Partners are not told, so a plug
    // that dies before them needs DeleteConnectors first, or they keep a dangling pointer.
    DestroyBuffer();
    delete[] spareBuffer_;
    // The partners may be gone already when a graph is torn down.
    connections.clear();
}

ug_base* UPlug::Owner() const
{
    return static_cast<ug_base*>(owner);
}

// ---------------------------------------------------------------------------
// Connections

void UPlug::DeleteConnectors()
{
    for (ZvPlug* other : connections)
        removeFirst(other->connections, this);
    connections.clear();
}

void UPlug::DisConnect(UPlug* other)
{
    // One side only: the other plug still lists this one. DeleteConnection does both sides.
    removeFirst(connections, other);
}

void UPlug::DeleteConnection(UPlug* other)
{
    DisConnect(other);
    if (other)
        other->DisConnect(this);
}

bool UPlug::HasNonDefaultConnection() const
{
    if (connections.empty())
        return false;
    if (isOutput())
        return true;
    // For an input, the first connection decides: a source that belongs to a default setter does
    // not count as a real connection.
    return (firstConnection()->Owner()->flags & MF_DEFAULT_SETTER) == 0;
}

UPlug* UPlug::ReRoute()
{
    // Cuts a tied pair out of the signal path: each partner of the tied plug is joined directly to
    // each partner of this one, so one source and three destinations give three connections.
    // Returns the tied plug, or null if there is none.
    UPlug* tied = tiedTo;
    if (!tied)
        return nullptr;
    // Copied into lists of their own, because DeleteConnectors empties the connections that are
    // being read.
    std::vector<UPlug*> sources;
    for (size_t i = 0; i < tied->connections.size(); ++i)
        sources.push_back(tied->connection(i));
    std::vector<UPlug*> destinations;
    for (size_t i = 0; i < connections.size(); ++i)
        destinations.push_back(connection(i));

    // Taken out first, so that the destinations are free for their new source.
    DeleteConnectors();
    tied->DeleteConnectors();

    for (UPlug* source : sources)
    {
        for (UPlug* destination : destinations)
            Owner()->connect(source, destination);
    }
    // The tied plug has lost its connections, so SetDefault2 called on it needs this pointer to
    // find a live plug. With destinations A and B, B stands for both.
    if (isOutput() && !destinations.empty())
        tied->proxy = destinations.back();
    return tied;
}

// ---------------------------------------------------------------------------
// Values

void UPlug::storeLastTransmitted(int32_t size, const void* bytes)
{
    const size_t full = static_cast<size_t>(size > 0 ? size : 0);
    // assign reuses the string's capacity, so within the room made by ReserveValueStorage it does
    // not allocate.
    lastTransmitted.assign(static_cast<const char*>(bytes), full);
    if (datatype == DT_BOOL)
    {
        // Sent as one byte or as a 32-bit word.
        const auto* b = static_cast<const unsigned char*>(bytes);
        // All the bytes are combined, so the word 256, whose only nonzero byte is not at either
        // end, still reads as true.
        lastBool_ = 0;
        for (size_t i = 0; i < full; ++i)
            lastBool_ = static_cast<unsigned char>(lastBool_ | (b[i] != 0));
    }
}

void UPlug::Transmit(int64_t time, int32_t size, const void* bytes)
{
    if (!bytes)
        size = 0;
    // Stored even if there is no connection, so that lastValueRaw can report what was sent.
    storeLastTransmitted(size, bytes);
    for (size_t i = 0; i < connections.size(); ++i)
    {
        UPlug* to = connection(i);
        to->Owner()->SetPinValue(time, to->plugIndex, datatype, bytes, size);
    }
}

void UPlug::TransmitPolyphonic(int64_t time, int voice, int32_t size, const void* bytes)
{
    if (!bytes)
        size = 0;
    // There is one stored value for all voices, so it holds whatever was sent last, to whichever
    // voice.
    storeLastTransmitted(size, bytes);
    for (size_t i = 0; i < connections.size(); ++i)
    {
        UPlug* to = connection(i);
        ug_base* module = to->Owner();
        // A destination that is not polyphonic gets nothing here, whatever its voice number.
        if ((module->flags & MF_POLYPHONIC) && module->voiceNumber == voice)
            module->SetPinValue(time, to->plugIndex, datatype, bytes, size);
    }
    // A value sent at time 0 already serves as the starting value, so the output no longer counts
    // as pending.
    if (time == 0)
        flags &= ~UPF_PENDING_OUTPUT;
}

void UPlug::TransmitState(int64_t time, state_type newState)
{
    // Repeated run or stop states are dropped, but a one-off passes this test, since it announces
    // a new value on a stream that stays still.
    if ((newState == ST_STOP || newState == ST_RUN) && newState == state)
        return;
    // A one-off leaves the state at stop and notes its time, so a second one at the same time ends
    // here, and one at a later time goes out.
    if (newState == ST_ONE_OFF && oneOffClock == time && state < ST_RUN)
        return;

    state = newState;
    // Stop and one-off both go out as a streaming stop; the difference exists only on the sending
    // side.
    const int32_t type = newState == ST_RUN ? UET_EVENT_STREAMING_START : UET_EVENT_STREAMING_STOP;
    for (size_t i = 0; i < connections.size(); ++i)
    {
        UPlug* to = connection(i);
        ug_base* module = to->Owner();
        if (module->flags & MF_SUSPENDED)
            module->DiscardOldPinEvents(to->plugIndex, to->datatype);
        ZorvaneEvent* e = module->allocateEvent();
        // Without a free event this receiver is skipped and the others still get theirs.
        if (!e)
            continue;
        e->timeStamp = time;
        e->eventType = type;
        e->parm1 = to->plugIndex;
        module->AddEvent(e, to->datatype);
    }

    if (newState == ST_ONE_OFF)
    {
        // The stream rests after a one-off, so a plain stop that follows is dropped as a repeat,
        // while a run is sent.
        state = ST_STOP;
        oneOffClock = time;
    }
    else
    {
        oneOffClock = 0;
    }
}

// The view points into memory of the plug or its module and does not own it, so it must be used
// before the value changes or the storage goes away. An empty view means there is no value.
RawView UPlug::lastValueRaw() const
{
    // An input transmits nothing: its last value is the one it holds.
    if (!isOutput() && io_variable)
    {
        switch (datatype)
        {
        case DT_ENUM:
            return {io_variable, sizeof(int16_t)};
        case DT_BOOL:
            return {io_variable, sizeof(bool)};
        case DT_FLOAT:
        case DT_INT:
            return {io_variable, sizeof(int32_t)};
        case DT_DOUBLE:
            return {io_variable, sizeof(double)};
        default:
            break;
        }
    }
    switch (datatype)
    {
    // Text and blobs come from the variable for outputs too, so a value written but not yet sent
    // is what the caller sees. The sizes are in bytes, not characters.
    case DT_TEXT:
        if (const auto* text = static_cast<const std::wstring*>(io_variable))
            return {text->data(), text->size() * sizeof(wchar_t)};
        return {};
    case DT_STRING_UTF8:
        if (const auto* text = static_cast<const std::string*>(io_variable))
            return {text->data(), text->size()};
        return {};
    case DT_BLOB:
        if (const auto* blob = static_cast<const MpBlob*>(io_variable))
            return {blob->getData(), static_cast<size_t>(blob->getSize())};
        return {};
    case DT_ENUM:
        // Sent as 32 bits, held as the low 16.
        return {lastTransmitted.data(), std::min<size_t>(lastTransmitted.size(), 2)};
    case DT_BOOL:
        // The size stays 0 until something has been sent, which tells "no value yet" apart from
        // false.
        return {&lastBool_, lastTransmitted.empty() ? size_t{0} : size_t{1}};
    default:
        return {lastTransmitted.data(), lastTransmitted.size()};
    }
}

float UPlug::getValue() const
{
    if (!buffer)
        return 0.0f;
    const int position = Owner()->getBlockPosition();
    // A negative position falls back to the first sample of the block.
    return position >= 0 ? buffer[position] : buffer[0];
}

bool UPlug::CheckAllSame(float& firstValue) const
{
    IZvAudioMaster* master = Owner()->AudioMaster();
    const int n = master ? master->BlockSize() : 0;
    firstValue = 0.0f;
    // A plug without a buffer or a block size counts as constant at 0.
    if (!buffer || n <= 0)
        return true;
    firstValue = buffer[0];
    for (int i = 1; i < n; ++i)
    {
        // NaN differs from itself, so a block of more than one sample that starts with NaN is
        // reported as changing.
        if (buffer[i] != firstValue)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Storage

void UPlug::CreateBuffer()
{
    if (datatype == DT_AUDIO)
    {
        // For audio the variable is the buffer pointer, not the samples, so readers see a new
        // buffer as soon as the pointer changes.
        io_variable = &buffer;
        // Only outputs register, and only once: a plug with a constant buffer or a block of its
        // own must not get a second source.
        if (isOutput() && bufferSource_ == BufferSource::None && !ownsStorage())
        {
            if (IZvAudioMaster* master = Owner()->OutermostAudioMaster())
            {
                master->RegisterPin(this);
                bufferSource_ = BufferSource::Registered;
            }
        }
        return;
    }
    // The module supplied a variable of its own, so the value lives there and the plug must not
    // own it.
    if (io_variable)
        return;

    switch (datatype)
    {
    case DT_ENUM:
    case DT_BOOL:
    case DT_FLOAT:
    case DT_INT:
    case DT_DOUBLE:
    case DT_OBJECT:
        std::memset(valueSlot_, 0, sizeof(valueSlot_));
        io_variable = valueSlot_;
        break;
    case DT_TEXT:
        io_variable = new std::wstring;
        break;
    case DT_STRING_UTF8:
        io_variable = new std::string;
        break;
    case DT_MIDI:
        // A MIDI input keeps no value; a MIDI output holds one plug pointer, null at first.
        if (!isOutput())
            return;
        io_variable = new UPlug*(nullptr);
        break;
    case DT_BLOB:
        io_variable = new MpBlob;
        break;
    default:
        return;
    }
    // DestroyBuffer deletes by this flag, so it is set only for storage made here. For the value
    // slot there is nothing to delete.
    flags |= UPF_OWNS_STORAGE;
}

void UPlug::DestroyBuffer()
{
    if (datatype == DT_AUDIO)
    {
        if (ownBuffer_)
        {
            // The pointer is cleared only if it refers to the block about to go; a buffer from the
            // audio master stays in place. Its registration is ended by unregisterBuffer, not
            // here.
            if (buffer == ownBuffer_)
                buffer = nullptr;
            delete[] ownBuffer_;
            ownBuffer_ = nullptr;
            ownBufferLength_ = 0;
        }
        if (!isOutput())
            io_variable = nullptr;
        flags &= ~UPF_OWNS_STORAGE;
        return;
    }
    if ((flags & UPF_OWNS_STORAGE) == 0)
        return;
    // Each delete has to name the type that CreateBuffer allocated, because deleting through a
    // void pointer would run no destructor.
    switch (datatype)
    {
    case DT_TEXT:
        delete static_cast<std::wstring*>(io_variable);
        break;
    case DT_STRING_UTF8:
        delete static_cast<std::string*>(io_variable);
        break;
    case DT_MIDI:
        delete static_cast<UPlug**>(io_variable);
        break;
    case DT_BLOB:
        delete static_cast<MpBlob*>(io_variable);
        break;
    default:
        break; // the value slot
    }
    io_variable = nullptr;
    flags &= ~UPF_OWNS_STORAGE;
}

void UPlug::CloneBufferValue(const UPlug& other)
{
    // The types must match, since the width copied below is chosen from this plug's type alone.
    if (!io_variable || !other.io_variable || datatype != other.datatype)
        return;
    switch (datatype)
    {
    case DT_ENUM:
        std::memcpy(io_variable, other.io_variable, 2);
        break;
    case DT_TEXT:
        *static_cast<std::wstring*>(io_variable) = *static_cast<const std::wstring*>(other.io_variable);
        break;
    case DT_STRING_UTF8:
        *static_cast<std::string*>(io_variable) = *static_cast<const std::string*>(other.io_variable);
        break;
    case DT_DOUBLE:
        std::memcpy(io_variable, other.io_variable, 8);
        break;
    case DT_BOOL:
        std::memcpy(io_variable, other.io_variable, 1);
        break;
    case DT_FLOAT:
    case DT_INT:
        std::memcpy(io_variable, other.io_variable, 4);
        break;
    case DT_AUDIO:
        *static_cast<float**>(io_variable) = *static_cast<float* const*>(other.io_variable);
        break;
    default:
        break;
    }
}

void UPlug::PrepareOwnBuffer(int blockSize)
{
    // Sets a zeroed block aside, so that SetBufferValue can later give a running module its own
    // buffer without allocating. This call allocates itself and belongs outside the audio thread.
    if (datatype != DT_AUDIO || ownsStorage() || blockSize <= 0)
        return;
    // A spare that is long enough is kept: one of 256 frames also serves a block of 128.
    if (spareBuffer_ && spareBufferLength_ >= blockSize)
        return;
    delete[] spareBuffer_;
    spareBuffer_ = new float[static_cast<size_t>(blockSize)]();
    spareBufferLength_ = blockSize;
}

void UPlug::ReserveValueStorage()
{
    // Any value that can travel as an event is kept whole without allocating;
    // fixed-width values fit the string's own small buffer.
    if (isOutput() && (datatype == DT_TEXT || datatype == DT_STRING_UTF8 || datatype == DT_BLOB ||
                       datatype == DT_MIDI || datatype == DT_STRUCT))
        lastTransmitted.reserve(static_cast<size_t>(EventPool::kLargestDataBlock));
    if (!io_variable)
        return;
    // An input takes its values from events, so no larger one ever arrives;
    // an output's storage holds its module's values and defaults.
    const size_t room = isOutput() ? kReservedValueBytes : static_cast<size_t>(EventPool::kLargestDataBlock);
    switch (datatype)
    {
    case DT_TEXT:
    {
        auto* text = static_cast<std::wstring*>(io_variable);
        // Asking for less than the current capacity may shrink a string before C++20, hence the
        // maximum. The room is in bytes and is divided into wide characters.
        text->reserve(std::max(text->capacity(), room / sizeof(wchar_t)));
        break;
    }
    case DT_STRING_UTF8:
    {
        auto* text = static_cast<std::string*>(io_variable);
        text->reserve(std::max(text->capacity(), room));
        break;
    }
    case DT_BLOB:
    {
        // Growing a blob does not keep its bytes.
        auto* blob = static_cast<MpBlob*>(io_variable);
        const int32_t size = blob->getSize();
        if (size >= static_cast<int32_t>(room))
            break;
        const std::vector<unsigned char> kept(blob->getData(), blob->getData() + size);
        // Growing and then shrinking leaves the size as it was but the array large, so later
        // values up to this room fit without allocating.
        blob->resize(static_cast<int32_t>(room));
        blob->resize(size);
        if (size > 0)
            std::memcpy(blob->getData(), kept.data(), kept.size());
        break;
    }
    default:
        break;
    }
}

void UPlug::adoptOwnBuffer(float* block, int length)
{
    // Takes ownership of the block, which must come from new[] because DestroyBuffer uses
    // delete[].
    ownBuffer_ = block;
    ownBufferLength_ = length;
    flags |= UPF_OWNS_STORAGE;
    buffer = block;
    io_variable = &buffer;
    if (bufferPointer)
        *bufferPointer = block;
    // Connected plugs hold copies of the buffer pointer, and their modules may hold another, so
    // each one is repointed. The notice lets modules that passed the pointer on, such as ug_zmpi,
    // do so again.
    for (size_t i = 0; i < connections.size(); ++i)
    {
        UPlug* other = connection(i);
        other->buffer = block;
        if (other->bufferPointer)
            *other->bufferPointer = block;
        other->Owner()->OnBufferReassigned();
    }
}

void UPlug::SetBufferValue(const std::string& text)
{
    if (datatype == DT_AUDIO)
    {
        const double volts = c_number_text::parseDouble(text.c_str());
        // The value is written only into a block the plug owns; a buffer from the audio master is
        // replaced, not overwritten.
        if (!ownsStorage())
        {
            IZvAudioMaster* master = Owner()->AudioMaster();
            const int n = master ? master->BlockSize() : 0;
            float* block = nullptr;
            int length = 0;
            if (spareBuffer_ && spareBufferLength_ >= n)
            {
                block = spareBuffer_;
                length = spareBufferLength_;
                // Ownership moves to adoptOwnBuffer; if the spare pointer stayed set, the
                // destructor would free the block twice.
                spareBuffer_ = nullptr;
                spareBufferLength_ = 0;
            }
            else if ((Owner()->flags & MF_OPEN) == 0 && n > 0)
            {
                // Not running yet: allocating is fine here.
                block = new float[static_cast<size_t>(n)]();
                length = n;
            }
            // On an open module with no fitting spare, the old buffer stays rather than allocating
            // while it runs.
            if (!block)
                return;
            adoptOwnBuffer(block, length);
        }
        // A text of "5" fills the block with 0.5, over its full length even if that exceeds the
        // block size.
        std::fill(ownBuffer_, ownBuffer_ + ownBufferLength_, static_cast<float>(volts * 0.1));
        return;
    }

    if (!io_variable)
        return;
    switch (datatype)
    {
    case DT_ENUM:
    {
        const auto value = static_cast<int16_t>(c_number_text::parseLong(text.c_str(), 10));
        std::memcpy(io_variable, &value, sizeof(value));
        break;
    }
    case DT_TEXT:
        WbUnicodeConversions::Utf8ToWstring(text.data(), text.size(), *static_cast<std::wstring*>(io_variable));
        break;
    case DT_DOUBLE:
    {
        const double value = c_number_text::parseDouble(text.c_str());
        std::memcpy(io_variable, &value, sizeof(value));
        break;
    }
    case DT_BOOL:
        *static_cast<bool*>(io_variable) = c_number_text::parseLong(text.c_str(), 10) != 0;
        break;
    case DT_FLOAT:
    {
        const auto value = static_cast<float>(c_number_text::parseDouble(text.c_str()));
        std::memcpy(io_variable, &value, sizeof(value));
        break;
    }
    case DT_INT:
    {
        const auto value = static_cast<int32_t>(c_number_text::parseLong(text.c_str(), 10));
        std::memcpy(io_variable, &value, sizeof(value));
        break;
    }
    case DT_BLOB:
    {
        // Decoded straight into the blob, whose array is kept when the bytes fit.
        auto* blob = static_cast<MpBlob*>(io_variable);
        const size_t size = Base64::decodedSize(text.data(), text.size());
        // Blob sizes are 32-bit, so a larger result leaves the old value in place.
        if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
            break;
        blob->resize(static_cast<int32_t>(size));
        if (size > 0)
            Base64::decodeInto(text.data(), text.size(), blob->getData());
        break;
    }
    case DT_STRING_UTF8:
        static_cast<std::string*>(io_variable)->assign(text);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Defaults

void UPlug::SetDefault(const std::string& text)
{
    // Walks towards the plug that supplies the value. An output takes the text itself, an
    // unconnected input gets a new source, and a connected input passes the text to whatever feeds
    // it.
    UPlug* p = this;
    for (int hop = 0; p && hop < kMaxHops; ++hop)
    {
        if (p->datatype == DT_MIDI || (p->flags & UPF_HOST_CONTROL))
            return;

        ug_base* module = p->Owner();
        if (p->isOutput())
        {
            if (p->datatype == DT_AUDIO)
                p->registerConstant(text);
            else
            {
                // An output whose module supplied a variable already has a place for the value.
                if (!p->io_variable)
                    p->CreateBuffer();
                p->SetBufferValue(text);
            }
            // Nothing is sent here; the mark leaves that to a later step.
            p->flags |= UPF_PENDING_OUTPUT;
            return;
        }

        if (p->tiedTo && p->tiedTo->proxy)
        {
            p = p->tiedTo->proxy;
            continue;
        }

        if (p->connections.empty())
        {
            const bool parameter = (p->flags & UPF_PARAMETER) != 0;
            ug_base* supplier = nullptr;
            if (parameter)
                supplier = module->parentContainer
                               ? dynamic_cast<ug_base*>(module->parentContainer->GetParameterSetter())
                               : nullptr;
            else if (IUgContainer* container = module->ParentContainer())
                supplier = container->GetDefaultSetter();
            // With no setter to hold the source, the text is dropped without notice.
            if (!supplier)
                return;
            auto* source = new UPlug(supplier, DR_OUT, p->datatype);
            if (parameter)
                source->flags |= UPF_PARAMETER;
            supplier->AddPlug(source);
            supplier->connect(source, p);
            if (parameter)
            {
                // The setter sends the parameter's value itself.
                source->CreateBuffer();
            }
            else
            {
                if (source->datatype == DT_AUDIO)
                    source->registerConstant(text);
                else
                {
                    source->CreateBuffer();
                    source->SetBufferValue(text);
                }
                source->flags |= UPF_PENDING_OUTPUT;
            }
            // Lets later calls on plugs tied to the same partner find this source through the test
            // further up.
            if (p->tiedTo)
                p->tiedTo->proxy = source;
            return;
        }

        // Only the first connection is followed when there is no proxy.
        p = p->proxy ? p->proxy : p->firstConnection();
    }
}

void UPlug::unregisterBuffer()
{
    if (bufferSource_ == BufferSource::None)
        return;
    if (IZvAudioMaster* master = Owner()->OutermostAudioMaster())
        master->UnRegisterPin(this);
    bufferSource_ = BufferSource::None;
}

void UPlug::registerConstant(const std::string& text)
{
    io_variable = &buffer;
    IZvAudioMaster* master = Owner()->OutermostAudioMaster();
    if (!master)
        return;
    // A plug has one buffer source at a time, so an ordinary registration is given up before the
    // constant takes its place.
    if (bufferSource_ == BufferSource::Registered)
        master->UnRegisterPin(this);
    master->RegisterConstantPin(this, text.c_str());
    bufferSource_ = BufferSource::Constant;
}

void UPlug::SetDefault2(const std::string& text)
{
    UPlug* p = this;
    for (int hop = 0; p && !p->isOutput() && hop < kMaxHops; ++hop)
    {
        if (p->proxy)
        {
            p = p->proxy;
            continue;
        }
        // The default comes from upstream: follow first plugs to the default setter.
        UPlug* reached = p->firstConnection();
        // Passes through modules in between by way of their plug 0 only. An input fed by X, whose
        // plug 0 is fed by a default setter, ends at that setter's output.
        for (int up = 0; reached && (reached->Owner()->flags & MF_DEFAULT_SETTER) == 0 && up < kMaxHops; ++up)
        {
            ug_base* module = reached->Owner();
            UPlug* first = module->GetPlug(0);
            reached = first ? first->firstConnection() : nullptr;
        }
        // The input is driven by something other than a default, so a new default has no effect on
        // it.
        if (!reached || (reached->Owner()->flags & MF_DEFAULT_SETTER) == 0)
            return;
        const int index = reached->plugIndex;
        int clones = 0;
        // The setter may have been cloned, and the matching output has the same index in each
        // clone. The count limit ends the loop if the chain is circular.
        for (ug_base* setter = reached->Owner(); setter && clones < (1 << 20); setter = setter->NextClone(), ++clones)
        {
            if (UPlug* target = setter->GetPlug(index); target && target->isOutput())
                target->SetDefault2(text);
        }
        return;
    }
    // Also reached when the hop limit ran out while still on an input.
    if (!p || !p->isOutput())
        return;

    ug_base* module = p->Owner();
    // A sleeping module is woken before the change, unless it is suspended.
    if (module->sleeping && (module->flags & MF_SUSPENDED) == 0)
        module->Wake();
    p->SetBufferValue(text);
    // The value is stored first and then sent. Audio receivers already share the samples, so they
    // only need a one-off state to notice the change.
    if (p->datatype != DT_AUDIO)
        module->SendPinsCurrentValue(module->m_clock, p);
    else
        p->TransmitState(module->m_clock, ST_ONE_OFF);
}
