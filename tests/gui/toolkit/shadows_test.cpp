// Drop and inner shadows: spread grows the shape by a disc, the blur's
// spread, the inner clipping, the cache, and reference renders of paths,
// text and rectangles.
#include "gui/toolkit/shadows.h"

#include "gui/support/png_reference.h"
#include "sdk/resources/binary_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using shadows::DropShadow;
using shadows::InnerShadow;

// The shadow alone, drawn in opaque black on a transparent image at that
// device scale.
juce::Image renderAlone(int w, int h, float scale, const std::function<void(juce::Graphics&)>& paint)
{
    // The software image type keeps drawing and reading back in plain memory, and the image starts
    // out transparent, so any alpha comes from the paint function.
    juce::Image image(juce::Image::ARGB, static_cast<int>(std::lround(w * scale)),
                      static_cast<int>(std::lround(h * scale)), true, juce::SoftwareImageType());
    juce::Graphics g(image);
    // Set before painting, so the shadow meets it as the device scale and can size its blur and
    // spread in device pixels.
    g.addTransform(juce::AffineTransform::scale(scale));
    paint(g);
    return image;
}

// Takes device pixels, so component x 17 is asked for as 34 in an image rendered at scale 2.
int alphaAt(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getAlpha();
}

TEST(Shadows, SpreadGrowsTheShapeByADisc)
{
    // Rectangle x 20..60, y 20..50 moved by (3, 2): x 23..63, y 22..52, grown by 4.
    DropShadow shadow(juce::Colours::black, 0, {3, 2}, 4);
    const auto image = renderAlone(100, 100, 1.0f, [&](juce::Graphics& g) {
        shadow.render(g, juce::Rectangle<float>(20, 20, 40, 30));
    });
    // Distances run from pixel to pixel. The moved shape's corner pixel is (23, 22), so (20, 19)
    // is 3 and 3 away, about 4.24 and past the spread of 4, while (21, 19) is 2 and 3 away, about
    // 3.6 and within it. A square spread would fill both.
    struct
    {
        const char* name;
        int x, y, alpha;
    } const cases[] = {
        {"inside the moved rectangle", 40, 35, 255},
        {"four pixels left of it", 19, 30, 255},
        {"five pixels left of it", 18, 30, 0},
        {"four pixels below it", 40, 55, 255},
        {"five pixels below it", 40, 56, 0},
        {"near the corner, within the disc (3, 1)", 20, 21, 255},
        {"diagonal past the disc (3, 3)", 20, 19, 0},
        {"diagonal within the disc (2, 3)", 21, 19, 255},
        {"where the unmoved rectangle's corner was", 20, 20, 255},
    };
    for (const auto& c : cases)
        EXPECT_EQ(alphaAt(image, c.x, c.y), c.alpha) << c.name;
}

TEST(Shadows, BlurIsAGaussianOfHalfTheRadius)
{
    // A straight edge at x = 50, far from corners: a Gaussian of sigma 5
    // leaves half the alpha at the edge, Phi(-1) = 15.9 % one sigma outside,
    // Phi(1) = 84.1 % one sigma inside, and nothing past 1.5 radius.
    DropShadow shadow(juce::Colours::black, 10);
    const auto image = renderAlone(200, 200, 1.0f, [&](juce::Graphics& g) {
        // The rectangle reaches far above and below the image, so row 100 sees only the vertical
        // edge.
        shadow.render(g, juce::Rectangle<float>(50, -100, 100, 400));
    });
    // An edge lies between two pixels, so the value there is their mean: for x 50 these are pixels
    // 49 and 50, with centres at 49.5 and 50.5.
    const auto at = [&](float x) { // between two pixel centres
        const int left = static_cast<int>(std::floor(x - 0.5f));
        return 0.5 * (alphaAt(image, left, 100) + alphaAt(image, left + 1, 100));
    };
    EXPECT_NEAR(at(50.0f), 127.5, 3.0);
    EXPECT_NEAR(at(45.0f), 0.1587 * 255, 5.0);
    EXPECT_NEAR(at(55.0f), 0.8413 * 255, 5.0);
    // Pixel 33 is beyond the limit of 15 pixels that 1.5 times the radius gives; one level of
    // alpha is allowed for rounding.
    EXPECT_LE(alphaAt(image, 50 - 17, 100), 1);
    EXPECT_EQ(alphaAt(image, 100, 100), 255);
}

TEST(Shadows, DeviceScaleScalesTheShadowNotTheResult)
{
    // The same shadow at scale 1 and 2 covers the same area in component units.
    DropShadow a(juce::Colours::black, 0, {0, 0}, 3), b(juce::Colours::black, 0, {0, 0}, 3);
    const auto one = renderAlone(60, 60, 1.0f, [&](juce::Graphics& g) { a.render(g, juce::Rectangle<float>(20, 20, 20, 20)); });
    const auto two = renderAlone(60, 60, 2.0f, [&](juce::Graphics& g) { b.render(g, juce::Rectangle<float>(20, 20, 20, 20)); });
    EXPECT_EQ(alphaAt(one, 17, 30), 255);
    EXPECT_EQ(alphaAt(one, 16, 30), 0);
    // The left edge is at device 40 and the spread of 3 becomes 6 pixels, so the shadow begins at
    // 34, which is 17 in component units as at scale 1.
    EXPECT_EQ(alphaAt(two, 34, 60), 255);
    EXPECT_EQ(alphaAt(two, 33, 60), 0);
}

