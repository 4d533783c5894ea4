#pragma once
// Everything that runs on the engine's sample clock: the time-stamped event
// record, the pool the records come from, and the scheduled object that owns a
// time-ordered list of them.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

namespace zmpi::hosting
{
class my_input_stream;
}

class IZvAudioMaster;
class EventProcessor;
class EventPool;
class UgDebugInfo;

// The reference-counted object an object-typed pin value (datatype 13) points
// to; a replaced or discarded value gives its reference back.
class IPinValueObject
{
public:
    virtual int32_t queryInterface(const void* iid, void** object) = 0;
    virtual int32_t addRef() = 0;
    virtual int32_t release() = 0;

protected:
    ~IPinValueObject() = default;
};

template <class T> struct MemberClass;
template <class C, class R> struct MemberClass<R (C::*)()>
{
    using type = C;
};

// Event types used by the engine and the module framework.
enum ZorvaneEventType : int32_t
{
    UET_SUSPEND_VOICE = 1,
    UET_VOICE_REFRESH = 12,
    UET_VOICE_STREAMING_STATE = 13,
    UET_RUN_FUNCTION2 = 17,
    UET_SERVICE_GUI_QUE = 18,
    UET_VOICE_KEEP_AWAKE = 19,
    UET_PLAY_WAITING_NOTES = 20,
    UET_VOICE_LEVEL = 21,
    UET_VOICE_DONE_CHECK = 22,
    UET_EVENT_SETPIN = 100,
    UET_EVENT_STREAMING_START = 101,
    UET_EVENT_STREAMING_STOP = 102,
    UET_EVENT_MIDI = 103,
    UET_GRAPH_START = 104,
};

// Module flag bits the engine core reads.
constexpr int32_t UGF_POLYPHONIC = 0x4;
constexpr int32_t UGF_SUSPENDED = 0x80;
constexpr int32_t UGF_OPEN = 0x100;
constexpr int32_t UGF_NEVER_EXECUTES = 0x200;

// The call a delayed-call event (type 17) makes on its receiver. A plain
// function pointer (one machine word) rather than a member-function pointer,
// which takes two words on this ABI and would not fit the inline data.
using DelayedCall = void (*)(EventProcessor* receiver);

struct ZorvaneEvent
{
    ZorvaneEvent* prev = nullptr;
    ZorvaneEvent* next = nullptr;
    int64_t timeStamp = 0;

    // From here on the layout of the classic module event record, so that the
    // module hosts can hand the record on without copying it.
    int32_t timeDelta = 0;
    int32_t eventType = 0;
    int32_t parm1 = 0;
    int32_t parm2 = 0;
    alignas(8) unsigned char inlineData[8] = {};
    unsigned char* extraData = nullptr; // owned by the event; see extraDataClass
    void* reserved = nullptr;

    // Where the record goes back to when it is freed; null for a record made
    // with plain new.
    EventPool* pool = nullptr;
    // Where the extra data came from: a size class of the pool's data blocks,
    // or kArrayNew for array new.
    static constexpr int8_t kArrayNew = -1;
    int8_t extraDataClass = kArrayNew;

    int32_t parm3() const
    {
        int32_t v;
        std::memcpy(&v, inlineData, 4);
        return v;
    }
    int32_t parm4() const
    {
        int32_t v;
        std::memcpy(&v, inlineData + 4, 4);
        return v;
    }
    void setParm3(int32_t v) { std::memcpy(inlineData, &v, 4); }
    void setParm4(int32_t v) { std::memcpy(inlineData + 4, &v, 4); }
    void* inlinePointer() const
    {
        void* p;
        std::memcpy(&p, inlineData, sizeof(p));
        return p;
    }
    void setInlinePointer(void* p) { std::memcpy(inlineData, &p, sizeof(p)); }
    DelayedCall delayedCall() const
    {
        DelayedCall f;
        std::memcpy(&f, inlineData, sizeof(f));
        return f;
    }
    void setDelayedCall(DelayedCall f) { std::memcpy(inlineData, &f, sizeof(f)); }

