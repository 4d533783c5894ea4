/*
 * Runs a classic zmpi module as a node of the engine's graph and serves as the host object that
 * module calls back. Open prepares the failure texts, opens the module and hands it its audio
 * buffers; after that DoProcess passes on spans of frames together with the events due in them.
 * bufferOffset ties these calls together: it holds the position the module's buffer pointers stand
 * for, and -1 forces them to be handed out again. GUI messages come in through OnUiNotify2 and
 * leave through sendMessageToGui. The iterators at the end let a module walk its adapter's pins
 * and clones.
 */
#include "modules/framework/ug_plugin3.h"

#include "modules/framework/plugin_host_common.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "bundle/protected_file2.h"
#include "engine/zv_audio_master.h"
#include "engine/zv_shell_dsp.h"
#include "sdk/files/file_helpers.h"
#include "sdk/queue/streams.h"
#include "sdk/text/conversion.h"
#include "sdk/text/unicode_conversion.h"

namespace
{
constexpr int32_t kSdkMessage = id_to_long("sdk");
// Handle, id, payload size, message id and message size.
constexpr int64_t kGuiRecordOverhead = 20;
// Clone chains are short; a longer one is a loop in a broken graph.
constexpr int kMaxClones = 1 << 20;

// The engine's event record carries a whole classic event from its time
// delta on, so the module reads the engine's records in place.
#define VT_SAME_PLACE(engineField, classicField)                                                               \
    static_assert(offsetof(ZorvaneEvent, engineField) - offsetof(ZorvaneEvent, timeDelta) ==                  \
                      offsetof(zmpi::MpEvent, classicField) &&                                                 \
                  sizeof(ZorvaneEvent::engineField) == sizeof(zmpi::MpEvent::classicField))
VT_SAME_PLACE(timeDelta, time);
VT_SAME_PLACE(eventType, type);
VT_SAME_PLACE(parm1, pinId);
VT_SAME_PLACE(parm2, size);
VT_SAME_PLACE(inlineData, inlineData);
VT_SAME_PLACE(extraData, payloadPointer);
VT_SAME_PLACE(reserved, next);
#undef VT_SAME_PLACE
// The classic event must end exactly where the engine's reserved pointer ends; otherwise a module
// that copies or clears a whole MpEvent would touch bytes outside the matched fields.
static_assert(offsetof(ZorvaneEvent, reserved) - offsetof(ZorvaneEvent, timeDelta) + sizeof(void*) ==
              sizeof(zmpi::MpEvent));

// Moves the address and copies nothing, so writes through the view land in the engine's record:
// setting time overwrites timeDelta, and setting next overwrites reserved.
zmpi::MpEvent* classicView(ZorvaneEvent* e)
{
    return reinterpret_cast<zmpi::MpEvent*>(reinterpret_cast<unsigned char*>(e) + offsetof(ZorvaneEvent, timeDelta));
}

// The inverse of classicView, valid only for a pointer that classicView produced, since it steps
// back to the start of the surrounding engine record.
ZorvaneEvent* engineRecord(const zmpi::MpEvent* m)
{
    auto* bytes = reinterpret_cast<unsigned char*>(const_cast<zmpi::MpEvent*>(m));
    return reinterpret_cast<ZorvaneEvent*>(bytes - offsetof(ZorvaneEvent, timeDelta));
}

ug_plugin3Base* asAdapter(ug_base* module)
{
    return dynamic_cast<ug_plugin3Base*>(module);
}
} // namespace

// ---------------------------------------------------------------------------
// Engine side

int ug_plugin3Base::Open()
{
    // Comes before the module's open(), because the module may already call setPin from there, and
    // setPin passes texts_ on.
    prepareMessages();
    // OnUiNotify2 copies a message once, into the buffer of the module it is called on, and shows
    // that copy to the clones after it, so just the module that is its own CloneOf() sets room
    // aside. Reserving leaves the size at 0; a later resize up to 1024 bytes then needs no
    // allocation.
    if (CloneOf() == this)
        guiMessage_.reserve(kGuiMessageRoom);

    ug_base::Open();
    zmpi::IMpPlugin2* plugin = GetZmpiPlugin();
    opening_ = true;
    const int result = plugin ? plugin->open() : 0;
    opening_ = false;
    if (plugin)
    {
        for (ZvPlug* p : plugs)
        {
            if (p->datatype == DT_AUDIO)
                plugin->setBuffer(p->plugIndex, p->buffer);
        }
    }
    // The buffers were just handed over at their start, so a first call at position 0 with no
    // events can take the short path in DoProcess.
    bufferOffset = 0;
    return result;
}