// The unshaded area is the shape moved by the offset and shrunk by the spread; the rest of the
// shape is in shadow. For spread 2 the square 20 to 80 moves to 24 to 84 and shrinks to 26 to 82,
// which leaves a band of 6 at the top and left and none at the lower edge.
TEST(Shadows, InnerShadowStaysInsideAndFallsOnTheOffsetSide)
{
    struct
    {
        const char* name;
        int spread;
        int band; // pixels of full shadow along the top and left edges
    } const cases[] = {{"offset alone", 0, 4}, {"spread widens the band", 2, 6}, {"negative spread narrows it", -2, 2}};
    for (const auto& c : cases)
    {
        InnerShadow shadow(juce::Colours::black, 0, {4, 4}, c.spread);
        const auto image = renderAlone(100, 100, 1.0f, [&](juce::Graphics& g) {
            shadow.render(g, juce::Rectangle<float>(20, 20, 60, 60));
        });
        EXPECT_EQ(alphaAt(image, 50, 20 + c.band - 1), 255) << c.name << ": top band";
        EXPECT_EQ(alphaAt(image, 50, 20 + c.band), 0) << c.name << ": below the top band";
        EXPECT_EQ(alphaAt(image, 20 + c.band - 1, 50), 255) << c.name << ": left band";
        EXPECT_EQ(alphaAt(image, 20 + c.band, 50), 0) << c.name << ": right of the left band";
        EXPECT_EQ(alphaAt(image, 50, 19), 0) << c.name << ": nothing outside the shape";
        EXPECT_EQ(alphaAt(image, 50, 79 - c.band), 0) << c.name << ": the lower edge is lit";
        EXPECT_EQ(alphaAt(image, 19, 50), 0) << c.name << ": nothing left of the shape";
    }
}

// The steps share one shadow, shape and graphics context, so changes pile up and their order
// matters: a step moved elsewhere changes the counts expected after it.
TEST(Shadows, BlurIsCachedUntilGeometryOrScaleChanges)
{
    DropShadow shadow(juce::Colours::black, 4, {1, 1}, 1);
    juce::Path shape;
    shape.addEllipse(10, 10, 30, 20);
    juce::Image image(juce::Image::ARGB, 80, 80, true);
    juce::Graphics g(image);

    const struct
    {
        const char* name;
        std::function<void()> change;
        // The running total since the shadow was made, not the number of blurs in this step; an
        // unchanged number means the cache was used.
        int renders;
    } steps[] = {
        {"first paint blurs", [] {}, 1},
        {"an unchanged paint reuses it", [] {}, 1},
        {"colour and opacity do not blur again", [&] { shadow.setColor(juce::Colours::red); shadow.setOpacity(0.5f); }, 1},
        {"setting the same radius, offset and spread keeps it", [&] { shadow.setRadius(4); shadow.setOffset({1, 1}); shadow.setSpread(1); }, 1},
        {"a new radius blurs again", [&] { shadow.setRadius(5); }, 2},
        {"a new offset blurs again", [&] { shadow.setOffset({2, 1}); }, 3},
        {"a new spread blurs again", [&] { shadow.setSpread(0); }, 4},
        {"a changed shape blurs again", [&] { shape.applyTransform(juce::AffineTransform::translation(1, 0)); }, 5},
        {"a new device scale blurs again", [&] { g.addTransform(juce::AffineTransform::scale(1.5f)); }, 6},
    };
    for (const auto& step : steps)
    {
        // The change comes before the paint and the count after it, because the setters only have
        // an effect on the count once render runs.
        step.change();
        shadow.render(g, shape);
        EXPECT_EQ(shadow.getRenderCount(), step.renders) << step.name;
    }
}

TEST(Shadows, EmptyShapesDrawNothing)
{
    // Blur and spread are both set, so an empty shape must not grow into a visible blot.
    DropShadow drop(juce::Colours::black, 5, {}, 3);
    InnerShadow inner(juce::Colours::black, 5, {2, 2}, 3);
    const auto image = renderAlone(40, 40, 1.0f, [&](juce::Graphics& g) {
        drop.render(g, juce::Path());
        inner.render(g, juce::Path());
        g.setFont(12.0f);
        drop.render(g, juce::String(), {0, 0, 40, 40}, juce::Justification::centred);
    });
    // ASSERT stops at the first wrong pixel instead of reporting up to 1600 of them.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(alphaAt(image, x, y), 0);
}

// Loads the typeface from the embedded resource, so the text renders do not depend on the fonts
// installed on the machine. The static is created on the first call and shared by later ones,
// which only set the height.
juce::Font referenceFont(float height)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource("LiberationSansBold_ttf", size);
    static auto typeface = juce::Typeface::createSystemTypefaceFor(data, static_cast<size_t>(size));
    return juce::Font(typeface).withHeight(height);
}

