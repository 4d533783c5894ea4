// Cost of the module bases' per-block work: splitting a block at its events
// and delivering them, on both interface families; and of a smoothed output
// gliding through a block.

#include "sdk/zmpi/mp_base.h"
#include "sdk/zmpi/processor.h"
#include "sdk/zmpi/smart_audio_pin.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>

namespace
{
// A multiple of kEvents, so the events cut the block into four equal pieces of 96 / 4 = 24
// samples.
constexpr int32_t kBlock = 96;
constexpr int kEvents = 4;

// One stub host for both interface families, so that the timings hold next to no host work. The
// two families declare methods of the same name with different parameters, and the overloads below
// answer each in its own form.
class NullHost : public zmpi::api::IProcessorHost, public zmpi::IMpHost
{
public:
    // The cast to the exact interface matters: with two base classes their addresses inside the
    // object can differ, and a void pointer no longer carries the type to correct that. An unknown
    // id yields null and MP_NOSUPPORT.
    int32_t queryInterface(const zmpi::api::Guid* iid, void** out) override
    {
        *out = *iid == zmpi::api::IProcessorHost::guid ? static_cast<zmpi::api::IProcessorHost*>(this) : nullptr;
        return *out ? zmpi::MP_OK : zmpi::MP_NOSUPPORT;
    }
    int32_t queryInterface(const zmpi::MpGuid& iid, void** out) override
    {
        *out = iid == zmpi::MP_IID_HOST ? static_cast<zmpi::IMpHost*>(this) : nullptr;
        return *out ? zmpi::MP_OK : zmpi::MP_NOSUPPORT;
    }
    // No references are counted. The host lives on the benchmark's stack and is declared before
    // the module, so it has to outlast the module's use of it.
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }

    int32_t setPin(int32_t, int32_t, int32_t, const uint8_t*) override { return 0; }
    int32_t setPinStreaming(int32_t, int32_t, bool) override { return 0; }
    int32_t setLatency(int32_t) override { return 0; }
    int32_t sleep() override { return 0; }
    int32_t getBlockSize() override { return kBlock; }
    float getSampleRate() override { return 48000.0f; }
    int32_t getHandle() override { return 0; }

    int32_t setPin(int32_t, int32_t, int32_t, const void*) override { return 0; }
    int32_t setPinStreaming(int32_t, int32_t, int32_t) override { return 0; }
    int32_t sendMessageToGui(int32_t, int32_t, const void*) override { return 0; }
    int32_t getBlockSize(int32_t& size) override
    {
        size = kBlock;
        return 0;
    }
    int32_t getSampleRate(float& rate) override
    {
        rate = 48000.0f;
        return 0;
    }
    int32_t getHandle(int32_t& handle) override
    {
        handle = 0;
        return 0;
    }
    int32_t getHostId(int32_t, wchar_t*) override { return 0; }
    int32_t getHostVersion(int32_t&) override { return 0; }
    int32_t getRegisteredName(int32_t, wchar_t*) override { return 0; }
    // Reports failure and leaves the caller's pointer unwritten.
    int32_t createPinIterator(zmpi::IMpPinIterator**) override { return -1; }
    int32_t isCloned(int32_t*) override { return 0; }
    int32_t createCloneIterator(void**) override { return -1; }
    int32_t allocateSharedMemory(const wchar_t*, void**, float, int32_t, int32_t&) override { return -1; }
    int32_t resolveFilename(const wchar_t*, int32_t, wchar_t*) override { return -1; }
    int32_t openProtectedFile(const wchar_t*, zmpi::IProtectedFile**) override { return -1; }
};

// Writes the control value to every output sample, so that nearly all the measured time belongs to
// the base class. The order of the initializePin calls gives the pin numbers the benchmark relies
// on: gain is 0 and out is 1.
class Gain2 : public MpBase2
{
public:
    Gain2()
    {
        initializePin(gain);
        initializePin(out);
        setSubProcess(&Gain2::subProcess);
        setSleep(false);
    }
    void subProcess(int32_t n)
    {
        // blockPosition is where the current piece starts within the block and n is its length;
        // without the offset each piece would overwrite the start of the buffer.
        float* o = out.getBuffer() + blockPosition;
        for (int32_t i = 0; i < n; ++i)
            o[i] = gain.value;
    }
    MpControlPin<float, MP_IN> gain;
    AudioOutPin out;
};

// The same work as Gain2 on the other interface family. The constructor makes no initializePin
// calls here; the benchmark addresses gain as pin 0 and out as pin 1, which is the order of their
// declaration.
class GainProcessor : public zmpi::Processor
{
public:
    GainProcessor()
    {
        setSubProcess(&GainProcessor::subProcess);
        setSleep(false);
    }
    void subProcess(int32_t n)
    {
        float* o = out.getBuffer() + blockPosition;
        for (int32_t i = 0; i < n; ++i)
            o[i] = gain.value;
    }
    zmpi::ControlPin<float, zmpi::PinDirection::In> gain;
    zmpi::AudioOutPin out;
};

