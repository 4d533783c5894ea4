#pragma once
// Handles the messages already posted to the message thread (asynchronous
// notifications, triggered clicks), as the running app would before the
// next event. The build permits no modal loops, so JUCE's own dispatch-loop
// call is not available; its per-message step is.

#include <juce_events/juce_events.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace vt_test
{
inline void pumpMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}
} // namespace vt_test
