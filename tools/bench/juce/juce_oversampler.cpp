/*
 * Sends a block up and down through one JUCE oversampler held in Impl.
 */
#include "tools/bench/juce/juce_oversampler.h"

#include <juce_dsp/juce_dsp.h>

struct JuceOversampler4::Impl
{
    // The 2 counts doubling stages, so the factor is 2^2 = 4.
    Impl(int channels)
        : oversampling(static_cast<size_t>(channels), 2,
                       juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true)
    {
    }
    juce::dsp::Oversampling<float> oversampling;
    int channels = 0;
};

JuceOversampler4::JuceOversampler4(int channels, int maxBlock) : impl_(std::make_unique<Impl>(channels))
{
    impl_->channels = channels;
    impl_->oversampling.initProcessing(static_cast<size_t>(maxBlock));
    impl_->oversampling.reset();
}

JuceOversampler4::~JuceOversampler4() = default;

void JuceOversampler4::process(float* const* channels, int count)
{
    // Wraps the caller's pointers without copying; count must not exceed the maxBlock given at
    // construction.
    juce::dsp::AudioBlock<float> block(channels, static_cast<size_t>(impl_->channels), static_cast<size_t>(count));
    impl_->oversampling.processSamplesUp(block);
    // Reads the up-sampled data JUCE kept internally and overwrites the caller's samples.
    impl_->oversampling.processSamplesDown(block);
}

float JuceOversampler4::latency() const
{
    return impl_->oversampling.getLatencyInSamples();
}
