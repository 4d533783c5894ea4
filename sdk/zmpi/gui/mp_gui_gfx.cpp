/*
 * Gives a drawing GUI object its link to the graphics host: it offers the drawing face, keeps the
 * area it is given and asks for redraws. Both faces share one reference count, which starts at 1
 * for the creator.
 */
#include "sdk/zmpi/gui/mp_gui_gfx.h"

#include <algorithm>

namespace zmpi_gui
{
int32_t MpGuiGfxBase::queryInterface(const zmpi::MpGuid& iid, void** out)
{
    if (!out)
        return zmpi::MP_FAIL;
    if (iid == zmpi_gui_api::MP_IID_GRAPHICS || iid == zmpi_gui_api::MP_IID_GRAPHICS2 ||
        iid == zmpi_gui_api::MP_IID_GRAPHICS3 || iid == zmpi_gui_api::MP_IID_GRAPHICS4)
    {
        *out = static_cast<zmpi_gui_api::IMpGraphics4*>(this);
        addRef();
        return zmpi::MP_OK;
    }
    return MpGuiBase2::queryInterface(iid, out);
}

int32_t MpGuiGfxBase::release()
{
    const int32_t left = --references_;
    if (left == 0)
        delete this;
    return left;
}

int32_t MpGuiGfxBase::setHost(zmpi::IMpUnknown* host)
{
    // Stays null without a host; invalidate then does nothing.
    void* found = nullptr;
    if (host)
        host->queryInterface(ZV_IID_GRAPHICS_HOST, &found);
    graphicsHost.attach(static_cast<IGraphicsHost*>(found));
    return MpGuiBase2::setHost(host);
}

int32_t MpGuiGfxBase::measure(const zmpi_gui_api::Size& available, zmpi_gui_api::Size* desired)
{
    if (!desired)
        return zmpi::MP_FAIL;
    // Room of 0 by 300 gives a desired size of 1 by 300.
    desired->width = std::max(available.width, 1.0f);
    desired->height = std::max(available.height, 1.0f);
    return zmpi::MP_OK;
}

int32_t MpGuiGfxBase::arrange(const zmpi_gui_api::Rect& finalRect)
{
    if (finalRect == rect)
        return zmpi::MP_OK;
    // Stored before the redraw request, so a host that calls getClipArea from within it reads the
    // new area.
    rect = finalRect;
    invalidate();
    return zmpi::MP_OK;
}

int32_t MpGuiGfxBase::getClipArea(zmpi_gui_api::Rect* area)
{
    if (!area)
        return zmpi::MP_FAIL;
    *area = rect;
    return zmpi::MP_OK;
}

void MpGuiGfxBase::invalidate()
{
    if (graphicsHost)
        graphicsHost->invalidateRect(nullptr);
}
} // namespace zmpi_gui
