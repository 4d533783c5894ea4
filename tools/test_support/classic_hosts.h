#pragma once
// Hosts for classic and processor modules: they record what a module tells
// its host and answer the questions a module asks. Contracts:
//   HostCall / CallLog   one recorded host call; the log of them (off while `recording` is false).
//   apiEvent, mpEvent    one event with its payload inline (at most 8 bytes).
//   FakeProcessorHost    host of the newer interface; tests own it.
//   FakeUnknown          an object that is no processor host.
//   FakeClassicHost      host of the classic interface with its three faces; records pin calls.
//   FakeGuiHost          a GUI host with classic and version-2 faces; records pin values sent to it.

#include "sdk/zmpi/api.h"
#include "sdk/zmpi/gui/mp_gui_interfaces.h"
#include "sdk/zmpi/mp_interfaces.h"
#include "tools/test_support/bytes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

namespace zmpi_test
{
struct HostCall
{
    enum Kind
    {
        SetPin,
        SetPinStreaming,
        Sleep,
    };
    Kind kind;
    int32_t timestamp = 0;
    int32_t pin = 0;
    std::vector<uint8_t> bytes;  // SetPin
    bool streaming = false;      // SetPinStreaming

    bool operator==(const HostCall&) const = default;
};

inline HostCall pinCall(int32_t timestamp, int32_t pin, std::vector<uint8_t> bytes)
{
    return {HostCall::SetPin, timestamp, pin, std::move(bytes), false};
}

inline HostCall streamingCall(int32_t timestamp, int32_t pin, bool streaming)
{
    return {HostCall::SetPinStreaming, timestamp, pin, {}, streaming};
}

inline HostCall sleepCall()
{
    return {HostCall::Sleep, 0, 0, {}, false};
}

using ::bytesOf;

// One event with its payload inline (at most 8 bytes).
inline zmpi::api::Event apiEvent(int32_t time, int32_t type, int32_t pin, const std::vector<uint8_t>& inlineBytes = {})
{
    zmpi::api::Event e{};
    e.time = time;
    e.type = type;
    e.pinIndex = pin;
    e.size = static_cast<int32_t>(inlineBytes.size());
    if (!inlineBytes.empty())
        std::memcpy(e.data, inlineBytes.data(), std::min<size_t>(inlineBytes.size(), sizeof(e.data)));
    return e;
}

inline zmpi::MpEvent mpEvent(int32_t time, int32_t type, int32_t pin, const std::vector<uint8_t>& inlineBytes = {})
{
    zmpi::MpEvent e{};
    e.time = time;
    e.type = type;
    e.pinId = pin;
    e.size = static_cast<int32_t>(inlineBytes.size());
    if (!inlineBytes.empty())
        std::memcpy(e.inlineData, inlineBytes.data(), std::min<size_t>(inlineBytes.size(), sizeof(e.inlineData)));
    return e;
}

struct CallLog
{
    std::vector<HostCall> calls;
    int32_t blockSize = 64;
    // Off: calls are answered but not kept, so that a module's own
    // allocations can be counted apart from the log's.
    bool recording = true;

    int sleeps() const
    {
        int n = 0;
        for (const auto& c : calls)
            n += c.kind == HostCall::Sleep;
        return n;
    }

    void record(HostCall call) { calls.push_back(std::move(call)); }
};

// Host of the newer interface. Not deleted by its last release: tests own it.
class FakeProcessorHost : public zmpi::api::IProcessorHost, public CallLog
{
public:
    int32_t refs = 0;  // references handed out and not yet released

    int32_t queryInterface(const zmpi::api::Guid* iid, void** out) override
    {
        *out = nullptr;
        if (*iid == zmpi::api::IUnknown::guid || *iid == zmpi::api::IProcessorHost::guid)
        {
            *out = static_cast<zmpi::api::IProcessorHost*>(this);
            addRef();
            return zmpi::MP_OK;
        }
        return zmpi::MP_NOSUPPORT;
    }
    int32_t addRef() override { return ++refs; }
    int32_t release() override { return --refs; }

    int32_t setPin(int32_t timestamp, int32_t pinIndex, int32_t size, const uint8_t* data) override
    {
        if (recording)
            record(pinCall(timestamp, pinIndex, std::vector<uint8_t>(data, data + size)));
        return zmpi::MP_OK;
    }
    int32_t setPinStreaming(int32_t timestamp, int32_t pinIndex, bool streaming) override
    {
        if (recording)
            record(streamingCall(timestamp, pinIndex, streaming));
        return zmpi::MP_OK;
    }
    int32_t setLatency(int32_t) override { return zmpi::MP_OK; }
    int32_t sleep() override
    {
        if (recording)
            record(sleepCall());
        return zmpi::MP_OK;
    }
    int32_t getBlockSize() override { return blockSize; }
    float getSampleRate() override { return 48000.0f; }
    int32_t getHandle() override { return 7; }
};

// An object that is no processor host.
class FakeUnknown : public zmpi::api::IUnknown
{
public:
    int32_t queryInterface(const zmpi::api::Guid* iid, void** out) override
    {
        *out = nullptr;
        if (*iid == zmpi::api::IUnknown::guid)
        {
            *out = static_cast<zmpi::api::IUnknown*>(this);
            return zmpi::MP_OK;
        }
        return zmpi::MP_NOSUPPORT;
    }
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
};

// Host of the classic interface, with its three faces. The embedded-file
// face answers only when `embeddedFiles` is set.
class FakeClassicHost : public zmpi::IMpHost, public zmpi::IZmpiHost, public zmpi::IEmbeddedFileSupport, public CallLog
{
public:
    int32_t refs = 0;
    bool embeddedFiles = false;
    bool answersProcessorHost = true;