void BM_MpBase2BlockWithEvents(benchmark::State& state)
{
    NullHost host;
    Gain2 module;
    // The cast picks one of the host's two interfaces, the one this family talks to.
    module.setHost(static_cast<zmpi::IMpHost*>(&host));
    std::array<float, kBlock> buffer{};
    module.setBuffer(1, buffer.data());

    std::array<zmpi::MpEvent, kEvents> events{};
    for (int i = 0; i < kEvents; ++i)
    {
        const float value = 0.1f * static_cast<float>(i);
        // Times are 0, 24, 48 and 72, with values of about 0, 0.1, 0.2 and 0.3. The first event
        // falls on the block start and so splits nothing off.
        events[i].time = i * (kBlock / kEvents);
        events[i].type = zmpi::EVENT_PIN_SET;
        events[i].pinId = 0;
        events[i].size = 4;
        // The float travels as raw bytes inside the event itself, and size must match the 4 bytes
        // copied.
        std::memcpy(events[i].inlineData, &value, 4);
        // The events form a linked list in rising time order, ended by null. It points into the
        // array, which must stay in place while the loop reuses the same list for each block.
        events[i].next = i + 1 < kEvents ? &events[i + 1] : nullptr;
    }
    for (auto _ : state)
    {
        module.process(kBlock, static_cast<const zmpi::MpEvent*>(events.data()));
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_MpBase2BlockWithEvents);

void BM_ProcessorBlockWithEvents(benchmark::State& state)
{
    NullHost host;
    // Made with new because it is given up through release at the end, not by going out of scope.
    auto* module = new GainProcessor;
    // This static pointer is cleared by hand once construction is over, so that it no longer
    // refers to this module when open runs.
    zmpi::Processor::constructingInstance = nullptr;
    module->open(static_cast<zmpi::api::IProcessorHost*>(&host));
    std::array<float, kBlock> buffer{};
    module->setBuffer(1, buffer.data());

    std::array<zmpi::api::Event, kEvents> events{};
    for (int i = 0; i < kEvents; ++i)
    {
        const float value = 0.1f * static_cast<float>(i);
        events[i].time = i * (kBlock / kEvents);
        events[i].type = zmpi::api::EventPinSet;
        events[i].pinIndex = 0;
        events[i].size = 4;
        std::memcpy(events[i].data, &value, 4);
        events[i].next = i + 1 < kEvents ? &events[i + 1] : nullptr;
    }
    for (auto _ : state)
    {
        module->process(kBlock, events.data());
        benchmark::DoNotOptimize(buffer.data());
    }
    module->release();
}
BENCHMARK(BM_ProcessorBlockWithEvents);

class Smoothed : public MpBase2
{
public:
    Smoothed()
    {
        initializePin(out);
        setSubProcess(&Smoothed::subProcess);
        setSleep(false);
    }
    // Calls through the pin's own member pointer, so the routine that runs is whichever one the
    // pin has selected for its present state.
    void subProcess(int32_t n)
    {
        // Not read after the call, so the module's sleep setting stays as the constructor left it.
        bool canSleep = true;
        (out.*out.activeSubProcess)(blockPosition, n, canSleep);
    }
    SmartAudioPin out;
};

// A new target every block keeps the pin gliding; argument: curve type.
void BM_SmartAudioPinGlide(benchmark::State& state)
{
    NullHost host;
    Smoothed module;
    module.setHost(static_cast<zmpi::IMpHost*>(&host));
    module.out.setCurveType(static_cast<int32_t>(state.range(0)));
    // The transition lasts 4 * 96 = 384 samples while a new target comes every 96, so a glide is
    // about a quarter done when the next one replaces it.
    module.out.setTransitionTime(4.0f * kBlock);
    std::array<float, kBlock> buffer{};
    module.setBuffer(0, buffer.data());
    // One block runs before the timed loop, which keeps the work of the first block out of the
    // result.
    module.process(kBlock, static_cast<const zmpi::MpEvent*>(nullptr));

    float target = 1.0f;
    for (auto _ : state)
    {
        module.out.setValue(target, 0);
        // Alternating between 1 and -1 means that no target equals the one before it, so each
        // block has a new glide to start.
        target = -target;
        module.process(kBlock, static_cast<const zmpi::MpEvent*>(nullptr));
        benchmark::DoNotOptimize(buffer.data());
    }
    // Counts samples, 96 per iteration, so the report gives samples per second.
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_SmartAudioPinGlide)->Arg(0)->Arg(1)->Arg(2);
} // namespace
