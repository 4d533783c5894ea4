#pragma once
// Synthesised mouse events for widget tests: events are handed straight to
// a component's handlers, and the real-time modifier state can be set for a
// scope (many Linux window managers take Alt+click for themselves, so a real
// Alt-click cannot be relied on).

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vt_test
{
inline juce::MouseEvent mouseEventAt(juce::Component& component, juce::Point<int> position,
                                     juce::ModifierKeys mods = {})
{
    const auto now = juce::Time::getCurrentTime();
    const auto p = position.toFloat();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                            now, p, now, 1, false);
}

// An event at a chosen time (wheel events are told apart by their time
// stamps), optionally of a drag that began at `downPosition`.
inline juce::MouseEvent mouseEventAtTime(juce::Component& component, juce::Point<float> position, juce::Time time,
                                         juce::ModifierKeys mods = {}, bool dragged = false,
                                         juce::Point<float> downPosition = {})
{
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                            time, downPosition, time, 1, dragged);
}

// What juce::ModifierKeys::getCurrentModifiersRealtime answers while it lives.
class ScopedRealtimeModifiers
{
    // The peers' hook for the native state is protected: reached as a peer.
    struct Hook : juce::ComponentPeer
    {
        static std::function<juce::ModifierKeys()>& get() { return getNativeRealtimeModifiers; }
    };

public:
    explicit ScopedRealtimeModifiers(juce::ModifierKeys mods) : saved(Hook::get())
    {
        Hook::get() = [mods] { return mods; };
    }
    ~ScopedRealtimeModifiers() { Hook::get() = saved; }
    ScopedRealtimeModifiers(const ScopedRealtimeModifiers&) = delete;
    ScopedRealtimeModifiers& operator=(const ScopedRealtimeModifiers&) = delete;

private:
    std::function<juce::ModifierKeys()> saved;
};
} // namespace vt_test
