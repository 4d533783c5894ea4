/*
 * Creates the main panel's knobs, buttons, meters and LUFS display and ties them to the
 * controller's parameters. Values arrive through attachments whose callbacks update a widget; user
 * actions go back through `setParameterValue`, raw or normalized. The constructor sets up the
 * widgets and their attachments first and asks for the current values last, so the first delivery
 * finds finished controls. Bypass, AI and Unity also lead to `UpdateEnabledControls`, which
 * derives what is enabled from these three. The LUFS text depends on the stored mode and the last
 * reading of each mode.
 */
#include "gui/editor/editor_scalable_frame.h"

#include "gui/editor/tooltips.h"
#include "gui/editor/widget_attachments.h"
#include "sdk/text/conversion.h"
#include "sdk/text/it_enum_list.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string>

namespace h = panel_handles;

namespace
{
// Stands for "no reading yet": the meters start from it, and `updateLufs` shows values this low as
// "--".
constexpr float meterFloor = -300.0f;
// Timer period of the controls that AI animates, about 14 ticks a second.
constexpr int aiAnimationMs = 71;

// A float field of voice 0; NaN when the controller has no 4-byte value.
float floatField(IGuiHost2& host, int32_t handle, zmpi::Field field)
{
    const std::string bytes = host.getParameterValue(handle, static_cast<int32_t>(field), 0);
    if (bytes.size() != sizeof(float))
        return std::nanf("");
    // Copied rather than cast, since the string's bytes need not be aligned for a float.
    float value = 0.0f;
    std::memcpy(&value, bytes.data(), sizeof(value));
    return value;
}

std::wstring wideField(IGuiHost2& host, int32_t handle, zmpi::Field field)
{
    const std::string bytes = host.getParameterValue(handle, static_cast<int32_t>(field), 0);
    return static_cast<std::wstring>(RawView(bytes.data(), bytes.size()));
}

juce::String withLineBreaks(const juce::String& hint)
{
    // Hints carry their line breaks as bars: "Title|Text" becomes two lines.
    return hint.replace("|", "\n");
}

// One decimal below a magnitude of 10, none from there on.
juce::String shortNumber(double v)
{
    // The format is chosen before rounding: 9.94 gives "9.9", 9.96 gives "10.0" and 10.4 gives
    // "10".
    char text[64];
    std::snprintf(text, sizeof(text), std::fabs(v) < 10.0 ? "%.1f" : "%.0f", v);
    return text;
}
} // namespace

juce::String releaseReadout(double v)
{
    return shortNumber(v) + " ms";
}

// Shows the share and its complement, for instance 5 as "5.0% / 95%". The two halves pick their
// decimals separately.
juce::String balanceReadout(double v)
{
    return shortNumber(v) + "% / " + shortNumber(100.0 - v) + "%";
}

namespace
{
juce::Font alertFont(juce::Component& c, float height)
{
    return c.getLookAndFeel().getAlertWindowFont().withHeight(height);
}

void styleLabel(juce::Label& label, const juce::Font& font, juce::Colour colour, bool centred)
{
    label.setFont(font);
    label.setColour(juce::Label::textColourId, colour);
    if (centred)
        label.setJustificationType(juce::Justification::centred);
}
} // namespace

