#pragma once
// Drawing GUI objects of module panels: the interfaces between a panel's GUI
// object and the graphics host that lays it out, draws it through a device
// context and redraws it on request, and MpGuiGfxBase, the base of GUI
// objects that draw. This plug-in's editor hosts no module panels; the
// interfaces carry only what the panels written here use. Message thread.

#include "sdk/zmpi/gui/mp_gui_base.h"

#include <cstdint>

namespace zmpi_gui_api
{
struct Size
{
    float width = 0.0f;
    float height = 0.0f;
};

struct Point
{
    float x = 0.0f;
    float y = 0.0f;
};

struct Rect
{
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    bool operator==(const Rect&) const = default;
};

// Linear light, alpha 0 to 1.
struct Color
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
    bool operator==(const Color&) const = default;
};

struct Ellipse
{
    Point centre;
    float radiusX = 0.0f;
    float radiusY = 0.0f;
};

class ISolidColorBrush : public zmpi::IMpUnknown
{
public:
    virtual Color getColor() = 0;
};

// What a GUI object draws with while it renders.
class IDeviceContext : public zmpi::IMpUnknown
{
public:
    // An owned reference in *brush.
    virtual int32_t createSolidColorBrush(const Color& color, ISolidColorBrush** brush) = 0;
    virtual void drawEllipse(const Ellipse& ellipse, ISolidColorBrush* brush, float strokeWidth) = 0;
    virtual void fillEllipse(const Ellipse& ellipse, ISolidColorBrush* brush) = 0;
};

// The drawing face of a GUI object.
class IMpGraphics4 : public zmpi::IMpUnknown
{
public:
    virtual int32_t measure(const Size& available, Size* desired) = 0;
    virtual int32_t arrange(const Rect& finalRect) = 0;
    virtual int32_t OnRender(IDeviceContext* context) = 0;
    virtual int32_t onPointerDown(int32_t flags, Point point) = 0;
    virtual int32_t onPointerMove(int32_t flags, Point point) = 0;
    virtual int32_t onPointerUp(int32_t flags, Point point) = 0;
    virtual int32_t hitTest(Point point) = 0;
    virtual int32_t getToolTip(Point point, zmpi::IMpUnknown* text) = 0;
    virtual int32_t hitTest2(int32_t flags, Point point) = 0;
    virtual int32_t onMouseWheel(int32_t flags, int32_t delta, Point point) = 0;
    virtual int32_t setHover(bool isMouseOverMe) = 0;
    virtual int32_t getClipArea(Rect* area) = 0;
};

// The four ids under which a GUI object offers its drawing face.
inline constexpr zmpi::MpGuid MP_IID_GRAPHICS = {0xD5A0A608, 0x97F7, 0x4FFA, {0x91, 0x62, 0x06, 0x0E, 0xE1, 0x97, 0x60, 0xBF}};
inline constexpr zmpi::MpGuid MP_IID_GRAPHICS2 = {0x6AEF51B9, 0xC92A, 0x472B, {0xA5, 0x3E, 0x4A, 0x47, 0x6D, 0xF8, 0x5C, 0x85}};
inline constexpr zmpi::MpGuid MP_IID_GRAPHICS3 = {0xCE4448E5, 0x5DBC, 0x426A, {0xA9, 0x63, 0xE8, 0xCE, 0x0E, 0x2C, 0x25, 0x33}};
inline constexpr zmpi::MpGuid MP_IID_GRAPHICS4 = {0x4540C6EE, 0x98AB, 0x4C79, {0xB8, 0x57, 0x66, 0xAE, 0x64, 0x24, 0x91, 0x25}};
} // namespace zmpi_gui_api

namespace zmpi_gui
{
inline constexpr zmpi::MpGuid ZV_IID_GRAPHICS_HOST = {
    0x3F4B7A21, 0x5C0D, 0x4E8B, {0x9A, 0x61, 0x2D, 0x7E, 0x40, 0xB3, 0x15, 0xC8}};

// What a drawing GUI object asks of the host that shows it.
class IGraphicsHost : public zmpi::IMpUnknown
{
public:
    // Null: all of the object's area.
    virtual void invalidateRect(const zmpi_gui_api::Rect* area) = 0;
};

class MpGuiGfxBase : public MpGuiBase2, public zmpi_gui_api::IMpGraphics4
{
public:
    MpGuiGfxBase() = default;

    int32_t queryInterface(const zmpi::MpGuid& iid, void** out) override;
    int32_t addRef() override { return ++references_; }
    // Deletes the object on the last release.
    int32_t release() override;
    // Asks the host for the graphics host, then binds the GUI host.
    int32_t setHost(zmpi::IMpUnknown* host) override;

    // All the room offered, at least 1 by 1.
    int32_t measure(const zmpi_gui_api::Size& available, zmpi_gui_api::Size* desired) override;
    // Keeps the rectangle; a changed one is redrawn.
    int32_t arrange(const zmpi_gui_api::Rect& finalRect) override;
    int32_t OnRender(zmpi_gui_api::IDeviceContext*) override { return 0; }
    int32_t onPointerDown(int32_t, zmpi_gui_api::Point point) override { return hitTest(point); }
    int32_t onPointerMove(int32_t, zmpi_gui_api::Point point) override { return hitTest(point); }
    int32_t onPointerUp(int32_t, zmpi_gui_api::Point point) override { return hitTest(point); }
    int32_t hitTest(zmpi_gui_api::Point) override { return 0; }
    int32_t getToolTip(zmpi_gui_api::Point, zmpi::IMpUnknown*) override { return -1; }
    int32_t hitTest2(int32_t, zmpi_gui_api::Point point) override { return hitTest(point); }
    int32_t onMouseWheel(int32_t, int32_t, zmpi_gui_api::Point) override { return -1; }
    int32_t setHover(bool) override { return -1; }
    int32_t getClipArea(zmpi_gui_api::Rect* area) override;

    // The version-2 GUI face's tool tip: not offered.
    int32_t getToolTip(float, float, zmpi::IMpUnknown*) override { return -1; }

protected:
    ~MpGuiGfxBase() override = default;
    void invalidate();

    zmpi_sdk::mp_shared_ptr<IGraphicsHost> graphicsHost;
    zmpi_gui_api::Rect rect;

private:
    int32_t references_ = 1;
};
} // namespace zmpi_gui