    // The value bytes of a pin or MIDI event: inline up to 8 bytes, else the
    // extra data.
    const unsigned char* data() const { return extraData ? extraData : inlineData; }

    // Stores `size` bytes as the value: inline when they fit, else in extra
    // data, a block of the record's pool (array new for a record without
    // one). Returns false when no block can be had; the record then holds no
    // value.
    bool setData(const void* bytes, int32_t size);
    // Gives the extra data back to where it came from.
    void releaseData();

    bool isPinEvent() const
    {
        return eventType >= UET_EVENT_SETPIN && eventType <= UET_EVENT_STREAMING_STOP;
    }

    // Frees the extra data and returns the record to its pool (or deletes it).
    static void release(ZorvaneEvent* e);
};

static_assert(sizeof(void*) == 8, "the inline data holds one pointer");
static_assert(offsetof(ZorvaneEvent, inlineData) - offsetof(ZorvaneEvent, timeDelta) == 16);

// Fixed-capacity store of event records for one graph, and of the blocks that
// hold values too large for a record (texts, blobs, long MIDI messages), in a
// few size classes. Records and blocks are recycled through free lists, so a
// running graph in steady state allocates nothing. Like the records, the
// blocks are taken and given back on the audio thread only (and on the build
// thread before the graph runs), so nothing here is locked.
// While the block loop runs, growing is switched off: a request that finds its
// free list empty then gets null and is counted as dropped, and so is a value
// larger than the largest block.
class EventPool
{
public:
    static constexpr int kChunkSize = 256;

    struct DataClass
    {
        int32_t blockSize;
        int32_t initialBlocks; // free blocks made ready when the graph opens
    };
    // Short texts and MIDI messages, typical texts and display blobs, longer
    // ones; the largest holds 1024 wide characters.
    static constexpr DataClass kDataClasses[] = {{64, 64}, {256, 32}, {1024, 16}, {4096, 8}};
    static constexpr int kDataClassCount = static_cast<int>(std::size(kDataClasses));
    static constexpr int32_t kLargestDataBlock = kDataClasses[kDataClassCount - 1].blockSize;

    EventPool() = default;
    explicit EventPool(int capacity) { reserve(capacity); }
    ~EventPool();
    EventPool(const EventPool&) = delete;
    EventPool& operator=(const EventPool&) = delete;

    // Makes sure at least `capacity` records exist (free or in use). The
    // memory of records never taken stays untouched; the first use of one
    // may fault its page in.
    void reserve(int capacity);

    // A zeroed record, or null when the pool is exhausted and may not grow.
    ZorvaneEvent* allocate();
    void free(ZorvaneEvent* e);

    // The smallest size class that holds `size` bytes; -1 when none does.
    static int dataClassFor(int32_t size);
    // Makes sure every size class has at least its initial number of free
    // blocks on top of those in use.
    void reserveDataHeadroom();
    // Makes sure at least `capacity` blocks of `sizeClass` exist.
    void reserveData(int sizeClass, int capacity);
    // A block of `sizeClass`, or null when that class is exhausted and may not
    // grow.
    unsigned char* allocateData(int sizeClass);
    void freeData(unsigned char* block, int sizeClass);
    // Counts a value that no block could take.
    void countDrop() { ++dropped_; }

    void setGrowthAllowed(bool allowed) { growthAllowed_ = allowed; }
    bool growthAllowed() const { return growthAllowed_; }

    int capacity() const { return capacity_; }
    int freeCount() const { return freeCount_; }
    int dataCapacity(int sizeClass) const { return data_[sizeClass].capacity; }
    int dataFreeCount(int sizeClass) const { return data_[sizeClass].freeCount; }
    // Events dropped for want of a record or of a data block.
    int64_t droppedCount() const { return dropped_; }

private:
    void addChunk(int count);
    void addDataChunk(int sizeClass, int count);

    struct DataStore
    {
        std::vector<unsigned char*> chunks;
        unsigned char* freeList = nullptr; // the link is in a free block's first bytes
        int capacity = 0;
        int freeCount = 0;
    };

