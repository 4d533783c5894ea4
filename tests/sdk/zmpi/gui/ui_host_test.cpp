// Resource URIs and opened objects asked of a GUI host.

#include "sdk/zmpi/gui/ui_host.h"

#include "tools/test_support/classic_hosts.h"

#include <gtest/gtest.h>

namespace
{
using zmpi_test::FakeGuiHost;

// A counted object a host can hand out.
class Opened : public zmpi::IMpUnknown
{
public:
    int32_t queryInterface(const zmpi::MpGuid&, void** out) override
    {
        *out = nullptr;
        return zmpi::MP_NOSUPPORT;
    }
    int32_t addRef() override { return ++refs; }
    // Counts down without deleting, because the object lives on the test's stack and its count is
    // read after the last release.
    int32_t release() override { return --refs; }
    // Starts at 1, which stands for the reference the host hands out.
    int32_t refs = 1;
};

TEST(UiHost, AsksTheHostForResourceUris)
{
    FakeGuiHost host;
    // The key joins name and type with '|', so knob.png asked for as Audio finds nothing.
    host.resources["knob.png|Image"] = "res://knob.png";
    {
        // The inner scope ends the UiHost first, so the count checked after it shows its reference
        // given back.
        UiHost ui(host.v2());
        EXPECT_EQ(ui.RegisterResourceUri("knob.png", "Image"), "res://knob.png");
        EXPECT_EQ(ui.FindResourceU("knob.png", "Image"), "res://knob.png");
        EXPECT_EQ(ui.FindResourceU("knob.png", "Audio"), "");
        EXPECT_EQ(host.registered, std::vector<std::string>{"knob.png"});
        EXPECT_EQ(host.refs, 1);
    }
    EXPECT_EQ(host.refs, 0);

    UiHost none;
    EXPECT_EQ(none.RegisterResourceUri("knob.png", "Image"), "");
    EXPECT_EQ(none.FindResourceU("knob.png", "Image"), "");
    EXPECT_FALSE(none.OpenUri("res://knob.png"));
}

TEST(UiHost, OpenUriHandsOverTheHostsReference)
{
    FakeGuiHost host;
    UiHost ui(host.v2());
    Opened file;
    host.openedObject = &file;  // the host's reference goes to the caller
    {
        auto opened = ui.OpenUri("res://knob.png");
        EXPECT_EQ(opened.get(), &file);
        // Still 1: OpenUri takes over the existing reference and adds none, so leaving the scope
        // brings the count to 0.
        EXPECT_EQ(file.refs, 1);
        EXPECT_EQ(host.openedUri, "res://knob.png");
    }
    EXPECT_EQ(file.refs, 0);
    EXPECT_FALSE(ui.OpenUri("res://missing"));
}
} // namespace
