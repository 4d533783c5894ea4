// The float-to-volts smoothing module: its four modes, the adaptive rate
// and its limits, streaming only while a ramp runs, and its description in
// the registry.

#include "engine/module_factory.h"
#include "modules/sdk/float_to_volts2.h"
#include "tools/test_support/classic_hosts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
namespace api = zmpi::api;
using zmpi_test::apiEvent;
using zmpi_test::bytesOf;

// Drives one float-to-volts module through a fake host and checks the samples it writes, its ramp
// state and its streaming reports. Rig opens the module and gives it an output buffer; set() and
// mode() wrap a pin event in a process() call, which returns the samples written. The module and
// the host's call record keep their state between calls, so each expectation depends on the calls
// before it. Values arrive in volts and leave divided by ten, so 5.0 becomes 0.5.
struct Rig
{
    Rig()
    {
        module = static_cast<FloatToVolts2*>(static_cast<api::IProcessor*>(createFloatToVolts2()));
        module->open(&host);
        module->setBuffer(2, buffer.data());
    }
    // The destructor body runs before the members are destroyed, so the host and the buffer still
    // exist while the module is released.
    ~Rig() { module->release(); }

    // One process call of n samples with events at time 0; the samples
    // written.
    std::vector<float> process(int32_t n, std::vector<api::Event> events = {})
    {
        // The links point into the vector's own storage, so they are set here, when it no longer
        // grows.
        for (size_t i = 0; i + 1 < events.size(); ++i)
            events[i].next = &events[i + 1];
        module->process(n, events.empty() ? nullptr : events.data());
        return std::vector<float>(buffer.begin(), buffer.begin() + n);
    }
    std::vector<float> set(float value, int32_t n = 8) { return process(n, {apiEvent(0, 0, 1, bytesOf(value))}); }
    // Setting the mode also processes one sample.
    void mode(int32_t m) { process(1, {apiEvent(0, 0, 0, bytesOf(m))}); }

    // Returns the reports since the module was opened, oldest first. Tests therefore look at the
    // last one, or note the size before a change.
    std::vector<bool> streamingReports() const
    {
        std::vector<bool> r;
        for (const auto& c : host.calls)
        {
            if (c.kind == zmpi_test::HostCall::SetPinStreaming)
                r.push_back(c.streaming);
        }
        return r;
    }

    zmpi_test::FakeProcessorHost host;
    FloatToVolts2* module = nullptr;
    // This size is the upper limit for n in process(); the longest call below uses 4000 samples.
    std::vector<float> buffer = std::vector<float>(4096, 0.0f);
};

TEST(FloatToVolts2, TheFirstValueIsTakenWithoutARampInEveryMode)
{
    for (int32_t mode : {0, 1, 2, 3})
    {
        Rig r;
        r.mode(mode);
        const auto out = r.set(5.0f, 4);
        EXPECT_EQ(out, std::vector<float>(4, 0.5f)) << mode;
    }
}

TEST(FloatToVolts2, FastRampsInFourSamplesAndThenReportsStatic)
{
    Rig r;
    r.mode(FloatToVolts2::Fast);
    r.set(5.0f);
    const auto out = r.set(10.0f, 6);
    // The step is (1.0 - 0.5) / 4 = 0.125, and the first sample already includes one step, so the
    // fourth reaches the target.
    EXPECT_EQ(out, (std::vector<float>{0.625f, 0.75f, 0.875f, 1.0f, 1.0f, 1.0f}));
    EXPECT_TRUE(r.streamingReports().back());
    r.process(4);
    EXPECT_FALSE(r.streamingReports().back()) << "the next sub-process finds the ramp done";
}

TEST(FloatToVolts2, SmoothRampsOverThirtyMilliseconds)
{
    Rig r;
    r.mode(FloatToVolts2::Smooth);
    // 30 ms at 48 kHz are 1440 samples.
    EXPECT_EQ(r.module->rampLength, 1440.0f);
    r.set(2.0f);
    // One sample more than the ramp, to show that the value holds after the target is reached.
    const auto out = r.set(8.0f, 1441);
    // 0.2 to 0.8 in 1440 steps of 0.6 / 1440.
    EXPECT_NEAR(r.module->adaptiveRate, 1.0 / 1440.0, 1e-15);
    EXPECT_NEAR(out[0], 0.2 + 0.6 / 1440.0, 1e-7);
    EXPECT_NEAR(out[719], 0.5, 1e-6);
    EXPECT_FLOAT_EQ(out[1439], 0.8f);
    EXPECT_FLOAT_EQ(out[1440], 0.8f);
}

TEST(FloatToVolts2, NoneStepsButStillStreamsForTheChange)
{
    Rig r;
    r.mode(FloatToVolts2::None);
    r.set(1.0f);
    r.process(4);
    // Reports from the first value are already in the record; the checks below start behind them.
    const size_t before = r.streamingReports().size();
    EXPECT_EQ(r.set(3.0f, 3), std::vector<float>(3, 0.3f));
    const auto reports = r.streamingReports();
    ASSERT_GE(reports.size(), before + 2);
    EXPECT_TRUE(reports[before]);
    EXPECT_FALSE(reports[before + 1]) << "static from the first sample of the same call";
}

