#pragma once
// The engine module that runs a module on the newer interface
// (zmpi::api::IProcessor) in the graph. It hands the processor its audio
// buffers, rewrites the engine's timed events in place into the processor's
// event records, and is itself the host the processor calls back through its
// four faces: pin values and stream states, latency, sleep, block size,
// sample rate and handle; file names; the pin list; the elapsed time.
//
// Real-time contract: DoProcess and the host faces a processor calls while
// processing run on the audio thread and never allocate; failure texts are
// made at open.

#include <cstdint>
#include <string>

#include "modules/framework/plugin_host_common.h"
#include "modules/framework/ug_base.h"
#include "sdk/zmpi/api.h"
#include "sdk/zmpi/zorvane_interfaces.h"

class Module_Info;

class ug_zmpi final : public ug_base,
                      public zmpi::api::IProcessorHost,
                      public zorvane::IEmbeddedFileSupport,
                      public zorvane::IPinCount,
                      public zorvane::IElapsedTime
{
public:
    // Keeps the processor with a reference of its own.
    ug_zmpi(Module_Info* description, zmpi::api::IProcessor* processor);
    ~ug_zmpi() override;
    ug_zmpi(const ug_zmpi&) = delete;
    ug_zmpi& operator=(const ug_zmpi&) = delete;

    // ug_base
    void DoProcess(int bufferPosition, int sampleFrames) override;
    // No module of its own: clones go through Clone.
    ug_base* Create() override { return nullptr; }
    ug_base* Clone(CUGLookupList& lookup) override;
    void BuildHelperModule() override;
    bool BypassPin(UPlug* source, UPlug* destination) override;
    int Open() override;
    bool PPGetActiveFlag() override;
    void OnBufferReassigned() override;

    // Every face; no reference counting, the container owns the adapter.
    int32_t queryInterface(const zmpi::api::Guid* iid, void** out) override;
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }

    // zmpi::api::IProcessorHost
    int32_t setPin(int32_t timestamp, int32_t pinIndex, int32_t size, const uint8_t* data) override;
    int32_t setPinStreaming(int32_t timestamp, int32_t pinIndex, bool streaming) override;
    int32_t setLatency(int32_t samples) override;
    int32_t sleep() override;
    int32_t getBlockSize() override;
    float getSampleRate() override;
    int32_t getHandle() override;

    // zorvane::IEmbeddedFileSupport
    int32_t findResourceUri(const char* name, zmpi::api::IString* result) override;
    int32_t registerResourceUri(const char*) override { return zmpi::MP_NOSUPPORT; }
    int32_t openUri(const char* uri, zmpi::api::IUnknown** file) override;
    int32_t clearResourceUris() override { return zmpi::MP_NOSUPPORT; }

    // zorvane::IPinCount
    int32_t getAutoduplicatePinCount_deprecated() override;
    int32_t listPins(zmpi::api::IUnknown* callback) override;

    // zorvane::IElapsedTime
    int64_t getElapsedTime() override { return m_clock; }

    zmpi::api::IProcessor* processor() const { return processor_; }

    // The buffer position of the last process call whose buffers the
    // processor was given; -1 once the engine moved a buffer.
    int32_t bufferOffset = 0;

private:
    void handAllBuffers(int bufferPosition);

    zmpi::api::IProcessor* processor_ = nullptr;
    plugin_hosts::FailureTexts texts_;
};
