// vt-soak's audio thread against a plug-in whose output fails the check and
// whose parameter texts need the message thread, as JUCE's VST3 host's do.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "tools/soak/audio_runner.h"
#include "tools/test_support/processor_stand_in.h"

namespace
{
using namespace std::chrono_literals;

// A parameter whose text, like a hosted VST3 parameter's, is made under the
// host's message manager lock.
class MessageThreadParameter : public juce::HostedAudioProcessorParameter
{
public:
    explicit MessageThreadParameter(std::atomic<bool>& locks) : locks_(locks) {}
    float getValue() const override { return value_; }
    void setValue(float v) override { value_ = v; }
    float getDefaultValue() const override { return 0.0f; }
    juce::String getParameterID() const override { return "ceiling"; }
    juce::String getName(int) const override { return "CEILING"; }
    juce::String getLabel() const override { return {}; }
    juce::String getText(float v, int) const override
    {
        std::unique_ptr<juce::MessageManagerLock> lock;
        if (locks_.load())
            lock = std::make_unique<juce::MessageManagerLock>();
        return juce::String(v, 2);
    }
    float getValueForText(const juce::String& text) const override { return text.getFloatValue(); }

private:
    std::atomic<bool>& locks_;
    float value_ = 0.0f;
};

// Twice the ceiling on every sample; a block can be made to stall.
class LoudPlugin : public vt_test::ProcessorStandIn<juce::AudioPluginInstance>
{
public:
    LoudPlugin() : ProcessorStandIn(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo()))
    {
        addHostedParameter(std::make_unique<MessageThreadParameter>(textsLock));
    }
    void fillInPluginDescription(juce::PluginDescription& d) const override { d.name = "loud"; }
    const juce::String getName() const override { return "loud"; }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        while (stall.load())
        {
            stalled.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 2.0f, buffer.getNumSamples());
    }

    std::atomic<bool> textsLock{true};
    std::atomic<bool> stall{false};
    std::atomic<bool> stalled{false};
};

// The runner's blocks go on while this thread, the message thread, only
// waits: the check's failure never waits for it, and is put into words, with
// the automation's last change, on this thread afterwards.
TEST(SoakAudioRunner, AFailedSampleNeverWaitsForTheMessageThread)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    LoudPlugin plugin;
    vt_soak::Limits limits;
    // One automated change to name, as the soak's automation records it.
    limits.changes[0].parameter.store(0);
    limits.changes[0].from.store(0.25f);
    limits.changes[0].to.store(0.75f);
    limits.automated.store(1);

    vt_soak::AudioRunner runner(plugin, limits);
    runner.start(48000.0, 64);
    const bool ran = runner.waitForBlocks(50, 10s);
    // Lets a runner that waits for this thread go, so that the test ends.
    plugin.textsLock.store(false);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    ASSERT_TRUE(runner.stop(10s));
    EXPECT_TRUE(ran) << "the audio thread stopped at a failed sample, waiting for the message thread";

    plugin.textsLock.store(true);
    EXPECT_GT(runner.overCeiling(), 0u);
    EXPECT_EQ(runner.nonFinite(), 0u);
    EXPECT_THAT(runner.describeFirstFailure(),
                testing::AllOf(testing::StartsWith("sample 0 peaks at 2.000000, above the ceiling 1.000000"),
                               testing::HasSubstr("automated last: CEILING 0.25 -> 0.75 0 samples before"),
                               testing::HasSubstr("the host showed CEILING 0.00)")));
}

// A restored state sets the host's Bypass after the soak published its
// limits: the runner reads the host's own switch too, so a bypassed plug-in's
// dry signal is not taken for a sample over the ceiling; with the switch off
// the same output fails.
TEST(SoakAudioRunner, TheHostsOwnBypassKeepsTheCheckQuiet)
{
    for (const bool bypassed : {true, false})
    {
        LoudPlugin plugin;
        plugin.textsLock.store(false);
        juce::AudioParameterBool bypass("bypass", "Bypass", bypassed);
        vt_soak::Limits limits;
        limits.hostBypass.store(&bypass);
        vt_soak::AudioRunner runner(plugin, limits);
        runner.start(48000.0, 64);
        ASSERT_TRUE(runner.waitForBlocks(4000, 10s)) << bypassed;
        ASSERT_TRUE(runner.stop(10s)) << bypassed;
        EXPECT_EQ(runner.overCeiling() == 0, bypassed) << "bypassed " << bypassed;
    }
}

// A plug-in that never returns from its block leaves every wait for the
// audio thread unmet, and says so in time; once it returns, the runner stops.
TEST(SoakAudioRunner, WaitsForAStalledAudioThreadEndUnmet)
{
    LoudPlugin plugin;
    plugin.textsLock.store(false);
    vt_soak::Limits limits;
    vt_soak::AudioRunner runner(plugin, limits);
    plugin.stall.store(true);
    runner.start(48000.0, 64);
    while (!plugin.stalled.load())
        std::this_thread::sleep_for(1ms);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(runner.waitForBlocks(1, 100ms));
    EXPECT_FALSE(runner.hold(100ms));
    EXPECT_FALSE(runner.stop(100ms));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

    plugin.stall.store(false);
    EXPECT_TRUE(runner.stop(10s));
}
} // namespace