// Gives the module pointers that already include the position, so it can count its frames from 0.
// A null buffer stays null instead of becoming a small bogus address.
void ug_plugin3Base::handAllBuffers(int bufferPosition)
{
    zmpi::IMpPlugin2* plugin = GetZmpiPlugin();
    if (!plugin)
        return;
    for (ZvPlug* p : plugs)
    {
        if (p->datatype == DT_AUDIO)
            plugin->setBuffer(p->plugIndex, p->buffer ? p->buffer + bufferPosition : nullptr);
    }
}

// Two calls in a row at position 0 leave the pointers valid. If a block is split into 32 frames at
// position 0 and 64 at position 32, the second call finds bufferOffset at 0, takes the long way
// and has the pointers moved on by 32.
void ug_plugin3Base::DoProcess(int bufferPosition, int sampleFrames)
{
    // Most calls have no event due and the buffers where they were: straight
    // to the module, without the event list's bookkeeping.
    if (!eventsPending() && bufferPosition == bufferOffset)
    {
        if (zmpi::IMpPlugin2* plugin = GetZmpiPlugin())
            plugin->process(sampleFrames, nullptr);
        m_clock += sampleFrames;
        return;
    }
    processWithEvents(bufferPosition, sampleFrames);
}

void ug_plugin3Base::processWithEvents(int bufferPosition, int sampleFrames)
{
    // The end is excluded. With the clock at 1000 and 64 frames, an event stamped 1063 is
    // delivered with time 63, while one stamped 1064 stays queued for the next call.
    const int64_t end = m_clock + sampleFrames;

    // Everything due in this span goes to the module as it is, in order.
    zmpi::MpEvent* first = nullptr;
    zmpi::MpEvent* last = nullptr;
    while (eventsPending() && events.next->timeStamp < end)
    {
        // Once unlinked, the record belongs to this call until ReleaseEvent below; nothing else
        // gives it back.
        ZorvaneEvent* e = events.next;
        unlinkEvent(e);
        // A voice suspend is the one event the engine side acts on here as well; the module still
        // receives it in the list.
        if (e->eventType == UET_SUSPEND_VOICE)
            ug_base::HandleEvent(e);
        zmpi::MpEvent* m = classicView(e);
        m->time = static_cast<int32_t>(e->timeStamp - m_clock);
        m->next = nullptr;
        if (last)
            last->next = m;
        else
            first = m;
        last = m;
    }

    // Also true after OnBufferReassigned, whose -1 equals no real position. The pointers have to
    // be right before process runs, as the module may read them from its first frame.
    if (bufferPosition != bufferOffset)
    {
        handAllBuffers(bufferPosition);
        bufferOffset = bufferPosition;
    }

    if (zmpi::IMpPlugin2* plugin = GetZmpiPlugin())
        plugin->process(sampleFrames, first);
    // Advanced only after the module has run, so its callbacks during process still see the clock
    // at the start of the span.
    m_clock = end;

    // The records are released after process because the module reads them in place. The link is
    // fetched first, since a released record may no longer be read.
    for (zmpi::MpEvent* m = first; m;)
    {
        zmpi::MpEvent* following = m->next;
        ReleaseEvent(engineRecord(m));
        m = following;
    }
}

void ug_plugin3Base::OnBufferReassigned()
{
    bufferOffset = -1;
}

void ug_plugin3Base::BuildHelperModule()
{
    plugin_hosts::buildHelperModule(*this);
}

// Points the module's destination pin straight at the source's buffer. While bufferOffset is -1
// the start of the buffer is used, as adding -1 would point before it; the next process call hands
// out the buffers again in that case.
bool ug_plugin3Base::BypassPin(UPlug* source, UPlug* destination)
{
    ug_base::BypassPin(source, destination);
    if (zmpi::IMpPlugin2* plugin = GetZmpiPlugin(); plugin && source && destination)
    {
        const int offset = std::max(bufferOffset, 0);
        plugin->setBuffer(destination->plugIndex, source->buffer ? source->buffer + offset : nullptr);
    }
    return true;
}

