#pragma once
// juce::dsp::Oversampling<float> at x4 with its maximum-quality half-band
// equiripple FIRs, up and straight back down, behind an interface without
// JUCE types, for the benchmarks.

#include <memory>

class JuceOversampler4
{
public:
    // Allocates JUCE's stages for `channels` channels of up to `maxBlock` samples.
    JuceOversampler4(int channels, int maxBlock);
    ~JuceOversampler4();
    JuceOversampler4(const JuceOversampler4&) = delete;
    JuceOversampler4& operator=(const JuceOversampler4&) = delete;

    // Up-samples the channels in place and down-samples them back.
    void process(float* const* channels, int count);
    // JUCE's own round-trip latency, in outer samples.
    float latency() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
