#include "gui/editor/volumetra_editor.h"

#include "gui/editor/editor_settings_file.h"
#include "gui/toolkit/pixel_snapper.h"

#include <cmath>

VolumetraEditor::VolumetraEditor(juce::AudioProcessor& processor, IGuiHost2* controller)
    : QelEditor(processor), mainPanel(*controller)
{
    // Fonts without a typeface of their own resolve through JUCE's default
    // look-and-feel; ours keeps them to the embedded faces.
    QelLookAndFeel::useAsDefaultLookAndFeel();
    setLookAndFeel(&lookAndFeel);
    lookAndFeel.applyEditorColours();

    const auto stored = EditorSettingsFile::get().getValue("zoom", {});
    auto text = stored.getCharPointer();
    auto z = static_cast<float>(juce::CharacterFunctions::readDoubleValue(text));
    zoom = 0.0f; // so setZoom never takes its "unchanged" exit here
    // A stored infinity or NaN is out of range too.
    if (!std::isfinite(z) || z > 5.0f || z < 0.1f)
        z = 1.0f;
    setZoom(z);

    auto& header = getHeader();
    header.makerLogoButton.onClick = [this] { showCredits(); };
    header.productLogo.onClick = [this](const juce::MouseEvent&) { showCredits(); };
    header.tooltipsButton.buttonState.onStateChanged = [this](bool on) { setTooltipDelay(on ? 200 : tipsOffDelayMs); };

    background.setBufferedToImage(true);
    addAndMakeVisible(background);
    addAndMakeVisible(mainPanel);
}

VolumetraEditor::~VolumetraEditor()
{
    setLookAndFeel(nullptr);
    // Components of this editor are going; their addresses may be reused.
    PixelSnapper2::clearInstances();
}

void VolumetraEditor::setZoom(float newZoom)
{
    if (!(newZoom < zoom) && !(newZoom > zoom))
        return;
    EditorSettingsFile::get().setValue("zoom", juce::var(static_cast<double>(newZoom)));
    showAtZoom(newZoom);
}

void VolumetraEditor::showAtZoom(float newZoom)
{
    zoom = newZoom;
    const auto width = static_cast<int>(std::round(static_cast<float>(designWidth) * zoom));
    const auto height = static_cast<int>(std::round(static_cast<float>(designHeight) * zoom));
    setBounds(getX(), getY(), width, height);
    // The engraved captions' inner shadows depend on the scale.
    mainPanel.clipCaption.resetBlurs();
    mainPanel.limitCaption.resetBlurs();
}

void VolumetraEditor::resized()
{
    const float scale = static_cast<float>(getWidth()) / 1050.0f;
    PixelSnapper::invalidateAll();

    const auto transform = juce::AffineTransform::scale(0.5f * scale);
    mainPanel.setTransform(transform);
    mainPanel.setBounds(0, 0, 2100, 1120);
    background.setTransform(transform);
    background.repaint();
    background.setBounds(0, 0, 2100, 1120);
    QelEditor::resized();
}