EditorScalableFrame::EditorScalableFrame(IGuiHost2& host_)
    : HasParameterAttachments(&host_), header(&host_, h::bypass, h::unity)
{
    setName("main panel");
    // Not opaque: it paints nothing, and JUCE leaves out whatever lies under
    // an opaque sibling without a transform (the background at zoom 2).

    // Static captions.
    clipCaption.setText("CLIP", juce::dontSendNotification);
    limitCaption.setText("LIMIT", juce::dontSendNotification);
    clipperCaption.setText("VARIABLE KNEE CLIPPER", juce::dontSendNotification);
    limiterCaption.setText("ADAPTIVE MASTER LIMITER", juce::dontSendNotification);
    meterCaptions[0].setText("IN", juce::dontSendNotification);
    meterCaptions[1].setText("OUT", juce::dontSendNotification);
    meterCaptions[2].setText("IN", juce::dontSendNotification);
    for (juce::Label* l : {static_cast<juce::Label*>(&clipCaption), static_cast<juce::Label*>(&limitCaption),
                           &clipperCaption, &limiterCaption, &meterCaptions[0], &meterCaptions[1], &meterCaptions[2]})
        addAndMakeVisible(l);
    const juce::Font arialBold("Arial", 50.0f, juce::Font::bold);
    clipCaption.setFont(arialBold);
    limitCaption.setFont(arialBold);
    const juce::Font italic(35.0f, juce::Font::italic);
    styleLabel(clipperCaption, italic, juce::Colour(0xff3a4b63), false);
    styleLabel(limiterCaption, italic, juce::Colour(0xff3a4b63), false);
    for (auto& l : meterCaptions)
        styleLabel(l, alertFont(*this, 20.44f), juce::Colour(0xff636e71), true);

    // Laid out in the 2100-unit space, the header's own units are doubled.
    header.setName("header");
    header.setTransform(juce::AffineTransform::scale(2.0f));
    addAndMakeVisible(header);

    setUpKnobs();
    setUpButtons();
    setUpMeters();
    setUpLufs();

    // Enabling observers; Bypass is bound by the size of its value.
    const auto update = [this](const auto&) { UpdateEnabledControls(); };
    // A one-byte value is bound as bool; any other size, an empty answer included, as int. The
    // observers ignore the value they receive, because `UpdateEnabledControls` reads the
    // parameters again.
    if (host->getParameterValue(h::bypass, static_cast<int32_t>(zmpi::Field::Value), 0).size() == 1)
        addAttachment(std::make_unique<ZvParameterAttachment3<bool>>(host, h::bypass, update));
    else
        addAttachment(std::make_unique<ZvParameterAttachment3<int>>(host, h::bypass, update));
    addAttachment(std::make_unique<ZvParameterAttachment3<float>>(host, h::ai, update));
    addAttachment(std::make_unique<ZvParameterAttachment3<int>>(host, h::unity, update));

    // LUFS mode buttons, one per item of the LUFS parameter.
    for (auto& b : lufsModeButtons)
    {
        addAndMakeVisible(b);
        b.setTooltip("LUFS Meter Mode\nChoose between Integrated(I), Momentary(M), or Short - term(S) LUFS meters.");
    }
    it_enum_list items(wideField(*host, h::lufsMode, zmpi::Field::EnumList));
    items.First();
    // Ends with the shorter of list and array: an item beyond the array gets no button, and a
    // button beyond the list gets no caption and no attachment.
    for (size_t k = 0; items.index >= 0 && k < lufsModeButtons.size(); items.Next(), ++k)
    {
        auto& b = lufsModeButtons[k];
        b.setButtonText(juce::String::fromUTF8(WStringToUtf8(items.text).c_str()));
        b.setRadioGroupId(3);
        b.setClickingTogglesState(true);
        // Bound to the item's own value, not to its position k, so the list may number its modes
        // with gaps or in another order.
        addAttachment(std::make_unique<ZvParameterAttachmentButton<int>>(host, b, h::lufsMode, items.value, 1, 0));
    }

    // Must stay last: the values go to the attachments made above, and their callbacks rely on the
    // ranges, texts and meter floors already set.
    initializeAttachedValues();
}

EditorScalableFrame::~EditorScalableFrame() = default;

