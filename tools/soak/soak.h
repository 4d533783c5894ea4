#pragma once
// vt-soak: the built VST3 binary hosted as a DAW hosts it (JUCE's
// VST3PluginFormat, as vt-host), run for a long time under everything a
// session does at once:
// - the audio thread feeds a long, loud signal block after block, as fast as
//   the plug-in takes it;
// - a second thread automates every host parameter at random;
// - the message thread switches presets (states from the preset folder),
//   saves and restores the state, opens and closes the editor, and now and
//   then changes the block size and the sample rate.
// Checked meanwhile and afterwards: no output sample is NaN or infinite; no
// output sample exceeds the ceiling in effect (outside bypass and the
// latency after a change); the latency reported equals the latency an
// impulse measures after every rate or block change; the last saved state
// restores, in a fresh instance, to the same parameter values and saves to
// the same text. The editor needs a display (xvfb-run gives one).

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace vt_soak
{
struct SoakOptions
{
    std::string plugin;
    std::string presets;   // a folder of .xmlpreset files
    double seconds = 60.0; // wall-clock time
    uint32_t seed = 45;
    bool editor = true;
};

// Parses the command line (without the program name); throws
// std::runtime_error with the line to show.
SoakOptions parseSoakArguments(const std::vector<std::string>& args);

// The whole soak, on the message thread; returns 0 when every check held.
// What was done and what was checked goes to `out`, each failure as one
// line to `err`. A session that overruns its length by a minute, or a wait
// for one of its threads that takes 20 s, is taken as hung: the process
// says what it waited for, prints every thread's stack (through gdb, where
// installed) and aborts. The watch lasts until endSessionWatch.
int runSoak(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Ends the watch over the session; main calls it once JUCE has shut down and
// unloaded the plug-in.
void endSessionWatch();
} // namespace vt_soak
