// The filter modules, lookahead and float-to-volts allocate nothing once
// open: while filtering, redesigning, cross-fading, settling and ramping.

#include "modules/sdk/butterworth_filters.h"
#include "modules/sdk/float_to_volts2.h"
#include "modules/sdk/iir_filters2.h"
#include "modules/sdk/lookahead.h"
#include "modules/sdk/sdk_host.h"
#include "modules/sdk/sv_filter4.h"
#include "tools/test_support/no_allocations.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace sdk_test;

// Counts the heap allocations of modules that are already open and expects none. Each case builds
// a rig, sends the graph start and pin values through a first run, and then has
// allocationsWhileRunning count over further blocks with changed pins. The float-to-volts test
// does the same by hand with a fake host and a NoAllocations scope. Whatever the test itself
// needs, such as events and host records, is prepared before counting starts.
TEST(SdkModulesRealTime, FiltersLookaheadAndSmoothingAllocateNothingOnceOpen)
{
    SKIP_WITHOUT_COUNTING();
    struct Case
    {
        std::string name;
        std::function<int()> run;
    };
    // Each rig lives inside its lambda, so it is built when its case runs, and its construction
    // and first run stay out of the count.
    const std::vector<Case> cases = {
        {"first-generation band pass, redesigned every fourth block", [] {
             SdkRig<ButterworthBp> rig(48000.0f, 256);
             rig.run({{0, constant(256, 0.1f)}}, 256,
                     {graphStart(), floatEvent(0, 1, 1000.0f), floatEvent(0, 2, 200.0f), intEvent(0, 3, 12),
                      streamingEvent(0, 0, true)});
             return allocationsWhileRunning(rig, {floatEvent(0, 1, 1500.0f), intEvent(0, 3, 6)}, 64);
         }},
        {"second-generation low-pass, cross-fading", [] {
             SdkRig<ButterworthLp2> rig(48000.0f, 256);
             rig.run({{0, constant(256, 0.1f)}}, 256,
                     {graphStart(), floatEvent(0, 1, 1000.0f), intEvent(0, 2, 4), streamingEvent(0, 0, true)});
             return allocationsWhileRunning(rig, {floatEvent(0, 1, 3000.0f)}, 64);
         }},
        {"state-variable filter settling and woken", [] {
             SdkRig<StateVariableFilter3> rig(48000.0f, 256);
             rig.run({{0, constant(256, 0.1f)}, {1, constant(256, 0.5f)}, {2, constant(256, 0.2f)}}, 256,
                     {graphStart(), intEvent(0, 4, 0)});
             return allocationsWhileRunning(rig, {intEvent(0, 4, 2), intEvent(0, 3, 1)}, 64);
         }},
        {"lookahead reporting its time", [] {
             SdkRig<Lookahead> rig(48000.0f, 256);
             rig.run({{1, constant(256, 0.1f)}}, 256, {graphStart(), floatEvent(0, 0, 5.0f), streamingEvent(0, 1, true)});
             // If this vector grew during the run, its allocation would count against the module.
             rig.host.latencies.reserve(64);  // the test host's record
             return allocationsWhileRunning(rig, {floatEvent(0, 0, 2.0f)}, 16);
         }},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.run(), 0) << c.name;
}

TEST(SdkModulesRealTime, FloatToVoltsAllocatesNothingWhileRamping)
{
    SKIP_WITHOUT_COUNTING();
    zmpi_test::FakeProcessorHost host;
    // The fake host records calls in a vector, so its room is taken before the counted scope.
    host.calls.reserve(10000);
    auto* module = static_cast<FloatToVolts2*>(static_cast<zmpi::api::IProcessor*>(createFloatToVolts2()));
    module->open(&host);
    std::vector<float> out(256);
    module->setBuffer(2, out.data());
    const float values[] = {1.0f, 2.0f, 9.0f};
    // On the audio scale the values are 0.1, 0.2 and 0.9: a first value, then a small change and a
    // large one, which ramp differently. The events are built here because filling the vector
    // allocates.
    std::vector<zmpi::api::Event> events;
    for (float v : values)
        events.push_back(zmpi_test::apiEvent(0, zmpi::api::EventPinSet, 1, zmpi_test::bytesOf(v)));
    int allocations = -1;
    {
        vt_test::NoAllocations none;
        // Blocks 0, 10 and 20 carry events 0, 1 and 2; the blocks between pass no event, so a ramp
        // can run on and finish.
        for (int b = 0; b < 30; ++b)
            module->process(256, b % 10 == 0 ? &events[static_cast<size_t>(b / 10)] : nullptr);
        // The count is copied out while the scope is alive, and the expectation runs after it, so
        // the test framework's own allocations cannot disturb it.
        allocations = none.count();
    }
    EXPECT_EQ(allocations, 0);
    module->release();
}
} // namespace
