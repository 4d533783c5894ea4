// The editor opened and closed, again and again, while the audio thread runs
// and the host automates every parameter: its meters, readouts and waveform
// take the engine's values through the controller meanwhile. Run under
// ThreadSanitizer by `scripts/test --tsan`.

#include "gui/editor/volumetra_editor.h"
#include "plugin/processor/volumetra_processor.h"

#include "gui/support/isolated_settings.h"
#include "tools/test_support/audio_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
void runMessages(int milliseconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < until)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class EditorThreads : public vt_test::IsolatedSettings
{
};

TEST_F(EditorThreads, OpenAndCloseWhileBlocksRun)
{
    VolumetraProcessor p;
    p.prepareToPlay(48000.0, 256);
    vt_test::AudioThread audio(p, 256);
    vt_test::HostAutomation automation(p);
    for (int i = 0; i < 6; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(p.createEditor());
        ASSERT_NE(editor, nullptr);
        editor->setVisible(true);
        runMessages(60);
        editor.reset();
        runMessages(10);
    }
    audio.waitForBlocks(4);
    EXPECT_TRUE(audio.outputWasFinite());
}
} // namespace
