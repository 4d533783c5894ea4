// The slider base's feel with synthesised mouse events: relative drags with
// the fine mode, wheel steps with duplicate events ignored, the typed entry
// seeded from the readout and committed, hover, and the animation ticks.
#include "gui/toolkit/ai_slider_base.h"
#include "gui/toolkit/vt_knob.h"

#include "gui/editor/qel_look_and_feel.h"
#include "gui/support/juce_gui_environment.h"
#include "gui/support/mouse_events.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
using juce::ModifierKeys;
using vt_test::mouseEventAtTime;

// Single precision, because the rotary angles passed to setRotaryParameters below are floats.
constexpr float pi = juce::MathConstants<float>::pi;

// Counts the drag gestures the editor's attachment turns into grabs.
struct GestureCounter : juce::Slider::Listener
{
    void sliderValueChanged(juce::Slider*) override {}
    void sliderDragStarted(juce::Slider*) override { ++started; }
    void sliderDragEnded(juce::Slider*) override { ++ended; }
    int started = 0, ended = 0;
};

// A control set up as the editor sets up its knobs.
class SliderBase : public ::testing::Test
{
protected:
    // The range has no interval, so values move continuously. With a sensitivity of 500 pixels for
    // 100 units, one pixel is worth 0.2 units. The tests start from 50 unless they set a value,
    // which leaves room in both directions.
    SliderBase()
    {
        QelLookAndFeel::useAsDefaultLookAndFeel();
        slider.setBounds(0, 0, 340, 389);
        // The sweep runs from 210 to 510 degrees, that is 300 degrees. The last argument makes the
        // value stop at the ends; the wrapping test passes false instead.
        slider.setRotaryParameters(7 * pi / 6, 17 * pi / 6, true);
        slider.setMouseDragSensitivity(500);
        slider.setRange(0.0, 100.0, 0.0);
        slider.setValue(50.0, juce::dontSendNotification);
        slider.addListener(&gestures);
    }
    // The slider holds a plain pointer to the listener, and gestures is destroyed before the
    // slider because it is declared after it. The listener is therefore taken off while both still
    // exist.
    ~SliderBase() override { slider.removeListener(&gestures); }

    // Advances the clock by 16 ms per call, so that two events never share a time by accident. The
    // wheel handler drops an event whose time it has already seen, so a fixed time would swallow
    // later steps.
    juce::Time nextTime()
    {
        time += juce::RelativeTime::milliseconds(16);
        return time;
    }

    // Press at `from`, then drag events at each offset from it, then release.
    void drag(std::vector<juce::Point<float>> offsets, ModifierKeys mods = {})
    {
        const juce::Point<float> from(170, 170);
        slider.mouseDown(mouseEventAtTime(slider, from, nextTime(), mods));
        for (auto offset : offsets)
            slider.mouseDrag(mouseEventAtTime(slider, from + offset, nextTime(), mods, true, from));
        // The release happens where the last drag event was, so it adds no motion. With no offsets
        // it falls on the press point, since back() on an empty vector is undefined.
        slider.mouseUp(mouseEventAtTime(slider, from + (offsets.empty() ? juce::Point<float>() : offsets.back()),
                                        nextTime(), mods, true, from));
    }

    void wheel(float deltaX, float deltaY, ModifierKeys mods = {}, bool reversed = false)
    {
        wheelAt(nextTime(), deltaX, deltaY, mods, reversed);
    }
    // Takes the time from the caller, so a test can send the same event twice. wheel() goes
    // through here with a fresh time.
    void wheelAt(juce::Time when, float deltaX, float deltaY, ModifierKeys mods = {}, bool reversed = false)
    {
        // The two trailing flags mark smooth and inertial scrolling; both stay off, so the event
        // stands for a plain notched wheel.
        juce::MouseWheelDetails details{deltaX, deltaY, reversed, false, false};
        slider.mouseWheelMove(mouseEventAtTime(slider, {170, 170}, when, mods), details);
    }

    AiSliderBase slider{juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox};
    GestureCounter gestures;
    juce::Time time{juce::Time::getCurrentTime()};
};

