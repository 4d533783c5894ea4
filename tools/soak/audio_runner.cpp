#include "tools/soak/audio_runner.h"

#include <algorithm>
#include <cmath>

#include "tools/audio/test_signals.h"

namespace vt_soak
{
namespace
{
// 24-bit dither may add up to two of its steps after the ceiling's clamp.
constexpr float kDitherSlack = 2.0f / 8388608.0f;
} // namespace

float dbToGain(double db)
{
    return static_cast<float>(std::pow(10.0, db / 20.0));
}

Feed::Feed()
{
    for (const auto& s : {vt_render::pinkTremolo(), vt_render::kickPattern(), vt_render::sine12k(),
                          vt_render::demoMixSignal()})
        samples_.insert(samples_.end(), s.samples.begin(), s.samples.end());
    samples_.insert(samples_.end(), 2 * 48000, 0.0f);
}

void Feed::fill(juce::AudioBuffer<float>& buffer, int frames)
{
    for (int i = 0; i < frames; ++i, ++frame_)
    {
        const size_t at = 2 * static_cast<size_t>(frame_ % (samples_.size() / 2));
        const float gain = dbToGain(3.0 + 9.0 * std::sin(static_cast<double>(frame_) * 1.3e-5));
        buffer.setSample(0, i, gain * samples_[at]);
        buffer.setSample(1, i, gain * samples_[at + 1]);
    }
}

AudioRunner::~AudioRunner()
{
    thread_.finish();
}

void AudioRunner::start(double rate, int block)
{
    rate_.store(rate);
    block_.store(block);
    thread_.start([this] { run(); });
}

bool AudioRunner::stop(Wait wait)
{
    return thread_.stop(wait);
}

bool AudioRunner::hold(Wait wait)
{
    return thread_.hold(wait);
}

bool AudioRunner::resume(double rate, int block, Wait wait)
{
    rate_.store(rate);
    block_.store(block);
    thread_.release();
    return waitUntil(wait, [this] { return !thread_.held(); });
}

bool AudioRunner::waitForBlocks(uint64_t count, Wait wait)
{
    const uint64_t until = blocks_.load() + count;
    return waitUntil(wait, [&] { return blocks_.load() >= until || thread_.held(); });
}

void AudioRunner::run()
{
    juce::AudioBuffer<float> buffer(2, kMaxBlock);
    juce::MidiBuffer midi;
    uint64_t seenSerial = ~uint64_t{0};
    uint64_t seenAutomated = 0;
    uint64_t windowEnd = 0, quietEnd = 0;
    float windowCeiling = 1.0f;
    // The ceiling last read. The automation stores a ceiling before it
    // counts the change, so a read can meet the new ceiling before its
    // count: a ceiling that differs from the last one read is a change
    // too, and the one it replaces is allowed for the window after it.
    float seenCeiling = 1.0f;
    const auto observe = [&](uint64_t serial, float ceiling) {
        if (serial == seenSerial && ceiling == seenCeiling)
            return;
        seenSerial = serial;
        windowEnd = frames_ + window();
        windowCeiling = std::max({windowCeiling, seenCeiling, ceiling});
        seenCeiling = ceiling;
        lastChange_ = frames_;
    };
    while (!thread_.stopping())
    {
        if (thread_.pauseIfHeld())
        {
            // After a prepare the latency and the block may differ: no
            // check until the new graph has run a while.
            quietEnd = frames_ + window();
            quietCause_ = "a preparation";
            continue;
        }
        const int n = block_.load();

        // Read before the block: a change published now reaches the
        // plug-in in this block at the earliest (and read again after it).
        noteAutomation(seenAutomated);
        const uint64_t serial = limits_.serial.load();
        observe(serial, limits_.ceiling.load());
        if (limits_.changing.load())
            windowEnd = std::max(windowEnd, frames_ + window());
        if (frames_ >= windowEnd)
            windowCeiling = seenCeiling;
        noteQuiet(quietEnd);

        buffer.setSize(2, n, false, false, true);
        feed_.fill(buffer, n);
        plugin_.processBlock(buffer, midi);

        // A change published after the reads above but before the host
        // read its parameters in this block has reached the plug-in already.
        {
            const uint64_t after = limits_.serial.load();
            observe(after, limits_.ceiling.load());
            if (limits_.changing.load())
                windowEnd = std::max(windowEnd, frames_ + window());
        }
        noteQuiet(quietEnd);

        const bool checked = frames_ >= quietEnd;
        // The ceiling as the plug-in computes it, in single precision.
        const float bound = windowCeiling * (1.0f + 1e-5f) + kDitherSlack;
        for (int c = 0; c < 2; ++c)
        {
            const float* y = buffer.getReadPointer(c);
            for (int i = 0; i < n; ++i)
            {
                if (!std::isfinite(y[i]))
                {
                    ++nonFinite_;
                    keepFirstFailure(frames_ + static_cast<uint64_t>(i), true, y[i], windowCeiling, quietEnd);
                    continue;
                }
                if (!checked)
                    continue;
                const float peak = std::fabs(y[i]);
                if (peak > 0.0f)
                    worstMarginDb_ = std::max(worstMarginDb_, 20.0 * std::log10(peak / windowCeiling));
                if (peak > bound)
                {
                    ++overCeiling_;
                    keepFirstFailure(frames_ + static_cast<uint64_t>(i), false, peak, windowCeiling, quietEnd);
                }
            }
        }
        if (checked)
            checkedFrames_ += static_cast<uint64_t>(n);
        frames_ += static_cast<uint64_t>(n);
        audioSeconds_ += n / rate_.load();
        blocks_.fetch_add(1);
    }
}

// The latency, two of the largest blocks and 20 ms: long enough for any
// change to have passed through.
uint64_t AudioRunner::window() const
{
    return static_cast<uint64_t>(limits_.latency.load()) + 2 * kMaxBlock +
           static_cast<uint64_t>(0.02 * rate_.load());
}

// The automation's changes since the last block, stamped with the frame
// before which they reached the plug-in.
void AudioRunner::noteAutomation(uint64_t& seen)
{
    const uint64_t now = limits_.automated.load();
    if (now - seen > Limits::kChanges)
        seen = now - Limits::kChanges;
    for (; seen < now; ++seen)
    {
        const auto& c = limits_.changes[seen % Limits::kChanges];
        recent_[recentCount_ % Limits::kChanges] = {c.parameter.load(), c.from.load(), c.to.load(), frames_};
        ++recentCount_;
    }
}

void AudioRunner::noteQuiet(uint64_t& quietEnd)
{
    const juce::AudioProcessorParameter* host = limits_.hostBypass.load();
    const bool bypass = limits_.bypass.load() || (host && host->getValue() >= 0.5f);
    if (!bypass && !limits_.unsettled.load())
        return;
    quietEnd = frames_ + window();
    quietCause_ = bypass ? "bypass" : "a state or preset on its way";
}

void AudioRunner::keepFirstFailure(uint64_t frame, bool nonFinite, float peak, float ceiling, uint64_t quietEnd)
{
    if (firstFailure_.found)
        return;
    Failure& f = firstFailure_;
    f.found = true;
    f.nonFinite = nonFinite;
    f.frame = frame;
    f.peak = peak;
    f.ceiling = ceiling;
    f.afterChange = frame - lastChange_;
    f.afterQuiet = frame - quietEnd;
    f.quietCause = quietCause_;
    // What the host shows then, for the failure's text: its parameters'
    // values are plain reads.
    const auto& parameters = plugin_.getParameters();
    f.hostValueCount = std::min(parameters.size(), Failure::kHostValues);
    for (int k = 0; k < f.hostValueCount; ++k)
        f.hostValues[k] = parameters[k]->getValue();
    // Newest first.
    f.recentCount = static_cast<int>(std::min<uint64_t>(recentCount_, kShownChanges));
    for (int k = 0; k < f.recentCount; ++k)
        f.recent[k] = recent_[(recentCount_ - 1 - static_cast<uint64_t>(k)) % Limits::kChanges];
}

std::string AudioRunner::shownByHost(const Failure& f, const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    std::string text;
    for (int k = 0; k < f.hostValueCount && k < parameters.size(); ++k)
    {
        const juce::String name = parameters[k]->getName(64);
        if (name == "CEILING" || name == "Bypass")
            text += " " + name.toStdString() + " " + parameters[k]->getText(f.hostValues[k], 64).toStdString();
    }
    return text.empty() ? " nothing" : text;
}

std::string AudioRunner::describeFirstFailure() const
{
    const Failure& f = firstFailure_;
    if (!f.found)
        return {};
    if (f.nonFinite)
        return "sample " + std::to_string(f.frame) + " is not finite";
    std::string changes;
    const auto parameters = plugin_.getParameters();
    for (int k = 0; k < f.recentCount; ++k)
    {
        const Recent& r = f.recent[k];
        if (r.parameter < 0 || r.parameter >= parameters.size())
            continue;
        auto* p = parameters[r.parameter];
        changes += (changes.empty() ? "" : "; ") + p->getName(64).toStdString() + " " +
                   p->getText(r.from, 64).toStdString() + " -> " + p->getText(r.to, 64).toStdString() + " " +
                   std::to_string(f.frame - r.frame) + " samples before";
    }
    return "sample " + std::to_string(f.frame) + " peaks at " + std::to_string(f.peak) + ", above the ceiling " +
           std::to_string(f.ceiling) + " (" + std::to_string(f.afterChange) + " samples after the last change, " +
           std::to_string(f.afterQuiet) + " after the last quiet, for " + f.quietCause + "; automated last: " +
           (changes.empty() ? "none" : changes) + "; the host showed" + shownByHost(f, parameters) + ")";
}
} // namespace vt_soak