ug_base* ug_plugin3Base::Clone(CUGLookupList& /*lookup*/)
{
    // A fresh module object in a fresh adapter, with this one's set-up.
    ug_base* clone = moduleInfo ? dynamic_cast<ug_base*>(moduleInfo->BuildSynthOb()) : nullptr;
    // An adapter made by Create has no module attached, which is why the methods here test
    // GetZmpiPlugin() for null before using it.
    if (!clone)
        clone = Create();
    if (clone)
        SetupClone(clone);
    return clone;
}

bool ug_plugin3Base::PPGetActiveFlag()
{
    plugin_hosts::markSelfSilencing(*this);
    return ug_base::PPGetActiveFlag();
}

// Reads a message id, a size and that many bytes, and delivers them to this module and the clones
// after it in the chain. The stream can be read just once, so the bytes are copied first and the
// clones share the copy.
void ug_plugin3Base::OnUiNotify2(int messageId, zmpi::hosting::my_input_stream& stream)
{
    ug_base::OnUiNotify2(messageId, stream);
    if (messageId != kSdkMessage)
        return;

    // The id and the size take 4 bytes each. A record of 20 bytes can thus hold a message of up to
    // 12; one that claims 16 is dropped below.
    if (stream.available() < 8)
        return;
    int32_t id = 0;
    int32_t size = 0;
    stream >> id >> size;
    // A size the record does not hold says nothing reliable.
    if (size < 0 || size > stream.available())
        return;
    // Grows only for a message longer than any before.
    if (guiMessage_.size() < static_cast<size_t>(size))
        guiMessage_.resize(static_cast<size_t>(size));
    // The buffer never shrinks, so bytes of an older, longer message may follow this one. The
    // receivers must go by the size passed along, not by the buffer's length.
    if (size > 0)
        stream.Read(guiMessage_.data(), static_cast<unsigned>(size));

    int count = 0;
    for (ug_base* m = this; m && count < kMaxClones; m = m->NextClone(), ++count)
    {
        ug_plugin3Base* adapter = asAdapter(m);
        zmpi::IMpPlugin2* plugin = adapter ? adapter->GetZmpiPlugin() : nullptr;
        if (!plugin)
            continue;
        // A sleeping module is woken so that it can act on the message in its next process call. A
        // suspended voice stays asleep but is still given the message.
        if (m->sleeping && (m->flags & MF_SUSPENDED) == 0)
            m->Wake();
        plugin->receiveMessageFromGui(id, size, guiMessage_.data());
    }
}

// ---------------------------------------------------------------------------
// Messages

void ug_plugin3Base::prepareMessages()
{
    texts_.prepare(*this);
}

void ug_plugin3Base::report(const std::wstring& text)
{
    plugin_hosts::report(*this, text);
}

// ---------------------------------------------------------------------------
// Host faces

int32_t ug_plugin3Base::queryInterface(const zmpi::MpGuid& iid, void** out)
{
    // The faces are separate base classes at different addresses inside the adapter, so each
    // answer needs its own cast before it becomes a void pointer. No reference is added, because
    // the adapter is not counted.
    if (!out)
        return zmpi::MP_NOSUPPORT;
    *out = nullptr;
    if (iid == zmpi::MP_IID_UNKNOWN || iid == zmpi::MP_IID_HOST)
        *out = static_cast<zmpi::IMpHost*>(this);
    else if (iid == zmpi::MP_IID_PROCESSOR_HOST)
        *out = static_cast<zmpi::IZmpiHost*>(this);
    else if (iid == zmpi::MP_IID_HOST_EMBEDDED_FILE_SUPPORT)
        *out = static_cast<zmpi::IEmbeddedFileSupport*>(this);
    else if (iid == zmpi::MP_IID_HOST_RENDER_MODE)
        *out = static_cast<zmpi::IHostRenderMode*>(this);
    else
        return zmpi::MP_NOSUPPORT;
    return zmpi::MP_OK;
}

