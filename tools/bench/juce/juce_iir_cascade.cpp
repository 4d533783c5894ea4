/*
 * Runs biquad sections in series over one channel, with the JUCE filters kept inside Impl.
 */
#include "tools/bench/juce/juce_iir_cascade.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

struct JuceIirCascade::Impl
{
    std::vector<juce::dsp::IIR::Filter<float>> filters;
};

JuceIirCascade::JuceIirCascade(std::span<const Dsp::Biquad> sections) : impl_(std::make_unique<Impl>())
{
    impl_->filters.resize(sections.size());
    for (size_t i = 0; i < sections.size(); ++i)
    {
        const Dsp::Biquad& s = sections[i];
        // The fourth argument is a0, by which JUCE divides the others; 1 keeps the already
        // normalised sections as they are.
        impl_->filters[i].coefficients = new juce::dsp::IIR::Coefficients<float>(
            static_cast<float>(s.b0), static_cast<float>(s.b1), static_cast<float>(s.b2), 1.0f,
            static_cast<float>(s.a1), static_cast<float>(s.a2));
        // Reset follows the coefficients because JUCE sizes the filter's state from their order.
        impl_->filters[i].reset();
    }
}

// Defined here, where Impl is complete, as unique_ptr needs to delete it.
JuceIirCascade::~JuceIirCascade() = default;

void JuceIirCascade::process(float* samples, int count)
{
    float* channels[] = {samples};
    juce::dsp::AudioBlock<float> block(channels, 1, static_cast<size_t>(count));
    juce::dsp::ProcessContextReplacing<float> context(block);
    for (auto& f : impl_->filters)
        f.process(context);
}
