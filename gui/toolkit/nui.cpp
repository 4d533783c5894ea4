// Style lookups, the visuals' painters, mouse targets and button states.
#include "gui/toolkit/nui.h"

#include "sdk/resources/binary_data.h"

#include <cmath>

namespace nui
{
const juce::Colour Style::defaultColor{0xffffffff};
// Shared by the visuals that have no style of their own, so a change here reaches all of them at
// their next paint.
Style Visual::defaultStyle;

// A record's foreground wins over an exact match further up: a child with only a red foreground
// gives red for the outline even if its parent has a blue one.
juce::Colour Style::getColor(Id id) const
{
    for (auto* s = this; s != nullptr; s = s->parent)
    {
        if (const auto c = s->colors.find(id); c != s->colors.end())
            return c->second;
        if (const auto c = s->colors.find(foreground); c != s->colors.end())
            return c->second;
    }
    return defaultColor;
}

// Unlike getColor(), a foreground does not stop the search, so a child that sets only its text
// colour still takes its parent's fill.
Style::Fill Style::getFill(Id id) const
{
    const Style* last = this;
    for (auto* s = this; s != nullptr; s = s->parent)
    {
        if (const auto f = s->fills.find(id); f != s->fills.end())
            return f->second;
        if (const auto c = s->colors.find(id); c != s->colors.end())
            return c->second;
        // Ends up as the root of the chain, the one record whose foreground may serve as a fill.
        last = s;
    }
    if (const auto c = last->colors.find(foreground); c != last->colors.end())
        return c->second;
    return defaultColor;
}

int Style::getInt(Id id, int fallback) const
{
    for (auto* s = this; s != nullptr; s = s->parent)
        if (const auto i = s->ints.find(id); i != s->ints.end())
            return i->second;
    return fallback;
}

// The record found supplies the whole shadow; nothing is mixed between records. A radius of 0
// defers to the parent, so a child cannot switch off an inherited shadow with it.
const Style* Style::shadowRecord() const
{
    for (auto* s = this; s != nullptr; s = s->parent)
        if (s->shadow.radius != 0)
            return s;
    return nullptr;
}

// The painters call this on each paint, so a swapped style pointer takes effect at the next
// repaint. The visual keeps ownership of the result, and a later call may free it.
shadows::DropShadow* Visual::Blur()
{
    const auto* record = currentStyle().shadowRecord();
    if (record == nullptr)
    {
        shadow.reset();
        return nullptr;
    }
    const auto& p = record->shadow;
    if (shadow == nullptr)
        shadow = std::make_unique<shadows::DropShadow>(p.colour, p.radius, p.offset, p.spread);
    else
    {
        shadow->setColor(p.colour);
        shadow->setRadius(p.radius);
        shadow->setOffset(p.offset);
        shadow->setSpread(p.spread);
    }
    return shadow.get();
}

bool Visual::hitTest(int, int)
{
    return false;
}

void Label::paint(juce::Graphics& g)
{
    const auto& snap = PixelSnapper2::get(this);
    const auto h = static_cast<float>(innerHeight());
    // The band is the middle half of the inner height: a component 64 high has 40 inside, so
    // before snapping the band starts at 22 and is 20 high.
    const auto corner = snap.snapPoint({static_cast<float>(margin), margin + h / 4.0f});
    const juce::Rectangle<float> band(corner.x, corner.y, snap.snapLength(static_cast<float>(innerWidth())),
                                      snap.snapLength(h / 2.0f));

    const auto font = getLookAndFeel().getAlertWindowFont().withHeight(1.72f * band.getHeight() - 0.2f);
    // Moved down by the descent so that the baseline, not the descenders, rests on the band's
    // bottom edge.
    const auto area = band.translated(0.0f, font.getDescent());
    g.setFont(font);
    if (auto* glow = Blur())
        glow->render(g, text, area, juce::Justification::centredBottom);
    g.setColour(currentStyle().getColor(Style::foreground));
    g.drawText(text, area, juce::Justification::centredBottom, true);
}

void Svg::setSvg(const char* resourceName)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource(resourceName, size);
    if (data == nullptr)
        return;
    // The outline stays in the drawing's own coordinates until resized() fits it, so an icon
    // replaced after layout needs another resized() call.
    if (auto drawable = juce::Drawable::createFromImageData(data, static_cast<size_t>(size)))
        path = drawable->getOutlineAsPath();
}

void Svg::resized()
{
    const auto W = static_cast<float>(innerWidth()), H = static_cast<float>(innerHeight());
    const auto bounds = path.getBounds();
    // Returning early also protects the stored path: scaling it to nothing would lose the outline
    // for good.
    if (W <= 0 || H <= 0 || bounds.getWidth() <= 0 || bounds.getHeight() <= 0)
        return;
    // The smaller ratio keeps the whole outline inside: 100x50 in a 40x40 area scales by 0.4 to
    // 40x20. The path itself is changed, and each later fit starts from its current bounds.
    const float s = std::min(W / bounds.getWidth(), H / bounds.getHeight());
    path.applyTransform(juce::AffineTransform::translation(-bounds.getCentreX(), -bounds.getCentreY())
                            .scaled(s)
                            .translated(W / 2.0f, H / 2.0f));
}

