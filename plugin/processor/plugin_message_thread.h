#pragma once
// JUCE's Linux plug-in wrappers start JUCE and its plug-in message thread
// with an instance and stop both when the last instance goes, counting the
// instances without a lock. Hosts that make and free instances on several
// threads at once (LV2 allows it) lose counts: JUCE then stops under live
// instances, or stops the message thread while JUCE stays, its message loop
// marked as quitting, so that every later message is refused and each new
// instance waits for the message thread for ever.
//
// holdPluginMessageThread() keeps the message thread running from the first
// call until the binary is unloaded, and adds a start of JUCE's that it
// gives back only then, so that a count another instance lost never stops
// JUCE; at unload it stops the thread, then JUCE. Call it once from each instance's construction inside the LV2
// wrapper, which has started both and makes instances off the message
// thread; allocates. On the message thread it does nothing: JUCE's own tools
// (the LV2 manifest writer) make instances there without the wrapper, and
// no message thread of the plug-in's may start under them.
void holdPluginMessageThread();
