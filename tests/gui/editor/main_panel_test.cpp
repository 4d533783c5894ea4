// The main panel against a controller double: what opening it delivers, the
// writes of its controls, the clip lamps and reset targets, the enabling,
// the LUFS readout and the waveform's feed.
#include "gui/editor/editor_scalable_frame.h"

#include "gui/support/gui_host_double.h"
#include "gui/support/message_loop.h"
#include "gui/support/mouse_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
namespace h = panel_handles;
using vt_test::bytesOf;
using vt_test::GuiHostDouble;

using vt_test::dispatchPendingMessages;

// One row holds a knob's handle, ShortName, range and default. seed() writes these fields into the
// host double and the Alt-click test computes its expectations from the same rows, so editing a
// row moves both the input and the expected result.
struct KnobSpec
{
    int32_t handle;
    const wchar_t* name;
    float lo, hi, def;
};
// Row order is part of the contract: the Alt-click test pairs knobs[i] with its own controls[i] by
// position, so a row added, removed or moved here needs the same change in that array.
const KnobSpec knobs[] = {
    {h::contour, L"CONTOUR", 0, 100, 0},     {h::hardness, L"HARDNESS", 0, 100, 50},
    {h::loudness, L"LOUDNESS", 0, 30, 0},    {h::release, L"RELEASE", 1, 1000, 20},
    {h::ceiling, L"CEILING", -12, 0, 0},     {h::balance, L"CLIP <--> LIMIT", 0, 100, 50},
};

// The fields the panel reads, as the shipped description gives them.
void seed(GuiHostDouble& host)
{
    for (const auto& k : knobs)
    {
        // Names are stored as raw wide-character bytes and numbers as the raw bytes of a float,
        // which is the form the panel decodes when it reads a field.
        host.set(k.handle, zmpi::Field::ShortName, vt_test::wideBytes(k.name));
        host.set(k.handle, zmpi::Field::RangeMinimum, bytesOf(k.lo));
        host.set(k.handle, zmpi::Field::RangeMaximum, bytesOf(k.hi));
        host.set(k.handle, zmpi::Field::Default, bytesOf(k.def));
        // The value starts at the default, so a test that sets nothing itself opens with, for
        // example, hardness at 50 and release at 20.
        host.setValue(k.handle, k.def);
    }
    // This range runs downwards, from 18 to 0, unlike those of the knobs. The meter is full at 18,
    // which is what makes a reading of 4.5 a quarter of its length.
    host.set(h::grMeter, zmpi::Field::RangeMinimum, bytesOf(18.0f));
    host.set(h::grMeter, zmpi::Field::RangeMaximum, bytesOf(0.0f));
    host.set(h::lufsMode, zmpi::Field::EnumList, vt_test::wideBytes(L"I,M,S"));
    // Item 0 of the list "I,M,S" is the integrated mode, so by default the readout follows
    // h::integrated.
    host.setValue(h::lufsMode, int32_t{0});
    // The Value field is replaced at once by a single zero byte, so the panel opens with bypass
    // off. IntegerBypassGetsAnIntegerObserver overrides this with an int32_t before opening.
    host.setValue(h::bypass, true);
    host.set(h::bypass, zmpi::Field::Value, std::string(1, '\0'));
    // With all three switches at zero the knobs start enabled, the ceiling shows its value and no
    // AI animation runs. Tests that turn a switch on rely on this starting point.
    for (int32_t handle : {h::bypass, h::ai, h::unity})
        host.set(handle, zmpi::Field::Normalized, bytesOf(0.0f));
}