// Offsets of `steps` equal drag events adding up to (dx, dy).
std::vector<juce::Point<float>> inSteps(float dx, float dy, int steps = 10)
{
    std::vector<juce::Point<float>> offsets;
    for (int i = 1; i <= steps; ++i)
        offsets.push_back({dx * static_cast<float>(i) / static_cast<float>(steps),
                           dy * static_cast<float>(i) / static_cast<float>(steps)});
    return offsets;
}

TEST_F(SliderBase, DragIsRelativeAndCoversTheRangeInFiveHundredPixels)
{
    struct Case
    {
        const char* name;
        double start;
        float dx, dy;
        ModifierKeys mods;
        double want;
    };
    // The change in units is (dx - dy) / 500 * 100, as up is negative y. For 250 right and 250 up
    // that is 500 / 500 * 100 = 100; for 120 right and 120 down it is 0. With Control the pixels
    // count a fifth, so 500 act like 100 and give 20.
    const Case cases[] = {
        {"500 up covers the range", 0, 0, -500, {}, 100},
        {"500 right covers the range", 0, 500, 0, {}, 100},
        {"250 up plus 250 right add up", 0, 250, -250, {}, 100},
        {"down and right by the same cancel", 50, 120, 120, {}, 50},
        {"500 down covers the range downwards", 100, 0, 500, {}, 0},
        {"the value stops at the end", 80, 0, -500, {}, 100},
        {"Control makes it five times finer", 0, 0, -500, ModifierKeys::ctrlModifier, 20},
        {"Control: 2500 pixels for the range", 0, 0, -2500, ModifierKeys::ctrlModifier, 100},
    };
    for (const auto& c : cases)
    {
        slider.setValue(c.start, juce::dontSendNotification);
        // Assigning clears only the counts. The object keeps its address, so the registration made
        // in the constructor stays valid.
        gestures = {};
        drag(inSteps(c.dx, c.dy), c.mods);
        // The tolerance leaves room for rounding, as the positions are floats and the motion
        // arrives in ten parts.
        EXPECT_NEAR(slider.getValue(), c.want, 1e-3) << c.name;
        EXPECT_EQ(gestures.started, 1) << c.name;
        EXPECT_EQ(gestures.ended, 1) << c.name;
    }
}

TEST_F(SliderBase, DragWaitsForTheDraggedFlagWithoutLosingMotion)
{
    slider.setValue(0, juce::dontSendNotification);
    const juce::Point<float> from(170, 170);
    slider.mouseDown(mouseEventAtTime(slider, from, nextTime()));
    // The false argument says the mouse does not count as dragged yet, although it is already 50
    // pixels above the press.
    slider.mouseDrag(mouseEventAtTime(slider, from.translated(0, -50), nextTime(), {}, false, from));
    EXPECT_EQ(slider.getValue(), 0.0) << "not yet a drag";
    // 100 pixels from the press are 100 * 0.2 = 20 units. If the ignored event had moved the
    // reference point, only 50 pixels would count and the value would be 10.
    slider.mouseDrag(mouseEventAtTime(slider, from.translated(0, -100), nextTime(), {}, true, from));
    EXPECT_NEAR(slider.getValue(), 20.0, 1e-3) << "measured from the press";
}

// The unrounded motion has to be kept between events. Ten events of 0.3 units add up to 3; if each
// were rounded to the interval of 1 on its own, the value would stay at 0.
TEST_F(SliderBase, SlowDragStillCrossesAnInterval)
{
    slider.setRange(0.0, 100.0, 1.0);
    slider.setValue(0, juce::dontSendNotification);
    // 1.5 pixels per event: 0.3 units, below the interval each time.
    drag(inSteps(0, -15, 10));
    EXPECT_EQ(slider.getValue(), 3.0);
}

// The value must remain at the fixture's 50 whether the control itself or its parent is disabled.
TEST_F(SliderBase, DisabledControlIgnoresDragAndWheel)
{
    slider.setEnabled(false);
    drag(inSteps(0, -500));
    wheel(0, 1);
    EXPECT_EQ(slider.getValue(), 50.0);

    // A disabled parent disables it as well.
    slider.setEnabled(true);
    // The slider is enabled again before it gets this parent, so the second check depends on the
    // parent alone. JUCE's isEnabled() also asks the parents.
    juce::Component parent;
    parent.addAndMakeVisible(slider);
    parent.setEnabled(false);
    wheel(0, 1);
    EXPECT_EQ(slider.getValue(), 50.0);
    // The slider belongs to the fixture and outlives this local parent, so it is detached before
    // the parent goes out of scope.
    parent.removeChildComponent(&slider);
}

