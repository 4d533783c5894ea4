#pragma once
// Everything that runs on the engine's sample clock: the time-stamped event
// record, the pool the records come from, and the scheduled object that owns a
// time-ordered list of them.

#include <cstddef>
#include <cstdint>
#include <cstring>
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
    unsigned char* extraData = nullptr; // array new; owned by the event
    void* reserved = nullptr;

    // Where the record goes back to when it is freed; null for a record made
    // with plain new.
    EventPool* pool = nullptr;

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

    // Stores `size` bytes as the value: inline when they fit, else in new
    // extra data. Returns false when the extra data cannot be allocated.
    bool setData(const void* bytes, int32_t size);

    bool isPinEvent() const
    {
        return eventType >= UET_EVENT_SETPIN && eventType <= UET_EVENT_STREAMING_STOP;
    }

    // Frees the extra data and returns the record to its pool (or deletes it).
    static void release(ZorvaneEvent* e);
};

static_assert(sizeof(void*) == 8, "the inline data holds one pointer");
static_assert(offsetof(ZorvaneEvent, inlineData) - offsetof(ZorvaneEvent, timeDelta) == 16);

// Fixed-capacity store of event records for one graph. Records are recycled
// through a free list, so a running graph in steady state allocates nothing.
// While the block loop runs, growing is switched off: a request that finds the
// pool empty then gets null and is counted as dropped.
class EventPool
{
public:
    static constexpr int kChunkSize = 256;

    EventPool() = default;
    explicit EventPool(int capacity) { reserve(capacity); }
    ~EventPool();
    EventPool(const EventPool&) = delete;
    EventPool& operator=(const EventPool&) = delete;

    // Makes sure at least `capacity` records exist (free or in use).
    void reserve(int capacity);

    // A zeroed record, or null when the pool is exhausted and may not grow.
    ZorvaneEvent* allocate();
    void free(ZorvaneEvent* e);

    void setGrowthAllowed(bool allowed) { growthAllowed_ = allowed; }
    bool growthAllowed() const { return growthAllowed_; }

    int capacity() const { return capacity_; }
    int freeCount() const { return freeCount_; }
    int64_t droppedCount() const { return dropped_; }

private:
    void addChunk(int count);

    std::vector<ZorvaneEvent*> chunks_;
    ZorvaneEvent* freeList_ = nullptr;
    int capacity_ = 0;
    int freeCount_ = 0;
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