// The fixture seeds the host in SetUp but leaves building the panel to open(), so a test can first
// change the fields and values that the panel reads while it is being built.
class MainPanel : public ::testing::Test
{
protected:
    void SetUp() override { seed(host); }
    // Builds the panel at a fixed size. The hit-test coordinates of the clip targets and the
    // waveform width of 1573 hold for 2100 by 1120 only, so changing the bounds means working
    // those numbers out again. The returned reference is good until the panel is reset or open()
    // is called again.
    EditorScalableFrame& open()
    {
        panel = std::make_unique<EditorScalableFrame>(host);
        panel->setBounds(0, 0, 2100, 1120);
        panel->setVisible(true);
        return *panel;
    }
    // Sets the Normalized field the enabling reads and sends a Value.
    void setSwitch(int32_t handle, float normalized)
    {
        // The field must be stored before the notification goes out, because the panel looks up
        // Normalized while handling the Value. In the other order it would enable its controls by
        // the previous state.
        host.set(handle, zmpi::Field::Normalized, bytesOf(normalized));
        // Bypass is seeded as a bool and so travels as one byte, while the other switches travel
        // as an int32_t. The cast truncates, so the callers pass exactly 0.0f or 1.0f.
        if (handle == h::bypass)
            host.notify(handle, zmpi::Field::Value, std::string(1, normalized > 0 ? '\1' : '\0'));
        else
            host.notifyValue(handle, static_cast<int32_t>(normalized));
    }

    GuiHostDouble host;
    // Declared after host so that it is destroyed first: the panel takes itself off the host's
    // observer list on destruction and needs the host alive for that.
    std::unique_ptr<EditorScalableFrame> panel;
};

TEST_F(MainPanel, OpeningDeliversEveryBoundValueAndWritesOnlyTheMeterFloors)
{
    // All values are set before open() and no notification follows, so the controls can show them
    // only if opening the panel delivers them.
    host.setValue(h::release, 120.0f);
    host.setValue(h::adc, true);
    host.setValue(h::ai, int32_t{1});
    host.setValue(h::tpl, int32_t{1});
    // Mode 2 is the third item, "S". The two readings set below differ, so a readout of -9.3
    // rather than -14.0 shows that the mode chose the short-term one.
    host.setValue(h::lufsMode, int32_t{2});
    host.setValue(h::shortTerm, -9.3f);
    host.setValue(h::integrated, -14.0f);
    auto& p = open();

    EXPECT_DOUBLE_EQ(p.releaseKnob.getValue(), 120.0);
    EXPECT_DOUBLE_EQ(p.hardnessKnob.getValue(), 50.0);
    EXPECT_TRUE(p.adcButton.buttonState.state);
    EXPECT_TRUE(p.aiButton.buttonState.state);
    EXPECT_TRUE(p.tplButton.buttonState.state);
    EXPECT_TRUE(p.lufsModeButtons[2].getToggleState());
    EXPECT_FALSE(p.lufsModeButtons[0].getToggleState());
    EXPECT_EQ(p.lufsModeName.getText(), "SHORT-TERM");
    EXPECT_EQ(p.lufsValue.getText(), "-9.3 LUFS");
    EXPECT_EQ(p.lufsModeButtons[0].getButtonText(), "I");
    EXPECT_EQ(p.releaseKnob.getTitle(), "RELEASE");
    EXPECT_FLOAT_EQ(p.inputLeftMeter.level, -300.0f) << "meters at their floor until the processing side reports";
    // The floors go through the controller; nothing else is written.
    const int32_t floors[] = {h::inPeakL, h::inPeakR,   h::outPeakL,  h::outPeakR,
                              h::grMeter, h::shortTerm, h::momentary, h::integrated};
    // An assertion rather than an expectation, because the loop below indexes host.writes up to
    // this size.
    ASSERT_EQ(host.writes.size(), std::size(floors));
    for (size_t i = 0; i < std::size(floors); ++i)
    {
        EXPECT_EQ(host.writes[i].handle, floors[i]);
        EXPECT_EQ(host.writes[i].field, zmpi::Field::Value);
        EXPECT_EQ(host.writes[i].asFloat(), -300.0f);
    }

    // Normalized, then Value, for every bound handle.
    for (size_t i = 0; i + 1 < host.initialized.size(); i += 2)
    {
        // The list is flat and read two entries at a time: entry i is the Normalized request and
        // entry i + 1 the Value request of the same handle.
        EXPECT_EQ(host.initialized[i].second, zmpi::Field::Normalized);
        EXPECT_EQ(host.initialized[i + 1].second, zmpi::Field::Value);
        EXPECT_EQ(host.initialized[i].first, host.initialized[i + 1].first);
    }
    // The host keeps observers as interface pointers, and the address of a base can differ from
    // that of the whole panel, so the search converts to the interface first.
    EXPECT_NE(std::find(host.observers.begin(), host.observers.end(),
                        static_cast<zmpi::api::IParameterObserver*>(panel.get())),
              host.observers.end()) << "the panel is one observer (the header another)";
    // Destroying the panel has to remove both observers, its own and the header's. One left behind
    // would be a dangling pointer in the host.
    panel.reset();
    EXPECT_TRUE(host.observers.empty());
}

