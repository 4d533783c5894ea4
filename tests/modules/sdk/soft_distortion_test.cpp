// "korvath KV_SoftDist 1.2J": tanh(10 x signal x drive) x level, and the
// output's streaming state.

#include "modules/sdk/SoftDistortion.h"
#include "modules/sdk/sdk_host.h"
#include "tools/test_support/no_allocations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
using namespace sdk_test;

struct DistortionCase
{
    // Shown with a failed comparison, since the loop runs all cases through the same assertion.
    std::string name;
    // Each value is held constant over the whole run, so every output sample has the same expected
    // result.
    float signal, drive, level;
    float expected;
};

TEST(SoftDistortion, SaturatesTheProductOfSignalAndDriveScaledByLevel)
{
    // Signal times an infinite drive is infinite as well, and the output must then stay at the end
    // of the curve times the level: 1 * 0.5 = 0.5.
    const float inf = std::numeric_limits<float>::infinity();
    // tanh(1) = 0.76159416, tanh(0.5) = 0.46211716.
    const std::vector<DistortionCase> cases = {
        {"no signal gives silence at any drive", 0.0f, 5.0f, 3.0f, 0.0f},
        {"0.1 at drive 1 is tanh(1)", 0.1f, 1.0f, 1.0f, 0.76159416f},
        {"signal and drive are interchangeable", 1.0f, 0.1f, 1.0f, 0.76159416f},
        {"the curve is odd", -0.1f, 1.0f, 1.0f, -0.76159416f},
        {"level scales the result", 0.05f, 1.0f, 2.0f, 2.0f * 0.46211716f},
        {"a product of 2 gives the level", 2.0f, 1.0f, 0.7f, 0.7f},
        {"a product of -2 gives minus the level", -1.0f, 2.0f, 0.7f, -0.7f},
        {"the last table point is 1", 1.0f, 1.0f, 1.0f, 1.0f},
        {"an infinite drive holds the end", 0.3f, inf, 0.5f, 0.5f},
        {"a NaN signal gives silence", std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        // A fresh rig for each case keeps the NaN and infinite inputs from reaching the next one.
        SdkRig<SoftDistortion> rig;
        const auto out = rig.run({{SoftDistortion::Signal, constant(4, c.signal)},
                                  {SoftDistortion::Drive, constant(4, c.drive)},
                                  {SoftDistortion::Level, constant(4, c.level)}},
                                 4, {graphStart(), streamingEvent(0, SoftDistortion::Signal, true)});
        for (float y : out.at(SoftDistortion::Output))
            EXPECT_NEAR(y, c.expected, 1.0e-4f) << c.name;
    }
}

TEST(SoftDistortion, OutputStreamsAsTheSignalDoesNotAsDriveOrLevel)
{
    SdkRig<SoftDistortion> rig;
    const Signals in = {{SoftDistortion::Signal, constant(8, 0.1f)}};
    rig.run(in, 8,
            {graphStart(), streamingEvent(0, SoftDistortion::Signal, false),
             streamingEvent(0, SoftDistortion::Drive, true), streamingEvent(0, SoftDistortion::Level, true)});
    // Drive and Level are both streaming at this point, so a state merged from all three inputs
    // would be true here.
    EXPECT_FALSE(rig.streamingReports(SoftDistortion::Output).back());
    // Level still streams from the first run; only Signal and Drive change.
    rig.run(in, 8, {streamingEvent(0, SoftDistortion::Signal, true), streamingEvent(0, SoftDistortion::Drive, false)});
    EXPECT_TRUE(rig.streamingReports(SoftDistortion::Output).back());
}

TEST(SoftDistortion, ProcessingNeverAllocates)
{
    SdkRig<SoftDistortion> rig;
    // The first block takes the start and streaming events outside the measured part.
    rig.process(512, {graphStart(), streamingEvent(0, SoftDistortion::Signal, true)});
    // The host's call log would grow and allocate by itself, so recording stops before the guard
    // is created.
    rig.host.recording = false;
    vt_test::NoAllocations guard;
    for (int k = 0; k < 8; ++k)
        rig.process(512);
    // Covers the eight blocks of 512 samples run since the guard was constructed.
    EXPECT_EQ(guard.count(), 0);
}
} // namespace
