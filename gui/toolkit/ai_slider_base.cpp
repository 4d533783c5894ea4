// The slider base's feel: relative drags, wheel steps, typed entry, hover
// and the animation timer.
#include "gui/toolkit/ai_slider_base.h"

#include "sdk/resources/binary_data.h"

#include <cmath>
#include <limits>
#include <map>
#include <string>

namespace
{
constexpr float fineDragFactor = 0.2f;
constexpr double wheelStep = 0.15;
constexpr double fineWheelFactor = 0.2;

// The leading run of a value text that can be typed: "12.5 dB" gives "12.5".
juce::String leadingNumber(const juce::String& text)
{
    return text.initialSectionContainingOnly("01234567890.+-");
}

double limitProportion(double p)
{
    return std::isnan(p) ? 0.0 : juce::jlimit(0.0, 1.0, p);
}

bool isRotaryStyle(juce::Slider::SliderStyle style)
{
    return style == juce::Slider::Rotary || style == juce::Slider::RotaryHorizontalDrag
        || style == juce::Slider::RotaryVerticalDrag || style == juce::Slider::RotaryHorizontalVerticalDrag;
}

// Each animation is decoded once per process; its images are shared by every
// copy (juce::Image copies share their pixels).
class AnimationCache : public juce::DeletedAtShutdown
{
public:
    static AnimationCache& get()
    {
        if (instance == nullptr)
            instance = new AnimationCache;
        return *instance;
    }
    ~AnimationCache() override { instance = nullptr; }

    const jif::JIF& animation(const char* resourceName)
    {
        const std::string name(resourceName != nullptr ? resourceName : "");
        auto found = animations.find(name);
        if (found == animations.end())
        {
            int size = 0;
            const char* data = BinaryData::getNamedResource(name.c_str(), size);
            found = animations
                        .try_emplace(name, data, data != nullptr && size > 0 ? static_cast<size_t>(size) : size_t{0})
                        .first;
        }
        return found->second;
    }

private:
    static inline AnimationCache* instance = nullptr;
    std::map<std::string, jif::JIF> animations;
};
} // namespace

std::unique_ptr<jif::JIF> makeSharedAnimation(const char* resourceName)
{
    auto animation = std::make_unique<jif::JIF>(AnimationCache::get().animation(resourceName));
    animation->currentFrame = 0;
    return animation;
}

AiSliderBase::AiSliderBase(juce::Slider::SliderStyle style, juce::Slider::TextEntryBoxPosition textBoxPosition)
    : juce::Slider(style, textBoxPosition)
{
    addChildComponent(numberEdit);
}

AiSliderBase::~AiSliderBase() = default;

void AiSliderBase::timerCallback()
{
    if (disabledAnimation == nullptr || !isEnabled())
        return;
    auto& frame = disabledAnimation->currentFrame;
    if (++frame >= static_cast<int32_t>(disabledAnimation->frames.size()))
        frame = 0;
    repaint();
}

void AiSliderBase::repaintText()
{
    repaint();
}

void AiSliderBase::setEditValue(juce::String text)
{
    auto x = getValueFromText(text);
    // Output levels are typed as magnitudes below 0 dBFS.
    if (x > 0.0 && (getTitle() == "OUT" || getTitle() == "CEILING"))
        x = -x;
    setValue(x, juce::sendNotificationAsync);
}

void AiSliderBase::endEditValue()
{
}

void AiSliderBase::mouseEnter(const juce::MouseEvent&)
{
    isHovering = true;
    onHoverChanged(isHovering, hoverTag);
    repaint();
}

void AiSliderBase::mouseExit(const juce::MouseEvent&)
{
    isHovering = false;
    onHoverChanged(isHovering, hoverTag);
    repaint();
}

void AiSliderBase::mouseDown(const juce::MouseEvent& e)
{
    // Starts the drag gesture (the parameter's grab) and the Alt-click reset.
    juce::Slider::mouseDown(e);
    lastDragPosition = e.position;
    dragValue = getValue();
}

void AiSliderBase::mouseDrag(const juce::MouseEvent& e)
{
    if (!isEnabled() || !e.mouseWasDraggedSinceMouseDown())
        return;
    float delta = (e.position.x - lastDragPosition.x) + (lastDragPosition.y - e.position.y);
    if (e.mods.isCtrlDown())
        delta *= fineDragFactor;
    delta /= static_cast<float>(getMouseDragSensitivity());
    const auto p = limitProportion(valueToProportionOfLength(dragValue) + delta);
    const auto v = juce::jlimit(getMinimum(), getMaximum(), proportionOfLengthToValue(p));
    dragValue = v;
    lastDragPosition = e.position;
    // dragValue keeps the unsnapped value, so a slow drag still crosses an
    // interval.
    setValue(snapValue(v, absoluteDrag), juce::sendNotificationSync);
}

void AiSliderBase::mouseDoubleClick(const juce::MouseEvent&)
{
    // Bypassed: nothing to type into. Steered by the automatic mode, the
    // control takes typed values as it takes drags: they apply once AI is off.
    if (!isEnabled())
        return;
    numberEdit.startEdit(leadingNumber(getTextFromValue(getValue())));
}

void AiSliderBase::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (!isEnabled())
        return;
    // Some platforms deliver the same wheel event twice.
    const auto time = e.eventTime.toMilliseconds();
    if (time == lastWheelTime)
        return;
    lastWheelTime = time;

    if (!(getMaximum() > getMinimum()) || e.mods.isAnyMouseButtonDown())
        return;

    const double value = getValue();
    double amount = std::abs(wheel.deltaX) > std::abs(wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;
    if (wheel.isReversed)
        amount = -amount;
    double p = valueToProportionOfLength(value) + amount * wheelStep;
    if (isRotaryStyle(getSliderStyle()) && !getRotaryParameters().stopAtEnd)
        p -= std::floor(p);
    else
        p = limitProportion(p);

    double change = proportionOfLengthToValue(p) - value;
    if (e.mods.isCtrlDown())
        change *= fineWheelFactor;
    if (!(std::abs(change) > std::numeric_limits<double>::min()))
        return;

    // At least one interval, so a small range still moves.
    const ScopedDragNotification gesture(*this);
    const double step = std::max(getInterval(), std::abs(change));
    setValue(snapValue(value + (change > 0.0 ? step : -step), notDragging), juce::sendNotificationSync);
}

void AiSliderBase::drawAnimationFrame(juce::Graphics& g, float canvasWidth, float canvasHeight) const
{
    const auto& frames = disabledAnimation->frames;
    const auto index = disabledAnimation->currentFrame;
    if (index < 0 || index >= static_cast<int32_t>(frames.size()))
        return;
    const auto& frame = frames[static_cast<size_t>(index)];
    if (!frame.image.isValid())
        return;
    const auto& rect = frame.bounds;
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed(frame.image,
                           juce::AffineTransform::scale(rect.getWidth() * canvasWidth / frame.image.getWidth(),
                                                        rect.getHeight() * canvasHeight / frame.image.getHeight())
                               .translated(rect.getX() * canvasWidth, rect.getY() * canvasHeight));
}
