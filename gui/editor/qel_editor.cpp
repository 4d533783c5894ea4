#include "gui/editor/qel_editor.h"

QelEditor::QelEditor(juce::AudioProcessor& processor) : juce::AudioProcessorEditor(processor) {}
