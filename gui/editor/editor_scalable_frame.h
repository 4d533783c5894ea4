#pragma once
// The main panel: every knob, switch, meter, readout and caption of the
// face, each bound to its controller parameter by handle. User actions are
// writes through IGuiHost2; everything shown comes back through the
// controller's notifications, the echo of the panel's own writes included.
// Laid out once in the 2100 × 1120 design space; paints nothing itself, so
// the static background shows through. Message thread only.

#include "controller/gui_host2.h"
#include "gui/editor/header_panel.h"
#include "gui/editor/level_meters.h"
#include "gui/editor/parameter_attachments.h"
#include "gui/editor/vt_wave_scroller.h"
#include "gui/toolkit/buttons.h"
#include "gui/toolkit/composite_buttons.h"
#include "gui/toolkit/qel_click_target.h"
#include "gui/toolkit/qel_indent_label.h"
#include "gui/toolkit/vt_knob.h"
#include "gui/toolkit/vt_slider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// Parameter handles of the embedded description that the panel binds.
namespace panel_handles
{
inline constexpr int32_t contour = 1891074872, hardness = 2134455867, loudness = 1386128269, release = 837332475,
                         ceiling = 754212439, balance = 223184164, lufsReset = 660300672, tpl = 1912976399,
                         adc = 306011854, ai = 1345941483, inPeakL = 1912404701, inPeakR = 1135102976,
                         outPeakL = 1460466163, outPeakR = 2060800288, clipInL = 65270258, clipInR = 859258032,
                         clipOutL = 2054244362, clipOutR = 64294236, resetClipInL = 1853403802,
                         resetClipInR = 435996988, resetClipOutL = 1846693169, resetClipOutR = 1193908361,
                         hold = 1944330894, grMeter = 400721088, grReadout = 1008968745, shortTerm = 1298400694,
                         momentary = 1260956385, integrated = 135835013, lufsMode = 200603810,
                         waveform = 994642161, bypass = 1868562756, unity = 1850850224;
} // namespace panel_handles

// The editor's own readouts: RELEASE ("7.3 ms", "120 ms") and the balance,
// its argument's share first, then the rest to 100 ("30% / 70%", "5.0% /
// 95%"); one decimal below a magnitude of 10.
juce::String releaseReadout(double v);
juce::String balanceReadout(double v);

class EditorScalableFrame : public juce::Component, public HasParameterAttachments
{
public:
    explicit EditorScalableFrame(IGuiHost2& host);
    ~EditorScalableFrame() override;

    void paint(juce::Graphics&) override {}
    void resized() override;

    // Enables and disables the face from Bypass, AI and Unity, read again
    // from the controller, and starts or stops the AI-steered controls'
    // animation.
    void UpdateEnabledControls();
    // Stores a loudness reading (mode 0 integrated, 1 momentary, 2
    // short-term) and shows it when its mode is the one shown.
    void updateLufs(int mode, float value);

    HeaderPanel header;
    VtKnob contourKnob;
    ClipKnob hardnessKnob;
    VtKnob loudnessKnob;
    VtKnob releaseKnob;
    VtKnob ceilingKnob;
    VtSlider balanceSlider;
    RoundTextButton adcButton;
    TpButton tplButton;
    AiButton aiButton;
    SvgButton lufsResetButton;
    // Short-term, momentary, integrated.
    std::array<AiVuMeter, 3> lufsMeters;
    QelClickTarget inputClipReset;
    QelClickTarget outputClipReset;
    AiVuMeter inputLeftMeter, inputRightMeter, outputLeftMeter, outputRightMeter;
    // Under the input right meter, the output pair, the input left meter.
    std::array<juce::Label, 3> meterCaptions;
    CompressorMeter grMeter;
    juce::Label grReadout;
    QelClickTarget holdTarget;
    VtWaveScroller waveform;
    // "I", "M", "S" from the LUFS parameter's items.
    std::array<TextButton2, 3> lufsModeButtons;
    juce::Label lufsModeName;
    juce::Label lufsValue;
    QelIndentLabel clipCaption, limitCaption;
    juce::Label clipperCaption, limiterCaption;

    int32_t lufsMode = 0;
    std::array<float, 3> lufsReadings{};

private:
    void setUpKnobs();
    void setUpButtons();
    void setUpMeters();
    void setUpLufs();
    float normalizedOf(int32_t handle);
    void writeNormalized(int32_t handle, float value);
    // Value = -300, the floor of a meter or readout.
    void writeFloor(int32_t handle);
    void resetClipLamps(bool down, int32_t left, int32_t right, AiVuMeter& leftMeter, AiVuMeter& rightMeter);
};
