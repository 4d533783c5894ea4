#pragma once
// "MIDI In", panel side: a small light that turns green when the processing
// side reports activity and goes out about 110 ms after the last report.

#include "sdk/timer/timer_client.h"
#include "sdk/zmpi/gui/mp_gui_gfx.h"

class MidiInGui : public zmpi_gui::MpGuiGfxBase, public zv_sdk::TimerClient
{
public:
    enum Pin
    {
        Activity,
    };
    static constexpr int32_t kTickMs = 10;
    static constexpr int32_t kTicksLit = 10;

    MidiInGui();

    // 8 by 14 units.
    int32_t measure(const zmpi_gui_api::Size& available, zmpi_gui_api::Size* desired) override;
    int32_t OnRender(zmpi_gui_api::IDeviceContext* context) override;
    bool OnTimer() override;

    bool lit() const { return countdown > 0; }

private:
    void onActivity();

    MpGuiPin<int32_t> pinActivity;
    int32_t countdown = -1; // below 0: the light is off
};
