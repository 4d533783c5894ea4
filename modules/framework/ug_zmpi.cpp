/*
 * Runs a processor inside the engine's graph. For each span, DoProcess unlinks the due events,
 * overwrites each record with the processor's layout, chains the records, calls process and then
 * turns them back so that they can be released; between rewrite and restore, a record must not be
 * read as an engine event. Audio buffers go over as raw pointers, and again whenever the block
 * position differs from bufferOffset. Calls coming back from the processor go through the host
 * faces to the plugin_hosts helpers or the audio master.
 */
#include "modules/framework/ug_zmpi.h"

#include <cstddef>
#include <cstring>

#include "engine/module_info.h"
#include "engine/zv_audio_master.h"
#include "modules/framework/plugin_host_common.h"

namespace
{
// The processor's event record is written over the engine's, from the time
// delta on; what the engine needs to free the record is put back after the
// process call.
static_assert(sizeof(zmpi::api::Event) <= offsetof(ZorvaneEvent, pool) - offsetof(ZorvaneEvent, timeDelta));
// The view starts at the time delta rather than at the start of the record, so that offset has to
// suit the alignment of the processor's type too.
static_assert(offsetof(ZorvaneEvent, timeDelta) % alignof(zmpi::api::Event) == 0);

zmpi::api::Event* processorView(ZorvaneEvent* e)
{
    return reinterpret_cast<zmpi::api::Event*>(reinterpret_cast<unsigned char*>(e) + offsetof(ZorvaneEvent, timeDelta));
}

ZorvaneEvent* engineRecord(zmpi::api::Event* v)
{
    // Exact inverse of processorView, so it holds only for pointers that came from there.
    return reinterpret_cast<ZorvaneEvent*>(reinterpret_cast<unsigned char*>(v) - offsetof(ZorvaneEvent, timeDelta));
}

constexpr int32_t kInlineBytes = 8;

// The engine's record rewritten as the processor's: type less 100, data
// inline up to 8 bytes or by pointer, a 4-byte bool as one byte.
void rewrite(ZorvaneEvent* e, int32_t timeDelta, const UPlug* plug)
{
    // The fields are read into locals before anything is written through the view, because both
    // layouts share the same memory.
    const int32_t type = e->eventType - 100;
    const int32_t pin = e->parm1;
    int32_t size = e->parm2;
    unsigned char data[kInlineBytes];
    if (e->extraData)
    {
        // The address of the heap block travels in the data bytes themselves; a size above 8 marks
        // them as a pointer, and restore decides by the same test.
        const unsigned char* p = e->extraData;
        std::memcpy(data, &p, sizeof(p));
    }
    else
    {
        std::memcpy(data, e->inlineData, kInlineBytes);
        // A payload too large for the record whose block was not had: none.
        if (size > kInlineBytes)
            size = 0;
        // The whole word is tested before it is cut to one byte: on a little-endian machine the
        // value 256 has a zero first byte and would otherwise arrive as false.
        if (e->eventType == UET_EVENT_SETPIN && size == 4 && plug && plug->datatype == DT_BOOL)
        {
            int32_t flag = 0;
            std::memcpy(&flag, data, 4);
            std::memset(data, 0, kInlineBytes);
            data[0] = flag != 0 ? 1 : 0;
            size = 1;
        }
    }
    zmpi::api::Event* v = processorView(e);
    v->next = nullptr;
    v->time = timeDelta;
    v->type = type;
    v->pinIndex = pin;
    v->size = size;
    std::memcpy(v->data, data, kInlineBytes);
}

// Puts back the fields the engine frees the record by: a payload longer
// than the inline bytes is on the heap.
void restore(ZorvaneEvent* e)
{
    const zmpi::api::Event* v = processorView(e);
    // Copied out first, as in rewrite, since the engine's fields may lie under the view. A bool
    // that was shortened comes back with size 1 rather than 4, which still counts as inline.
    const int32_t type = v->type + 100;
    const int32_t pin = v->pinIndex;
    const int32_t size = v->size;
    unsigned char data[kInlineBytes];
    std::memcpy(data, v->data, kInlineBytes);
    e->eventType = type;
    e->parm1 = pin;
    e->parm2 = size;
    if (size > kInlineBytes)
    {
        std::memcpy(&e->extraData, data, sizeof(e->extraData));
    }
    else
    {
        std::memcpy(e->inlineData, data, kInlineBytes);
        e->extraData = nullptr;
    }
    e->reserved = nullptr;
}
} // namespace