TEST_F(MainPanel, AltClickReturnsEachControlToItsDefaultInOneGesture)
{
    auto& p = open();
    // Listed in the row order of knobs, since both arrays are indexed by the same i.
    AiSliderBase* controls[] = {&p.contourKnob,  &p.hardnessKnob, &p.loudnessKnob,
                                &p.releaseKnob, &p.ceilingKnob,  &p.balanceSlider};
    for (size_t i = 0; i < std::size(knobs); ++i)
    {
        const auto& k = knobs[i];
        auto& c = *controls[i];
        // Moves the control to 37% of its range, which is no row's default: hardness goes to 37
        // instead of 50, and release to 1 + 0.37 * 999 = 370.63 instead of 20. The return to the
        // default is therefore a real change.
        host.notifyValue(k.handle, k.lo + 0.37f * (k.hi - k.lo));
        dispatchPendingMessages();
        // Cleared after the pending messages have run, so that only what the click writes is
        // counted.
        host.writes.clear();
        const auto centre = c.getLocalBounds().getCentre();
        // The press carries Alt and the left button. The release carries Alt alone, because by
        // then the button is up.
        c.mouseDown(vt_test::mouseEventAt(c, centre, juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier));
        c.mouseUp(vt_test::mouseEventAt(c, centre, juce::ModifierKeys::altModifier));
        const auto writes = host.writesTo(k.handle);
        // The gesture is a Grab of true, one Value and a Grab of false. The count is asserted
        // because the three entries are indexed next.
        ASSERT_EQ(writes.size(), 3u) << c.getTitle();
        EXPECT_EQ(writes[0].field, zmpi::Field::Grab);
        EXPECT_TRUE(writes[0].asBool());
        EXPECT_EQ(writes[1].field, zmpi::Field::Value);
        EXPECT_FLOAT_EQ(writes[1].asFloat(), k.def) << c.getTitle();
        EXPECT_EQ(writes[2].field, zmpi::Field::Grab);
        EXPECT_FALSE(writes[2].asBool());
    }
}

