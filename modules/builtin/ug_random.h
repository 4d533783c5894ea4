#pragma once
// Random values on a trigger. "random" writes a volts output (0 to 10 V)
// that jumps to a fresh value at each trigger and sleeps between them; its
// values come from one sequence that every "random" of the process shares.
// "ZV Random Voltage" sends a float (0 to 10) from its own generator, seeded
// from its handle when the host renders offline (the same sequence in every
// run) and otherwise from a fresh value of the system's random device at
// each seeding.

#include <array>
#include <atomic>
#include <cstdint>

#include "modules/builtin/smart_output.h"
#include "modules/framework/ug_base.h"
#include "sdk/zmpi/mp_base.h"

// A sequence that several threads may step at once without a lock.
class SharedRandomSequence
{
public:
    explicit SharedRandomSequence(uint64_t seed) : state_(seed) {}
    // A value in [0, 1). Any thread; lock-free.
    float next();
    uint64_t state() const { return state_.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> state_;
};

class ug_random : public ug_base
{
public:
    enum Pin
    {
        TriggerIn,
        Output,
    };

    ug_random();
    static ZvModule* CreateObject() { return new ug_random; }
    ug_base* Create() override { return new ug_random; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    int Open() override;
    void Resume() override;
    // Audio thread; never allocates.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;
    void sub_process(int start, int count);

    // The sequence every "random" draws from.
    static SharedRandomSequence& sequence();

    bool trigger = true;

private:
    smart_output out_;
};

// The minimal standard generator (Park and Miller): state' = 48271 state
// mod (2^31 - 1), with Schrage's split so that 32 bits suffice.
uint32_t minimalStandardNext(uint32_t state);

class RandomFloat : public MpBase2
{
public:
    // Device values read at open, one per seeding: far more than the render
    // mode changes of one graph's life.
    static constexpr int kDeviceSeeds = 16;

    RandomFloat();
    // Reads the random device and the handle. Engine-building thread.
    int32_t open() override;
    // Audio thread; never allocates, never reads a device.
    void onSetPins() override;

    MpControlPin<int32_t, MP_IN> renderMode;
    MpControlPin<bool, MP_IN> triggerIn;
    MpControlPin<float, MP_OUT> output;

    uint32_t state = 1;
    float minimum = 0.0f;
    float maximum = 10.0f;

private:
    // A device value not used for a seeding before. Past the ones read at
    // open, the last is stepped on by a mixing function, so that later
    // seedings still start sequences of their own.
    uint32_t freshDeviceSeed();

    std::array<uint32_t, kDeviceSeeds> deviceSeeds_{};
    int nextDeviceSeed_ = 0;
    uint64_t beyondSeeds_ = 0;
    uint32_t handleSeed_ = 1;
};

extern const char* const randomFloatXml;
