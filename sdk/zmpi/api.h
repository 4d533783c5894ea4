#pragma once
// The newer module interface family: interface ids, the three interfaces a
// processing module and its host exchange, and the event record.

#include <cstdint>
#include <cstring>

namespace zmpi
{
// Result codes of every interface operation of both families.
enum ReturnCode : int32_t
{
    MP_OK = 0,
    MP_FAIL = -1,
    MP_NOSUPPORT = -2,
};
} // namespace zmpi

namespace zmpi::api
{
// Interface id, compared over all 16 bytes. The numeric fields are stored in
// the machine's (little-endian) order, so the constants below read like the
// usual 8-4-4-4-12 text form.
struct Guid
{
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];

    friend bool operator==(const Guid& a, const Guid& b) { return std::memcmp(&a, &b, sizeof(Guid)) == 0; }
    friend bool operator!=(const Guid& a, const Guid& b) { return !(a == b); }
};
static_assert(sizeof(Guid) == 16);

class IUnknown
{
public:
    static constexpr Guid guid = {0x00000000, 0x0000, 0xC000, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

    // Stores null into *out first; on success stores the object with a new
    // reference and returns 0, otherwise -2.
    virtual int32_t queryInterface(const Guid* iid, void** out) = 0;
    virtual int32_t addRef() = 0;
    virtual int32_t release() = 0;
};

enum EventType : int32_t
{
    EventPinSet = 0,
    EventPinStreamingStart = 1,
    EventPinStreamingStop = 2,
    EventMidi = 3,
    EventGraphStart = 4,
};

// One time-stamped event; the host passes them as a list in time order.
struct Event
{
    Event* next;
    int32_t time;      // sample offset within the block
    int32_t type;      // EventType
    int32_t pinIndex;  // not read for graph start
    int32_t size;      // payload bytes
    // The payload itself when size <= 8, else the address of the payload.
    alignas(8) uint8_t data[8];

    // The payload bytes, inline or through the stored address. Null when a
    // large payload has no address.
    const uint8_t* payload() const
    {
        if (size <= static_cast<int32_t>(sizeof(data)))
            return data;
        const uint8_t* p = nullptr;
        std::memcpy(&p, data, sizeof(p));
        return p;
    }

    // Usable payload length: 0 when there is nothing to read.
    int32_t payloadSize() const { return size > 0 && payload() ? size : 0; }

    void setPayloadPointer(const void* p) { std::memcpy(data, &p, sizeof(p)); }
};
static_assert(sizeof(void*) <= 8, "a payload address must fit the inline bytes");

class IProcessor : public IUnknown
{
public:
    static constexpr Guid guid = {0x23835D7E, 0xDCEB, 0x4B08, {0xA9, 0xE7, 0xB4, 0x3F, 0x84, 0x65, 0x93, 0x9E}};

    virtual int32_t open(IUnknown* host) = 0;
    virtual int32_t setBuffer(int32_t pinIndex, float* buffer) = 0;
    virtual int32_t process(int32_t count, const Event* events) = 0;
};

class IProcessorHost : public IUnknown
{
public:
    static constexpr Guid guid = {0x87CCD426, 0x71D7, 0x414E, {0xA9, 0xA6, 0x5A, 0xDC, 0xA8, 0x1C, 0x74, 0x20}};

    virtual int32_t setPin(int32_t timestamp, int32_t pinIndex, int32_t size, const uint8_t* data) = 0;
    virtual int32_t setPinStreaming(int32_t timestamp, int32_t pinIndex, bool streaming) = 0;
    virtual int32_t setLatency(int32_t samples) = 0;
    virtual int32_t sleep() = 0;
    virtual int32_t getBlockSize() = 0;
    virtual float getSampleRate() = 0;
    virtual int32_t getHandle() = 0;
};
} // namespace zmpi::api