TEST_F(MainPanel, ControlsTakeRangeTitleTooltipAndReadoutFromTheController)
{
    // Every override comes before open(), as the panel takes ranges, titles, hints and defaults
    // from the controller when it is built.
    host.set(h::contour, zmpi::Field::RangeMinimum, bytesOf(100.0f));
    host.set(h::contour, zmpi::Field::RangeMaximum, bytesOf(0.0f));
    // Each bar in a hint becomes a line break in the tooltip. The release knob has no hint set, so
    // its tooltip comes from the panel's own text instead.
    host.set(h::loudness, zmpi::Field::Hint, "Loud|er|still");
    host.set(h::ceiling, zmpi::Field::ShortName, vt_test::wideBytes(L"ceiling"));
    // A float default is four bytes long. With eight the default counts as unreadable and the
    // return to it stays switched off, rather than taking part of the bytes as a number.
    host.set(h::hardness, zmpi::Field::Default, std::string(8, '\0'));
    auto& p = open();
    EXPECT_DOUBLE_EQ(p.contourKnob.getMinimum(), 0.0) << "a reversed range still ascends";
    EXPECT_DOUBLE_EQ(p.contourKnob.getMaximum(), 100.0);
    EXPECT_EQ(p.loudnessKnob.getTooltip(), "Loud\ner\nstill") << "the controller's hint wins";
    EXPECT_TRUE(p.releaseKnob.getTooltip().startsWith("Release\n"));
    EXPECT_EQ(p.ceilingKnob.getTitle(), "CEILING");
    EXPECT_FALSE(p.hardnessKnob.isDoubleClickReturnEnabled()) << "a default of 8 bytes gives no Alt-click value";
    EXPECT_TRUE(p.contourKnob.isDoubleClickReturnEnabled());

    // Numbers below 10 keep one decimal and those from 10 upwards none, hence "7.3 ms" but "10
    // ms". The balance shows its value and the rest up to 100, each formatted by itself: 9.4
    // leaves 90.6, which gives "9.4% / 91%".
    struct
    {
        juce::Slider* control;
        double value;
        const char* text;
    } const readouts[] = {
        {&p.releaseKnob, 7.3, "7.3 ms"},          {&p.releaseKnob, 120.0, "120 ms"},
        {&p.releaseKnob, 10.0, "10 ms"},          {&p.balanceSlider, 100.0, "100% / 0.0%"},
        {&p.balanceSlider, 9.4, "9.4% / 91%"},   {&p.balanceSlider, 30.0, "30% / 70%"},
        {&p.balanceSlider, 5.0, "5.0% / 95%"},
    };
    for (const auto& r : readouts)
        EXPECT_EQ(r.control->getTextFromValue(r.value), r.text) << r.value;
}

TEST_F(MainPanel, ClipLampsStayLitUntilTheirResetTargetIsPressed)
{
    auto& p = open();
    host.writes.clear(); // the meter floors
    // One lamp is lit on each side, so that resetting the input side can be seen to leave the
    // output side alone.
    host.notify(h::clipInL, zmpi::Field::Value, std::string(1, '\1'));
    host.notify(h::clipOutR, zmpi::Field::Value, std::string(1, '\1'));
    host.notify(h::clipInL, zmpi::Field::Value, std::string(1, '\0'));
    EXPECT_TRUE(p.inputLeftMeter.clipLit) << "false does not put it out";
    EXPECT_TRUE(p.outputRightMeter.clipLit);

    // The output target lies over the input one where they overlap.
    EXPECT_EQ(p.getComponentAt(1950, 220), &p.outputClipReset);
    EXPECT_EQ(p.getComponentAt(1860, 220), &p.inputClipReset);
    EXPECT_EQ(p.getComponentAt(2030, 220), &p.inputClipReset);

    // Press and release are sent by calling the target's callback directly. The press writes 1 to
    // both channels and the release writes 0 to both, which makes the four writes expected below,
    // in that order.
    p.inputClipReset.onPress(true);
    p.inputClipReset.onPress(false);
    EXPECT_FALSE(p.inputLeftMeter.clipLit);
    EXPECT_TRUE(p.outputRightMeter.clipLit) << "the other side keeps its lamps";
    ASSERT_EQ(host.writes.size(), 4u);
    const std::pair<int32_t, float> expected[] = {
        {h::resetClipInL, 1.0f}, {h::resetClipInR, 1.0f}, {h::resetClipInL, 0.0f}, {h::resetClipInR, 0.0f}};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(host.writes[i].handle, expected[i].first);
        EXPECT_EQ(host.writes[i].field, zmpi::Field::Normalized);
        EXPECT_FLOAT_EQ(host.writes[i].asFloat(), expected[i].second);
    }

    host.writes.clear();
    // Only the press is sent here, with no release. That is why resetClipOutL has a single write
    // at the end, while the hold target, pressed and released, has two.
    p.outputClipReset.onPress(true);
    EXPECT_FALSE(p.outputRightMeter.clipLit);
    p.holdTarget.onPress(true);
    p.holdTarget.onPress(false);
    ASSERT_EQ(host.writesTo(h::hold).size(), 2u);
    EXPECT_FLOAT_EQ(host.writesTo(h::hold)[0].asFloat(), 1.0f);
    EXPECT_FLOAT_EQ(host.writesTo(h::hold)[1].asFloat(), 0.0f);
    EXPECT_EQ(host.writesTo(h::resetClipOutL).size(), 1u);
}

