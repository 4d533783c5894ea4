/*
 * Keeps the about screen and the tooltip delay for the editor built on this base. The screen is
 * made when the credits are first shown and from then on is rescaled with each resize.
 */
#include "gui/editor/qel_editor.h"

#include <cmath>

QelEditor::QelEditor(juce::AudioProcessor& processor) : juce::AudioProcessorEditor(processor) {}

QelEditor::~QelEditor() = default;

void QelEditor::resized()
{
    if (aboutScreen == nullptr)
        return;
    const double s = static_cast<double>(getWidth()) / designWidth;
    // Zero width stops here, before the divisions by s. A width of 1575 gives s = 1.5 and bounds
    // 1050 wide.
    if (!(s > 0.0))
        return;
    aboutScreen->setTransform(juce::AffineTransform::scale(static_cast<float>(s)));
    aboutScreen->setBounds(0, 0, static_cast<int>(std::round(getWidth() / s)),
                           static_cast<int>(std::round(getHeight() / s)));
}

void QelEditor::showCredits()
{
    if (aboutScreen == nullptr)
    {
        aboutScreen = std::make_unique<CreditScreen>(this);
        addChildComponent(*aboutScreen);
    }
    // A screen just built has missed the earlier layouts, so it is scaled before it shows.
    resized();
    aboutScreen->setVisible(true);
}

void QelEditor::setTooltipDelay(int milliseconds)
{
    tooltipDelayMs = milliseconds;
    tooltipWindow.setMillisecondsBeforeTipAppears(milliseconds);
}

juce::Rectangle<int> QelEditor::monitorAreaFor(juce::Component& component) const
{
    return monitorArea ? monitorArea() : component.getParentMonitorArea();
}