// A grey panel with the shape over its shadow, as the widgets paint them.
juce::Image scene(float scale, const std::function<void(juce::Graphics&)>& paint)
{
    return renderAlone(160, 90, scale, [&](juce::Graphics& g) {
        // An opaque mid grey lets both lighter and darker shadows show up in the reference.
        g.fillAll(juce::Colour(0xff9a9a9a));
        paint(g);
    });
}

// Drop shadows are painted before their shape and inner shadows after it, since the shape would
// otherwise be hidden or cover them. The shadows are created inside the paint functions, so every
// case starts without a cached blur.
TEST(ShadowRenders, MatchTheReferences)
{
    juce::Path star;
    star.addStar({50, 45}, 5, 14, 30, 0.3f);
    juce::Path arc;
    // JUCE measures these angles in radians clockwise from the top, so the arc leaves its gap at
    // the bottom, like a dial.
    arc.addCentredArc(110, 45, 26, 26, 0, -2.3f, 2.3f, true);
    // Used for the glow and for the arc itself, so that the shadow has the same outline as the
    // line above it.
    const juce::PathStrokeType arcStroke(6.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    struct Case
    {
        // Also the last part of the reference's name, so renaming a case means renaming its
        // reference.
        const char* name;
        float scale;
        std::function<void(juce::Graphics&)> paint;
    };
    const Case cases[] = {
        {"drop-path-spread", 1.0f,
         [&](juce::Graphics& g) {
             DropShadow shadow(juce::Colour(0xcc000000), 8, {4, 5}, 3);
             shadow.render(g, star);
             DropShadow glow(juce::Colour(0xff7777ff), 5);
             // Passing the stroke makes the shadow follow the drawn line; the path alone would
             // stand for the area it encloses.
             glow.render(g, arc, arcStroke);
             g.setColour(juce::Colour(0xffe4e4e4));
             g.fillPath(star);
             g.strokePath(arc, arcStroke);
         }},
        {"inner-path-spread", 2.0f,
         [&](juce::Graphics& g) {
             g.setColour(juce::Colour(0xffd0d0d0));
             g.fillPath(star);
             // Opposite offsets light the shape from one side: (-3, -3) puts the dark shadow along
             // the lower right, (3, 3) the light one along the upper left.
             InnerShadow dark(juce::Colour(0x99000000), 6, {-3, -3}, 2);
             InnerShadow light(juce::Colour(0xccffffff), 6, {3, 3}, 1);
             dark.render(g, star);
             light.render(g, star);
         }},
        {"drop-text", 1.0f,
         [&](juce::Graphics& g) {
             g.setFont(referenceFont(40.0f));
             const juce::Rectangle<float> area(0, 10, 160, 70);
             DropShadow glow(juce::Colour(0xffaaaaaa), 7, {}, 1);
             // Text, area and justification repeat those of drawText below, and the font comes
             // from the context, so setFont must come first and any change must be made in all
             // three calls.
             glow.render(g, "VOL 42", area, juce::Justification::centredBottom);
             DropShadow shade(juce::Colour(0xaa000000), 5, {3, 3});
             shade.render(g, "VOL 42", area, juce::Justification::centredBottom);
             g.setColour(juce::Colours::white);
             g.drawText("VOL 42", area, juce::Justification::centredBottom, true);
         }},
        {"inner-text", 2.0f,
         [&](juce::Graphics& g) {
             g.setFont(referenceFont(44.0f));
             juce::GlyphArrangement glyphs;
             glyphs.addLineOfText(g.getCurrentFont(), "LIMIT", 14, 62);
             juce::Path text;
             glyphs.createPath(text);
             // Nearly transparent, so the engraved look comes from the inner shadow rather than
             // the fill.
             g.setColour(juce::Colours::black.withAlpha(0.1f));
             g.fillPath(text);
             InnerShadow engraved(juce::Colours::black, 3, {2, 2});
             engraved.render(g, text);
         }},
        {"drop-inner-rectangle", 1.0f,
         [&](juce::Graphics& g) {
             const juce::Rectangle<float> box(30, 20, 100, 50);
             // The two drop shadows lie on opposite sides of the box, light to the upper left and
             // dark to the lower right. Each call gets the same corner size of 10 as the fill, or
             // the shadows would not fit its corners.
             DropShadow light(juce::Colour(0xccd2d2d2), 6, {-3, -3}, 4);
             DropShadow dark(juce::Colour(0x59000000), 12, {6, 6}, 4);
             light.render(g, box, 10.0f);
             dark.render(g, box, 10.0f);
             g.setColour(juce::Colours::black);
             g.fillRoundedRectangle(box, 10.0f);
             InnerShadow inner(juce::Colour(0xccd2d2d2), 6, {4, 4}, 2);
             inner.render(g, box, 10.0f);
         }},
    };
    for (const auto& c : cases)
        vt_test::expectMatchesReference(scene(c.scale, c.paint), "shadows/" + std::string(c.name));
}
} // namespace
