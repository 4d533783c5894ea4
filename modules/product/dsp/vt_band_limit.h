#pragma once
// The chain's band limit with TPL on: an eighth-order Butterworth low pass
// (four Direct Form II sections in double) on both channels. Where the
// processor has AVX2 the four sections of a channel run side by side, each
// a sample behind the one before it, so that a sample costs one step of
// vector arithmetic instead of four sections in series; every lane does
// what the section does alone, so the output has the same bits.
//
// Real-time contract: setup() runs while the chain prepares; reset() and
// process() run on the audio thread and never allocate.

#include "sdk/dsp/biquad.h"

#include <array>

class VtBandLimit
{
public:
    static constexpr int sections = 4;
    static constexpr int maxBlock = 64;

    // How the sections run: side by side where the processor allows, or in
    // series (what every processor can; the tests compare the two).
    enum class Layout
    {
        fastest,
        inSeries,
    };

    // The cut-off in Hz at the rate.
    void setup(double sampleRate, double cutoff, Layout layout = Layout::fastest);
    void reset();

    // Filters n (at most maxBlock) samples of each channel in place when
    // `write`; otherwise only the state moves on, the samples stay as they
    // are.
    void process(float* const* samples, int n, bool write);

private:
    void processSections(float* samples, std::array<Dsp::DirectFormII, sections>& state, int n, bool write) const;

    std::array<Dsp::Biquad, sections> design_{};
    std::array<std::array<Dsp::DirectFormII, sections>, 2> state_{};
    bool sideBySide_ = false;
};
