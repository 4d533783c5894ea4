/*
 * Gives events their storage and keeps each processor's queue of them in time order. A record
 * comes from the pool, gets its value through setData, is handed to AddEvent, and goes back
 * through ZorvaneEvent::release, which returns the extra data first and the record after it. Pool
 * chunks are not moved or freed before the pool itself, so pointers to records and blocks stay
 * valid until then. Queued events must be released while their pool still exists.
 */
#include "engine/event_processor.h"

#include <algorithm>
#include <new>
#include <type_traits>

#include "engine/ug_debug_info.h"
#include "engine/zv_audio_master_interface.h"
#include "sdk/core/plug_data_type.h"
#include "sdk/core/vt_assert.h"

// The old value is released first, so `bytes` must not point into this record's own extra data.
bool ZorvaneEvent::setData(const void* bytes, int32_t size)
{
    releaseData();
    if (size <= 0)
        return true;
    if (size <= static_cast<int32_t>(sizeof(inlineData)))
    {
        std::memcpy(inlineData, bytes, static_cast<size_t>(size));
        return true;
    }
    // A 100-byte value gets class 1 (256 bytes); 5000 bytes get -1 and go to array new.
    const int sizeClass = EventPool::dataClassFor(size);
    if (pool && sizeClass >= 0)
    {
        extraData = pool->allocateData(sizeClass);
        // allocateData has counted the drop already, so it is not counted here.
        if (!extraData)
            return false;
        extraDataClass = static_cast<int8_t>(sizeClass);
    }
    else
    {
        // Too large for any block: fine before the block loop, never inside it.
        if (pool && !pool->growthAllowed())
        {
            pool->countDrop();
            return false;
        }
        extraData = new (std::nothrow) unsigned char[static_cast<size_t>(size)];
        if (!extraData)
            return false;
        extraDataClass = kArrayNew;
    }
    std::memcpy(extraData, bytes, static_cast<size_t>(size));
    return true;
}

void ZorvaneEvent::releaseData()
{
    if (!extraData)
        return;
    // The class tells the two origins apart; freeing a block by the wrong route would corrupt the
    // pool or the heap.
    if (extraDataClass != kArrayNew && pool)
        pool->freeData(extraData, extraDataClass);
    else
        delete[] extraData;
    extraData = nullptr;
    extraDataClass = kArrayNew;
}

void ZorvaneEvent::release(ZorvaneEvent* e)
{
    if (!e)
        return;
    // Must come first: allocate() later overwrites the whole record, and the pointer to the extra
    // data would be lost.
    e->releaseData();
    if (e->pool)
        e->pool->free(e);
    else
        delete e;
}

EventPool::~EventPool()
{
    for (ZorvaneEvent* chunk : chunks_)
        ::operator delete(chunk);
    for (DataStore& store : data_)
    {
        for (unsigned char* chunk : store.chunks)
            delete[] chunk;
    }
}