TEST_F(MainPanel, SwitchesWriteOnlyWhenToggled)
{
    auto& p = open();
    host.writes.clear(); // the meter floors
    // A whole click is a press and a release on the button's mouse target. The tests below expect
    // one write for the pair, unlike the momentary reset and hold targets, which write on both.
    const auto click = [](auto& button) {
        button.mouseTarget.onPress(true);
        button.mouseTarget.onPress(false);
    };

    // Hover and arriving values restyle the ADC button without writing.
    p.adcButton.mouseTarget.onHover(true);
    p.adcButton.mouseTarget.onHover(false);
    // The arriving value turns the button on, so the click that follows turns it off and must send
    // one zero byte.
    host.notifyValue(h::adc, true);
    EXPECT_TRUE(p.adcButton.buttonState.state);
    EXPECT_TRUE(host.writes.empty());
    click(p.adcButton);
    ASSERT_EQ(host.writesTo(h::adc).size(), 1u);
    EXPECT_EQ(host.writesTo(h::adc)[0].field, zmpi::Field::Value);
    EXPECT_EQ(host.writesTo(h::adc)[0].bytes, std::string(1, '\0'));

    // The three switches differ in what they send: ADC a one-byte bool as Value, TPL a float as
    // Normalized, and AI an int32_t as Value. A change to shared button code has to keep these
    // forms apart.
    click(p.tplButton);
    ASSERT_EQ(host.writesTo(h::tpl).size(), 1u);
    EXPECT_EQ(host.writesTo(h::tpl)[0].field, zmpi::Field::Normalized);
    EXPECT_FLOAT_EQ(host.writesTo(h::tpl)[0].asFloat(), 1.0f);

    click(p.aiButton);
    ASSERT_EQ(host.writesTo(h::ai).size(), 1u);
    EXPECT_EQ(host.writesTo(h::ai)[0].field, zmpi::Field::Value);
    EXPECT_EQ(host.writesTo(h::ai)[0].asInt(), 1);

    // The reset button is driven by its state changes: going down writes 1 and coming back up
    // writes 0.
    p.lufsResetButton.setState(juce::Button::buttonDown);
    p.lufsResetButton.setState(juce::Button::buttonNormal);
    ASSERT_EQ(host.writesTo(h::lufsReset).size(), 2u);
    EXPECT_FLOAT_EQ(host.writesTo(h::lufsReset)[0].asFloat(), 1.0f);
    EXPECT_FLOAT_EQ(host.writesTo(h::lufsReset)[1].asFloat(), 0.0f);

    // The LUFS button that is on stays on and sends its value again.
    p.lufsModeButtons[0].triggerClick();
    dispatchPendingMessages();
    p.lufsModeButtons[1].triggerClick();
    dispatchPendingMessages();
    const auto modes = host.writesTo(h::lufsMode);
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[0].asInt(), 0);
    EXPECT_EQ(modes[1].asInt(), 1);
    EXPECT_FALSE(p.lufsModeButtons[0].getToggleState());
}

