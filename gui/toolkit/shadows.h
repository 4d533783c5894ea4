#pragma once
// Cached drop and inner shadows for the editor's raised and sunken surfaces.
// A shadow is the shape's mask, grown by the spread (dilated; a negative
// spread shrinks it), moved by the offset and blurred with a Gaussian whose
// standard deviation is half the radius, so it reaches about 1.5 × radius
// beyond the grown shape. The blurred mask is kept in device pixels and drawn
// again while the shape, the device scale and radius, offset and spread are
// unchanged; colour and opacity apply at drawing and never blur again.
// Message thread only.

#include <juce_graphics/juce_graphics.h>

namespace shadows
{
template <typename T>
struct ShadowParameters
{
    juce::Colour colour;
    T radius = 1;
    juce::Point<T> offset;
    T spread = 0;
    bool inner = false;
};

class CachedShadow
{
public:
    explicit CachedShadow(ShadowParameters<int> parameters);
    virtual ~CachedShadow() = default;

    // The shadow of the filled path.
    void render(juce::Graphics& g, const juce::Path& path);
    // The shadow of the path stroked with that stroke.
    void render(juce::Graphics& g, const juce::Path& path, const juce::PathStrokeType& stroke);
    // The shadow of one line of text in the graphics' current font, laid out as
    // juce::Graphics::drawText lays it out (ellipsis when too long).
    void render(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                juce::Justification justification);
    // The shadow of a rectangle, rounded when cornerSize > 0.
    void render(juce::Graphics& g, juce::Rectangle<float> area, float cornerSize = 0.0f);

    // Setters mark the cached blur stale only when radius, offset or spread
    // really change.
    void setColor(juce::Colour colour) { parameters.colour = colour; }
    void setRadius(int radius);
    void setOffset(juce::Point<int> offset);
    void setSpread(int spread);
    // Multiplies the colour's alpha at drawing (1 = as given).
    void setOpacity(float newOpacity) { opacity = newOpacity; }

    const ShadowParameters<int>& getParameters() const { return parameters; }
    // How often the blur has been computed, for checking the cache.
    int getRenderCount() const { return renderCount; }

private:
    void renderShape(juce::Graphics& g, const juce::Path& shape);
    void rebuild(const juce::Path& shape, float scale);

    ShadowParameters<int> parameters;
    float opacity = 1.0f;

    bool stale = true;
    juce::Path cachedShape;
    float cachedScale = 0.0f;
    juce::Image image;              // single-channel blurred mask, device pixels
    juce::Point<int> imageOrigin;   // its top-left corner in device pixels
    int renderCount = 0;
};

// Drawn under the shape: visible outside it.
class DropShadow : public CachedShadow
{
public:
    explicit DropShadow(ShadowParameters<int> parameters);
    DropShadow(juce::Colour colour, int radius, juce::Point<int> offset = {}, int spread = 0);
};

// Drawn over the shape, clipped to it: the shape's edge casts it inward.
class InnerShadow : public CachedShadow
{
public:
    explicit InnerShadow(ShadowParameters<int> parameters);
    InnerShadow(juce::Colour colour, int radius, juce::Point<int> offset = {}, int spread = 0);
};
} // namespace shadows