TEST_F(SliderBase, WheelMovesFifteenPercentPerUnit)
{
    struct Case
    {
        const char* name;
        double start;
        float dx, dy;
        ModifierKeys mods;
        bool reversed;
        double want;
    };
    // One unit is 15 % of the range of 100, so 50 becomes 65, or 53 with Control (15 / 5 = 3). In
    // the sideways case 1 outweighs 0.5, and the negated 1 gives 50 - 15 = 35. From 90 the sum of
    // 105 is cut to 100.
    const Case cases[] = {
        {"one unit up", 50, 0, 1, {}, false, 65},
        {"one unit down", 50, 0, -1, {}, false, 35},
        {"Control: a fifth of it", 50, 0, 1, ModifierKeys::ctrlModifier, false, 53},
        {"a mostly sideways wheel counts sideways, negated", 50, 1, 0.5f, {}, false, 35},
        {"a reversed wheel", 50, 0, 1, {}, true, 35},
        {"stops at the end of a stopping range", 90, 0, 1, {}, false, 100},
        {"a held button blocks the wheel", 50, 0, 1, ModifierKeys::leftButtonModifier, false, 50},
    };
    for (const auto& c : cases)
    {
        slider.setValue(c.start, juce::dontSendNotification);
        gestures = {};
        wheel(c.dx, c.dy, c.mods, c.reversed);
        EXPECT_NEAR(slider.getValue(), c.want, 1e-9) << c.name;
        // A wheel step that leaves the value alone must not open a gesture, as with the held
        // button. A changed value needs exactly one start with its matching end.
        const int gesturesWanted = c.want != c.start ? 1 : 0;
        EXPECT_EQ(gestures.started, gesturesWanted) << c.name << ": the change is grabbed";
        EXPECT_EQ(gestures.ended, gesturesWanted) << c.name;
    }
}

// Events count as the same when their times match. The second call with the same time leaves 65,
// and the next time gives 65 + 15 = 80.
TEST_F(SliderBase, WheelIgnoresTheSameEventTwice)
{
    const auto when = nextTime();
    wheelAt(when, 0, 1);
    wheelAt(when, 0, 1);
    EXPECT_NEAR(slider.getValue(), 65.0, 1e-9);
    wheelAt(nextTime(), 0, 1);
    EXPECT_NEAR(slider.getValue(), 80.0, 1e-9);
}

// The step is one whole interval here: 40 goes to 60 and back to 40.
TEST_F(SliderBase, WheelMovesAtLeastOneInterval)
{
    slider.setRange(0.0, 100.0, 20.0);
    slider.setValue(40.0, juce::dontSendNotification);
    wheel(0, 1);
    EXPECT_EQ(slider.getValue(), 60.0) << "15 % is less than the interval of 20";
    wheel(0, -1);
    EXPECT_EQ(slider.getValue(), 40.0);
}

