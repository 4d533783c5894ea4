#pragma once
// The engine module that runs a classic module (zmpi::IMpPlugin2) in the
// graph. The classic module knows nothing of ug_base: the adapter hands it
// its audio buffers, passes the engine's timed events on as its event list
// (the records themselves, not copies), and relays messages from the GUI.
// The adapter is at the same time the host object the module calls back
// through its three host faces: output values and stream states, block size
// and sample rate, sleep, shared memory, latency, messages to the GUI and
// file names.

#include <cstdint>
#include <string>
#include <vector>

#include "modules/framework/plugin_host_common.h"
#include "modules/framework/ug_base.h"
#include "sdk/core/reference_count.h"
#include "sdk/zmpi/mp_interfaces.h"

class ug_plugin3Base : public ug_base,
                       public zmpi::IMpHost,
                       public zmpi::IZmpiHost,
                       public zmpi::IEmbeddedFileSupport,
                       public zmpi::IHostRenderMode
{
public:
    static constexpr int32_t kHostVersion = 160000;
    // Room set aside at open for a message from the GUI, so that the usual
    // small ones are copied without allocating.
    static constexpr size_t kGuiMessageRoom = 1024;

    // ug_base
    void DoProcess(int bufferPosition, int sampleFrames) override;
    ug_base* Clone(CUGLookupList& lookup) override;
    bool BypassPin(UPlug* source, UPlug* destination) override;
    void BuildHelperModule() override;
    int Open() override;
    void OnUiNotify2(int messageId, zmpi::hosting::my_input_stream& stream) override;
    bool PPGetActiveFlag() override;
    void OnBufferReassigned() override;

    // Host faces. The adapter lives as long as its container keeps it: no
    // reference counting.
    int32_t queryInterface(const zmpi::MpGuid& iid, void** out) override;
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
    int32_t setPin(int32_t timestamp, int32_t pinIndex, int32_t size, const void* data) override;
    int32_t setPinStreaming(int32_t timestamp, int32_t pinIndex, int32_t streaming) override;
    int32_t getBlockSize(int32_t& size) override;
    int32_t getSampleRate(float& rate) override;
    int32_t sleep() override;
    int32_t allocateSharedMemory(const wchar_t* id, void** data, float sampleRate, int32_t sizeBytes,
                                 int32_t& needInitialise) override;
    int32_t getHandle(int32_t& moduleHandle) override;
    int32_t sendMessageToGui(int32_t id, int32_t size, const void* data) override;
    int32_t getHostId(int32_t maxChars, wchar_t* text) override;
    int32_t getHostVersion(int32_t& version) override;
    // Not offered: an empty text and -1.
    int32_t getRegisteredName(int32_t maxChars, wchar_t* text) override;
    int32_t createPinIterator(zmpi::IMpPinIterator** out) override;
    int32_t isCloned(int32_t* result) override;
    int32_t createCloneIterator(void** out) override;
    int32_t resolveFilename(const wchar_t* name, int32_t maxChars, wchar_t* result) override;
    int32_t openProtectedFile(const wchar_t* name, zmpi::IProtectedFile** out) override;
    int32_t setPin(int32_t timestamp, int32_t pinIndex, int32_t size, const uint8_t* data) override;
    int32_t setPinStreaming(int32_t timestamp, int32_t pinIndex, bool streaming) override;
    int32_t setLatency(int32_t samples) override;
    int32_t getBlockSize() override;
    float getSampleRate() override;
    int32_t getHandle() override;
    int32_t resolveFilename(const char* name, zmpi::IString* result) override;
    int32_t openUri(const char* uri, zmpi::IMpUnknown** out) override;
    // The engine's render mode. Any thread.
    bool isOfflineRendering() override;

    // The hosted module; null for an adapter made by Create.
    virtual zmpi::IMpPlugin2* GetZmpiPlugin() = 0;

    // The buffer position of the last process call whose buffers the module
    // was given; -1 once the engine moved a buffer.
    int32_t bufferOffset = 0;

private:
    // A call with events due or with buffers moved since the last one.
    void processWithEvents(int bufferPosition, int sampleFrames);

    // The failure texts, made before the module runs so that reporting a
    // fault on the audio thread allocates nothing.
    void prepareMessages();
    void report(const std::wstring& text);
    void handAllBuffers(int bufferPosition);

    plugin_hosts::FailureTexts texts_;
    std::vector<unsigned char> guiMessage_;
    // While the module opens: a latency it reports then is its own from this
    // build on, so that the graph reports it without a restart.
    bool opening_ = false;
};

template <class Interface, class Event> class ug_plugin3;

// The adapter of the classic interface; it owns one reference to its module.
template <> class ug_plugin3<zmpi::IMpPlugin2, zmpi::MpEvent> final : public ug_plugin3Base
{
public:
    ug_plugin3() = default;
    ~ug_plugin3() override;
    ug_plugin3(const ug_plugin3&) = delete;
    ug_plugin3& operator=(const ug_plugin3&) = delete;

    ug_base* Create() override;
    zmpi::IMpPlugin2* GetZmpiPlugin() override { return plugin_; }

    // Keeps the module with a reference of its own and gives it the host.
    void attach(zmpi::IMpPlugin2* plugin);

private:
    zmpi::IMpPlugin2* plugin_ = nullptr;
};

using ug_plugin3Classic = ug_plugin3<zmpi::IMpPlugin2, zmpi::MpEvent>;

// The adapter's pins in index order.
class MpPinIterator final : public zmpi::IMpPinIterator
{
public:
    explicit MpPinIterator(ug_plugin3Base* adapter) : adapter_(adapter) {}

    int32_t queryInterface(const zmpi::MpGuid& iid, void** out) override;
    int32_t addRef() override { return references_.add(); }
    int32_t release() override { return references_.release(this); }

    int32_t getCount(int32_t& count) override;
    int32_t first() override;
    int32_t next() override;
    // The pin index; 0 in, 1 out; the pin's EPlugDataType. -1 past the end.
    int32_t getPinId(int32_t& id) override;
    int32_t getPinDirection(int32_t& direction) override;
    int32_t getPinDatatype(int32_t& datatype) override;

private:
    friend class vt::ReferenceCount; // only the last release deletes it
    ~MpPinIterator() = default;
    const UPlug* current() const;

    vt::ReferenceCount references_;
    ug_plugin3Base* adapter_;
    int32_t position_ = 0;
};

// The modules of one clone chain, the first one first.
class Sdk3CloneIterator final : public zmpi::IMpCloneIterator
{
public:
    explicit Sdk3CloneIterator(ug_base* head) : head_(head) {}

    int32_t queryInterface(const zmpi::MpGuid& iid, void** out) override;
    int32_t addRef() override { return references_.add(); }
    int32_t release() override { return references_.release(this); }

    int32_t first() override;
    int32_t next(zmpi::IMpUnknown** module) override;

private:
    friend class vt::ReferenceCount; // only the last release deletes it
    ~Sdk3CloneIterator() = default;

    vt::ReferenceCount references_;
    ug_base* head_;
    ug_base* current_ = nullptr; // empty until first()
};
