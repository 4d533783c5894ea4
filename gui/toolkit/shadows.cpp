/*
 * Draws drop and inner shadows by rasterising a shape into a float mask, growing or shrinking it,
 * blurring it and keeping the result as a single-channel image. The render overloads turn strokes,
 * text and rectangles into one path for renderShape, which calls rebuild when the shape, the scale
 * or a parameter has changed. Masks are made in physical pixels and drawn back at 1 / scale.
 * Colour and opacity are applied while drawing and need no rebuild. An object holds one image, so
 * using it for two shapes in turn rebuilds at every switch.
 */
#include "gui/toolkit/shadows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace shadows
{
namespace
{
// A float mask, values 0 to 255, row by row.
struct Mask
{
    int width = 0;
    int height = 0;
    std::vector<float> values;

    Mask(int w, int h, float fill = 0.0f) : width(w), height(h), values(static_cast<size_t>(w) * static_cast<size_t>(h), fill) {}
    float& at(int x, int y) { return values[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
    float at(int x, int y) const { return values[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

// The shape filled in white, anti-aliased, with `toCanvas` mapping shape
// coordinates to the canvas.
Mask rasterise(const juce::Path& shape, const juce::AffineTransform& toCanvas, int width, int height)
{
    // One byte of coverage per pixel, cleared first, in a software image whose pixels can be read
    // directly.
    juce::Image image(juce::Image::SingleChannel, width, height, true, juce::SoftwareImageType());
    {
        // The context goes out of scope before the pixels are read, so the drawing is finished by
        // then.
        juce::Graphics g(image);
        g.setColour(juce::Colours::white);
        g.fillPath(shape, toCanvas);
    }
    Mask mask(width, height);
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            mask.at(x, y) = static_cast<float>(*data.getPixelPointer(x, y));
    return mask;
}

// Grey-scale dilation by a disc of the given radius in pixels: each pixel
// takes the largest value within that distance. Each input row is maxed over
// every half-width the disc has, then offered to the output rows it reaches.
Mask dilate(const Mask& in, int radius)
{
    if (radius <= 0)
        return in;
    // How far the disc reaches sideways at each vertical distance: radius 2 gives 2, 1, 0. The
    // small addend keeps a root that comes out just below a whole number from losing a pixel.
    std::vector<int> halfWidths(static_cast<size_t>(radius) + 1);
    for (int dy = 0; dy <= radius; ++dy)
        halfWidths[static_cast<size_t>(dy)] =
            static_cast<int>(std::floor(std::sqrt(static_cast<double>(radius * radius - dy * dy)) + 1e-9));

    const auto width = static_cast<size_t>(in.width);
    // rowMax[w * width + x]: the largest value of the row within w of x.
    std::vector<float> rowMax((static_cast<size_t>(radius) + 1) * width);
    Mask out(in.width, in.height);
    for (int yy = 0; yy < in.height; ++yy)
    {
        for (int x = 0; x < in.width; ++x)
            rowMax[static_cast<size_t>(x)] = in.at(x, yy);
        // Each half-width builds on the one before and looks at just two more pixels, so the work
        // for a row grows with the radius and not with its square.
        for (int w = 1; w <= radius; ++w)
        {
            const float* previous = &rowMax[static_cast<size_t>(w - 1) * width];
            float* current = &rowMax[static_cast<size_t>(w) * width];
            for (int x = 0; x < in.width; ++x)
            {
                float v = previous[x];
                if (x - w >= 0)
                    v = std::max(v, in.at(x - w, yy));
                if (x + w < in.width)
                    v = std::max(v, in.at(x + w, yy));
                current[x] = v;
            }
        }
        for (int dy = -radius; dy <= radius; ++dy)
        {
            const int y = yy + dy;
            if (y < 0 || y >= in.height)
                continue;
            // The disc is symmetric, so rows above and below share a half-width. An output row
            // collects the maximum over the input rows whose disc slice reaches it.
            const float* source = &rowMax[static_cast<size_t>(halfWidths[static_cast<size_t>(std::abs(dy))]) * width];
            for (int x = 0; x < in.width; ++x)
                out.at(x, y) = std::max(out.at(x, y), source[x]);
        }
    }
    return out;
}

Mask inverted(Mask m)
{
    for (auto& v : m.values)
        v = 255.0f - v;
    return m;
}

// Dilates for a positive spread, erodes for a negative one.
Mask spreadBy(const Mask& in, int pixels)
{
    if (pixels >= 0)
        return dilate(in, pixels);
    // Growing the inverse is the same as taking the smallest value within the disc. Pixels beyond
    // the canvas are ignored rather than read as empty, so nothing is eaten away from the border
    // inwards.
    return inverted(dilate(inverted(in), -pixels));
}

// Three box blurs approximating a Gaussian of that standard deviation. Box
// radii, summed, give how far the blur reaches.
std::array<int, 3> boxRadiiFor(float sigma)
{
    std::array<int, 3> radii{0, 0, 0};
    if (sigma <= 0.0f)
        return radii;
    constexpr int n = 3;
    // Box widths must be odd to have a centre pixel; an even one would shift the shadow. For sigma
    // 2 the ideal width is 4.12, so lower is 3 and upper 5; mIdeal is 1.5, m is 2, the widths are
    // 3, 3, 5 and the radii 1, 1, 2. For sigma 0.5 all three widths come out as 1 and nothing is
    // blurred.
    const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double mIdeal = (12.0 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4.0);
    const int m = static_cast<int>(std::lround(mIdeal));
    for (int i = 0; i < n; ++i)
        radii[static_cast<size_t>(i)] = ((i < m ? lower : upper) - 1) / 2;
    return radii;
}

// One box blur along rows (horizontal) or columns, edges clamped.
void boxBlur(Mask& m, int r, bool horizontal)
{
    if (r <= 0)
        return;
    const int lines = horizontal ? m.height : m.width;
    const int length = horizontal ? m.width : m.height;
    // A copy of the line, because the results overwrite the mask while later windows still need
    // the old values.
    std::vector<float> line(static_cast<size_t>(length));
    const float norm = 1.0f / static_cast<float>(2 * r + 1);
    for (int l = 0; l < lines; ++l)
    {
        auto value = [&](int i) -> float& { return horizontal ? m.at(i, l) : m.at(l, i); };
        for (int i = 0; i < length; ++i)
            line[static_cast<size_t>(i)] = value(i);
        // Repeating the edge value keeps a mask that is full at the border full there, as the
        // inverse in an inner shadow is. The length must be at least 1, which rebuild ensures by
        // turning away empty canvases.
        auto clamped = [&](int i) { return line[static_cast<size_t>(std::clamp(i, 0, length - 1))]; };
        double sum = 0.0;
        for (int k = -r; k <= r; ++k)
            sum += clamped(k);
        for (int i = 0; i < length; ++i)
        {
            value(i) = static_cast<float>(sum) * norm;
            // The window slides by one pixel: one value enters, one leaves, and the cost does not
            // depend on the radius. With r = 1, going from pixel 5 to 6 adds pixel 7 and drops
            // pixel 4.
            sum += clamped(i + r + 1) - clamped(i - r);
        }
    }
}

void gaussianBlur(Mask& m, const std::array<int, 3>& radii)
{
    for (int r : radii)
    {
        boxBlur(m, r, true);
        boxBlur(m, r, false);
    }
}

juce::Image toImage(const Mask& m)
{
    // Left uncleared because the loops below write every pixel.
    juce::Image image(juce::Image::SingleChannel, m.width, m.height, false, juce::SoftwareImageType());
    juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x)
            *data.getPixelPointer(x, y) = static_cast<juce::uint8>(std::clamp(std::lround(m.at(x, y)), 0L, 255L));
    return image;
}
} // namespace

CachedShadow::CachedShadow(ShadowParameters<int> p) : parameters(p) {}

void CachedShadow::setRadius(int radius)
{
    // Setting the value it already has leaves the image valid, so a caller may set it before every
    // paint.
    if (radius != parameters.radius)
    {
        parameters.radius = radius;
        stale = true;
    }
}

void CachedShadow::setOffset(juce::Point<int> offset)
{
    if (offset != parameters.offset)
    {
        parameters.offset = offset;
        stale = true;
    }
}

void CachedShadow::setSpread(int spread)
{
    if (spread != parameters.spread)
    {
        parameters.spread = spread;
        stale = true;
    }
}

void CachedShadow::render(juce::Graphics& g, const juce::Path& path)
{
    renderShape(g, path);
}

void CachedShadow::render(juce::Graphics& g, const juce::Path& path, const juce::PathStrokeType& stroke)
{
    juce::Path outline;
    // The stroked outline is what gets cached, so a new stroke thickness changes the shape and
    // leads to a rebuild.
    stroke.createStrokedPath(outline, path);
    renderShape(g, outline);
}

void CachedShadow::render(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                          juce::Justification justification)
{
    if (text.isEmpty())
        return;
    juce::GlyphArrangement glyphs;
    // Uses the font currently set in the context, and text too wide for the area is cut with an
    // ellipsis, so set the font before calling.
    glyphs.addCurtailedLineOfText(g.getCurrentFont(), text, 0.0f, 0.0f, area.getWidth(), true);
    glyphs.justifyGlyphs(0, glyphs.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                         justification);
    juce::Path outline;
    glyphs.createPath(outline);
    renderShape(g, outline);
}

void CachedShadow::render(juce::Graphics& g, juce::Rectangle<float> area, float cornerSize)
{
    juce::Path shape;
    if (cornerSize > 0.0f)
        shape.addRoundedRectangle(area, cornerSize);
    else
        shape.addRectangle(area);
    renderShape(g, shape);
}

void CachedShadow::renderShape(juce::Graphics& g, const juce::Path& shape)
{
    if (shape.isEmpty())
        return;
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Written as a negation so that NaN is turned away too; infinity fails the second test.
    if (!(scale > 0.0f) || !std::isfinite(scale))
        return;
    if (stale || scale != cachedScale || shape != cachedShape)
        rebuild(shape, scale);
    if (!image.isValid())
        return;

    juce::Graphics::ScopedSaveState state(g);
    g.setColour(parameters.colour.withMultipliedAlpha(opacity));
    // The image serves as an alpha mask for the current colour. Its origin is in physical pixels,
    // so translation comes before scaling: at scale 2 an origin of (20, 10) lands on (10, 5).
    g.drawImageTransformed(image,
                           juce::AffineTransform::translation(static_cast<float>(imageOrigin.x),
                                                              static_cast<float>(imageOrigin.y))
                               .scaled(1.0f / scale),
                           true);
}

void CachedShadow::rebuild(const juce::Path& shape, float scale)
{
    // The cache key is stored before the early returns below, so a shape that yields no image is
    // not tried again at each paint.
    stale = false;
    cachedShape = shape;
    cachedScale = scale;
    image = {};
    ++renderCount;

    // The blur's deviation is half the radius in physical pixels. Radius 3 at scale 2 gives sigma
    // 3, box widths 5, 5, 7, radii 2, 2, 3 and a reach of 7.
    const auto radii = boxRadiiFor(0.5f * static_cast<float>(std::max(0, parameters.radius)) * scale);
    const int reach = radii[0] + radii[1] + radii[2];
    const int spread = static_cast<int>(std::lround(static_cast<float>(parameters.spread) * scale));
    const juce::Point<float> offset = parameters.offset.toFloat() * scale;
    const auto bounds = shape.getBoundsTransformed(juce::AffineTransform::scale(scale));
    if (bounds.isEmpty() && !parameters.inner)
        return;

    juce::Rectangle<int> canvas;
    if (parameters.inner)
    {
        // Room beyond the shape so the inverse is whole wherever it can reach
        // into the shape.
        const int margin = reach + std::abs(spread) + static_cast<int>(std::ceil(offset.getDistanceFromOrigin())) + 2;
        // With that reach, no spread and an offset of (2, 2) at scale 2, whose length 5.66 rounds
        // up to 6, the margin is 7 + 0 + 6 + 2 = 15.
        canvas = bounds.getSmallestIntegerContainer().expanded(margin);
    }
    else
    {
        // The canvas follows the shifted shadow, not the shape. A negative spread only shrinks the
        // mask, so it asks for no extra room.
        canvas = bounds.translated(offset.x, offset.y).getSmallestIntegerContainer().expanded(reach + std::max(0, spread) + 1);
    }
    // A shadow no screen could show is skipped rather than allocated.
    constexpr int largest = 16384;
    if (canvas.getWidth() <= 0 || canvas.getHeight() <= 0 || canvas.getWidth() > largest || canvas.getHeight() > largest)
        return;

    // Scales the shape to physical pixels, then moves the canvas corner to (0, 0). The offset is
    // added after this, already scaled.
    const auto toCanvas = juce::AffineTransform::scale(scale).translated(static_cast<float>(-canvas.getX()),
                                                                         static_cast<float>(-canvas.getY()));
    Mask result(0, 0);
    if (parameters.inner)
    {
        const Mask inside = rasterise(shape, toCanvas, canvas.getWidth(), canvas.getHeight());
        // Whatever the shifted shape leaves uncovered becomes shade, so an offset of (2, 2)
        // darkens the upper left edge from within.
        Mask shade = inverted(rasterise(shape, toCanvas.translated(offset.x, offset.y), canvas.getWidth(), canvas.getHeight()));
        shade = spreadBy(shade, spread);
        gaussianBlur(shade, radii);
        // Multiplying by the unshifted coverage confines the shade to the shape and keeps its soft
        // edge: a shade of 200 where coverage is 128 becomes about 100.
        for (size_t i = 0; i < shade.values.size(); ++i)
            shade.values[i] = shade.values[i] * inside.values[i] / 255.0f;
        result = std::move(shade);
    }
    else
    {
        // Spread comes before blur, as for the inner shadow, so the blur softens the grown or
        // shrunk outline.
        result = spreadBy(rasterise(shape, toCanvas.translated(offset.x, offset.y), canvas.getWidth(), canvas.getHeight()), spread);
        gaussianBlur(result, radii);
    }
    image = toImage(result);
    imageOrigin = canvas.getPosition();
}

// The comma expression sets the flag before the base copies the parameters, so the class decides
// the kind whatever the caller put in `inner`.
DropShadow::DropShadow(ShadowParameters<int> p) : CachedShadow((p.inner = false, p)) {}

DropShadow::DropShadow(juce::Colour colour, int radius, juce::Point<int> offset, int spread)
    : CachedShadow({colour, radius, offset, spread, false})
{
}

InnerShadow::InnerShadow(ShadowParameters<int> p) : CachedShadow((p.inner = true, p)) {}

InnerShadow::InnerShadow(juce::Colour colour, int radius, juce::Point<int> offset, int spread)
    : CachedShadow({colour, radius, offset, spread, true})
{
}
} // namespace shadows
