#pragma once
// Keeps JUCE's message thread between two messages for as long as it lives,
// so that no timer callback is in flight and none starts: the safe place to
// start or stop the timers of an instance that the host creates or deletes on
// a thread of its own (JUCE's LV2 wrapper on Linux does both while its own
// message thread runs the timers). On the message thread, or where no message
// manager exists, it holds nothing.
//
// It waits for the message to finish that is running; never create one while
// holding anything that message may wait for, and keep what runs under it
// short: every instance's editor and timers wait meanwhile.

#include <juce_events/juce_events.h>

#include <optional>

class MessageThreadHold
{
public:
    MessageThreadHold()
    {
        const juce::MessageManager* messages = juce::MessageManager::getInstanceWithoutCreating();
        if (messages && !messages->currentThreadHasLockedMessageManager())
            lock_.emplace();
    }
    MessageThreadHold(const MessageThreadHold&) = delete;
    MessageThreadHold& operator=(const MessageThreadHold&) = delete;

private:
    std::optional<juce::MessageManagerLock> lock_;
};
