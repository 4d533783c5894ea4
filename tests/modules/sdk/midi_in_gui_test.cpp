// The "MIDI In" panel: its light against a recording graphics host, the
// drawing base's defaults, and the light's timing on the manual timer.

#include "engine/module_factory.h"
#include "modules/sdk/MidiInGui.h"
#include "sdk/timer/manual_timer_backend.h"
#include "sdk/timer/timer_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace zmpi_gui_api;

// A GUI host that shows one panel: pin values go nowhere, redraw requests
// are counted.
class RecordingGraphicsHost : public zmpi::IMpUserInterfaceHost2, public zmpi_gui::IGraphicsHost
{
public:
    // A successful answer adds a reference that the caller must give back, while an unknown id
    // leaves null in out and the count as it was. The cast comes before the store because the two
    // bases sit at different addresses and a void pointer no longer says which one it holds.
    int32_t queryInterface(const zmpi::MpGuid& iid, void** out) override
    {
        *out = nullptr;
        if (iid == zmpi_gui::ZV_IID_GRAPHICS_HOST)
            *out = static_cast<zmpi_gui::IGraphicsHost*>(this);
        else if (iid == zmpi::MP_IID_UI_HOST2 || iid == zmpi::MP_IID_UNKNOWN)
            *out = static_cast<zmpi::IMpUserInterfaceHost2*>(this);
        else
            return zmpi::MP_NOSUPPORT;
        ++refs;
        return zmpi::MP_OK;
    }
    int32_t addRef() override { return ++refs; }
    // Reaching zero deletes nothing, since the host is a member of the fixture and lives as long
    // as it does.
    int32_t release() override { return --refs; }
    int32_t pinTransmit(int32_t, int32_t, const void*, int32_t) override { return zmpi::MP_OK; }
    int32_t registerResourceUri(const char*, const char*, zmpi::IString*) override { return zmpi::MP_FAIL; }
    int32_t findResourceUri(const char*, const char*, zmpi::IString*) override { return zmpi::MP_FAIL; }
    int32_t openUri(const char*, zmpi::IMpUnknown** out) override
    {
        *out = nullptr;
        return zmpi::MP_FAIL;
    }
    // A null area adds 1 and a rectangle adds 100, so a partial redraw would upset the exact
    // counts of 1 and 2 that the tests expect.
    void invalidateRect(const Rect* area) override { redraws += area == nullptr ? 1 : 100; }

    int32_t refs = 0;
    int redraws = 0; // whole-area redraw requests
};

// Lives on the heap and starts with one reference, which belongs to whoever asked the context for
// the brush. The last release deletes it.
class Brush : public ISolidColorBrush
{
public:
    explicit Brush(Color c) : color(c) {}
    int32_t queryInterface(const zmpi::MpGuid&, void** out) override
    {
        *out = nullptr;
        return zmpi::MP_NOSUPPORT;
    }
    int32_t addRef() override { return ++refs; }
    int32_t release() override
    {
        // The count is kept in a local because the member is gone once the object has deleted
        // itself.
        const int32_t n = --refs;
        if (n == 0)
            delete this;
        return n;
    }
    Color getColor() override { return color; }

    Color color;
    int32_t refs = 1;
};

// Records each shape drawn, with its brush's colour.
class RecordingContext : public IDeviceContext
{
public:
    struct Shape
    {
        bool filled;
        Ellipse ellipse;
        Color color;
        float strokeWidth;
    };

    int32_t queryInterface(const zmpi::MpGuid&, void** out) override
    {
        *out = nullptr;
        return zmpi::MP_NOSUPPORT;
    }
    // The context is a local of render(), so it is not counted and must not delete itself.
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }
    int32_t createSolidColorBrush(const Color& color, ISolidColorBrush** brush) override
    {
        *brush = new Brush(color);
        return zmpi::MP_OK;
    }
    void drawEllipse(const Ellipse& e, ISolidColorBrush* brush, float strokeWidth) override
    {
        // The colour is copied now, because the brush may be released before the test looks at the
        // shapes.
        shapes.push_back({false, e, brush->getColor(), strokeWidth});
    }
    void fillEllipse(const Ellipse& e, ISolidColorBrush* brush) override
    {
        shapes.push_back({true, e, brush->getColor(), 0.0f});
    }

    std::vector<Shape> shapes;
};