TEST_F(MainPanel, BypassUnityAndAiEnableAndAnimateTheirControls)
{
    auto& p = open();
    // The four controls that the AI switch animates. Loudness and ceiling are not among them.
    const auto aiSteered = [&] {
        return std::array<AiSliderBase*, 4>{&p.releaseKnob, &p.contourKnob, &p.hardnessKnob, &p.balanceSlider};
    };

    // Bypass greys out meters, knobs and the TPL label, while the mouse targets of TPL and ADC and
    // the LUFS buttons go on taking clicks. The label and the mouse target of one button therefore
    // differ in state.
    setSwitch(h::bypass, 1.0f);
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &p.inputLeftMeter, &p.outputRightMeter, &p.lufsMeters[1], &p.grMeter, &p.loudnessKnob, &p.ceilingKnob,
             &p.releaseKnob, &p.contourKnob, &p.hardnessKnob, &p.balanceSlider, &p.tplButton.label})
        EXPECT_FALSE(c->isEnabled()) << c->getTitle();
    EXPECT_FALSE(p.aiButton.buttonState.enabled) << "the AI button ignores presses";
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &p.tplButton.mouseTarget, &p.adcButton.mouseTarget, &p.lufsResetButton, &p.lufsModeButtons[0]})
        EXPECT_TRUE(c->isEnabled()) << "stays usable while bypassed";

    // AI is turned on while bypass still holds, to show that the animation timers depend on the AI
    // switch alone and not on the controls being enabled.
    setSwitch(h::ai, 1.0f);
    for (auto* c : aiSteered())
        EXPECT_TRUE(c->isTimerRunning()) << "disabled and still animating";
    setSwitch(h::bypass, 0.0f);
    for (auto* c : aiSteered())
    {
        EXPECT_TRUE(c->isEnabled());
        // Leaving bypass must neither stop the timers nor change their interval of 71 ms.
        EXPECT_EQ(c->getTimerInterval(), 71);
    }
    setSwitch(h::ai, 0.0f);
    for (auto* c : aiSteered())
        EXPECT_FALSE(c->isTimerRunning());

    setSwitch(h::unity, 1.0f);
    EXPECT_FALSE(p.ceilingKnob.isEnabled());
    EXPECT_FALSE(p.ceilingKnob.showValue) << "the ceiling hides its value";
    EXPECT_TRUE(p.loudnessKnob.isEnabled()) << "only the ceiling";
    setSwitch(h::unity, 0.0f);
    EXPECT_TRUE(p.ceilingKnob.isEnabled());
    EXPECT_TRUE(p.ceilingKnob.showValue);

    // A Bypass value that is no number counts as bypassed.
    host.set(h::bypass, zmpi::Field::Normalized, bytesOf(std::nanf("")));
    host.notify(h::bypass, zmpi::Field::Value, std::string(1, '\0'));
    EXPECT_FALSE(p.loudnessKnob.isEnabled());
}

TEST_F(MainPanel, IntegerBypassGetsAnIntegerObserver)
{
    // Replaces the seeded bool before the panel opens, so the panel meets an integer parameter.
    // The notification is then four bytes long, which is why setSwitch, with its single byte for
    // bypass, is not used here.
    host.setValue(h::bypass, int32_t{0});
    auto& p = open();
    host.set(h::bypass, zmpi::Field::Normalized, bytesOf(1.0f));
    host.notifyValue(h::bypass, int32_t{1});
    EXPECT_FALSE(p.loudnessKnob.isEnabled());
}

TEST_F(MainPanel, LufsReadoutShowsTheReadingOfTheChosenMode)
{
    auto& p = open();
    EXPECT_EQ(p.lufsValue.getText(), "-- LUFS") << "a fresh editor";
    // Readings below -100 or not a number show dashes, while -100 itself is still shown.
    // Magnitudes under 20 get one decimal, judged before rounding, so -19.96 becomes "-20.0" and
    // not "-20". Halves round away from zero: 20.5 gives 21 and -20.5 gives -21.
    struct
    {
        float reading;
        const char* text;
    } const cases[] = {
        {-100.0f, "-100 LUFS"}, {-100.5f, "-- LUFS"},  {-23.4f, "-23 LUFS"},  {-19.96f, "-20.0 LUFS"},
        {-8.3f, "-8.3 LUFS"},   {20.5f, "21 LUFS"},    {-20.5f, "-21 LUFS"},  {std::nanf(""), "-- LUFS"},
    };
    for (const auto& c : cases)
    {
        // The mode is still 0 from the seed, so an integrated reading reaches the text as soon as
        // it is notified.
        host.notifyValue(h::integrated, c.reading);
        EXPECT_EQ(p.lufsValue.getText(), c.text) << c.reading;
    }

    host.notifyValue(h::integrated, -14.0f);
    host.notifyValue(h::shortTerm, -11.0f);
    EXPECT_EQ(p.lufsValue.getText(), "-14.0 LUFS") << "another mode's reading only stores";
    // Meters and mode buttons are not numbered alike: the short-term reading moves lufsMeters[0],
    // although its mode is 2 and its button is lufsModeButtons[2].
    EXPECT_FLOAT_EQ(p.lufsMeters[0].level, -11.0f) << "and moves its meter";
    host.notifyValue(h::lufsMode, int32_t{2});
    EXPECT_EQ(p.lufsModeName.getText(), "SHORT-TERM");
    EXPECT_EQ(p.lufsValue.getText(), "-11.0 LUFS");
    EXPECT_TRUE(p.lufsModeButtons[2].getToggleState());

    // The list has three items, so valid modes are 0 to 2. A value just past either end, or far
    // outside, leaves the mode and its name as they were.
    for (int32_t outside : {3, -1, 1000})
    {
        host.notifyValue(h::lufsMode, outside);
        EXPECT_EQ(p.lufsMode, 2) << outside;
        EXPECT_EQ(p.lufsModeName.getText(), "SHORT-TERM");
    }
}

