#pragma once
// The classic module interface family: interface ids, the module faces, the
// host interfaces a classic module calls, and the classic event record.

#include "sdk/zmpi/api.h"

#include <cstdint>
#include <cstring>

namespace zmpi
{
// The classic ids have the same 16-byte layout and comparison as the newer
// ones.
using MpGuid = api::Guid;

inline constexpr MpGuid MP_IID_UNKNOWN = api::IUnknown::guid;
inline constexpr MpGuid MP_IID_PLUGIN = {0x2B0DFC7E, 0xA539, 0x49CD, {0xB7, 0x2D, 0x32, 0xFF, 0x9D, 0xF0, 0xD9, 0xE4}};
inline constexpr MpGuid MP_IID_PLUGIN2 = {0x1E07E3E8, 0x8118, 0x457F, {0xA6, 0x3C, 0xD4, 0xF2, 0x82, 0xA0, 0xF5, 0x19}};
inline constexpr MpGuid MP_IID_LEGACY_INITIALIZATION = {0x0B471002, 0x5627, 0x4D46, {0x98, 0x4E, 0xC0, 0xDC, 0x79, 0xD0, 0xAD, 0x35}};
inline constexpr MpGuid MP_IID_HOST = {0x4F1B532F, 0x3C46, 0x4927, {0xA4, 0x98, 0x61, 0x48, 0x67, 0x42, 0x5B, 0xE7}};
// The classic host's face with the operations of zmpi::api::IProcessorHost
// answers the same id.
inline constexpr MpGuid MP_IID_PROCESSOR_HOST = api::IProcessorHost::guid;
inline constexpr MpGuid MP_IID_HOST_EMBEDDED_FILE_SUPPORT = {0xB486F4DE, 0x9010, 0x4AA0, {0x9D, 0x0C, 0xDC, 0xD9, 0xF8, 0x87, 0x92, 0x57}};
inline constexpr MpGuid MP_IID_PROTECTED_FILE2 = {0xCEA854B2, 0xE0B9, 0x4858, {0x92, 0x31, 0x77, 0xF2, 0x0E, 0xB0, 0x10, 0x20}};
inline constexpr MpGuid MP_IID_RETURNSTRING = {0xAB8FFB21, 0x44FF, 0x42B7, {0x88, 0x85, 0x29, 0x43, 0x13, 0x99, 0xE7, 0xE4}};
inline constexpr MpGuid MP_IID_PIN_ITERATOR = {0x647969F3, 0x7C78, 0x49B9, {0xB7, 0x3F, 0x21, 0x43, 0x1F, 0xAD, 0x75, 0x1A}};
inline constexpr MpGuid MP_IID_CLONE_ITERATOR = {0xD880BA72, 0x8C7E, 0x4D9E, {0x92, 0xBA, 0x64, 0x42, 0x31, 0xE3, 0x73, 0xC1}};
inline constexpr MpGuid MP_IID_HOST_RENDER_MODE = {0x5C2E71A4, 0x0D3B, 0x4E86, {0x9A, 0x41, 0x7B, 0x13, 0xE2, 0x6F, 0x58, 0xC9}};

class IMpUnknown
{
public:
    // Stores null into *out first; on success stores the face with a new
    // reference and returns 0, otherwise -2.
    virtual int32_t queryInterface(const MpGuid& iid, void** out) = 0;
    virtual int32_t addRef() = 0;
    virtual int32_t release() = 0;
};

enum MpEventType : int32_t
{
    EVENT_PIN_SET = 100,
    EVENT_PIN_STREAMING_START = 101,
    EVENT_PIN_STREAMING_STOP = 102,
    EVENT_MIDI = 103,
    EVENT_GRAPH_START = 104,
};

// One time-stamped event of a classic module; the list is in time order.
struct MpEvent
{
    int32_t time;   // sample offset within the block
    int32_t type;   // MpEventType
    int32_t pinId;
    int32_t size;   // payload bytes
    alignas(4) uint8_t inlineData[8];  // the payload when it fits
    const void* payloadPointer;        // the payload when it does not; else null
    MpEvent* next;

    // Taken through payloadPointer when set, else from the inline bytes.
    const uint8_t* payload() const
    {
        return payloadPointer ? static_cast<const uint8_t*>(payloadPointer) : inlineData;
    }

