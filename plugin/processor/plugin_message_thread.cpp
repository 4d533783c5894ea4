#include "plugin/processor/plugin_message_thread.h"

// The plug-in message thread runs JUCE's X11 event source: its class needs
// JUCE's X11 declarations.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include <deque>
#include <mutex>
#include <optional>

namespace
{
class HeldJuce
{
public:
    HeldJuce() : messageThread_(std::in_place) {}
    HeldJuce(const HeldJuce&) = delete;
    HeldJuce& operator=(const HeldJuce&) = delete;

    // At unload, when no instance is left: the thread stops, then JUCE, as
    // it would with the last instance had no count been lost; a count lost
    // the other way would leave JUCE's threads running into the unload.
    ~HeldJuce()
    {
        messageThread_.reset();
        starts_.clear();
        juce::shutdownJuce_GUI();
    }

    void addStart()
    {
        const std::lock_guard hold(lock_);
        starts_.emplace_back();
    }

private:
    std::mutex lock_;
    // One per instance ever made, kept until unload: instances made at the
    // same time lose counts of JUCE's, and these keep its count above none
    // while any instance lives.
    std::deque<juce::ScopedJuceInitialiser_GUI> starts_;
    std::optional<juce::SharedResourcePointer<juce::MessageThread>> messageThread_;
};
} // namespace

void holdPluginMessageThread()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        return;
    static HeldJuce held;
    held.addStart();
}
