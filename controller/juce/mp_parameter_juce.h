#pragma once
// The controller's host-visible parameter: bound to one host parameter of the
// processor, at the position of its native tag. Edits from the editor go to
// the engine and to the host; the host's automation comes back through two
// atomics that the controller's timer consumes.

#include "controller/mp_parameter.h"

#include <atomic>
#include <string>
#include <thread>

namespace juce
{
class AudioProcessorParameter;
}

class ZvJuceController;

class MpParameterJuce : public MpParameter_native
{
public:
    MpParameterJuce(ZvJuceController* owner, int nativeTag, bool inverted);

    int getNativeTag() override { return nativeTag; }

    // Any thread (the processor's host-parameter listener): the host set this
    // normalised value. The controller's next tick applies it. Never blocks.
    void setFromHost(float normalised);
    // Message thread: the host's value when it changed since the last call.
    bool takeHostChange(float& normalised);

    // Message thread: the editor changed the value; the host follows inside a
    // gesture unless one is open already.
    void updateHostParameter() override;
    // The thread that makes a preset current: the host follows the preset's
    // value without a gesture, so no automation is recorded.
    void updateDawUnsafe(const std::string& raw) override;
    // True on the thread that updateDawUnsafe tells the host, while it does:
    // the processor's listener sees the host's echo of a preset, not an
    // edit, and passes it on to neither the engine nor the controller. The
    // host's own change on another thread meanwhile is an edit. Any thread;
    // never blocks.
    bool isApplyingPreset() const
    {
        return applyingThread_.load(std::memory_order_acquire) == std::this_thread::get_id();
    }

    // Bound once by the processor's constructor; host updates wait for it.
    void bindHostParameter(juce::AudioProcessorParameter* parameter) { hostParameter = parameter; }

    // The normalised value the host should show, mirrored when inverted,
    // clamped to 0..1 (a choice whose raw value is no item can lie outside).
    static float hostNormalised(double normalised, bool inverted);

    std::atomic<float> hostValueFromHost{0.0f};
    std::atomic<bool> hostChanged{false};
    ZvJuceController* const owner;
    const int nativeTag;
    juce::AudioProcessorParameter* hostParameter = nullptr;

private:
    // The bound host parameter while the processor lists it at nativeTag.
    juce::AudioProcessorParameter* boundHostParameter() const;

    // The thread inside updateDawUnsafe's call to the host; none otherwise.
    std::atomic<std::thread::id> applyingThread_{};
    static_assert(std::atomic<std::thread::id>::is_always_lock_free);
};