// Gives the six controls the same setup in one loop, then replaces what differs. A new knob needs
// its entry in the table and, unless it shows decibels like the ceiling, its own text function
// after the loop.
void EditorScalableFrame::setUpKnobs()
{
    const std::array<std::pair<int32_t, AiSliderBase*>, 6> controls = {{{h::contour, &contourKnob},
                                                                        {h::hardness, &hardnessKnob},
                                                                        {h::loudness, &loudnessKnob},
                                                                        {h::release, &releaseKnob},
                                                                        {h::ceiling, &ceilingKnob},
                                                                        {h::balance, &balanceSlider}}};
    balanceSlider.disabledAnimation = makeSharedAnimation("slider_disabled_gif");
    for (auto [handle, control] : controls)
    {
        // A default that is not four bytes long sets no return value for this control.
        const std::string def = host->getParameterValue(handle, static_cast<int32_t>(zmpi::Field::Default), 0);
        if (def.size() == sizeof(float))
        {
            float value = 0.0f;
            std::memcpy(&value, def.data(), sizeof(value));
            // Alt-click returns to the default; a plain double-click opens the entry.
            control->setDoubleClickReturnValue(true, value, juce::ModifierKeys::altModifier);
        }
        // JUCE measures these angles clockwise from the top: 210 to 510 degrees is a sweep of 300,
        // from about seven o'clock over the top to five o'clock. The last argument stops a drag at
        // the ends instead of letting it wrap.
        control->setRotaryParameters(juce::MathConstants<float>::pi * 7.0f / 6.0f,
                                     juce::MathConstants<float>::pi * 17.0f / 6.0f, true);
        // The ceiling knob keeps this text function; the other five get theirs after the loop.
        control->textFromValueFunction = displaydBD2;
        // A fallback: a hint from the controller replaces it at the end of the loop body.
        control->setTooltip(getTooltip(handle));
        std::wstring title = wideField(*host, handle, zmpi::Field::ShortName);
        for (auto& c : title)
            c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
        control->setTitle(juce::String::fromUTF8(WStringToUtf8(title).c_str()));
        // Dragging over 500 units covers the full range.
        control->setMouseDragSensitivity(500);
        addAndMakeVisible(control);
        // The limits may come in either order, as JUCE needs the smaller one first: 18 and 0
        // become 0 to 18. Missing (NaN) or equal limits are not used.
        const float lo = floatField(*host, handle, zmpi::Field::RangeMinimum);
        const float hi = floatField(*host, handle, zmpi::Field::RangeMaximum);
        // A range the controller cannot give stays the slider's own.
        if (std::isfinite(lo) && std::isfinite(hi) && lo != hi)
            control->setRange(std::min(lo, hi), std::max(lo, hi), 0.0);
        // Follows the range on purpose, since a slider clips an arriving value to the range it has
        // at that moment.
        addAttachment(std::make_unique<ZvParameterAttachmentSlider>(host, *control, handle));
        const std::string hint = host->getParameterValue(handle, static_cast<int32_t>(zmpi::Field::Hint), 0);
        if (!hint.empty())
            control->setTooltip(withLineBreaks(juce::String::fromUTF8(hint.data(), static_cast<int>(hint.size()))));
    }
    loudnessKnob.textFromValueFunction = displaydBD;
    hardnessKnob.textFromValueFunction = displayPercentageD;
    contourKnob.textFromValueFunction = displayPercentageD;
    releaseKnob.textFromValueFunction = releaseReadout;
    balanceSlider.textFromValueFunction = balanceReadout;
    balanceSlider.setSliderStyle(juce::Slider::LinearHorizontal);
    // A click on the track leaves the thumb where it is; dragging moves it relative to its old
    // position.
    balanceSlider.setSliderSnapsToMousePosition(false);
}