TEST_F(MainPanel, OnlyThreeLufsItemsGetButtons)
{
    host.set(h::lufsMode, zmpi::Field::EnumList, vt_test::wideBytes(L"I,M,S,X,Y"));
    auto& p = open();
    EXPECT_EQ(p.lufsModeButtons[2].getButtonText(), "S");
    // With five items a mode of 3 is within the list, so it is accepted, but no button stands for
    // it and all three go off.
    host.notifyValue(h::lufsMode, int32_t{3});
    for (auto& b : p.lufsModeButtons)
        EXPECT_FALSE(b.getToggleState());
}

TEST_F(MainPanel, MetersAndReadoutsFollowTheirParameters)
{
    auto& p = open();
    host.notifyValue(h::outPeakL, -6.0f);
    host.notifyValue(h::grMeter, 4.5f);
    // The readout rounds to one decimal, 4.46 to "4.5". It has its own parameter, separate from
    // the one that moves the meter.
    host.notifyValue(h::grReadout, 4.46f);
    EXPECT_FLOAT_EQ(p.outputLeftMeter.level, -6.0f);
    // A reading of 4.5 over the full length of 18 is 0.25.
    EXPECT_FLOAT_EQ(p.grMeter.fraction(), 0.25f) << "full at the description's minimum of 18";
    EXPECT_EQ(p.grReadout.getText(), "4.5");
}

TEST_F(MainPanel, WaveformTakesBlobsAndTheOfflineFlagUntilTheNextBlob)
{
    auto& p = open();
    ASSERT_EQ(p.waveform.getWidth(), 1573);
    const std::vector<float> blob = {1.0f, 4.0f, 0.5f, 0.9f, 1.0f, 0.4f, 0.6f, 0.8f, 1.0f, 0.5f};
    p.waveform.tick();
    // The blob travels as raw bytes: ten floats of four bytes each make the 40. Changing the
    // length of the vector means changing this number too.
    host.notify(h::waveform, zmpi::Field::Value, std::string(reinterpret_cast<const char*>(blob.data()), 40));
    EXPECT_EQ(p.waveform.received, 6);
    EXPECT_GT(p.waveform.rate, 0.0);

    // The offline flag latches. A true sets it, a false is ignored, and only the arrival of
    // waveform data takes it back.
    host.notifyValue(GuiHostDouble::offlineHandle, true);
    EXPECT_TRUE(p.waveform.offline);
    host.notifyValue(GuiHostDouble::offlineHandle, false);
    EXPECT_TRUE(p.waveform.offline) << "false does not clear it";
    // Eight zero bytes are far less than the blob above, which shows that the arrival clears the
    // flag and not the content.
    host.notify(h::waveform, zmpi::Field::Value, std::string(8, '\0'));
    EXPECT_FALSE(p.waveform.offline) << "any blob does";
}
} // namespace