// The chunk is left as the allocator gives it: making and linking every
// record here would write (and make resident) all of it, though a graph uses
// few of the records it reserves.
void EventPool::addChunk(int count)
{
    static_assert(std::is_trivially_destructible_v<ZorvaneEvent>, "records are freed as raw storage");
    auto* chunk = static_cast<ZorvaneEvent*>(::operator new(sizeof(ZorvaneEvent) * static_cast<size_t>(count)));
    chunks_.push_back(chunk);
    fresh_.push_back({chunk, chunk + count});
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
    if (!freeList_ && fresh_.empty())
    {
        if (!growthAllowed_)
        {
            ++dropped_;
            return nullptr;
        }
        addChunk(kChunkSize);
    }
    ZorvaneEvent* e = freeList_;
    if (e)
    {
        freeList_ = e->next;
    }
    else
    {
        FreshRecords& fresh = fresh_.back();
        e = fresh.next++;
        // An emptied range is dropped at once, so a non-empty fresh_ promises at least one record,
        // which the test at the top relies on.
        if (fresh.next == fresh.end)
            fresh_.pop_back();
    }
    --freeCount_;
    // Clears links and value left by the last use, and the pool pointer too, which is why that is
    // set afterwards.
    new (e) ZorvaneEvent{};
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

int EventPool::dataClassFor(int32_t size)
{
    // Relies on the classes being listed in ascending size: 64 bytes give 0, 65 give 1, 4097 give
    // -1.
    for (int c = 0; c < kDataClassCount; ++c)
    {
        if (size <= kDataClasses[c].blockSize)
            return c;
    }
    return -1;
}

void EventPool::addDataChunk(int sizeClass, int count)
{
    DataStore& store = data_[sizeClass];
    const auto blockSize = static_cast<size_t>(kDataClasses[sizeClass].blockSize);
    auto* chunk = new unsigned char[blockSize * static_cast<size_t>(count)];
    store.chunks.push_back(chunk);
    for (int i = 0; i < count; ++i)
    {
        unsigned char* block = chunk + blockSize * static_cast<size_t>(i);
        // Each new block stores the old head in its first bytes, so the last block of the chunk is
        // handed out first.
        std::memcpy(block, &store.freeList, sizeof(store.freeList));
        store.freeList = block;
    }
    store.capacity += count;
    store.freeCount += count;
}

void EventPool::reserveData(int sizeClass, int capacity)
{
    VT_ASSERT(sizeClass >= 0 && sizeClass < kDataClassCount);
    if (sizeClass < 0 || sizeClass >= kDataClassCount)
        return;
    if (capacity > data_[sizeClass].capacity)
        addDataChunk(sizeClass, capacity - data_[sizeClass].capacity);
}

void EventPool::reserveDataHeadroom()
{
    for (int c = 0; c < kDataClassCount; ++c)
    {
        const DataStore& store = data_[c];
        // Capacity minus free is the number in use: with 64 small blocks, 10 of them taken, this
        // asks for 74 and adds 10.
        reserveData(c, store.capacity - store.freeCount + kDataClasses[c].initialBlocks);
    }
}

unsigned char* EventPool::allocateData(int sizeClass)
{
    VT_ASSERT(sizeClass >= 0 && sizeClass < kDataClassCount);
    if (sizeClass < 0 || sizeClass >= kDataClassCount)
        return nullptr;
    DataStore& store = data_[sizeClass];
    if (!store.freeList)
    {
        if (!growthAllowed_)
        {
            ++dropped_;
            return nullptr;
        }
        addDataChunk(sizeClass, std::max(1, kDataClasses[sizeClass].initialBlocks));
    }
    unsigned char* block = store.freeList;
    // The next link sits in the block itself and must be read before the caller writes over it.
    std::memcpy(&store.freeList, block, sizeof(store.freeList));
    --store.freeCount;
    return block;
}

void EventPool::freeData(unsigned char* block, int sizeClass)
{
    VT_ASSERT(sizeClass >= 0 && sizeClass < kDataClassCount);
    if (!block || sizeClass < 0 || sizeClass >= kDataClassCount)
        return;
    DataStore& store = data_[sizeClass];
    std::memcpy(block, &store.freeList, sizeof(store.freeList));
    store.freeList = block;
    ++store.freeCount;
}

EventProcessor::EventProcessor()
{
    // An empty list is the sentinel linked to itself, so inserting and unlinking need no null
    // checks.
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

    // Searching from the tail stops at the last event not later than e, so events with equal times
    // keep their order of arrival unless the pin rule below applies.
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
        // With pins 1 and 3 queued for this sample, pin 2 passes 3 and lands behind 1; a new pin 3
        // takes the place of the old one, whichever pin event type either has.
        if (it->isPinEvent() && it->parm1 <= e->parm1)
        {
            insertAfter(it, e);
            if (it->parm1 == e->parm1)
            {
                if (datatype == DT_OBJECT)
                    releaseObjectValue(it);
                // Unlinked only now, since insertAfter needed the old event in the list as its
                // anchor.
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
    // The list is sorted, so the loop can stop at the first event that is not behind. With clock
    // 512, times 500, 510 and 600 become 512, 512 and 600, still in order.
    for (ZorvaneEvent* e = events.next; e != &events && e->timeStamp < clock; e = e->next)
        e->timeStamp = clock;
    m_clock = clock;
}

void EventProcessor::DiscardOldPinEvents(int pin, int datatype)
{
    if (!audioMaster)
        return;
    const int64_t blockStart = audioMaster->BlockStartClock();

    // Finds the pin's newest event at or before the block start, the value in force there; older
    // ones are superseded. With a start of 1024 and events at 900, 1000 and 1100, only 900 goes.
    ZorvaneEvent* keep = events.prev;
    while (keep != &events &&
           !(keep->isPinEvent() && keep->parm1 == pin && keep->timeStamp <= blockStart))
        keep = keep->prev;
    if (keep == &events)
        return;

    for (ZorvaneEvent* e = keep->prev; e != &events;)
    {
        // Read before the release, which clears e's links.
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
    // Samples since the block start: clock 1100 in a block begun at 1024 gives 76.
    return audioMaster ? static_cast<int>(m_clock - audioMaster->BlockStartClock()) : 0;
}

void EventProcessor::UpdateCpu(int64_t elapsed)
{
    const auto f = static_cast<float>(elapsed);
    // Peak and total build up over calls until SumCpu clears them.
    if (f > cpuPeak)
        cpuPeak = f;
    cpuTotal += f;
}