ug_zmpi::ug_zmpi(Module_Info* description, zmpi::api::IProcessor* processor) : processor_(processor)
{
    moduleInfo = description;
    if (processor_)
        processor_->addRef();
}

ug_zmpi::~ug_zmpi()
{
    // The processor goes before the adapter it talks to.
    if (processor_)
        processor_->release();
    processor_ = nullptr;
}

// ---------------------------------------------------------------------------
// Engine side

int ug_zmpi::Open()
{
    // Comes before the processor's open, because a processor may already send pin values from
    // there and setPin uses these texts.
    texts_.prepare(*this);
    ug_base::Open();
    const int result = processor_ ? processor_->open(static_cast<zmpi::api::IProcessorHost*>(this)) : 0;
    // The processor receives its buffers only after its own open has returned. They point at the
    // start of the block, which the 0 below records, so a first span at position 0 need not hand
    // them over again.
    handAllBuffers(0);
    bufferOffset = 0;
    return result;
}

void ug_zmpi::handAllBuffers(int bufferPosition)
{
    if (!processor_)
        return;
    for (ZvPlug* p : plugs)
    {
        if (p->datatype == DT_AUDIO)
            processor_->setBuffer(p->plugIndex, p->buffer ? p->buffer + bufferPosition : nullptr);
    }
}

void ug_zmpi::DoProcess(int bufferPosition, int sampleFrames)
{
    const int64_t end = m_clock + sampleFrames;

    // Everything due in this span, in order, rewritten in place.
    zmpi::api::Event* first = nullptr;
    zmpi::api::Event* last = nullptr;
    // The end is exclusive. With the clock at 1000 and 64 frames, an event at 1063 is taken with
    // delta 63, and one at 1064 waits for the next span.
    while (eventsPending() && events.next->timeStamp < end)
    {
        ZorvaneEvent* e = events.next;
        unlinkEvent(e);
        // The base class has to see the suspend before the rewrite, while the record is still an
        // engine event. The processor gets it as well.
        if (e->eventType == UET_SUSPEND_VOICE)
            ug_base::HandleEvent(e);
        rewrite(e, static_cast<int32_t>(e->timeStamp - m_clock), GetPlug(e->parm1));
        zmpi::api::Event* v = processorView(e);
        if (last)
            last->next = v;
        else
            first = v;
        last = v;
    }

    if (bufferPosition != bufferOffset)
    {
        handAllBuffers(bufferPosition);
        bufferOffset = bufferPosition;
    }

    if (processor_)
        processor_->process(sampleFrames, first);
    // Moved on only after process, so getElapsedTime called from inside process returns the start
    // of the span.
    m_clock = end;

    for (zmpi::api::Event* v = first; v;)
    {
        // Read before the release, after which the record is no longer ours.
        zmpi::api::Event* following = v->next;
        ZorvaneEvent* e = engineRecord(v);
        restore(e);
        ReleaseEvent(e);
        v = following;
    }
}

void ug_zmpi::OnBufferReassigned()
{
    // Matches no block position, so the next DoProcess hands over all the audio buffers again.
    bufferOffset = -1;
}

void ug_zmpi::BuildHelperModule()
{
    plugin_hosts::buildHelperModule(*this);
}

bool ug_zmpi::BypassPin(UPlug* source, UPlug* destination)
{
    ug_base::BypassPin(source, destination);
    if (processor_ && source && destination)
    {
        // bufferOffset can be -1 here, and adding that would point one float before the buffer;
        // the start of the block is used instead.
        const int offset = bufferOffset > 0 ? bufferOffset : 0;
        processor_->setBuffer(destination->plugIndex, source->buffer ? source->buffer + offset : nullptr);
    }
    return true;
}

ug_base* ug_zmpi::Clone(CUGLookupList& /*lookup*/)
{
    // A fresh processor in a fresh adapter, with this one's set-up.
    ug_base* clone = moduleInfo ? dynamic_cast<ug_base*>(moduleInfo->BuildSynthOb()) : nullptr;
    // The result is null when there is no module info or the build yields no ug_base, so callers
    // have to check it.
    if (clone)
        SetupClone(clone);
    return clone;
}

bool ug_zmpi::PPGetActiveFlag()
{
    plugin_hosts::markSelfSilencing(*this);
    return ug_base::PPGetActiveFlag();
}

// ---------------------------------------------------------------------------
// Host faces