    // resolveFilename (wide form) writes this text; with `fillResultBuffer`
    // it fills the whole buffer with 'x' and writes no terminator.
    std::wstring resolvedWide;
    bool fillResultBuffer = false;
    int32_t lastMaxChars = 0;
    // The embedded-file face: name received and text answered.
    std::string resolvedUtf8Request;
    std::string resolvedUtf8;
    // What openUri hands out (its reference goes to the caller).
    zmpi::IMpUnknown* openedObject = nullptr;

    int32_t queryInterface(const zmpi::MpGuid& iid, void** out) override
    {
        *out = nullptr;
        if (iid == zmpi::MP_IID_UNKNOWN || iid == zmpi::MP_IID_HOST)
            *out = static_cast<zmpi::IMpHost*>(this);
        else if (iid == zmpi::MP_IID_PROCESSOR_HOST && answersProcessorHost)
            *out = static_cast<zmpi::IZmpiHost*>(this);
        else if (iid == zmpi::MP_IID_HOST_EMBEDDED_FILE_SUPPORT && embeddedFiles)
            *out = static_cast<zmpi::IEmbeddedFileSupport*>(this);
        else
            return zmpi::MP_NOSUPPORT;
        addRef();
        return zmpi::MP_OK;
    }
    int32_t addRef() override { return ++refs; }
    int32_t release() override { return --refs; }

    // zmpi::IMpHost
    int32_t setPin(int32_t timestamp, int32_t pinId, int32_t size, const void* data) override
    {
        const auto* b = static_cast<const uint8_t*>(data);
        if (recording)
            record(pinCall(timestamp, pinId, std::vector<uint8_t>(b, b + size)));
        return zmpi::MP_OK;
    }
    int32_t setPinStreaming(int32_t timestamp, int32_t pinId, int32_t streaming) override
    {
        if (recording)
            record(streamingCall(timestamp, pinId, streaming != 0));
        return zmpi::MP_OK;
    }
    int32_t sleep() override
    {
        if (recording)
            record(sleepCall());
        return zmpi::MP_OK;
    }
    int32_t sendMessageToGui(int32_t, int32_t, const void*) override { return zmpi::MP_OK; }
    int32_t getBlockSize(int32_t& size) override
    {
        size = blockSize;
        return zmpi::MP_OK;
    }
    int32_t getSampleRate(float& rate) override
    {
        rate = 48000.0f;
        return zmpi::MP_OK;
    }
    int32_t getHandle(int32_t& handle) override
    {
        handle = 7;
        return zmpi::MP_OK;
    }
    int32_t getHostId(int32_t, wchar_t*) override { return zmpi::MP_OK; }
    int32_t getHostVersion(int32_t& version) override
    {
        version = 1;
        return zmpi::MP_OK;
    }
    int32_t getRegisteredName(int32_t, wchar_t*) override { return zmpi::MP_OK; }
    int32_t createPinIterator(zmpi::IMpPinIterator** out) override
    {
        *out = nullptr;
        return zmpi::MP_FAIL;
    }
    int32_t isCloned(int32_t* result) override
    {
        *result = 0;
        return zmpi::MP_OK;
    }
    int32_t createCloneIterator(void** out) override
    {
        *out = nullptr;
        return zmpi::MP_FAIL;
    }
    int32_t allocateSharedMemory(const wchar_t*, void** data, float, int32_t, int32_t&) override
    {
        *data = nullptr;
        return zmpi::MP_FAIL;
    }
    int32_t resolveFilename(const wchar_t*, int32_t maxChars, wchar_t* result) override
    {
        lastMaxChars = maxChars;
        if (fillResultBuffer)
        {
            for (int32_t i = 0; i < maxChars; ++i)
                result[i] = L'x';
            return zmpi::MP_OK;
        }
        const auto n = std::min<size_t>(resolvedWide.size(), static_cast<size_t>(maxChars - 1));
        std::wmemcpy(result, resolvedWide.data(), n);
        result[n] = L'\0';
        return zmpi::MP_OK;
    }
    int32_t openProtectedFile(const wchar_t*, zmpi::IProtectedFile** out) override
    {
        *out = nullptr;
        return zmpi::MP_FAIL;
    }

