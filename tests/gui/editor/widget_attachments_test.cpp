// The widget attachments through a controller double: what each kind writes
// and how it follows notifications.
#include "gui/editor/widget_attachments.h"

#include "gui/support/gui_host_double.h"
#include "gui/support/message_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace
{
using vt_test::bytesOf;
using vt_test::GuiHostDouble;

using vt_test::dispatchPendingMessages;

// Gives the tests a concrete owner that can be built from a host alone; addAttachment takes each
// attachment over as a unique_ptr.
struct Owner : HasParameterAttachments
{
    explicit Owner(IGuiHost2* host) : HasParameterAttachments(host) {}
};

TEST(WidgetAttachments, SliderWritesGrabAndValueAndEchoesAPushedValueOnce)
{
    GuiHostDouble host;
    juce::Slider slider;
    slider.setRange(0.0, 100.0);
    Owner owner(&host);
    owner.addAttachment(std::make_unique<ZvParameterAttachmentSlider>(&host, slider, 11));

    // The push moves the slider at once, but the write that answers it waits for the message loop,
    // so writes is checked on both sides of a dispatch. The second dispatch shows that the answer
    // does not cause another.
    host.notifyValue(11, 42.0f);
    EXPECT_DOUBLE_EQ(slider.getValue(), 42.0);
    EXPECT_TRUE(host.writes.empty()) << "the echo comes after the current message";
    dispatchPendingMessages();
    ASSERT_EQ(host.writes.size(), 1u);
    EXPECT_EQ(host.writes[0].field, zmpi::Field::Value);
    EXPECT_FLOAT_EQ(host.writes[0].asFloat(), 42.0f);
    dispatchPendingMessages();
    EXPECT_EQ(host.writes.size(), 1u) << "once";

    host.writes.clear();
    // An 8-byte Value has the wrong size and Normalized is the wrong field. The queue runs before
    // the checks because a write caused by either could be deferred like the echo above.
    host.notify(11, zmpi::Field::Value, std::string(8, '\0'));
    host.notify(11, zmpi::Field::Normalized, bytesOf(0.9f));
    dispatchPendingMessages();
    EXPECT_DOUBLE_EQ(slider.getValue(), 42.0) << "only a 4-byte Value moves it";
    EXPECT_TRUE(host.writes.empty());

    // The callbacks are called directly in place of a mouse drag. The value has to land between
    // the two Grab writes, and no dispatch is needed because the slider notifies synchronously.
    slider.onDragStart();
    slider.setValue(50.0, juce::sendNotificationSync);
    slider.onDragEnd();
    ASSERT_EQ(host.writes.size(), 3u);
    EXPECT_EQ(host.writes[0].field, zmpi::Field::Grab);
    EXPECT_TRUE(host.writes[0].asBool());
    EXPECT_FLOAT_EQ(host.writes[1].asFloat(), 50.0f);
    EXPECT_EQ(host.writes[2].field, zmpi::Field::Grab);
    // The raw byte is compared because asBool also returns false for a write of the wrong size.
    EXPECT_EQ(host.writes[2].bytes, std::string(1, '\0'));
}

TEST(WidgetAttachments, MomentaryButtonWritesWhileHeldAndTogglingOneFollowsValues)
{
    GuiHostDouble host;
    Owner owner(&host);
    juce::TextButton momentary, toggling, inverted;
    toggling.setClickingTogglesState(true);
    // The last argument inverts the button: with true, as for handle 23, a press writes 0 instead
    // of 1.
    owner.addAttachment(std::make_unique<ZvParameterAttachmentBoolButton>(&host, momentary, 21, false));
    owner.addAttachment(std::make_unique<ZvParameterAttachmentBoolButton>(&host, toggling, 22, false));
    owner.addAttachment(std::make_unique<ZvParameterAttachmentBoolButton>(&host, inverted, 23, true));

    momentary.setState(juce::Button::buttonDown);
    momentary.setState(juce::Button::buttonNormal);
    momentary.setState(juce::Button::buttonOver);
    ASSERT_EQ(host.writesTo(21).size(), 3u);
    EXPECT_EQ(host.writesTo(21)[0].field, zmpi::Field::Normalized);
    EXPECT_FLOAT_EQ(host.writesTo(21)[0].asFloat(), 1.0f) << "press";
    EXPECT_FLOAT_EQ(host.writesTo(21)[1].asFloat(), 0.0f) << "release";
    EXPECT_FLOAT_EQ(host.writesTo(21)[2].asFloat(), 0.0f) << "hover writes 0 again";
    inverted.setState(juce::Button::buttonDown);
    EXPECT_FLOAT_EQ(host.writesTo(23).at(0).asFloat(), 0.0f);

    // The two directions differ: values arrive in the Value field as one byte, while the button
    // writes floats to Normalized. The 4-byte zero sent below would switch the toggle off if its
    // size were not checked.
    host.notify(21, zmpi::Field::Value, std::string(1, '\1'));
    EXPECT_FALSE(momentary.getToggleState()) << "a momentary button is not moved";
    host.notify(22, zmpi::Field::Value, std::string(1, '\1'));
    EXPECT_TRUE(toggling.getToggleState());
    host.notifyValue(22, 0.0f);
    EXPECT_TRUE(toggling.getToggleState()) << "4 bytes do not suit a bool button";

    // triggerClick only posts the click, so the queue has to run before the state changes. The
    // single write also shows that the earlier notifications caused none.
    toggling.triggerClick();
    dispatchPendingMessages();
    EXPECT_FALSE(toggling.getToggleState());
    ASSERT_EQ(host.writesTo(22).size(), 1u);
    EXPECT_FLOAT_EQ(host.writesTo(22)[0].asFloat(), 0.0f);
}

TEST(WidgetAttachments, RadioIntButtonsFollowTheirValueAndClickWritesIt)
{
    GuiHostDouble host;
    Owner owner(&host);
    std::array<juce::TextButton, 3> radio;
    juce::Component group; // a radio group lives in one parent
    for (int k = 0; k < 3; ++k)
    {
        group.addChildComponent(radio[static_cast<size_t>(k)]);
        radio[static_cast<size_t>(k)].setRadioGroupId(3);
        radio[static_cast<size_t>(k)].setClickingTogglesState(true);
        // After the handle come the button's own value, then the on and off values. A button with
        // its own value k writes k when clicked; with -1, as for onOff below, it writes 5 or 0 by
        // its toggle state.
        owner.addAttachment(
            std::make_unique<ZvParameterAttachmentButton<int>>(&host, radio[static_cast<size_t>(k)], 31, k, 1, 0));
    }
    juce::TextButton onOff;
    onOff.setClickingTogglesState(true);
    owner.addAttachment(std::make_unique<ZvParameterAttachmentButton<int>>(&host, onOff, 32, -1, 5, 0));

    // Each radio button compares the value with its own, so a single notification turns one on and
    // the previous one off.
    host.notifyValue(31, int32_t{2});
    EXPECT_FALSE(radio[0].getToggleState());
    EXPECT_FALSE(radio[1].getToggleState());
    EXPECT_TRUE(radio[2].getToggleState());
    host.notifyValue(31, int32_t{1});
    EXPECT_TRUE(radio[1].getToggleState());
    EXPECT_FALSE(radio[2].getToggleState());
    EXPECT_TRUE(host.writes.empty()) << "notifications write nothing";

    radio[1].triggerClick(); // already on: stays on, writes again
    dispatchPendingMessages();
    EXPECT_TRUE(radio[1].getToggleState());
    // Turning radio[0] on makes the group turn radio[1] off. That second change must stay silent,
    // or the host would get a write for a button that was not chosen.
    radio[0].triggerClick();
    dispatchPendingMessages();
    EXPECT_TRUE(radio[0].getToggleState());
    EXPECT_FALSE(radio[1].getToggleState());
    const auto writes = host.writesTo(31);
    ASSERT_EQ(writes.size(), 2u) << "the button turned off writes nothing";
    EXPECT_EQ(writes[0].asInt(), 1);
    EXPECT_EQ(writes[1].asInt(), 0);

    // 3 is neither 5 nor 0 and still counts as on. The first click therefore turns the button off
    // and writes 0, and the second writes 5.
    host.notifyValue(32, int32_t{3});
    EXPECT_TRUE(onOff.getToggleState()) << "on while not the off value";
    onOff.triggerClick();
    dispatchPendingMessages();
    onOff.triggerClick();
    dispatchPendingMessages();
    ASSERT_EQ(host.writesTo(32).size(), 2u);
    EXPECT_EQ(host.writesTo(32)[0].asInt(), 0);
    EXPECT_EQ(host.writesTo(32)[1].asInt(), 5);
}

TEST(WidgetAttachments, BlobAttachmentPassesValueBytesOnly)
{
    GuiHostDouble host;
    Owner owner(&host);
    std::vector<int32_t> sizes;
    // Sizes are passed on as they come, 12 as well as 0, since this attachment expects no fixed
    // length. The Normalized field sent between them is dropped.
    owner.addAttachment(std::make_unique<ZvParameterAttachment2>(&host, 41, [&](const void*, int32_t size) {
        sizes.push_back(size);
    }));
    host.notify(41, zmpi::Field::Value, std::string(12, 'x'));
    host.notify(41, zmpi::Field::Normalized, bytesOf(1.0f));
    host.notify(41, zmpi::Field::Value, std::string());
    EXPECT_EQ(sizes, (std::vector<int32_t>{12, 0}));
}
} // namespace