// The sRGB transfer function, for an 8-bit channel.
float linear(int channel)
{
    // For example, 0x80 is 128 / 255 = 0.502 and comes out near 0.216, and 0x69 comes out near
    // 0.141. Brush colours are compared as these linear values.
    const double c = channel / 255.0;
    return static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

void expectColor(const Color& c, int r, int g, int b)
{
    EXPECT_NEAR(c.r, linear(r), 1e-4f);
    EXPECT_NEAR(c.g, linear(g), 1e-4f);
    EXPECT_NEAR(c.b, linear(b), 1e-4f);
    EXPECT_EQ(c.a, 1.0f);
}

class MidiInPanel : public testing::Test
{
protected:
    void SetUp() override
    {
        // The timer manager is shared by the whole process. The cast gives null unless its backend
        // is the manual one, and the assertion then ends the test before a real clock is waited
        // for.
        clock = dynamic_cast<zv_sdk_timers::ManualTimerBackend*>(&zv_sdk_timers::TimerManager::Instance().backend());
        ASSERT_NE(clock, nullptr);
        panel->setHost(static_cast<zmpi::IMpUserInterfaceHost2*>(&host));
        void* face = nullptr;
        ASSERT_EQ(panel->queryInterface(MP_IID_GRAPHICS4, &face), zmpi::MP_OK);
        graphics = static_cast<IMpGraphics4*>(face);
        // The query took a reference, which is returned at once. The pointer stays usable because
        // the panel's own reference lasts until TearDown.
        graphics->release();
        // Left, top, right, bottom: an area 8 wide and 14 high whose centre is (14, 27).
        graphics->arrange({10.0f, 20.0f, 18.0f, 34.0f});
        // Arranging to a new area asks for a redraw, so the count is cleared and the tests start
        // from zero.
        host.redraws = 0;
    }
    // Runs before the members are destroyed, so the host is still there while the panel goes away.
    void TearDown() override { panel->release(); }

    void activity(int32_t value)
    {
        // The value goes in before the notification, so the panel finds the new number when it is
        // told of the change.
        panel->setPin(MidiInGui::Activity, 0, sizeof(value), &value);
        panel->notifyPin(MidiInGui::Activity, 0);
    }

    std::vector<RecordingContext::Shape> render()
    {
        // A fresh context for every call, so the result holds the shapes of one drawing pass.
        RecordingContext context;
        graphics->OnRender(&context);
        return context.shapes;
    }

    RecordingGraphicsHost host;
    MidiInGui* panel = new MidiInGui;
    IMpGraphics4* graphics = nullptr;
    zv_sdk_timers::ManualTimerBackend* clock = nullptr;
};

TEST_F(MidiInPanel, TheLightIsARingedDotAtTheCentre)
{
    Size desired;
    // The panel is offered 100 x 100 and still asks for its own 8 x 14.
    graphics->measure({100.0f, 100.0f}, &desired);
    EXPECT_EQ(desired.width, 8.0f);
    EXPECT_EQ(desired.height, 14.0f);

    const auto off = render();
    ASSERT_EQ(off.size(), 2u);
    EXPECT_FALSE(off[0].filled) << "the outline first";
    EXPECT_EQ(off[0].strokeWidth, 1.0f);
    expectColor(off[0].color, 0x80, 0x80, 0x80);
    EXPECT_EQ(off[0].ellipse.centre.x, 14.0f);
    EXPECT_EQ(off[0].ellipse.centre.y, 27.0f);
    EXPECT_EQ(off[0].ellipse.radiusX, 4.5f);
    EXPECT_EQ(off[0].ellipse.radiusY, 4.5f);
    EXPECT_TRUE(off[1].filled);
    expectColor(off[1].color, 0x69, 0x69, 0x69);

    activity(1);
    const auto on = render();
    ASSERT_EQ(on.size(), 2u);
    expectColor(on[1].color, 0x00, 0xFF, 0x00);
}

TEST_F(MidiInPanel, ActivityLightsItForElevenTicksOfTenMilliseconds)
{
    activity(0);
    EXPECT_FALSE(panel->lit()) << "0 is no activity";
    activity(1);
    EXPECT_TRUE(panel->lit());
    EXPECT_EQ(host.redraws, 1);
    ASSERT_EQ(clock->runningCount(), 1u);
    EXPECT_NEAR(clock->period(clock->running()[0]), 0.01, 1e-6);

    // Five of the eleven ticks pass before the next activity. Without a restart the light would go
    // out on the sixth tick of the following loop. With it, ten more ticks leave it lit and the
    // eleventh puts it out.
    for (int tick = 0; tick < 5; ++tick)
        clock->fireAll();
    activity(2); // still lit: no redraw, the countdown starts again
    EXPECT_EQ(host.redraws, 1);
    for (int tick = 0; tick < 10; ++tick)
        clock->fireAll();
    EXPECT_EQ(host.redraws, 1);
    clock->fireAll();
    EXPECT_FALSE(panel->lit());
    EXPECT_EQ(host.redraws, 2) << "out, and redrawn";
    // The timer stops with the light, so an idle panel leaves nothing running.
    EXPECT_EQ(clock->runningCount(), 0u);
}

TEST_F(MidiInPanel, TheDrawingBaseAnswersItsFacesAndKeepsItsArea)
{
    void* faces[4] = {};
    const zmpi::MpGuid ids[4] = {MP_IID_GRAPHICS, MP_IID_GRAPHICS2, MP_IID_GRAPHICS3, MP_IID_GRAPHICS4};
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_EQ(panel->queryInterface(ids[i], &faces[i]), zmpi::MP_OK);
        // The four ids lead to one and the same pointer, so releasing through graphics returns the
        // reference that the query took.
        EXPECT_EQ(faces[i], graphics);
        graphics->release();
    }
    void* gui = nullptr;
    ASSERT_EQ(panel->queryInterface(zmpi::MP_IID_GUI_PLUGIN2B, &gui), zmpi::MP_OK);
    static_cast<zmpi::IMpUnknown*>(gui)->release();

    Rect area;
    graphics->getClipArea(&area);
    EXPECT_EQ(area, (Rect{10.0f, 20.0f, 18.0f, 34.0f}));
    graphics->arrange(area);
    EXPECT_EQ(host.redraws, 0) << "the same area is not redrawn";
    // The size is still 8 x 14 and just the position differs, which is enough for a redraw.
    graphics->arrange({0.0f, 0.0f, 8.0f, 14.0f});
    EXPECT_EQ(host.redraws, 1);

    EXPECT_EQ(graphics->onPointerDown(0, {1.0f, 1.0f}), 0);
    EXPECT_EQ(graphics->hitTest2(0, {1.0f, 1.0f}), 0);
    EXPECT_EQ(graphics->onMouseWheel(0, 1, {1.0f, 1.0f}), -1);
    EXPECT_EQ(graphics->setHover(true), -1);
}

TEST(MidiInPanelRegistry, ThePanelIsFiledAsTheGuiSideOfMidiIn)
{
    zmpi::IMpUnknown* object = CModuleFactory::Instance()->Create(2, L"MIDI In");
    ASSERT_NE(object, nullptr);
    void* face = nullptr;
    EXPECT_EQ(object->queryInterface(MP_IID_GRAPHICS4, &face), zmpi::MP_OK);
    static_cast<zmpi::IMpUnknown*>(face)->release();
    // Zero shows that the factory handed over exactly one reference and that the query's own was
    // returned. The object had no host at any point.
    EXPECT_EQ(object->release(), 0);
}
} // namespace
