// vt-host: renders a WAV file through a VST3 plug-in binary.
#include <juce_events/juce_events.h>

#include <iostream>
#include <string>
#include <vector>

#include "tools/audio/wav_stream.h"
#include "tools/vt-host/host_cli.h"

int main(int argc, char** argv)
{
    // The message thread the plug-in's controller expects: this one.
    const juce::ScopedJuceInitialiser_GUI juce;
    vt_render::removePartialFilesOnSignals();
    return vt_host::runHost(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
