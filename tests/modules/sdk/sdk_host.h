#pragma once
// The classic host of the SDK module tests: the product modules' host with
// a chosen handle, the latencies a module reports and shared memory.

#include "tools/test_support/classic_module_rig.h"
#include "tools/test_support/no_allocations.h"

#include <map>
#include <string>
#include <vector>

namespace sdk_test
{
using zmpi_test::boolEvent;
using zmpi_test::floatEvent;
using zmpi_test::graphStart;
using zmpi_test::HostPin;
using zmpi_test::ModuleRig;
using zmpi_test::Signals;
using zmpi_test::streamingEvent;

class SdkHost : public zmpi_test::ModuleHost
{
public:
    int32_t handle = 7;
    std::vector<int32_t> latencies;
    // Shared tables by name; the first caller initialises.
    std::map<std::wstring, std::vector<float>> tables;

    int32_t getHandle(int32_t& h) override
    {
        h = handle;
        return zmpi::MP_OK;
    }
    int32_t getHandle() override { return handle; }
    int32_t setLatency(int32_t samples) override
    {
        latencies.push_back(samples);
        return zmpi::MP_OK;
    }
    int32_t allocateSharedMemory(const wchar_t* id, void** data, float, int32_t sizeBytes,
                                 int32_t& needInitialise) override
    {
        auto [it, made] = tables.try_emplace(id, static_cast<size_t>((sizeBytes + 3) / 4), 0.0f);
        *data = it->second.data();
        needInitialise = made ? 1 : 0;
        return zmpi::MP_OK;
    }
};

template <typename Module>
using SdkRig = ModuleRig<Module, SdkHost>;

inline zmpi::MpEvent intEvent(int32_t time, int32_t pin, int32_t value)
{
    return zmpi_test::mpEvent(time, zmpi::EVENT_PIN_SET, pin, zmpi_test::bytesOf(value));
}

// Runs `blocks` process calls on the module directly; every fourth one
// carries the settings event (prepared before counting).
template <typename Module>
inline int allocationsWhileRunning(SdkRig<Module>& rig, std::vector<zmpi::MpEvent> settings, int blocks)
{
    for (size_t i = 0; i + 1 < settings.size(); ++i)
        settings[i].next = &settings[i + 1];
    rig.host.calls.reserve(100000);
    vt_test::NoAllocations none;
    for (int b = 0; b < blocks; ++b)
        rig.module->process(256, b % 4 == 0 ? settings.data() : nullptr);
    return none.count();
}

// A value of any size; the event points at the bytes, which must outlive it.
inline zmpi::MpEvent pointerEvent(int32_t time, int32_t pin, const void* bytes, size_t size)
{
    zmpi::MpEvent e = zmpi_test::mpEvent(time, zmpi::EVENT_PIN_SET, pin);
    e.size = static_cast<int32_t>(size);
    e.payloadPointer = bytes;
    return e;
}

inline zmpi::MpEvent textEvent(int32_t time, int32_t pin, const std::wstring& text)
{
    return pointerEvent(time, pin, text.data(), text.size() * sizeof(wchar_t));
}

// The values a pin sent as raw bytes, in order.
inline std::vector<std::vector<uint8_t>> sentBytes(const zmpi_test::CallLog& log, int32_t pin)
{
    std::vector<std::vector<uint8_t>> sent;
    for (const auto& call : log.calls)
    {
        if (call.kind == zmpi_test::HostCall::SetPin && call.pin == pin)
            sent.push_back(call.bytes);
    }
    return sent;
}

// A block of one value.
inline std::vector<float> constant(size_t n, float v)
{
    return std::vector<float>(n, v);
}
} // namespace sdk_test