    // Records of a chunk that were never handed out: they stay untouched
    // (and so take no resident memory) until first taken, past the free list.
    struct FreshRecords
    {
        ZorvaneEvent* next;
        ZorvaneEvent* end;
    };

    std::vector<ZorvaneEvent*> chunks_; // raw storage, records made in place
    std::vector<FreshRecords> fresh_;
    ZorvaneEvent* freeList_ = nullptr;
    int capacity_ = 0;
    int freeCount_ = 0;
    DataStore data_[kDataClassCount];
    int64_t dropped_ = 0;
    bool growthAllowed_ = true;
};

// Anything addressable by an integer handle through queue messages.
class dsp_msg_target
{
public:
    virtual ~dsp_msg_target() = default;
    virtual void OnUiMsg(int /*messageId*/, zmpi::hosting::my_input_stream& /*stream*/) {}

    int32_t getHandle() const { return handle; }
    void setHandle(int32_t h) { handle = h; }

    int32_t handle = -1;
};

class EventProcessor : public dsp_msg_target
{
public:
    EventProcessor();
    ~EventProcessor() override;
    EventProcessor(const EventProcessor&) = delete;
    EventProcessor& operator=(const EventProcessor&) = delete;

    virtual void DoProcess(int /*bufferOffset*/, int /*sampleFrames*/) {}
    virtual void HandleEvent(ZorvaneEvent* /*e*/) {}
    virtual void Wake();

    // Takes ownership of the event and inserts it in time order. `datatype` is
    // the pin's datatype for pin values, -1 otherwise; 13 (object) makes a
    // replaced value release the object it points to. A null event is ignored.
    void AddEvent(ZorvaneEvent* e, int datatype = -1);

    // A zeroed record from the audio master's pool (plain new without one);
    // null when the pool is exhausted inside the block loop.
    ZorvaneEvent* allocateEvent();

    // Queues a delayed call of `fn` on this processor at `time`. Returns false
    // when no record could be had.
    bool RunDelayed(int64_t time, DelayedCall fn);
    template <auto Member> bool RunDelayed(int64_t time);

    // Performs the call a type-17 event carries.
    void CallDelayed(ZorvaneEvent* e);

    void SetClockRescheduleEvents(int64_t clock);
    void DiscardOldPinEvents(int pin, int datatype);
    void DeleteEvents();

    float getSampleRate() const;
    int getBlockPosition() const;
    void UpdateCpu(int64_t elapsed);
    // Hands one measurement period's figures on and clears them; the module
    // framework passes them to CPU parents and probes.
    virtual void SumCpu(float /*period*/)
    {
        cpuPeak = 0.0f;
        cpuTotal = 0.0f;
    }

    IZvAudioMaster* AudioMaster() const { return audioMaster; }
    void SetAudioMaster(IZvAudioMaster* master) { audioMaster = master; }

    bool eventsPending() const { return events.next != &events; }
    ZorvaneEvent* firstEvent() const { return eventsPending() ? events.next : nullptr; }
    ZorvaneEvent* lastEvent() const { return eventsPending() ? events.prev : nullptr; }
    // Detaches an event from the list; the caller owns it afterwards.
    static void unlinkEvent(ZorvaneEvent* e);

    // The list sentinel: head is events.next, tail is events.prev.
    ZorvaneEvent events;
    float* ownedArray = nullptr; // array new; released at destruction
    int32_t flags = 0;
    bool sleeping = false;
    int64_t m_clock = 0;
    IZvAudioMaster* audioMaster = nullptr;
    int32_t sortOrder = -1;
    int32_t executionIndex = -1;
    float cpuPeak = 0.0f;
    float cpuTotal = 0.0f;
    UgDebugInfo* debugProbe = nullptr; // owned

private:
    static void insertAfter(ZorvaneEvent* where, ZorvaneEvent* e);
    static void releaseObjectValue(ZorvaneEvent* e);
};

template <auto Member> bool EventProcessor::RunDelayed(int64_t time)
{
    return RunDelayed(time, [](EventProcessor* receiver) {
        using Class = typename MemberClass<decltype(Member)>::type;
        (static_cast<Class*>(receiver)->*Member)();
    });
}