TEST(FloatToVolts2, AutoSlowsAfterSettledChangesAndSpeedsUpDuringRamps)
{
    // At 48 kHz the adaptive rate starts at 1/720 per sample.
    Rig r;
    r.set(1.0f);
    EXPECT_EQ(r.module->current, static_cast<double>(0.1f));
    // A single sample leaves the ramp running, so its increment can still be read and the next
    // change arrives in mid-ramp.
    r.set(2.0f, 1);
    const double d = static_cast<double>(0.2f) - static_cast<double>(0.1f);
    EXPECT_NEAR(r.module->increment, d * 0.9 / 720.0, 1e-18) << "settled: the rate drops by 10 %";
    // A third small change while that ramp runs.
    const double current = r.module->current;
    r.set(2.5f, 1);
    // The distance is measured from where the running ramp stands, not from its old target. The
    // rate, already lowered to 0.9 / 720, rises by 5 % because the ramp had not finished.
    EXPECT_NEAR(r.module->increment, (static_cast<double>(0.25f) - current) * 0.9 * 1.05 / 720.0, 1e-18);

    // Long runs stop at the limits: 20 / fs settled, 1000 / fs ramping.
    Rig slow;
    slow.set(1.0f);
    // Even at the lower limit a ramp takes 48000 / 20 = 2400 samples, so 4000 let each one finish
    // and each change lowers the rate. From 1/720, twelve cuts of 10 % are enough to reach the
    // limit.
    for (int i = 0; i < 200; ++i)
        slow.set(i % 2 ? 1.0f : 1.5f, 4000);
    EXPECT_DOUBLE_EQ(slow.module->adaptiveRate, 20.0 / 48000.0);
    Rig quick;
    quick.set(1.0f);
    // After one sample the ramp is still running, so the changes keep raising the rate. The limit
    // is 15 times the starting rate, which steps of 5 % reach well within 200 changes.
    for (int i = 0; i < 200; ++i)
        quick.set(i % 2 ? 1.0f : 1.5f, 1);
    EXPECT_DOUBLE_EQ(quick.module->adaptiveRate, 1000.0 / 48000.0);
}

TEST(FloatToVolts2, AutoJumpsForTinyChangesAndRampsLargeOnesInOneMillisecond)
{
    Rig r;
    r.set(1.0f);
    const double rate = r.module->adaptiveRate;
    // More than 0.45 (4.5 in the float's unit): 48 samples at 48 kHz.
    const auto out = r.set(6.0f, 60);
    // The change is 0.5 on the audio scale. Sample 48, at index 47, is the first at the target.
    EXPECT_LT(out[46], 0.6f);
    EXPECT_FLOAT_EQ(out[47], 0.6f);
    EXPECT_EQ(r.module->adaptiveRate, rate) << "left as it was";

    // The change is about 5e-7 on the audio scale, below the limit for a ramp.
    r.set(6.000005f, 1);
    EXPECT_EQ(r.module->increment, 0.0) << "a change below 1e-6 is a jump";
    EXPECT_EQ(r.module->current, static_cast<double>(6.000005f * 0.1f));
}

TEST(FloatToVolts2, AnUnknownSmoothingValueBehavesAsAuto)
{
    Rig seven, automatic;
    seven.mode(7);
    EXPECT_EQ(seven.module->rampLength, -1.0f);
    // The second rig never receives a mode and so runs on the default. The small step to 2.0 needs
    // about 800 samples, so after 30 the value 2.2 arrives during a ramp and the adaptive rate is
    // compared as well.
    for (float v : {1.0f, 2.0f, 2.2f})
        EXPECT_EQ(seven.set(v, 30), automatic.set(v, 30)) << v;
}

TEST(FloatToVolts2, AValueThatIsNotANumberDoesNotStopLaterRamps)
{
    Rig r;
    r.mode(FloatToVolts2::Fast);
    r.set(1.0f);
    // Arithmetic on NaN gives NaN again, so a later ramp that started from a stored NaN would
    // never arrive. The eight samples below leave time for the four-sample ramp.
    r.set(std::nanf(""), 4);
    const auto out = r.set(5.0f, 8);
    EXPECT_EQ(out.back(), 0.5f);
}

TEST(FloatToVolts2, TheRegistryDescribesItsThreePins)
{
    CModuleFactory* registry = CModuleFactory::Instance();
    const Module_Info* info = registry->GetById(L"ZV Float to Volts2");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetName(), L"Float to Volts2");
    std::vector<std::pair<int32_t, int32_t>> pins;
    // Pairs each pin's direction with its data type; direction 0 is an input and 1 an output.
    for (const auto& [id, pin] : info->getDspPins())
        pins.emplace_back(pin->GetDirection(), pin->GetDatatype());
    const std::vector<std::pair<int32_t, int32_t>> expected = {{0, DT_ENUM}, {0, DT_FLOAT}, {1, DT_AUDIO}};
    EXPECT_EQ(pins, expected);
    EXPECT_EQ(info->getPinDescriptionById(0)->GetEnumList(), L"Auto, Fast (4 samp), Smooth (30ms), None");
}
} // namespace
