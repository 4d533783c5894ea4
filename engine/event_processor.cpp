#include "engine/event_processor.h"

#include <new>

#include "engine/ug_debug_info.h"
#include "engine/zv_audio_master_interface.h"
#include "sdk/core/plug_data_type.h"

bool ZorvaneEvent::setData(const void* bytes, int32_t size)
{
    if (size <= 0)
        return true;
    if (size <= static_cast<int32_t>(sizeof(inlineData)))
    {
        std::memcpy(inlineData, bytes, static_cast<size_t>(size));
        return true;
    }
    extraData = new (std::nothrow) unsigned char[static_cast<size_t>(size)];
    if (!extraData)
        return false;
    std::memcpy(extraData, bytes, static_cast<size_t>(size));
    return true;
}

void ZorvaneEvent::release(ZorvaneEvent* e)
{
    if (!e)
        return;
    delete[] e->extraData;
    e->extraData = nullptr;
    if (e->pool)
        e->pool->free(e);
    else
        delete e;
}

EventPool::~EventPool()
{
    for (ZorvaneEvent* chunk : chunks_)
        delete[] chunk;
}

void EventPool::addChunk(int count)
{
    auto* chunk = new ZorvaneEvent[static_cast<size_t>(count)];
    chunks_.push_back(chunk);
    for (int i = 0; i < count; ++i)
    {
        chunk[i].next = freeList_;
        freeList_ = &chunk[i];
    }
    capacity_ += count;
    freeCount_ += count;
}

void EventPool::reserve(int capacity)
{
    if (capacity > capacity_)
        addChunk(capacity - capacity_);
}

ZorvaneEvent* EventPool::allocate()
{
    if (!freeList_)
    {
        if (!growthAllowed_)
        {
            ++dropped_;
            return nullptr;
        }
        addChunk(kChunkSize);
    }
    ZorvaneEvent* e = freeList_;
    freeList_ = e->next;
    --freeCount_;
    *e = ZorvaneEvent{};
    e->pool = this;
    return e;
}

void EventPool::free(ZorvaneEvent* e)
{
    e->prev = nullptr;
    e->next = freeList_;
    freeList_ = e;
    ++freeCount_;
}

EventProcessor::EventProcessor()
{
    events.prev = &events;
    events.next = &events;
}

EventProcessor::~EventProcessor()
{
    DeleteEvents();
    delete debugProbe;
    delete[] ownedArray;
}

void EventProcessor::insertAfter(ZorvaneEvent* where, ZorvaneEvent* e)
{
    e->prev = where;
    e->next = where->next;
    where->next->prev = e;
    where->next = e;
}

void EventProcessor::unlinkEvent(ZorvaneEvent* e)
{
    e->prev->next = e->next;
    e->next->prev = e->prev;
    e->prev = nullptr;
    e->next = nullptr;
}

void EventProcessor::releaseObjectValue(ZorvaneEvent* e)
{
    if (auto* object = static_cast<IPinValueObject*>(e->inlinePointer()))
        object->release();
}

void EventProcessor::AddEvent(ZorvaneEvent* e, int datatype)
{
    if (!e)
        return;

    if (sleeping && (flags & UGF_SUSPENDED) == 0)
        Wake();

    ZorvaneEvent* it = events.prev;
    while (it != &events && it->timeStamp > e->timeStamp)
        it = it->prev;

    if (it == &events || !e->isPinEvent())
    {
        insertAfter(it, e);
        return;
    }

    // A pin event goes ahead of what is queued for the same sample, but never
    // ahead of graph start, and keeps one event per pin in ascending pin order.
    for (;;)
    {
        if (it == &events || it->timeStamp != e->timeStamp || it->eventType == UET_GRAPH_START)
        {
            insertAfter(it, e);
            return;
        }
        if (it->isPinEvent() && it->parm1 <= e->parm1)
        {
            insertAfter(it, e);
            if (it->parm1 == e->parm1)
            {
                if (datatype == DT_OBJECT)
                    releaseObjectValue(it);
                unlinkEvent(it);
                ZorvaneEvent::release(it);
            }
            return;
        }
        it = it->prev;
    }
}

ZorvaneEvent* EventProcessor::allocateEvent()
{
    if (audioMaster)
    {
        if (EventPool* pool = audioMaster->eventPool())
            return pool->allocate();
    }
    return new ZorvaneEvent;
}

bool EventProcessor::RunDelayed(int64_t time, DelayedCall fn)
{
    ZorvaneEvent* e = allocateEvent();
    if (!e)
        return false;
    e->timeStamp = time;
    e->eventType = UET_RUN_FUNCTION2;
    e->setDelayedCall(fn);
    AddEvent(e, -1);
    return true;
}

void EventProcessor::CallDelayed(ZorvaneEvent* e)
{
    if (DelayedCall fn = e->delayedCall())
        fn(this);
}

void EventProcessor::SetClockRescheduleEvents(int64_t clock)
{
    for (ZorvaneEvent* e = events.next; e != &events && e->timeStamp < clock; e = e->next)
        e->timeStamp = clock;
    m_clock = clock;
}

void EventProcessor::DiscardOldPinEvents(int pin, int datatype)
{
    if (!audioMaster)
        return;
    const int64_t blockStart = audioMaster->BlockStartClock();

    ZorvaneEvent* keep = events.prev;
    while (keep != &events &&
           !(keep->isPinEvent() && keep->parm1 == pin && keep->timeStamp <= blockStart))
        keep = keep->prev;
    if (keep == &events)
        return;

    for (ZorvaneEvent* e = keep->prev; e != &events;)
    {
        ZorvaneEvent* earlier = e->prev;
        if (e->isPinEvent() && e->parm1 == pin)
        {
            if (datatype == DT_OBJECT)
                releaseObjectValue(e);
            unlinkEvent(e);
            ZorvaneEvent::release(e);
        }
        e = earlier;
    }
}

void EventProcessor::DeleteEvents()
{
    while (events.next != &events)
    {
        ZorvaneEvent* e = events.next;
        unlinkEvent(e);
        ZorvaneEvent::release(e);
    }
}

void EventProcessor::Wake()
{
    if (audioMaster)
        audioMaster->Wake(this);
    sleeping = false;
}

float EventProcessor::getSampleRate() const
{
    return audioMaster ? audioMaster->SampleRate() : 0.0f;
}

int EventProcessor::getBlockPosition() const
{
    return audioMaster ? static_cast<int>(m_clock - audioMaster->BlockStartClock()) : 0;
}

void EventProcessor::UpdateCpu(int64_t elapsed)
{
    const auto f = static_cast<float>(elapsed);
    if (f > cpuPeak)
        cpuPeak = f;
    cpuTotal += f;
}
