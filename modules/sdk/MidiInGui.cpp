/*
 * A countdown drives the light: onActivity loads it and starts the timer, and OnTimer runs it
 * down. Repaints are requested when a report finds the count below 0 and when the count runs out,
 * not on the ticks between. OnRender picks the fill colour through lit.
 */
#include "modules/sdk/MidiInGui.h"

#include "engine/module_factory.h"
#include "modules/link_anchors.h"
#include "sdk/gfx/gamma_lookup_tables.h"

namespace
{
zmpi::IMpUnknown* createMidiInGui()
{
    return static_cast<zmpi::IMpUserInterface2B*>(new MidiInGui);
}

constexpr int32_t kGuiSide = 2;
[[maybe_unused]] const bool registered = RegisterPlugin_lib(kGuiSide, L"MIDI In", &createMidiInGui) == 0;

// An 8-bit sRGB colour as linear light, opaque.
zmpi_gui_api::Color fromSrgb(uint32_t rgb)
{
    const auto& t = zv_sdk::gammaTables().srgbToLinear;
    return {t[(rgb >> 16) & 0xFF], t[(rgb >> 8) & 0xFF], t[rgb & 0xFF], 1.0f};
}

// Draws with a brush of one colour; the brush is released afterwards.
template <typename Draw>
void withBrush(zmpi_gui_api::IDeviceContext* context, uint32_t rgb, Draw draw)
{
    zmpi_gui_api::ISolidColorBrush* brush = nullptr;
    // Without a brush the shape is skipped and the rest of the drawing goes on.
    if (context->createSolidColorBrush(fromSrgb(rgb), &brush) != zmpi::MP_OK || !brush)
        return;
    draw(brush);
    brush->release();
}
} // namespace

void zv_static_library_init_MidiInGui() {}

MidiInGui::MidiInGui()
{
    initializePin(Activity, pinActivity, &MidiInGui::onActivity);
}

void MidiInGui::onActivity()
{
    if (pinActivity.getValue() <= 0)
        return;
    // A report that arrives while the count is running only reloads it, which keeps the light on
    // without another repaint.
    if (countdown < 0)
        invalidate();
    StartTimer(kTickMs);
    countdown = kTicksLit;
}

bool MidiInGui::OnTimer()
{
    // The test uses the value before the decrement. From 10, ten ticks return true and leave 0;
    // the eleventh leaves -1, repaints and ends the timer, so 11 x 10 ms = 110 ms.
    if (countdown-- > 0)
        return true;
    invalidate();
    return false;
}

int32_t MidiInGui::measure(const zmpi_gui_api::Size&, zmpi_gui_api::Size* desired)
{
    if (!desired)
        return zmpi::MP_FAIL;
    *desired = {8.0f, 14.0f};
    return zmpi::MP_OK;
}

int32_t MidiInGui::OnRender(zmpi_gui_api::IDeviceContext* context)
{
    if (!context)
        return zmpi::MP_FAIL;
    const zmpi_gui_api::Ellipse light{{(rect.left + rect.right) * 0.5f, (rect.top + rect.bottom) * 0.5f}, 4.5f, 4.5f};
    withBrush(context, 0x808080, [&](auto* brush) { context->drawEllipse(light, brush, 1.0f); });
    withBrush(context, lit() ? 0x00FF00 : 0x696969, [&](auto* brush) { context->fillEllipse(light, brush); });
    return zmpi::MP_OK;
}