// From 90 one unit leads to 105, which wraps to 5 on the rotary control. The linear slider gets
// the same step and stops at 100, so wrapping is tied to the rotary style.
TEST_F(SliderBase, WheelWrapsRoundOnARotaryRangeThatDoesNotStop)
{
    slider.setRotaryParameters(7 * pi / 6, 17 * pi / 6, false);
    slider.setValue(90.0, juce::dontSendNotification);
    wheel(0, 1);
    EXPECT_NEAR(slider.getValue(), 5.0, 1e-9);

    AiSliderBase linear(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    linear.setRange(0.0, 100.0, 0.0);
    linear.setValue(90.0, juce::dontSendNotification);
    juce::MouseWheelDetails up{0, 1, false, false, false};
    linear.mouseWheelMove(mouseEventAtTime(linear, {1, 1}, nextTime()), up);
    EXPECT_EQ(linear.getValue(), 100.0);
}

TEST_F(SliderBase, DoubleClickSeedsTheEntryWithTheShownNumber)
{
    // The readout is "12.5 dB", but the entry must hold only the number. Its four characters are
    // selected with the caret behind them, so the first typed key replaces them.
    slider.textFromValueFunction = [](double v) { return juce::String(v, 1) + " dB"; };
    slider.setValue(12.5, juce::dontSendNotification);
    slider.mouseDoubleClick(mouseEventAtTime(slider, {170, 170}, nextTime()));
    ASSERT_TRUE(slider.numberEdit.isVisible());
    EXPECT_EQ(slider.numberEdit.text, "12.5");
    EXPECT_EQ(slider.numberEdit.selectionStart, 0);
    EXPECT_EQ(slider.numberEdit.selectionEnd, 4);
    EXPECT_EQ(slider.numberEdit.caret, 4);
    // Ends the first entry, so that the last check shows only what a double-click does on the
    // disabled control.
    slider.numberEdit.endEdit();

    // Bypassed: no entry.
    slider.setEnabled(false);
    slider.mouseDoubleClick(mouseEventAtTime(slider, {170, 170}, nextTime()));
    EXPECT_FALSE(slider.numberEdit.isVisible());
}

TEST_F(SliderBase, WhileAnimatingDragAndTypedEntryBothTakeValues)
{
    // Steered by the automatic mode: the values apply once it is off.
    slider.disabledAnimation = makeSharedAnimation("knob_disabled_gif");
    slider.startTimer(AiSliderBase::animationPeriodMs);
    // One event 100 pixels up adds 20 units to the starting 50.
    drag({{0, -100}});
    EXPECT_NEAR(slider.getValue(), 70.0, 1e-4) << "a drag";

    slider.mouseDoubleClick(mouseEventAtTime(slider, {170, 170}, nextTime()));
    ASSERT_TRUE(slider.numberEdit.isVisible()) << "a double-click opens the entry";
    for (char c : std::string("25"))
        slider.numberEdit.keyPressed(juce::KeyPress(c, {}, static_cast<juce::juce_wchar>(c)));
    // Return commits the entry. The typed 25 replaces the seeded text and is not appended to it.
    slider.numberEdit.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_EQ(slider.getValue(), 25.0) << "typed";
    slider.stopTimer();
}

TEST_F(SliderBase, TypedValuesOnOutputLevelsMeanBelowZero)
{
    struct Case
    {
        const char* title;
        const char* typed;
        double want;
    };
    // With the exact titles CEILING and OUT the sign is dropped and the value is negative: 3 and
    // -3 both give -3. Lower-case "out" does not match, so 6 stays 6. Text without digits reads as
    // 0.
    const Case cases[] = {
        {"CEILING", "3", -3}, {"CEILING", "-3", -3}, {"CEILING", "3.5", -3.5}, {"OUT", "6", -6},
        {"OUT", "-6", -6},    {"out", "6", 6},      {"LOUDNESS", "6", 6},      {"LOUDNESS", "", 0},
        {"LOUDNESS", "+", 0},
    };
    for (const auto& c : cases)
    {
        slider.setRange(-12.0, 12.0, 0.0);
        // Starting from 1, a value no case expects, shows that the entry was applied even where
        // the result is 0.
        slider.setValue(1.0, juce::dontSendNotification);
        slider.setTitle(c.title);
        slider.setEditValue(c.typed);
        EXPECT_EQ(slider.getValue(), c.want) << c.title << " typed " << c.typed;
    }
    slider.setTitle("LOUDNESS");
    slider.setEditValue("40");
    EXPECT_EQ(slider.getValue(), 12.0) << "constrained to the range";
}

TEST_F(SliderBase, EnteringThroughKeysSetsTheValue)
{
    // The range ends at 0, so a typed 3.5 taken as positive would be cut to 0. Only the sign rule
    // for CEILING can lead to -3.5.
    slider.setRange(-12.0, 0.0, 0.0);
    slider.setTitle("CEILING");
    slider.setValue(0.0, juce::dontSendNotification);
    slider.mouseDoubleClick(mouseEventAtTime(slider, {170, 170}, nextTime()));
    for (char c : std::string("3.5"))
        slider.numberEdit.keyPressed(juce::KeyPress(c, {}, static_cast<juce::juce_wchar>(c)));
    slider.numberEdit.keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_EQ(slider.getValue(), -3.5);
    EXPECT_FALSE(slider.numberEdit.isVisible());
}

TEST_F(SliderBase, AltClickReturnsToTheDefault)
{
    slider.setDoubleClickReturnValue(true, 20.0, ModifierKeys::altModifier);
    // The press alone resets the value; neither a release nor a second click is sent.
    slider.mouseDown(mouseEventAtTime(slider, {170, 170}, nextTime(), ModifierKeys::altModifier));
    EXPECT_EQ(slider.getValue(), 20.0);
}

TEST_F(SliderBase, HoverNotifiesWithTheTag)
{
    std::vector<std::pair<bool, int>> seen;
    // The callback gets the new state and the slider's tag, which is 1 here without the test
    // setting it.
    slider.onHoverChanged = [&](bool hovering, int tag) { seen.emplace_back(hovering, tag); };
    slider.setEnabled(false); // hover still shows on a disabled control
    slider.mouseEnter(mouseEventAtTime(slider, {1, 1}, nextTime()));
    EXPECT_TRUE(slider.isHovering);
    slider.mouseExit(mouseEventAtTime(slider, {1, 1}, nextTime()));
    EXPECT_FALSE(slider.isHovering);
    EXPECT_EQ(seen, (std::vector<std::pair<bool, int>>{{true, 1}, {false, 1}}));
}

TEST_F(SliderBase, TimerStepsTheAnimationWhileEnabled)
{
    slider.timerCallback(); // no animation: nothing to step

    slider.disabledAnimation = makeSharedAnimation("knob_disabled_gif");
    ASSERT_EQ(slider.disabledAnimation->frames.size(), 150u);
    // Starts two frames before the end of 150, so two ticks cover both a plain step and the wrap
    // from 149 to 0.
    slider.disabledAnimation->currentFrame = 148;
    slider.timerCallback();
    EXPECT_EQ(slider.disabledAnimation->currentFrame, 149);
    slider.timerCallback();
    EXPECT_EQ(slider.disabledAnimation->currentFrame, 0) << "wraps after the last frame";
    slider.setEnabled(false);
    slider.timerCallback();
    EXPECT_EQ(slider.disabledAnimation->currentFrame, 0) << "frozen while disabled";
}

TEST(Animations, FramesAreDecodedOncePerProcessAndShared)
{
    const auto a = makeSharedAnimation("knob_disabled_gif");
    const auto b = makeSharedAnimation("knob_disabled_gif");
    ASSERT_EQ(a->frames.size(), 150u);
    ASSERT_EQ(b->frames.size(), 150u);
    // Equal pixel data pointers mean that both animations use the same decoded image and not two
    // equal copies.
    EXPECT_EQ(a->frames[7].image.getPixelData(), b->frames[7].image.getPixelData());
    a->currentFrame = 9;
    EXPECT_EQ(b->currentFrame, 0) << "each control keeps its own frame";

    EXPECT_EQ(makeSharedAnimation("slider_disabled_gif")->frames.size(), 151u);
    // An unknown or null name still gives an object that can be dereferenced, only without frames.
    EXPECT_TRUE(makeSharedAnimation("no_such_gif")->frames.empty());
    EXPECT_TRUE(makeSharedAnimation(nullptr)->frames.empty());
}

// Each knob here is a temporary that is gone before the next is made, so the offset must be kept
// outside the knobs. Starting at 0, the frames would be 0, 40, 80, 120 and 10, as 160 wraps at
// 150.
TEST(Animations, KnobsStartFortyFramesApartAndWrap)
{
    std::vector<int> starts;
    for (int i = 0; i < 5; ++i)
        starts.push_back(VtKnob().disabledAnimation->currentFrame);
    // Each start is compared with the one before it, so the first may be any frame and knobs made
    // earlier in the process do not matter.
    for (size_t i = 1; i < starts.size(); ++i)
    {
        EXPECT_EQ(starts[i], (starts[i - 1] + 40) % 150);
        EXPECT_LT(starts[i], 150) << "every start frame can be shown";
    }
}
} // namespace