// True peak, ADC and AI are bound in both directions: `onStateChanged` sends the new state to the
// controller, and the attachment assigns `state` directly and restyles the button.
void EditorScalableFrame::setUpButtons()
{
    lufsResetButton.setSvg("re_analyze_button_svg");
    lufsResetButton.setTooltip(getTooltip(h::lufsReset));
    addAttachment(std::make_unique<ZvParameterAttachmentBoolButton>(host, lufsResetButton, h::lufsReset, false));
    addAndMakeVisible(lufsResetButton);

    tplButton.mouseTarget.setTooltip(getTooltip(h::tpl));
    tplButton.label.text = "TRUE PEAK";
    tplButton.icon.setSvg("power_svg");
    tplButton.addTo(*this);
    // Sent as a normalized float, unlike ADC and AI, which write raw values. Those must have the
    // type their attachment reads: a one-byte bool for ADC, a 32-bit integer for AI.
    tplButton.buttonState.onStateChanged = [this](bool on) { writeNormalized(h::tpl, on ? 1.0f : 0.0f); };
    addAttachment(std::make_unique<ZvParameterAttachment3<int>>(host, h::tpl, [this](const int& v) {
        tplButton.buttonState.state = v != 0;
        tplButton.buttonState.updateStyle();
    }));

    // The ADC value is written only when the user toggles it: a restyle (hover,
    // an arriving value) must not write over a pending host automation change.
    adcButton.label.text = "ADC";
    adcButton.mouseTarget.setTooltip(getTooltip(h::adc));
    adcButton.buttonState.onStateChanged = [this](bool on) {
        host->setParameterValue(RawView(&on, sizeof(on)), h::adc, zmpi::Field::Value, 0);
    };
    addAttachment(std::make_unique<ZvParameterAttachment3<bool>>(host, h::adc, [this](const bool& v) {
        adcButton.buttonState.state = v;
        adcButton.buttonState.updateStyle();
    }));
    adcButton.addTo(*this);

    aiButton.mouseTarget.setTooltip(getTooltip(h::ai));
    aiButton.label.text = "REALTIME DYNAMIC AI";
    aiButton.icon.setSvg("power_svg");
    aiButton.addTo(*this);
    aiButton.buttonState.onStateChanged = [this](bool on) {
        const int32_t value = on ? 1 : 0;
        host->setParameterValue(RawView(&value, sizeof(value)), h::ai, zmpi::Field::Value, 0);
    };
    addAttachment(std::make_unique<ZvParameterAttachment3<int>>(host, h::ai, [this](const int& v) {
        aiButton.buttonState.state = v != 0;
        aiButton.buttonState.updateStyle();
    }));
}

void EditorScalableFrame::setUpMeters()
{
    // Makes the callback that feeds one meter. It holds the meter by reference, so the meter has
    // to outlive the attachment.
    const auto level = [this](AiVuMeter& m) {
        return [&m](const float& v) {
            m.level = v;
            m.repaint();
        };
    };
    const auto lamp = [](AiVuMeter& m) {
        // Only the reset target puts a lamp out.
        return [&m](const bool& clipped) {
            // A false value is ignored, and a repeated true costs no repaint.
            if (clipped && !m.clipLit)
            {
                m.clipLit = true;
                m.repaint();
            }
        };
    };
    // One row ties a clip flag and a peak level to the meter that shows both; a mixed-up row would
    // light the lamp of another channel.
    const std::array<std::tuple<int32_t, int32_t, AiVuMeter*>, 4> peaks = {{{h::clipInL, h::inPeakL, &inputLeftMeter},
                                                                           {h::clipInR, h::inPeakR, &inputRightMeter},
                                                                           {h::clipOutL, h::outPeakL, &outputLeftMeter},
                                                                           {h::clipOutR, h::outPeakR, &outputRightMeter}}};
    for (auto [clip, levelHandle, meter] : peaks)
    {
        addAttachment(std::make_unique<ZvParameterAttachment3<float>>(host, levelHandle, level(*meter)));
        addAttachment(std::make_unique<ZvParameterAttachment3<bool>>(host, clip, lamp(*meter)));
        meter->level = meterFloor;
        writeFloor(levelHandle);
        addAndMakeVisible(meter);
    }

    addAttachment(std::make_unique<ZvParameterAttachment3<float>>(host, h::grMeter, [this](const float& v) {
        grMeter.value = v;
        grMeter.repaint();
    }));
    // Kept in the description's order: its minimum (18) is the full bar.
    const float full = floatField(*host, h::grMeter, zmpi::Field::RangeMinimum);
    const float empty = floatField(*host, h::grMeter, zmpi::Field::RangeMaximum);
    // If either limit is missing, the meter keeps both of its own, so the bar does not mix two
    // scales.
    if (std::isfinite(full) && std::isfinite(empty))
    {
        grMeter.fullAt = full;
        grMeter.emptyAt = empty;
    }
    grMeter.value = meterFloor;
    writeFloor(h::grMeter);
    addAndMakeVisible(grMeter);

    styleLabel(grReadout, alertFont(*this, 34.2f), juce::Colour(0xff3778a7), true);
    // The readout covers the whole hold target (1915 to 1975 by 165 to 203 lies within 1860 to
    // 2030 by 154 to 224) and parts of the clip targets, so it lets the mouse through.
    grReadout.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(grReadout);
    addAttachment(std::make_unique<ZvParameterAttachment3<float>>(host, h::grReadout, [this](const float& v) {
        grReadout.setText(juce::String(v, 1), juce::dontSendNotification);
    }));

    // Hold lasts as long as the press: 1 goes out when the mouse goes down, 0 when it is released.
    holdTarget.onPress = [this](bool down) { writeNormalized(h::hold, down ? 1.0f : 0.0f); };
    addAndMakeVisible(holdTarget);
    inputClipReset.onPress = [this](bool down) {
        resetClipLamps(down, h::resetClipInL, h::resetClipInR, inputLeftMeter, inputRightMeter);
    };
    outputClipReset.onPress = [this](bool down) {
        resetClipLamps(down, h::resetClipOutL, h::resetClipOutR, outputLeftMeter, outputRightMeter);
    };
    // Order matters: the output target is added later and so lies over the middle of the input
    // target. Presses from 1900 to 1990 reset the output lamps, those to the left and right of it
    // the input lamps. The other way round the input target would cover it.
    addAndMakeVisible(inputClipReset);
    addAndMakeVisible(outputClipReset);

    // Meter order, not mode order: index 0 is short-term here but integrated in `setUpLufs` and in
    // `lufsModeButtons`. Do not use one index for the other.
    const std::array<int32_t, 3> lufsHandles = {h::shortTerm, h::momentary, h::integrated};
    for (size_t k = 0; k < lufsMeters.size(); ++k)
    {
        addAttachment(std::make_unique<ZvParameterAttachment3<float>>(host, lufsHandles[k], level(lufsMeters[k])));
        lufsMeters[k].level = meterFloor;
        writeFloor(lufsHandles[k]);
        addAndMakeVisible(lufsMeters[k]);
    }
}

