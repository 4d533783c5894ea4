// SDK modules run in the graph under the probe: the float-to-volts module
// through the host of the newer interface, the float switch through the
// classic host with the pins its database entry gives (the spare input has
// no plug until a connection copies it).

#include <gtest/gtest.h>

#include "modules/framework/ug_plugin3.h"
#include "modules/framework/ug_zmpi.h"
#include "probe_signals.h"

namespace
{
using namespace probe_test;
using vt_probe::ProbeHarness;
using vt_probe::ProbeSetup;

ProbeSetup setupOf(const std::wstring& id, int channels, std::vector<vt_probe::PinSetting> settings)
{
    ProbeSetup s;
    s.moduleId = id;
    s.blockSize = 64;
    s.inputChannels = channels;
    s.settings = std::move(settings);
    return s;
}

TEST(SdkModulesInTheGraph, FloatToVoltsRunsThroughTheProcessorHost)
{
    ProbeHarness probe(setupOf(L"ZV Float to Volts2", 0, {{"Smoothing", "Fast (4 samp)"}, {"Float In", "5"}}));
    EXPECT_NE(dynamic_cast<ug_zmpi*>(probe.module()), nullptr);
    ASSERT_EQ(probe.audioOutputs().size(), 1u);
    std::vector<float> volts(256);
    float* outputs[] = {volts.data()};
    for (int block = 0; block < 4; ++block)
        probe.process(nullptr, outputs, 64);
    EXPECT_EQ(volts[63], 0.5f) << "the float 5 is 0.5, without a ramp at first";
}

TEST(SdkModulesInTheGraph, TheFloatSwitchRunsWithItsDescribedPins)
{
    ProbeHarness probe(setupOf(L"ZV Switch > (Float)", 0, {{"Choice", "0"}}));
    EXPECT_NE(dynamic_cast<ug_plugin3Base*>(probe.module()), nullptr);
    ASSERT_EQ(probe.pins().size(), 2u);
    EXPECT_EQ(probe.pin(0).datatype, DT_ENUM);
    EXPECT_EQ(probe.pin(1).name, "Output");
    float* none[] = {nullptr};
    probe.process(nullptr, none, 64);
    EXPECT_EQ(lastValue(probe, probe.takeChanges(), "Output"), "0") << "its first value at graph start";
}
} // namespace
