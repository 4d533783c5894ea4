/*
 * Makes random values at triggers in two ways. ug_random draws from one process-wide atomic
 * sequence and lets out_ write the jump, after which sub_process holds the value for a block and
 * sleeps. RandomFloat steps a private generator, state, and sends the result as a float. Its open
 * gathers the seeds in advance, because onSetPins reseeds whenever the render mode updates and
 * must not touch a device.
 */
#include "modules/builtin/ug_random.h"

#include <algorithm>
#include <chrono>
#include <random>

#include "engine/module_factory.h"
#include "modules/link_anchors.h"
#include "modules/sdk/sdk_registration.h"

const char* const randomFloatXml = R"(<?xml version="1.0" encoding="utf-8" ?>
<PluginList>
  <Plugin id="ZV Random Voltage" name="Random Voltage2" category="Special">
    <Audio>
      <Pin name="RenderMode" datatype="int" hostConnect="Processor/OfflineRenderMode" />
      <Pin name="Trigger in" datatype="bool" default="1" />
      <Pin name="Output" datatype="float" direction="out" />
    </Audio>
  </Plugin>
</PluginList>
)";

namespace
{
[[maybe_unused]] const bool registered =
    ModuleFactory_RegisterModule(L"random", 148, 144, nullptr, &ug_random::CreateObject, CF_STRUCTURE_VIEW) &&
    RegisterPluginWithXml_lib(0, randomFloatXml, &zvsdk::createModule<RandomFloat>) == 0;

constexpr uint32_t kModulus = 2147483647u; // 2^31 - 1

uint32_t seedFrom(uint32_t value)
{
    // 0 must not get through: minimalStandardNext would map it to the modulus and stay there for
    // good. 2147483647 leaves 0 and so becomes 1.
    const uint32_t s = value % kModulus;
    return s == 0 ? 1 : s;
}

// Steps `state` and returns a well-mixed 64-bit value (SplitMix64).
uint64_t splitMix64(uint64_t& state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
} // namespace

void zv_static_library_init_ug_random() {}

float SharedRandomSequence::next()
{
    // A 64-bit linear congruential step; its top 24 bits are the value.
    uint64_t old = state_.load(std::memory_order_relaxed);
    uint64_t stepped;
    // A failed exchange reloads old with the current state, so the step is worked out again and no
    // two threads take the same one.
    do
        stepped = old * 6364136223846793005ull + 1442695040888963407ull;
    while (!state_.compare_exchange_weak(old, stepped, std::memory_order_relaxed));
    // 24 bits fit a float exactly, so the largest result is 16777215 / 16777216 and never rounds
    // up to 1.
    return static_cast<float>(stepped >> 40) * (1.0f / 16777216.0f);
}

ug_random::ug_random() : out_(4, smart_output::Linear) {}

SharedRandomSequence& ug_random::sequence()
{
    // Never seeded from outside, so the values repeat from run to run.
    static SharedRandomSequence shared(0x5DEECE66Dull);
    return shared;
}

void ug_random::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    ListPin(pins, &trigger, L"Trigger in", DR_IN, DT_BOOL, L"1", L"", IO_POLYPHONIC_ACTIVE, L"");
    ListPin(pins, nullptr, L"Output", DR_OUT, DT_AUDIO, L"", L"", 0, L"");
}

int ug_random::Open()
{
    ug_base::Open();
    out_.output_plug = GetPlug(Output);
    out_.buffer = GetPlug(Output)->buffer;
    out_.hold_count = audioMaster ? audioMaster->BlockSize() : 0;
    out_.done = false;
    out_.d1 = -out_.current;
    out_.d2 = out_.d3 = 0.0f;
    out_.value = 0.0f;
    out_.remaining = 0;
    out_.target = 0.0f;
    return 0;
}

void ug_random::Resume()
{
    ug_base::Resume();
    if (out_.hold_count > 0)
        out_.hold_count = audioMaster ? audioMaster->BlockSize() : 0;
}

void ug_random::onSetPin(int64_t time, UPlug* /*plug*/, state_type /*state*/)
{
    // At time 0 a value is drawn even with the trigger low, which gives the output its first
    // value; later a falling trigger is ignored.
    if (time != 0 && !trigger)
        return;
    const float r = sequence().next();
    // Set leaves an output that already holds r alone.
    out_.Set(time, r, 1);
    SET_PROCESS_FUNC(&ug_random::sub_process);
}

void ug_random::sub_process(int start, int count)
{
    if (!out_.done)
    {
        if (!out_.process(start, count))
        {
            out_.done = true;
            out_.hold_count = audioMaster ? audioMaster->BlockSize() : 0;
        }
        return;
    }
    if (out_.hold_count < 1)
    {
        SET_PROCESS_FUNC(&ug_base::process_sleep);
        return;
    }
    // Fills no more than the hold has left. With 16 left and a count of 48 it writes 16 samples
    // and leaves -32, which the test above takes as finished.
    std::fill(out_.buffer + start, out_.buffer + start + std::min(out_.hold_count, count), out_.current);
    out_.hold_count -= count;
}

uint32_t minimalStandardNext(uint32_t s)
{
    // 2^31 - 1 = 48271 × 44488 + 3399.
    const uint32_t hi = s / 44488u;
    const uint32_t lo = s % 44488u;
    const int64_t t = 48271 * static_cast<int64_t>(lo) - 3399 * static_cast<int64_t>(hi);
    // t lies between -modulus and modulus, so one addition brings it into range: s = 44488 gives
    // hi 1, lo 0, t -3399 and returns 2147480248.
    return static_cast<uint32_t>(t > 0 ? t : t + kModulus);
}

RandomFloat::RandomFloat()
{
    initializePin(renderMode);
    initializePin(triggerIn);
    initializePin(output);
}

int32_t RandomFloat::open()
{
    // The device is read here, where blocking is harmless.
    try
    {
        std::random_device device("/dev/urandom");
        for (uint32_t& seed : deviceSeeds_)
            seed = device();
    }
    catch (...)
    {
        uint64_t t = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        for (uint32_t& seed : deviceSeeds_)
            seed = static_cast<uint32_t>(splitMix64(t) >> 32);
    }
    nextDeviceSeed_ = 0;
    beyondSeeds_ = (static_cast<uint64_t>(deviceSeeds_[0]) << 32) | deviceSeeds_[kDeviceSeeds - 1];
    int32_t handle = 0;
    if (host)
        host->getHandle(handle);
    handleSeed_ = seedFrom(static_cast<uint32_t>(handle));
    return MpBase2::open();
}

uint32_t RandomFloat::freshDeviceSeed()
{
    if (nextDeviceSeed_ < kDeviceSeeds)
        return seedFrom(deviceSeeds_[static_cast<size_t>(nextDeviceSeed_++)]);
    return seedFrom(static_cast<uint32_t>(splitMix64(beyondSeeds_) >> 32));
}

void RandomFloat::onSetPins()
{
    // Comes before the trigger test, so a mode change reseeds even while the trigger is low.
    if (renderMode.updated)
        state = renderMode.getValue() == 2 ? handleSeed_ : freshDeviceSeed();
    if (!triggerIn.getValue())
        return;
    state = minimalStandardNext(state);
    // With the default range state 1 gives 0 and state 1073741825 gives 5; near the top, float
    // rounding can reach maximum itself.
    const float v = (maximum - minimum) * 4.656612873077393e-10f * static_cast<float>(state - 1) + minimum;
    if (v != output.getValue())
        output = v;
}
