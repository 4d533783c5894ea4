/*
 * Turns stored levels into two kinds of bar, with all geometry worked out anew at each paint. The
 * level meter maps decibels to a top position through a three-part scale, then paints backdrop,
 * bar and clip lamp in that order. The gain-reduction meter maps its value to a fraction, which
 * sets both the bar's length and its gradient.
 */
#include "gui/editor/level_meters.h"

#include "gui/toolkit/pixel_snapper.h"

#include <cmath>

float AiVuMeter::barTop(float v)
{
    // Upper limit first: it turns a NaN into the limit.
    v = v < 2.0f ? v : 2.0f;
    v = v > -192.0f ? v : -192.0f;
    float steps = 0.0f;
    // Linear near the top, since the logarithm would run to minus infinity at 0 dB. Both parts
    // give 1 step at -6. For -24 the next branch gives log2(4) + 1 = 3 steps, so the top is 63 * 3
    // + 6 = 195.
    if (v > -6.0f)
        steps = -v / 6.0f;
    else if (-v / 6.0f <= 16.0f)
        steps = std::log2(-v / 6.0f) + 1.0f;
    else
        steps = v * -0.022727273f + 2.8181818f; // continues from 5 at -96 dB
    return std::max(5.0f, 63.0f * steps + 6.0f);
}

void AiVuMeter::paint(juce::Graphics& g)
{
    const auto& snap = PixelSnapper2::get(this);
    const auto corner = snap.snapPoint({4.0f, 4.0f});
    const float x = corner.x;
    const float y = corner.y;
    const float w = snap.snapLength(static_cast<float>(getWidth() - 8));
    const float h = snap.snapLength(static_cast<float>(getHeight() - 8));
    const float bottom = y + h;
    const float top = barTop(level);

    g.setColour(juce::Colour(0xff373d47));
    // Reaches about 5 units below the bar's top, so the bar's square upper end covers the
    // backdrop's rounded lower corners.
    g.fillRoundedRectangle(x, y, w, top + 1.0f, 4.0f);

    // With h = 400 the bar is opaque down to a top of 338, half faded at 363 and gone at 388.
    const float opacity = juce::jlimit(0.0f, 1.0f, (h - 12.0f - top) * 0.02f);
    if (opacity > 0.0f && bottom > top)
    {
        juce::Graphics::ScopedSaveState state(g);
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xff3778a7), 0.0f, top, juce::Colour(0xff262a33), 0.0f,
                                               bottom, false));
        // Must follow setGradientFill(), which replaces the whole fill; the saved state keeps the
        // opacity from the lamp.
        if (opacity < 1.0f)
            g.setOpacity(opacity);
        juce::Path bar;
        bar.addRoundedRectangle(x, top, w, bottom - top, 4.0f, 4.0f, false, false, true, true);
        g.fillPath(bar);
    }

    if (clipLit)
    {
        g.setColour(juce::Colour(0xffff004d));
        juce::Path lamp;
        lamp.addRoundedRectangle(x, y + 1.0f, w, 6.0f, 4.0f, 4.0f, true, true, false, false);
        g.fillPath(lamp);
    }
}

float CompressorMeter::fraction() const
{
    // Ends in either order work: 0 to -18 with value -9 gives 0.5. NaN is caught before jlimit,
    // which would let it through to the int conversion in paint().
    const float d = (value - emptyAt) / (fullAt - emptyAt);
    if (std::isnan(d))
        return 1.0f;
    return juce::jlimit(0.0f, 1.0f, d);
}

void CompressorMeter::paint(juce::Graphics& g)
{
    // Blank while bypassed: the panel disables every meter then.
    if (!isEnabled())
        return;
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    const float d = fraction();
    const int length = static_cast<int>(d * h + 0.5f);
    if (length <= 0)
        return;

    juce::ColourGradient gradient;
    // Below half, the gradient is squeezed to end in blue at the bar's tip. From half on it spans
    // the full height and the clip reveals it. At exactly half both put blue at h / 2, so the
    // colours do not jump.
    if (d < 0.5f)
        gradient = juce::ColourGradient(juce::Colour(0xff26323f), 0.0f, 0.0f, juce::Colour(0xff3778a7), 0.0f, d * h, false);
    else
    {
        gradient = juce::ColourGradient(juce::Colour(0xff26323f), 0.0f, 0.0f, juce::Colour(0xff972621), 0.0f, h, false);
        gradient.addColour(0.5, juce::Colour(0xff3778a7));
        gradient.addColour(0.625, juce::Colour(0xff5e6a91));
        gradient.addColour(0.75, juce::Colour(0xff755a7a));
        gradient.addColour(0.875, juce::Colour(0xff87475c));
    }
    g.reduceClipRegion(0, 0, getWidth(), length);
    juce::Path rounded;
    // Rounded over the full height, not the bar's length, so the lower end stays square until the
    // bar nears the bottom.
    rounded.addRoundedRectangle(0.0f, 0.0f, w, h, 2.0f);
    g.reduceClipRegion(rounded);
    g.setGradientFill(gradient);
    g.fillRect(getLocalBounds());
}
