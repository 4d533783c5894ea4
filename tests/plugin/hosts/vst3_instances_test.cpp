// The built VST3 as a DAW hosts it, through JUCE's own VST3 host: many
// threads at once ask for an instance (JUCE's host makes and deletes them on
// its message thread, this test's main thread), prepare and play it on their
// own thread with a ceiling set before the first block, and let it go. Run
// under ThreadSanitizer too by `scripts/test --tsan`.

#include "support/hosted_plugin.h"
#include "support/juce_suite.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using vt_test::HostedRun;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// JUCE's host started on this thread, and a home of the suite's own, which
// the binary's preferences and preset folders go to.
class Vst3Instances : public vt_test::JuceSuiteWithOwnHome
{
protected:
    void SetUp() override
    {
        format_.findAllTypesForFile(types_, VT_PLUGIN_VST3);
        ASSERT_FALSE(types_.isEmpty()) << "no plug-in in " << VT_PLUGIN_VST3;
        // JUCE's host hands each request to its message thread through one
        // listener, whose first use is not thread-safe: the first request
        // comes alone.
        std::atomic<bool> done{false};
        std::thread first([&] {
            make();
            done.store(true);
        });
        handleMessagesUntil(done);
        first.join();
    }

    // On any thread but the message thread, which must handle messages
    // meanwhile: JUCE's host makes the instance there.
    std::unique_ptr<juce::AudioPluginInstance> make()
    {
        juce::String error;
        auto instance = format_.createInstanceFromDescription(*types_[0], kRate, kBlock, error);
        EXPECT_TRUE(instance) << error;
        return instance;
    }

    // Sets the ceiling as host automation does, prepares, plays `seconds` of
    // the loud signal and measures the output; on the thread it is called on.
    static HostedRun play(juce::AudioPluginInstance& instance, float ceilingDb, double seconds)
    {
        for (auto* p : instance.getParameters())
            if (p->getName(64) == "CEILING")
                p->setValueNotifyingHost((ceilingDb + 12.0f) / 12.0f);
        instance.prepareToPlay(kRate, kBlock);
        vt_test::LoudSignal signal;
        juce::AudioBuffer<float> buffer(2, kBlock);
        juce::MidiBuffer midi;
        HostedRun run(seconds * kRate);
        for (int64_t done = 0; done < run.frames(); done += kBlock)
        {
            signal.fill(buffer.getWritePointer(0), buffer.getWritePointer(1), kBlock);
            instance.processBlock(buffer, midi);
            run.take(buffer.getArrayOfReadPointers(), kBlock);
        }
        instance.releaseResources();
        return run;
    }

    // Handles messages until `done` is set.
    static void handleMessagesUntil(const std::atomic<bool>& done)
    {
        while (!done.load())
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }

    juce::VST3PluginFormat format_;
    juce::OwnedArray<juce::PluginDescription> types_;
};

// Each instance gets its own ceiling before its first block.
TEST_F(Vst3Instances, MadeRunAndFreedOnManyThreadsAtOnceEachKeepsItsValue)
{
    for (const bool keepOneAlive : {false, true})
    {
        SCOPED_TRACE(keepOneAlive ? "with an instance alive throughout" : "alone");
        std::unique_ptr<juce::AudioPluginInstance> kept;
        if (keepOneAlive)
        {
            juce::String error;
            kept = format_.createInstanceFromDescription(*types_[0], kRate, kBlock, error);
            ASSERT_TRUE(kept) << error;
        }
        const vt_test::HangWatch watch("VST3 instances made at once", vt_test::kRoundsMayTake);
        vt_test::expectEachHeldItsCeiling(vt_test::playRoundsAtOnce(
            [this](int) { return make(); },
            [](juce::AudioPluginInstance& instance, int t) {
                return play(instance, vt_test::ceilingOf(t), vt_test::kSecondsEach);
            },
            handleMessagesUntil));
    }
}
} // namespace