// Attaches to the three loudness parameters a second time, now for the text. The readings of the
// modes not shown are kept as well, so a change of mode can show its value at once, without
// waiting for the next one to arrive.
void EditorScalableFrame::setUpLufs()
{
    styleLabel(lufsModeName, alertFont(*this, 17.0f), juce::Colour(0xff444e5b), true);
    styleLabel(lufsValue, alertFont(*this, 29.04f), juce::Colours::white, true);
    const std::array<int32_t, 3> byMode = {h::integrated, h::momentary, h::shortTerm};
    for (int mode = 0; mode < 3; ++mode)
    {
        addAttachment(std::make_unique<ZvParameterAttachment3<float>>(
            host, byMode[static_cast<size_t>(mode)], [this, mode](const float& v) { updateLufs(mode, v); }));
        lufsReadings[static_cast<size_t>(mode)] = meterFloor;
    }
    // Shows "-- LUFS" until a real reading arrives, since the floor lies below -100.
    updateLufs(lufsMode, meterFloor);
    addAttachment(std::make_unique<ZvParameterAttachment3<int>>(host, h::lufsMode, [this](const int& m) {
        // Only three modes have a reading and a name.
        static const char* const names[] = {"INTEGRATED", "MOMENTARY", "SHORT-TERM"};
        if (m < 0 || m > 2)
            return;
        // Stored before the call below, because `updateLufs` changes the text for the current mode
        // only.
        lufsMode = m;
        lufsModeName.setText(names[m], juce::dontSendNotification);
        updateLufs(m, lufsReadings[static_cast<size_t>(m)]);
    }));
    addAndMakeVisible(lufsModeName);
    addAndMakeVisible(lufsValue);

    addAttachment(std::make_unique<ZvParameterAttachment2>(
        host, h::waveform, [this](const void* data, int32_t size) { waveform.addBlob(data, size); }));
    const int32_t offline = host->getParameterHandle(-1, -60);
    addAttachment(std::make_unique<ZvParameterAttachment3<bool>>(host, offline, [this](const bool& v) {
        // Only the next blob clears it.
        waveform.offline = waveform.offline || v;
    }));
    // JUCE does not paint what lies behind an opaque component, so the waveform has to fill its
    // whole area itself.
    waveform.setOpaque(true);
    addAndMakeVisible(waveform);
}