void Svg::paint(juce::Graphics& g)
{
    juce::Graphics::ScopedSaveState saved(g);
    // The fitted path is relative to the inner area, so the margin is added here; drawOffset
    // shifts the drawing without a refit.
    g.addTransform(juce::AffineTransform::translation(margin + drawOffset.x, margin + drawOffset.y));
    if (auto* glow = Blur())
        glow->render(g, path);
    g.setColour(currentStyle().getColor(Style::foreground));
    g.fillPath(path);
}

Rectangle::Rectangle() : snapper(this) {}

void Rectangle::paint(juce::Graphics& g)
{
    const auto& style = currentStyle();
    const auto& snap = snapper.getTransform();
    const float scale = snap.toDevice.mat00;
    // The outline is a whole number of device pixels, at least one, and b is that width back in
    // component units. At scale 1.25 a width of 2 gives 2.5, rounded to 3 pixels, or 2.4 units.
    const int n = std::max(static_cast<int>(std::lround(style.getInt(Style::outlineWidth, 2) * scale)), 1);
    const float b = static_cast<float>(n) * snap.fromDevice.mat00;

    auto x = static_cast<float>(margin), y = static_cast<float>(margin);
    auto w = static_cast<float>(innerWidth()), h = static_cast<float>(innerHeight());
    // The stroke is centred on the path, so a rounded shape moves in by half a stroke to keep its
    // outline within the inner area. A square one is not inset, and its outline straddles the
    // edge.
    if (cornerRadius != 0.0f)
    {
        x += b / 2.0f;
        y += b / 2.0f;
        w = std::max(0.0f, w - b);
        h = std::max(0.0f, h - b);
    }
    const auto corner = snap.snapStrokeCentre({x, y}, n);
    w = snap.snapLength(w);
    h = snap.snapLength(h);

    juce::Path shape;
    if (cornerRadius != 0.0f)
    {
        // A corner is rounded only if neither of its edges is connected: 5 (left and top) leaves
        // just the bottom right one round.
        const auto edge = [this](int e) { return (connectedEdges & e) != 0; };
        constexpr int left = 1, right = 2, top = 4, bottom = 8;
        shape.addRoundedRectangle(corner.x, corner.y, w, h, cornerRadius, cornerRadius, !(edge(left) || edge(top)),
                                  !(edge(right) || edge(top)), !(edge(left) || edge(bottom)),
                                  !(edge(right) || edge(bottom)));
    }
    else
        shape.addRectangle(corner.x, corner.y, w, h);

    if (auto* glow = Blur())
        glow->render(g, shape);

    const auto fill = style.getFill(Style::fill);
    if (const auto* colour = std::get_if<juce::Colour>(&fill))
        g.setColour(*colour);
    else
    {
        const auto& spec = std::get<Style::GradientSpec>(fill);
        // The full component height, shadow margins included, so the fill shows only the inner
        // part of a linear gradient: at a height of 64 it starts 12/64 of the way in.
        const auto height = static_cast<float>(getHeight());
        if (spec.radial)
            g.setGradientFill(juce::ColourGradient(spec.from, getLocalBounds().toFloat().getCentre(), spec.to,
                                                   {0.0f, height}, true));
        else
            g.setGradientFill(juce::ColourGradient(spec.from, 0.0f, 0.0f, spec.to, 0.0f, height, false));
    }
    g.fillPath(shape);

    // Drawn after the fill, whose edge lies under the inner half of the stroke.
    g.setColour(style.getColor(Style::outline));
    g.strokePath(shape, juce::PathStrokeType(b, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void MouseTarget::mouseEnter(const juce::MouseEvent&)
{
    // The guard makes onHover fire once per change, even if enter events repeat.
    if (hovered)
        return;
    hovered = true;
    if (onHover)
        onHover(hovered);
}

void MouseTarget::mouseExit(const juce::MouseEvent&)
{
    if (!hovered)
        return;
    hovered = false;
    if (onHover)
        onHover(hovered);
}

void MouseTarget::mouseDown(const juce::MouseEvent& e)
{
    lastPosition = e.getPosition();
    // The real-time state: the key as it is now, whatever the event says.
    if (juce::ModifierKeys::getCurrentModifiersRealtime().isAltDown())
    {
        if (doSetDefault)
            doSetDefault();
        // `pressed` stays false, so the drag and release that follow an option-click reach no
        // callback.
        return;
    }
    if (pressed)
        return;
    pressed = true;
    if (onPress)
        onPress(pressed);
}

void MouseTarget::mouseDrag(const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // Measured from the last event, not from the press: 10 pixels right and 5 up give (10 + 5) *
    // 0.001 = 0.015.
    if (pressed && onDragged)
        onDragged(static_cast<float>((p.x - lastPosition.x) - (p.y - lastPosition.y)) * 0.001f);
    lastPosition = p;
}

void MouseTarget::mouseUp(const juce::MouseEvent&)
{
    if (!pressed)
        return;
    pressed = false;
    if (onPress)
        onPress(pressed);
}

// Fits MouseTarget's onPress, which reports both press and release. A toggle ignores the press and
// flips on release; a momentary button follows `down`.
void ButtonState2::handlePress(bool down)
{
    if (!enabled)
        return;
    bool next = state;
    if (down)
    {
        if (!toggle)
            next = true;
    }
    else
        next = toggle ? !state : false;
    if (next == state)
        return;
    // Stored before the callbacks, so a restyle that reads the state sees the new value.
    state = next;
    if (onStateChanged)
        onStateChanged(state);
    if (updateStyle)
        updateStyle();
}
} // namespace nui
