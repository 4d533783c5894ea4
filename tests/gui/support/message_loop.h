#pragma once
// Runs the messages already posted to the message thread (asynchronous
// notifications, deferred deletions) without a dispatch loop; timers are
// not waited for.

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
// JUCE's own step of its Linux message loop.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace vt_test
{
inline void dispatchPendingMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}
} // namespace vt_test
