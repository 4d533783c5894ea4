#pragma once
// A DAW's bounce through a prepared processor, in host blocks: the signal on
// every channel, then as much silence as the processor's latency, and what
// comes out with that latency compensated (its first frame is the one the
// input's first frame gives), per channel. playSilence runs blocks of
// silence, as a transport that plays with nothing on the track. Only for
// JUCE-linked tests; allocates.

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vt_test
{
inline void playSilence(juce::AudioProcessor& processor, int frames, int blockSize)
{
    juce::AudioBuffer<float> buffer(processor.getTotalNumOutputChannels(), blockSize);
    juce::MidiBuffer midi;
    for (int done = 0; done < frames; done += blockSize)
    {
        buffer.setSize(buffer.getNumChannels(), std::min(blockSize, frames - done), false, false, true);
        buffer.clear();
        processor.processBlock(buffer, midi);
    }
}

inline std::vector<std::vector<float>> bounce(juce::AudioProcessor& processor, const std::vector<float>& in,
                                              int blockSize)
{
    const int channels = processor.getTotalNumOutputChannels();
    const auto latency = static_cast<size_t>(std::max(0, processor.getLatencySamples()));
    const size_t total = in.size() + latency;
    std::vector<std::vector<float>> out(static_cast<size_t>(channels));
    juce::AudioBuffer<float> buffer(channels, blockSize);
    juce::MidiBuffer midi;
    for (size_t at = 0; at < total; at += static_cast<size_t>(blockSize))
    {
        const int n = static_cast<int>(std::min(static_cast<size_t>(blockSize), total - at));
        buffer.setSize(channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
            for (int f = 0; f < n; ++f)
            {
                const size_t k = at + static_cast<size_t>(f);
                buffer.setSample(c, f, k < in.size() ? in[k] : 0.0f);
            }
        processor.processBlock(buffer, midi);
        for (int c = 0; c < channels; ++c)
            for (int f = 0; f < n; ++f)
                if (at + static_cast<size_t>(f) >= latency)
                    out[static_cast<size_t>(c)].push_back(buffer.getSample(c, f));
    }
    return out;
}
} // namespace vt_test
