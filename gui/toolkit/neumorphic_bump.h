#pragma once
// A shape painted as a soft raised surface: a pale shadow up and to the
// left, a dark one down and to the right, a black face and a thin rim shaded
// from dark at the top to light at the bottom. The owner keeps one per
// widget and paints it first, for whatever path its shape is at that paint.
// Message thread only.

#include "gui/toolkit/shadows.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

class NeumorphicBump
{
public:
    // Sizes the shadows from `size`: radius unit size, offset unit size / 2.
    explicit NeumorphicBump(int size);

    // Shadows, black face and rim for the shape; the rim's gradient runs
    // from y = top (dark) to y = bottom (light).
    void paint(juce::Graphics& g, juce::Path& shape, float top, float bottom);

    int32_t halfSize;
    int32_t size;
    int32_t spreadStep = 2;
    // Room the owner leaves on every side of the shape for the shadows.
    int32_t margin;
    shadows::DropShadow lightShadow;
    shadows::DropShadow darkShadow;
};