bool ug_plugin3Base::isOfflineRendering()
{
    const ZvAudioMaster* master = AudioMaster2();
    return master && master->isOfflineRendering();
}

int32_t ug_plugin3Base::setPin(int32_t timestamp, int32_t pinIndex, int32_t size, const void* data)
{
    return plugin_hosts::sendValue(*this, texts_, bufferOffset, timestamp, pinIndex, size, data);
}

int32_t ug_plugin3Base::setPin(int32_t timestamp, int32_t pinIndex, int32_t size, const uint8_t* data)
{
    // The cast selects the void overload; without it this method would call itself without end.
    return setPin(timestamp, pinIndex, size, static_cast<const void*>(data));
}

int32_t ug_plugin3Base::setPinStreaming(int32_t timestamp, int32_t pinIndex, int32_t streaming)
{
    return plugin_hosts::sendStreaming(*this, texts_, timestamp, pinIndex, streaming != 0);
}

int32_t ug_plugin3Base::setPinStreaming(int32_t timestamp, int32_t pinIndex, bool streaming)
{
    // Passing an int selects the int32_t overload; passing the bool on would recurse here forever.
    return setPinStreaming(timestamp, pinIndex, streaming ? 1 : 0);
}

int32_t ug_plugin3Base::getBlockSize(int32_t& size)
{
    size = getBlockSize();
    return zmpi::MP_OK;
}

int32_t ug_plugin3Base::getBlockSize()
{
    return audioMaster ? audioMaster->BlockSize() : 0;
}

int32_t ug_plugin3Base::getSampleRate(float& rate)
{
    rate = getSampleRate();
    return zmpi::MP_OK;
}

float ug_plugin3Base::getSampleRate()
{
    return audioMaster ? audioMaster->SampleRate() : 0.0f;
}

int32_t ug_plugin3Base::getHandle(int32_t& moduleHandle)
{
    moduleHandle = handle;
    return zmpi::MP_OK;
}

int32_t ug_plugin3Base::getHandle()
{
    return handle;
}

int32_t ug_plugin3Base::sleep()
{
    SleepMode();
    return zmpi::MP_OK;
}

int32_t ug_plugin3Base::setLatency(int32_t samples)
{
    // Reported before the graph runs, it is in the latency the graph
    // reports from the start; the paths after the module were lined up
    // before it opened and stay as they are.
    if (opening_)
        latency = samples;
    // The master is told in both cases. Once the module has opened, this is the only effect, and
    // the adapter's own latency field keeps its value.
    if (audioMaster)
        audioMaster->SetModuleLatency(handle, samples);
    return zmpi::MP_OK;
}

int32_t ug_plugin3Base::allocateSharedMemory(const wchar_t* id, void** data, float sampleRate, int32_t sizeBytes,
                                             int32_t& needInitialise)
{
    return ug_base::allocateSharedMemory(id, data, sampleRate, sizeBytes, needInitialise, SLS_ONE_MODULE);
}

// Writes one record: module handle, the "sdk" tag, the payload size, then the message's id, size
// and bytes. The payload size counts the 8 bytes of id and size, so a message of 100 bytes is
// announced as 108 and takes 120 in the queue. The sum is made in 64 bits so that a huge size
// cannot wrap around and pass the test.
int32_t ug_plugin3Base::sendMessageToGui(int32_t id, int32_t size, const void* data)
{
    IZvAudioMaster* master = OutermostAudioMaster();
    IZvShellDsp* shell = master ? master->getShell() : nullptr;
    zmpi::hosting::IWriteableQue* queue = shell ? shell->MessageQueToGui() : nullptr;
    if (!queue || size < 0 || (size > 0 && !data))
        return zmpi::MP_FAIL;
    // The whole record fits, with room to spare, or nothing is written.
    if (static_cast<int64_t>(size) + kGuiRecordOverhead >= queue->freeSpace())
        return zmpi::MP_FAIL;

    zmpi::hosting::my_msg_que_output_stream stream(queue, handle, "sdk");
    stream << static_cast<int32_t>(size + 8) << id << size;
    if (size > 0)
        stream.Write(data, static_cast<unsigned>(size));
    queue->Send();
    return zmpi::MP_OK;
}

