#pragma once
// A host's audio and automation threads for tests that run the message
// thread against them. AudioThread calls a prepared processor's processBlock
// over and over with a loud two-channel signal (a sum of sines at about
// +6 dBFS, so that the limiter works) until it is stopped, and notes how many
// blocks ran and whether an output sample was ever NaN or infinite;
// HostAutomation sets every host parameter to random values, again and
// again, as host automation does. Only for JUCE-linked tests.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

namespace vt_test
{
class AudioThread
{
public:
    AudioThread(juce::AudioProcessor& processor, int blockSize) : processor_(processor), blockSize_(blockSize)
    {
        thread_ = std::thread([this] { run(); });
    }
    ~AudioThread() { stop(); }

    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

    // Joins the thread after the block running now.
    void stop()
    {
        stopping_.store(true);
        if (thread_.joinable())
            thread_.join();
    }

    // Waits until `count` more blocks have run (or the thread has stopped).
    void waitForBlocks(uint64_t count) const
    {
        const uint64_t until = blocks_.load() + count;
        while (blocks_.load() < until && !stopping_.load())
            std::this_thread::yield();
    }

    uint64_t blocks() const { return blocks_.load(); }
    bool outputWasFinite() const { return finite_.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer(2, blockSize_);
        juce::MidiBuffer midi;
        double phase = 0.0;
        while (!stopping_.load())
        {
            for (int i = 0; i < blockSize_; ++i, phase += 1.0)
            {
                const auto x = static_cast<float>(1.2 * std::sin(phase * 0.0571) + 0.8 * std::sin(phase * 0.0093));
                buffer.setSample(0, i, x);
                buffer.setSample(1, i, -x);
            }
            processor_.processBlock(buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize_; ++i)
                    if (!std::isfinite(buffer.getSample(c, i)))
                        finite_.store(false);
            blocks_.fetch_add(1);
        }
    }

    juce::AudioProcessor& processor_;
    const int blockSize_;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> blocks_{0};
    std::atomic<bool> finite_{true};
    std::thread thread_;
};
class HostAutomation
{
public:
    explicit HostAutomation(juce::AudioProcessor& processor)
        : thread_([this, &processor] {
              std::mt19937 random(45);
              std::uniform_real_distribution<float> value(0.0f, 1.0f);
              while (!stopping_.load())
              {
                  for (auto* parameter : processor.getParameters())
                      parameter->setValueNotifyingHost(value(random));
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {
    }
    ~HostAutomation()
    {
        stopping_.store(true);
        thread_.join();
    }

    HostAutomation(const HostAutomation&) = delete;
    HostAutomation& operator=(const HostAutomation&) = delete;

private:
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};
} // namespace vt_test