float EditorScalableFrame::normalizedOf(int32_t handle)
{
    // NaN when the controller has no such value; `UpdateEnabledControls` chooses its comparisons
    // with that in mind.
    return floatField(*host, handle, zmpi::Field::Normalized);
}

void EditorScalableFrame::writeNormalized(int32_t handle, float value)
{
    host->setParameterValue(RawView(&value, sizeof(value)), handle, zmpi::Field::Normalized, 0);
}

void EditorScalableFrame::writeFloor(int32_t handle)
{
    // Through the controller, so the current values delivered at the end of
    // the construction are the floor, not what the processing side reported
    // before the editor was last closed; it overwrites them once it runs.
    const float floor = meterFloor;
    host->setParameterValue(RawView(&floor, sizeof(floor)), handle, zmpi::Field::Value, 0);
}

// Runs on press and on release, so the two reset parameters go to 1 and back to 0. The lamps are
// put out here because the clip attachments ignore false. A lamp that lights again during the
// press goes out on release.
void EditorScalableFrame::resetClipLamps(bool down, int32_t left, int32_t right, AiVuMeter& leftMeter,
                                         AiVuMeter& rightMeter)
{
    const float value = down ? 1.0f : 0.0f;
    writeNormalized(left, value);
    writeNormalized(right, value);
    for (AiVuMeter* m : {&leftMeter, &rightMeter})
        if (m->clipLit)
        {
            m->clipLit = false;
            m->repaint();
        }
}

// Reads the three parameters afresh instead of taking the changed one, so it does not matter which
// of them called or in what order they arrive. With bypass at 0 and Unity at 1, for example, the
// loudness knob is enabled while the ceiling knob is disabled and its value hidden.
void EditorScalableFrame::UpdateEnabledControls()
{
    const float b = normalizedOf(h::bypass);
    const float a = normalizedOf(h::ai);
    const float u = normalizedOf(h::unity);
    // NaN: bypassed, AI off, Unity on (every comparison fails).
    const bool active = b <= 0.0f;
    const bool unityOff = u <= 0.0f;

    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &inputLeftMeter, &inputRightMeter, &outputLeftMeter, &outputRightMeter, &lufsMeters[0], &lufsMeters[1],
             &lufsMeters[2], &grMeter, &loudnessKnob})
        c->setEnabled(active);

    // Needs both conditions, whereas the shown value depends on Unity alone: bypass disables the
    // knob but leaves its number visible.
    ceilingKnob.setEnabled(active && unityOff);
    ceilingKnob.showValue = unityOff;
    ceilingKnob.repaint();

    // Only the caption: the button still toggles while bypassed.
    tplButton.label.setEnabled(active);

    aiButton.buttonState.enabled = active;
    aiButton.buttonState.updateStyle();

    for (AiSliderBase* c : std::initializer_list<AiSliderBase*>{&releaseKnob, &contourKnob, &hardnessKnob, &balanceSlider})
    {
        // Bypass decides whether the control is enabled, AI whether it is animated. The two are
        // independent, so with AI on the timer keeps running during bypass.
        c->setEnabled(active);
        if (a > 0.0f)
            c->startTimer(aiAnimationMs);
        else
        {
            // With the timer stopped no further tick redraws the control, so it is repainted once
            // here.
            c->stopTimer();
            c->repaint();
        }
    }
}

void EditorScalableFrame::updateLufs(int mode, float value)
{
    if (mode < 0 || mode > 2)
        return;
    // Kept before the mode is compared, since the mode callback reads this entry when the user
    // switches to it later.
    lufsReadings[static_cast<size_t>(mode)] = value;
    if (mode != lufsMode)
        return;
    juce::String text;
    // NaN is tested first because it fails both comparisons and would be printed as a number.
    // Examples: -300 gives "--", -23.4 gives "-23" and -14.26 gives "-14.3". The choice precedes
    // rounding, so -19.96 still shows a decimal, as "-20.0".
    if (std::isnan(value) || value < -100.0f)
        text = "--";
    else if (std::fabs(value) >= 20.0f)
        text = juce::String(static_cast<long long>(std::round(value)));
    else
        text = juce::String(value, 1);
    lufsValue.setText(text + " LUFS", juce::dontSendNotification);
}