int32_t ug_zmpi::queryInterface(const zmpi::api::Guid* iid, void** out)
{
    if (!out)
        return zmpi::MP_NOSUPPORT;
    *out = nullptr;
    if (!iid)
        return zmpi::MP_NOSUPPORT;
    // Each face needs its own cast: with several base classes the faces sit at different addresses
    // inside the object. An unknown id leaves the result null.
    if (*iid == zmpi::api::IProcessorHost::guid || *iid == zmpi::api::IUnknown::guid)
        *out = static_cast<zmpi::api::IProcessorHost*>(this);
    else if (*iid == zorvane::IEmbeddedFileSupport::guid)
        *out = static_cast<zorvane::IEmbeddedFileSupport*>(this);
    else if (*iid == zorvane::IPinCount::guid)
        *out = static_cast<zorvane::IPinCount*>(this);
    else if (*iid == zorvane::IElapsedTime::guid)
        *out = static_cast<zorvane::IElapsedTime*>(this);
    else
        return zmpi::MP_NOSUPPORT;
    return zmpi::MP_OK;
}

int32_t ug_zmpi::setPin(int32_t timestamp, int32_t pinIndex, int32_t size, const uint8_t* data)
{
    // During process, bufferOffset equals the position of the current span, because DoProcess
    // updates it before the call.
    return plugin_hosts::sendValue(*this, texts_, bufferOffset, timestamp, pinIndex, size, data);
}

int32_t ug_zmpi::setPinStreaming(int32_t timestamp, int32_t pinIndex, bool streaming)
{
    return plugin_hosts::sendStreaming(*this, texts_, timestamp, pinIndex, streaming);
}

int32_t ug_zmpi::setLatency(int32_t samples)
{
    if (audioMaster)
        audioMaster->SetModuleLatency(handle, samples);
    return zmpi::MP_OK;
}

int32_t ug_zmpi::sleep()
{
    SleepMode();
    return zmpi::MP_OK;
}

int32_t ug_zmpi::getBlockSize()
{
    return audioMaster ? audioMaster->BlockSize() : 0;
}

float ug_zmpi::getSampleRate()
{
    return audioMaster ? audioMaster->SampleRate() : 0.0f;
}

int32_t ug_zmpi::getHandle()
{
    return handle;
}

int32_t ug_zmpi::findResourceUri(const char* name, zmpi::api::IString* result)
{
    bool resolved = false;
    const std::string full = plugin_hosts::resolveUtf8(*this, name, resolved);
    if (!resolved || !result)
        return zmpi::MP_FAIL;
    return result->setData(full.data(), static_cast<int32_t>(full.size()));
}

int32_t ug_zmpi::openUri(const char* uri, zmpi::api::IUnknown** file)
{
    if (!file)
        return zmpi::MP_FAIL;
    // Both interface families share the object layout of their first three
    // operations, so the protected file serves either.
    *file = reinterpret_cast<zmpi::api::IUnknown*>(plugin_hosts::openFile(uri));
    return *file ? zmpi::MP_OK : zmpi::MP_FAIL;
}

int32_t ug_zmpi::getAutoduplicatePinCount_deprecated()
{
    if (!moduleInfo || moduleInfo->getDspPins().empty())
        return 0;
    // Only the last described pin is considered, and its copies share its pin id: if that id is 2
    // and three plugs carry it, the count is 3.
    const auto& [lastId, lastPin] = *moduleInfo->getDspPins().rbegin();
    if (!lastPin || (lastPin->GetFlags() & IO_AUTODUPLICATE) == 0)
        return 0;
    int32_t count = 0;
    for (const ZvPlug* p : plugs)
        count += static_cast<const UPlug*>(p)->pinId == lastId ? 1 : 0;
    return count;
}

int32_t ug_zmpi::listPins(zmpi::api::IUnknown* callback)
{
    if (!callback)
        return zmpi::MP_OK;
    // Held for the length of the call. The release of the queried face further down balances the
    // reference that came with it; a callback without that face gets no pins, and the result is
    // still MP_OK.
    callback->addRef();
    void* face = nullptr;
    callback->queryInterface(&zorvane::IPinsCallback::guid, &face);
    if (auto* pins = static_cast<zorvane::IPinsCallback*>(face))
    {
        for (const ZvPlug* p : plugs)
            pins->onPin(p->isOutput(), static_cast<int8_t>(p->datatype));
        pins->release();
    }
    callback->release();
    return zmpi::MP_OK;
}