    // Bytes that may be read from payload(): inline data never yields more
    // than its 8 bytes, a negative size yields none.
    int32_t payloadSize() const
    {
        if (size <= 0)
            return 0;
        if (!payloadPointer && size > static_cast<int32_t>(sizeof(inlineData)))
            return static_cast<int32_t>(sizeof(inlineData));
        return size;
    }
};

class IMpPlugin : public IMpUnknown
{
public:
    virtual int32_t open() = 0;
    virtual int32_t setBuffer(int32_t pinId, float* buffer) = 0;
    virtual int32_t process(int32_t count, MpEvent* events) = 0;
    virtual int32_t receiveMessageFromGui(int32_t id, int32_t size, void* data) = 0;
};

class IMpPlugin2 : public IMpUnknown
{
public:
    virtual int32_t setHost(IMpUnknown* host) = 0;
    virtual int32_t open() = 0;
    virtual int32_t setBuffer(int32_t pinId, float* buffer) = 0;
    virtual int32_t process(int32_t count, const MpEvent* events) = 0;
    virtual int32_t receiveMessageFromGui(int32_t id, int32_t size, const void* data) = 0;
};

class IMpLegacyInitialization : public IMpUnknown
{
public:
    virtual int32_t setHost(IMpUnknown* host) = 0;
};

// ---------------------------------------------------------------- host side

// A string a host fills in for its caller.
class IString : public IMpUnknown
{
public:
    virtual int32_t setData(const char* data, int32_t size) = 0;
    virtual int32_t getSize() = 0;
    virtual const char* getData() = 0;
};

// Legacy opened-file face: not reference counted.
class IProtectedFile
{
public:
    virtual int32_t close() = 0;
    virtual int32_t getSize32(int32_t& size) = 0;
    virtual int32_t read(char* buffer, int32_t size) = 0;
};

class IProtectedFile2 : public IMpUnknown
{
public:
    virtual int32_t read(void* buffer, int64_t size, int64_t* bytesRead) = 0;
    virtual int32_t seek(int64_t position, int32_t origin, int64_t* newPosition) = 0;
    virtual int32_t getSize(int64_t* size) = 0;
};

// The module's pins as the patch declares them.
class IMpPinIterator : public IMpUnknown
{
public:
    virtual int32_t getCount(int32_t& count) = 0;
    virtual int32_t first() = 0;
    virtual int32_t next() = 0;
    virtual int32_t getPinId(int32_t& id) = 0;
    virtual int32_t getPinDirection(int32_t& direction) = 0;
    virtual int32_t getPinDatatype(int32_t& datatype) = 0;
};

// The polyphonic copies of one module, the first one first.
class IMpCloneIterator : public IMpUnknown
{
public:
    // Back to the first module of the chain.
    virtual int32_t first() = 0;
    // The next module (no reference added) and 0 while there is one; else
    // null and -1.
    virtual int32_t next(IMpUnknown** module) = 0;
};

class IMpHost : public IMpUnknown
{
public:
    virtual int32_t setPin(int32_t timestamp, int32_t pinId, int32_t size, const void* data) = 0;
    virtual int32_t setPinStreaming(int32_t timestamp, int32_t pinId, int32_t streaming) = 0;
    virtual int32_t sleep() = 0;
    virtual int32_t sendMessageToGui(int32_t id, int32_t size, const void* data) = 0;
    virtual int32_t getBlockSize(int32_t& size) = 0;
    virtual int32_t getSampleRate(float& rate) = 0;
    virtual int32_t getHandle(int32_t& handle) = 0;
    virtual int32_t getHostId(int32_t maxChars, wchar_t* text) = 0;
    virtual int32_t getHostVersion(int32_t& version) = 0;
    virtual int32_t getRegisteredName(int32_t maxChars, wchar_t* text) = 0;
    virtual int32_t createPinIterator(IMpPinIterator** out) = 0;
    virtual int32_t isCloned(int32_t* result) = 0;
    virtual int32_t createCloneIterator(void** out) = 0;
    virtual int32_t allocateSharedMemory(const wchar_t* id, void** data, float sampleRate, int32_t sizeBytes,
                                         int32_t& needInitialise) = 0;
    virtual int32_t resolveFilename(const wchar_t* name, int32_t maxChars, wchar_t* result) = 0;
    virtual int32_t openProtectedFile(const wchar_t* name, IProtectedFile** out) = 0;
};

// The classic host's face with the operations of zmpi::api::IProcessorHost.
class IZmpiHost : public IMpUnknown
{
public:
    virtual int32_t setPin(int32_t timestamp, int32_t pinId, int32_t size, const uint8_t* data) = 0;
    virtual int32_t setPinStreaming(int32_t timestamp, int32_t pinId, bool streaming) = 0;
    virtual int32_t setLatency(int32_t samples) = 0;
    virtual int32_t sleep() = 0;
    virtual int32_t getBlockSize() = 0;
    virtual float getSampleRate() = 0;
    virtual int32_t getHandle() = 0;
};

// Whether the engine renders offline (as fast as it can, for a bounce or an
// export). A module may then do on the audio thread, before the output it
// affects, what it otherwise hands to a worker thread, so that the render
// never depends on thread timing. Any thread; never blocks.
class IHostRenderMode : public IMpUnknown
{
public:
    virtual bool isOfflineRendering() = 0;
};

class IEmbeddedFileSupport : public IMpUnknown
{
public:
    virtual int32_t resolveFilename(const char* name, IString* result) = 0;
    virtual int32_t openUri(const char* uri, IMpUnknown** out) = 0;
};
} // namespace zmpi

// The oldest host binding: reached only through the object's layout, never
// through queryInterface.
class IoldSchoolInitialisation
{
public:
    virtual int32_t setHost(zmpi::IMpUnknown* host) = 0;
};