    // zmpi::IZmpiHost
    int32_t setPin(int32_t timestamp, int32_t pinId, int32_t size, const uint8_t* data) override
    {
        return setPin(timestamp, pinId, size, static_cast<const void*>(data));
    }
    int32_t setPinStreaming(int32_t timestamp, int32_t pinId, bool streaming) override
    {
        return setPinStreaming(timestamp, pinId, streaming ? 1 : 0);
    }
    int32_t setLatency(int32_t) override { return zmpi::MP_OK; }
    int32_t getBlockSize() override { return blockSize; }
    float getSampleRate() override { return 48000.0f; }
    int32_t getHandle() override { return 7; }

    // zmpi::IEmbeddedFileSupport
    int32_t resolveFilename(const char* name, zmpi::IString* result) override
    {
        resolvedUtf8Request = name;
        return result->setData(resolvedUtf8.data(), static_cast<int32_t>(resolvedUtf8.size()));
    }
    int32_t openUri(const char*, zmpi::IMpUnknown** out) override
    {
        *out = openedObject;
        openedObject = nullptr;
        return *out ? zmpi::MP_OK : zmpi::MP_FAIL;
    }
};

// A patch's GUI host with its classic and version-2 faces, each answering
// only while its flag is set. Pin values sent to it are recorded with the
// face they came through.
class FakeGuiHost
{
public:
    struct Transmit
    {
        bool classic;
        int32_t pin;
        std::vector<uint8_t> bytes;
        int32_t voice;
        bool operator==(const Transmit&) const = default;
    };

    bool answersClassic = true;
    bool answersV2 = true;
    int32_t refs = 0;
    std::vector<Transmit> transmits;
    // Resource URIs by "name|type"; names asked to register.
    std::map<std::string, std::string> resources;
    std::vector<std::string> registered;
    // What openUri hands out (its reference goes to the caller).
    std::string openedUri;
    zmpi::IMpUnknown* openedObject = nullptr;

    zmpi::IMpUnknown* unknown() { return &v2_; }
    zmpi::IMpUserInterfaceHost2* v2() { return &v2_; }

private:
    int32_t query(const zmpi::MpGuid& iid, void** out)
    {
        *out = nullptr;
        if (iid == zmpi::MP_IID_UI_HOST && answersClassic)
            *out = static_cast<zmpi::IMpUserInterfaceHost*>(&classic_);
        else if ((iid == zmpi::MP_IID_UI_HOST2 && answersV2) || iid == zmpi::MP_IID_UNKNOWN)
            *out = static_cast<zmpi::IMpUserInterfaceHost2*>(&v2_);
        else
            return zmpi::MP_NOSUPPORT;
        ++refs;
        return zmpi::MP_OK;
    }

    void record(bool classic, int32_t pin, int32_t size, const void* data, int32_t voice)
    {
        const auto* b = static_cast<const uint8_t*>(data);
        transmits.push_back({classic, pin, size > 0 ? std::vector<uint8_t>(b, b + size) : std::vector<uint8_t>{},
                             voice});
    }

    std::string resource(const char* name, const char* type) const
    {
        const auto it = resources.find(std::string(name) + "|" + type);
        return it == resources.end() ? std::string() : it->second;
    }

    // What both faces share: the host's interface query and count, and pin
    // values recorded with the face they came through.
    template <typename Interface, bool IsClassic>
    class Face : public Interface
    {
    public:
        explicit Face(FakeGuiHost& h) : h_(h) {}
        int32_t queryInterface(const zmpi::MpGuid& iid, void** out) override { return h_.query(iid, out); }
        int32_t addRef() override { return ++h_.refs; }
        int32_t release() override { return --h_.refs; }
        int32_t pinTransmit(int32_t pin, int32_t size, const void* data, int32_t voice) override
        {
            h_.record(IsClassic, pin, size, data, voice);
            return zmpi::MP_OK;
        }

    protected:
        FakeGuiHost& h_;
    };

    using Classic = Face<zmpi::IMpUserInterfaceHost, true>;

    class V2 : public Face<zmpi::IMpUserInterfaceHost2, false>
    {
    public:
        using Face::Face;
        int32_t registerResourceUri(const char* name, const char* type, zmpi::IString* uri) override
        {
            h_.registered.push_back(name);
            const std::string found = h_.resource(name, type);
            return uri->setData(found.data(), static_cast<int32_t>(found.size()));
        }
        int32_t findResourceUri(const char* name, const char* type, zmpi::IString* uri) override
        {
            const std::string found = h_.resource(name, type);
            return uri->setData(found.data(), static_cast<int32_t>(found.size()));
        }
        int32_t openUri(const char* uri, zmpi::IMpUnknown** out) override
        {
            h_.openedUri = uri;
            *out = h_.openedObject;
            h_.openedObject = nullptr;
            return *out ? zmpi::MP_OK : zmpi::MP_FAIL;
        }
    };

    Classic classic_{*this};
    V2 v2_{*this};
};
} // namespace zmpi_test
