#pragma once
// A cascade of juce::dsp::IIR::Filter<float> sections with given
// coefficients, behind an interface without JUCE types, for the benchmarks.

#include "sdk/dsp/biquad.h"

#include <memory>
#include <span>

class JuceIirCascade
{
public:
    // One JUCE filter per section, with the section's coefficients.
    explicit JuceIirCascade(std::span<const Dsp::Biquad> sections);
    ~JuceIirCascade();
    JuceIirCascade(const JuceIirCascade&) = delete;
    JuceIirCascade& operator=(const JuceIirCascade&) = delete;

    // Filters the samples in place through every section.
    void process(float* samples, int count);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