// Fixed coordinates in the 2100-unit space; the panel's actual size is not read, so fitting it to
// a window has to happen by a transform from outside.
void EditorScalableFrame::resized()
{
    header.setBounds(0, 17, 2100, 40);
    contourKnob.setBounds(60, 631, 340, 389);
    hardnessKnob.setBounds(370, 631, 340, 389);
    loudnessKnob.setBounds(858, 642, 384, 423);
    releaseKnob.setBounds(1390, 631, 340, 389);
    ceilingKnob.setBounds(1700, 631, 340, 389);
    balanceSlider.setBounds(764, 963, 572, 178);

    // The mouse target is the body less 12 units on each side (387 - 24 = 363, 87 - 24 = 63), and
    // the radius is half of the target's height, 63 / 2 = 31.5. The ADC button follows the same
    // rule with 98, 74 and 37, so change these numbers together.
    aiButton.body.cornerRadius = 31.5f;
    aiButton.body.setBounds(857, 570, 387, 87);
    aiButton.mouseTarget.setBounds(869, 582, 363, 63);
    aiButton.icon.setBounds(875, 588, 51, 51);
    aiButton.label.setBounds(908, 584, 324, 59);
    tplButton.mouseTarget.setBounds(1875, 563, 161, 28);
    tplButton.icon.setBounds(1863, 551, 44, 52);
    tplButton.label.setBounds(1883, 551, 165, 52);
    adcButton.body.cornerRadius = 37.0f;
    adcButton.body.setBounds(1981, 1001, 98, 98);
    adcButton.label.setBounds(1981, 1020, 98, 60);
    adcButton.mouseTarget.setBounds(1993, 1013, 74, 74);

    // Four columns 52 units apart, the inputs outside and the outputs inside. This has to agree
    // with the clip targets below, where the narrow one covers just the two inner columns.
    inputRightMeter.setBounds(1855, 210, 24, 294);
    outputRightMeter.setBounds(1907, 210, 24, 294);
    outputLeftMeter.setBounds(1959, 210, 24, 294);
    inputLeftMeter.setBounds(2011, 210, 24, 294);
    // Fits into the gap between the output meters, from 1931 to 1959.
    grMeter.setBounds(1935, 210, 20, 151);
    grReadout.setBounds(1860, 154, 170, 70);
    holdTarget.setBounds(1915, 165, 60, 38);
    inputClipReset.setBounds(1845, 200, 200, 50);
    outputClipReset.setBounds(1900, 200, 90, 50);
    // Centred on the meters: 1847 + 20 equals 1855 + 12 for an outer column, and 1945 is the
    // middle of the two inner ones, which share one caption.
    meterCaptions[0].setBounds(1847, 520, 40, 24);
    meterCaptions[1].setBounds(1925, 520, 40, 24);
    meterCaptions[2].setBounds(2003, 520, 40, 24);

    lufsMeters[0].setBounds(96, 210, 24, 250);
    lufsMeters[1].setBounds(148, 210, 24, 250);
    lufsMeters[2].setBounds(200, 210, 24, 250);
    // Buttons "S", "M", "I" stand under the short-term, momentary and integrated meters.
    lufsModeButtons[2].setBounds(86, 467, 44, 42);
    lufsModeButtons[1].setBounds(138, 467, 44, 42);
    lufsModeButtons[0].setBounds(190, 467, 44, 42);
    lufsResetButton.setBounds(82, 543, 36, 36);
    lufsValue.setBounds(116, 531, 140, 50);
    lufsModeName.setBounds(136, 568, 100, 21);

    waveform.setBounds(268, 164, 1573, 382);

    // Sized by their text, centred on fixed columns.
    const auto caption = [](juce::Label& l, int centre) {
        // Allows 26 units per character: "CLIP" becomes 104 wide, from 691 to 795 around 743. The
        // captions therefore need their text before the first layout, and an empty one would get
        // no width.
        const int n = l.getText().length();
        l.setBounds(centre - 13 * n, 1030, 26 * n, 40);
    };
    caption(clipCaption, 743);
    caption(limitCaption, 1356);
    caption(clipperCaption, 481);
    caption(limiterCaption, 1793);
}