int32_t ug_plugin3Base::getHostId(int32_t maxChars, wchar_t* text)
{
    if (!text)
        return zmpi::MP_FAIL;
    WStringToWchars(L"Zorvane", text, maxChars);
    return zmpi::MP_OK;
}

int32_t ug_plugin3Base::getHostVersion(int32_t& version)
{
    version = kHostVersion;
    return zmpi::MP_OK;
}

int32_t ug_plugin3Base::getRegisteredName(int32_t maxChars, wchar_t* text)
{
    WStringToWchars(L"", text, maxChars);
    return zmpi::MP_FAIL;
}

int32_t ug_plugin3Base::createPinIterator(zmpi::IMpPinIterator** out)
{
    if (!out)
        return zmpi::MP_FAIL;
    *out = nullptr;
    // An early call is reported but still gets its iterator.
    if ((flags & MF_OPEN) == 0)
        report(DisplayName() + L": Can't iterate pins in constructor. use open() method instead.");
    auto* iterator = new MpPinIterator(this);
    void* face = nullptr;
    // The query adds the caller's reference and the release drops the one from construction, so
    // the caller ends up as sole owner. The face can be cast back from void because queryInterface
    // stores exactly an IMpPinIterator pointer.
    const int32_t result = iterator->queryInterface(zmpi::MP_IID_UNKNOWN, &face);
    iterator->release();
    *out = static_cast<zmpi::IMpPinIterator*>(face);
    return result;
}

// Answers from the polyphonic flag, not from a count of clones, so a polyphonic module with a
// single voice also gets 1.
int32_t ug_plugin3Base::isCloned(int32_t* result)
{
    if (!result)
        return zmpi::MP_FAIL;
    *result = (flags & MF_POLYPHONIC) ? 1 : 0;
    return zmpi::MP_OK;
}

// Starts from CloneOf(), so a clone sees the whole chain, not just those after it. The caller
// takes over the new iterator's first reference and must call first() before next().
int32_t ug_plugin3Base::createCloneIterator(void** out)
{
    if (!out)
        return zmpi::MP_FAIL;
    *out = static_cast<zmpi::IMpCloneIterator*>(new Sdk3CloneIterator(CloneOf()));
    return zmpi::MP_OK;
}

int32_t ug_plugin3Base::resolveFilename(const wchar_t* name, int32_t maxChars, wchar_t* result)
{
    IZvAudioMaster* master = OutermostAudioMaster();
    IZvShellDsp* shell = master ? master->getShell() : nullptr;
    if (!name || !shell)
    {
        WStringToWchars(L"", result, maxChars);
        return zmpi::MP_FAIL;
    }
    const std::wstring shortName(name);
    WStringToWchars(shell->ResolveFilename(shortName, GetExtension(shortName)), result, maxChars);
    return zmpi::MP_OK;
}

int32_t ug_plugin3Base::resolveFilename(const char* name, zmpi::IString* result)
{
    bool resolved = false;
    const std::string full = plugin_hosts::resolveUtf8(*this, name, resolved);
    if (!resolved || !result)
        return zmpi::MP_FAIL;
    return result->setData(full.data(), static_cast<int32_t>(full.size()));
}

int32_t ug_plugin3Base::openProtectedFile(const wchar_t* name, zmpi::IProtectedFile** out)
{
    if (!out)
        return zmpi::MP_FAIL;
    *out = nullptr;
    IZvAudioMaster* master = OutermostAudioMaster();
    IZvShellDsp* shell = master ? master->getShell() : nullptr;
    if (!name || !shell)
        return zmpi::MP_FAIL;
    const std::string path = FastUnicode::WStringToUtf8(shell->ResolveFilename(name, L""));
    ProtectedFile2* file = ProtectedFile2::open(path);
    if (!file)
        return zmpi::MP_FAIL;
    *out = static_cast<zmpi::IProtectedFile*>(file);
    return zmpi::MP_OK;
}

int32_t ug_plugin3Base::openUri(const char* uri, zmpi::IMpUnknown** out)
{
    if (!out)
        return zmpi::MP_FAIL;
    *out = nullptr;
    *out = plugin_hosts::openFile(uri);
    return *out ? zmpi::MP_OK : zmpi::MP_FAIL;
}

// ---------------------------------------------------------------------------
// The classic adapter

