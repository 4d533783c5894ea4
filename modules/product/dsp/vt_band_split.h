#pragma once
// The contour's band split: one low and one high pass section, both
// channels, each section in double as Dsp::DirectFormII::process runs it,
// its output rounded to float. The four recursions run side by side: two
// pairs of lanes, or one vector of four where AVX runs; every lane gives
// the bits the one-section loop gives.
//
// Real-time contract: audio thread; never allocates.

#include "sdk/dsp/biquad.h"

#include <array>

// Both channels' states of one section.
using VtBandSplitState = std::array<Dsp::DirectFormII, 2>;

// Whether this processor runs the four-lane loop (checked once).
bool vtBandSplitHasWideLoop();

// n frames of x[0] and x[1] through low and high: lows and highs receive
// them frame by frame, channel 0 then 1 (2 n floats each).
void vtSplitBands(const Dsp::Biquad& low, const Dsp::Biquad& high, VtBandSplitState& lowState,
                  VtBandSplitState& highState, const float* const* x, float* lows, float* highs, int n, bool wide);
