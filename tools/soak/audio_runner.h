#pragma once
// vt-soak's audio thread: feeds the hosted plug-in a long, loud signal block
// after block, as fast as it takes it, and checks every output sample (never
// NaN or infinite; never above the ceiling in effect outside bypass and the
// window after a change). The message thread can hold it between blocks.
//
// Threads: the audio thread is the runner's own and touches nothing but the
// plug-in's processBlock and the atomics below: it never waits for the
// message thread (a hosted parameter's name or text may need it, so a
// failure is kept as numbers and put into words by describeFirstFailure,
// on the message thread once the runner is stopped). Every wait for the
// audio thread is bounded and says whether it was met.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/soak/holdable_thread.h"

namespace vt_soak
{
constexpr int kMaxBlock = 2048;

float dbToGain(double db);

// The long signal: the measurement signals one after another, looped, under
// a gain that wanders from -6 to +12 dB, with a second of silence in each round.
class Feed
{
public:
    Feed();
    void fill(juce::AudioBuffer<float>& buffer, int frames);

private:
    std::vector<float> samples_;
    uint64_t frame_ = 0;
};

// What the audio thread checks the output against, published by whoever
// changes it before the change reaches the plug-in.
struct Limits
{
    std::atomic<float> ceiling{1.0f}; // linear
    std::atomic<bool> bypass{false};
    // The host's own Bypass, read every block as well: a restored state
    // sets it after its limits were published.
    std::atomic<juce::AudioProcessorParameter*> hostBypass{nullptr};
    // A preset or state is on its way: its ceiling and bypass are not known.
    std::atomic<bool> unsettled{false};
    std::atomic<uint64_t> serial{0};
    // A ceiling is on its way to the host: the window after a change lasts.
    std::atomic<bool> changing{false};
    std::atomic<int> latency{0};
    // The automation's latest changes, so that a failure can name them: the
    // automation writes a slot, then counts it.
    struct Change
    {
        std::atomic<int> parameter{-1};
        std::atomic<float> from{0.0f};
        std::atomic<float> to{0.0f};
    };
    static constexpr int kChanges = 8;
    Change changes[kChanges];
    std::atomic<uint64_t> automated{0};
};

class AudioRunner
{
public:
    using Wait = std::chrono::milliseconds;

    AudioRunner(juce::AudioPluginInstance& plugin, Limits& limits) : plugin_(plugin), limits_(limits) {}
    // Stops the audio thread; waits for it without bound only when a bounded
    // stop() has not been asked for before.
    ~AudioRunner();

    void start(double rate, int block);
    // Asks the audio thread to end and joins it once it has; false when it
    // has not ended within `wait` (it is left running then).
    bool stop(Wait wait);
    // True once the audio thread waits between blocks; false when it was not
    // there within `wait`, or has ended.
    bool hold(Wait wait);
    // Lets the held audio thread go on at the new rate and block size; false
    // when it has not left its hold within `wait`.
    bool resume(double rate, int block, Wait wait);
    // True once `count` more blocks have run or the thread is held; false when
    // that took longer than `wait`.
    bool waitForBlocks(uint64_t count, Wait wait);

    uint64_t blocks() const { return blocks_.load(); }
    // Read once the runner is stopped.
    uint64_t frames() const { return frames_; }
    double audioSeconds() const { return audioSeconds_; }
    uint64_t nonFinite() const { return nonFinite_; }
    uint64_t overCeiling() const { return overCeiling_; }
    uint64_t checkedFrames() const { return checkedFrames_; }
    double worstMarginDb() const { return worstMarginDb_; }
    // The first failed sample in words, with the automation's last changes
    // before it by name and value text; empty when none failed. Message
    // thread, once the runner is stopped: a hosted parameter's text may need
    // the message thread.
    std::string describeFirstFailure() const;

private:
    struct Recent
    {
        int parameter = -1;
        float from = 0.0f;
        float to = 0.0f;
        uint64_t frame = 0;
    };
    static constexpr int kShownChanges = 4;
    // A failed sample as the audio thread saw it: numbers only.
    struct Failure
    {
        bool found = false;
        bool nonFinite = false;
        uint64_t frame = 0;
        float peak = 0.0f;
        float ceiling = 0.0f;
        uint64_t afterChange = 0;
        uint64_t afterQuiet = 0;
        Recent recent[kShownChanges];
        int recentCount = 0;
        const char* quietCause = "";
        static constexpr int kHostValues = 64;
        float hostValues[kHostValues] = {};
        int hostValueCount = 0;
    };

    void run();
    uint64_t window() const;
    void noteAutomation(uint64_t& seen);
    // Extends the quiet while bypass or an unsettled state asks for it.
    void noteQuiet(uint64_t& quietEnd);
    static std::string shownByHost(const Failure& f, const juce::Array<juce::AudioProcessorParameter*>& parameters);
    void keepFirstFailure(uint64_t frame, bool nonFinite, float peak, float ceiling, uint64_t quietEnd);

    juce::AudioPluginInstance& plugin_;
    Limits& limits_;
    Feed feed_;
    std::atomic<double> rate_{48000.0};
    std::atomic<int> block_{512};
    std::atomic<uint64_t> blocks_{0};
    // Written by the audio thread, read once it is joined.
    uint64_t frames_ = 0;
    uint64_t lastChange_ = 0;
    double audioSeconds_ = 0.0;
    uint64_t nonFinite_ = 0;
    uint64_t overCeiling_ = 0;
    uint64_t checkedFrames_ = 0;
    double worstMarginDb_ = -1000.0;
    Failure firstFailure_;
    const char* quietCause_ = "nothing yet";
    Recent recent_[Limits::kChanges];
    uint64_t recentCount_ = 0;
    // Last: its thread uses everything above.
    HoldableThread thread_;
};
} // namespace vt_soak