ug_plugin3Classic::~ug_plugin3()
{
    // The module goes before the adapter it talks to.
    if (plugin_)
        plugin_->release();
    plugin_ = nullptr;
}

ug_base* ug_plugin3Classic::Create()
{
    return new ug_plugin3Classic;
}

// The new module gains its reference before the old one loses its own, so attaching the module
// already held cannot destroy it in between. Null detaches the current module.
void ug_plugin3Classic::attach(zmpi::IMpPlugin2* plugin)
{
    if (plugin)
        plugin->addRef();
    if (plugin_)
        plugin_->release();
    plugin_ = plugin;
    if (plugin_)
        plugin_->setHost(static_cast<zmpi::IZmpiHost*>(this));
}

// ---------------------------------------------------------------------------
// Iterators

int32_t MpPinIterator::queryInterface(const zmpi::MpGuid& iid, void** out)
{
    if (!out)
        return zmpi::MP_NOSUPPORT;
    *out = nullptr;
    if (iid != zmpi::MP_IID_UNKNOWN && iid != zmpi::MP_IID_PIN_ITERATOR)
        return zmpi::MP_NOSUPPORT;
    *out = static_cast<zmpi::IMpPinIterator*>(this);
    addRef();
    return zmpi::MP_OK;
}

// The end of the walk rests on this: a null plug means the position is past the last pin, and the
// getters then fail and leave their output untouched.
const UPlug* MpPinIterator::current() const
{
    return adapter_ ? adapter_->GetPlug(position_) : nullptr;
}

int32_t MpPinIterator::getCount(int32_t& count)
{
    count = adapter_ ? adapter_->plugCount() : 0;
    return zmpi::MP_OK;
}

int32_t MpPinIterator::first()
{
    position_ = 0;
    return current() ? zmpi::MP_OK : zmpi::MP_FAIL;
}

// With three pins, a call at position 2 moves to 3 and fails. Further calls fail without moving,
// so the position stays one past the end at most.
int32_t MpPinIterator::next()
{
    if (!current())
        return zmpi::MP_FAIL;
    ++position_;
    return current() ? zmpi::MP_OK : zmpi::MP_FAIL;
}

int32_t MpPinIterator::getPinId(int32_t& id)
{
    const UPlug* p = current();
    if (!p)
        return zmpi::MP_FAIL;
    id = p->plugIndex;
    return zmpi::MP_OK;
}

int32_t MpPinIterator::getPinDirection(int32_t& direction)
{
    const UPlug* p = current();
    if (!p)
        return zmpi::MP_FAIL;
    direction = p->isOutput() ? 1 : 0;
    return zmpi::MP_OK;
}

int32_t MpPinIterator::getPinDatatype(int32_t& datatype)
{
    const UPlug* p = current();
    if (!p)
        return zmpi::MP_FAIL;
    datatype = p->datatype;
    return zmpi::MP_OK;
}

int32_t Sdk3CloneIterator::queryInterface(const zmpi::MpGuid& iid, void** out)
{
    if (!out)
        return zmpi::MP_NOSUPPORT;
    *out = nullptr;
    if (iid != zmpi::MP_IID_UNKNOWN && iid != zmpi::MP_IID_CLONE_ITERATOR)
        return zmpi::MP_NOSUPPORT;
    *out = static_cast<zmpi::IMpCloneIterator*>(this);
    addRef();
    return zmpi::MP_OK;
}

int32_t Sdk3CloneIterator::first()
{
    current_ = head_;
    return zmpi::MP_OK;
}

// Unlike the pin iterator, this returns the current entry and then steps on, so a chain of three
// gives three successes before it fails. A success may still carry null, for a chain member
// without a hosted module; the result marks the end, not the pointer. No reference is added for
// the caller.
int32_t Sdk3CloneIterator::next(zmpi::IMpUnknown** module)
{
    if (!current_)
    {
        if (module)
            *module = nullptr;
        return zmpi::MP_FAIL;
    }
    if (module)
    {
        ug_plugin3Base* adapter = asAdapter(current_);
        *module = adapter ? adapter->GetZmpiPlugin() : nullptr;
    }
    current_ = current_->NextClone();
    return zmpi::MP_OK;
}
