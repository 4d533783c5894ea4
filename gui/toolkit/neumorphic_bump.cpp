// Raised-surface painter: two cached drop shadows, a black face, a graded rim.
#include "gui/toolkit/neumorphic_bump.h"

// The margin covers the dark shadow's offset, radius and spread: a size of 10 gives 10 + 20 + 4 =
// 34. The shadows read halfSize and spreadStep, so those must stay declared before them.
NeumorphicBump::NeumorphicBump(int size)
    : halfSize(size / 2),
      size(size),
      margin(2 * (halfSize + size) + 4),
      lightShadow(juce::Colour(0xccd2d2d2), size, {-halfSize, -halfSize}, 4),
      darkShadow(juce::Colour(0x59000000), 2 * size, {2 * halfSize, 2 * halfSize}, 2 * spreadStep)
{
}

void NeumorphicBump::paint(juce::Graphics& g, juce::Path& shape, float top, float bottom)
{
    darkShadow.render(g, shape);
    lightShadow.render(g, shape);
    if (shape.isEmpty())
        return;
    g.setColour(juce::Colour(0xff000000));
    g.fillPath(shape);
    // The 3-unit stroke is centred on the edge, so half of it lies outside the shape.
    g.setGradientFill(juce::ColourGradient::vertical(juce::Colour(0xff6d6a6a), top, juce::Colour(0xffb6b6b6), bottom));
    g.strokePath(shape, juce::PathStrokeType(3.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
