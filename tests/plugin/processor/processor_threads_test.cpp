// The processor with its audio thread running, as a host runs it: a second
// thread automates every host parameter while the message thread loads
// presets (as the host's state and through the preset bar), saves and
// restores the state and lets the controller's and the state manager's
// timers run; and a host restores the state on a thread of its own. Run
// under ThreadSanitizer by `scripts/test --tsan`; every build checks that
// the blocks go on and stay finite.

#include "plugin/processor/volumetra_processor.h"

#include "bundle/bundle_info.h"
#include "engine/host_controls.h"
#include "support/factory_preset_names.h"
#include "tools/test_support/audio_thread.h"
#include "support/juce_suite.h"
#include "tools/test_support/scoped_environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace juce
{
// JUCE's own step of its Linux message loop.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

class ProcessorThreads : public vt_test::JuceSuiteWithOwnHome
{
protected:
    // Lets the message thread's timers and messages run for a while.
    static void runMessages(int milliseconds)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < until)
            if (!juce::dispatchNextMessageOnSystemQueue(true))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    static std::string factoryPreset(size_t i)
    {
        return BundleInfo::instance().getResource((vt_test::factoryPresetNames[i % vt_test::factoryPresetNames.size()] +
                                                   ".xmlpreset")
                                                      .c_str());
    }

    static std::string state(juce::AudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation(block);
        return block.toString().toStdString();
    }

};

void replace(std::string& text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

TEST_F(ProcessorThreads, AutomationPresetsAndStateWhileBlocksRun)
{
    VolumetraProcessor p;
    p.prepareToPlay(kRate, kBlock);
    runMessages(50);
    const std::string initial = state(p);
    {
        vt_test::AudioThread audio(p, kBlock);
        vt_test::HostAutomation automation(p);
        for (size_t i = 0; i < 12; ++i)
        {
            std::string preset = factoryPreset(i);
            ASSERT_FALSE(preset.empty());
            // Every other state asks for another oversampling filter: the
            // engine restarts on its rebuild worker while the blocks go on.
            if (i % 2 == 1)
                replace(preset, "<Param id=\"100024\" val=\"14\"/>", "<Param id=\"100024\" val=\"13\"/>");
            p.setStateInformation(preset.data(), static_cast<int>(preset.size()));
            runMessages(20);
            const std::string saved = state(p);
            const int32_t entry = static_cast<int32_t>(i);
            p.controller().OnSetHostControl(HC_PROGRAM, 0, sizeof(entry), &entry, 0);
            runMessages(20);
            p.setStateInformation(saved.data(), static_cast<int>(saved.size()));
            audio.waitForBlocks(2);
        }
        EXPECT_TRUE(audio.outputWasFinite());
        EXPECT_GT(audio.blocks(), 24u);
    }
    // Quiet again: the last state saved restores to itself.
    p.setStateInformation(initial.data(), static_cast<int>(initial.size()));
    runMessages(20);
    const std::string restored = state(p);
    p.setStateInformation(restored.data(), static_cast<int>(restored.size()));
    EXPECT_EQ(state(p), restored);
}

// Hosts restore the state on a thread of their own too, while the message
// thread goes on: its timers run, and it makes host-control parameters, as a
// new editor or a module's controller part asks for them.
TEST_F(ProcessorThreads, StateRestoredOffTheMessageThread)
{
    VolumetraProcessor p;
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    std::thread host([&] {
        started.store(true);
        for (size_t i = 0; i < 12; ++i)
        {
            const std::string preset = factoryPreset(i);
            p.setStateInformation(preset.data(), static_cast<int>(preset.size()));
        }
        done.store(true);
    });
    while (!started.load())
        std::this_thread::yield();
    for (int made = 0; !done.load() && made < 5000; ++made)
    {
        ASSERT_NE(p.controller().createHostParameter(HC_PROGRAM_MODIFIED), nullptr);
        juce::dispatchNextMessageOnSystemQueue(true);
    }
    host.join();

    // The last state restored is the one the controller shows.
    runMessages(50);
    EXPECT_EQ(p.controller().currentPresetName(), vt_test::factoryPresetNames[11]);
}

TEST_F(ProcessorThreads, RunsAgainAfterPreparesAtOtherRates)
{
    VolumetraProcessor p;
    const std::string preset = factoryPreset(3);
    p.setStateInformation(preset.data(), static_cast<int>(preset.size()));
    for (const double rate : {44100.0, 96000.0, 48000.0})
    {
        // A host stops its audio thread before it prepares again.
        p.prepareToPlay(rate, kBlock);
        runMessages(20);
        vt_test::AudioThread audio(p, kBlock);
        vt_test::HostAutomation automation(p);
        audio.waitForBlocks(20);
        runMessages(20);
        EXPECT_TRUE(audio.outputWasFinite()) << rate;
    }
}
} // namespace
