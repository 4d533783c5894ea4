// An instance destroyed on the host's thread while JUCE's own message thread
// runs its timers, as JUCE's LV2 wrapper on Linux does: a tick already in
// flight when the host deletes the instance must finish before anything it
// uses goes. Each case holds one tick inside the instance and deletes the
// instance from another thread; every wait is bounded.

#include "plugin/processor/volumetra_processor.h"

#include "tools/test_support/bytes.h"
#include "tools/test_support/controller_double.h"
#include "support/juce_suite.h"
#include "tools/test_support/scoped_environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace juce
{
// JUCE's own step of its Linux message loop.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using namespace std::chrono_literals;

constexpr int kCeiling = 754212439;

// Holds the first call that passes through it until released; later calls
// pass straight on.
class Gate
{
public:
    void hold()
    {
        std::unique_lock lock(mutex_);
        if (used_)
            return;
        used_ = true;
        entered_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, 10s, [this] { return released_; });
    }
    bool waitEntered()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [this] { return entered_; });
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool used_ = false;
    bool entered_ = false;
    bool released_ = false;
};

// JUCE's message thread as its Linux plug-in wrappers run it: a thread of
// its own dispatching messages and timers while the host's thread calls in.
class MessageThread
{
public:
    MessageThread()
    {
        std::promise<void> started;
        thread_ = std::thread([this, &started] {
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            started.set_value();
            while (!stop_.load())
                if (!juce::dispatchNextMessageOnSystemQueue(true))
                    std::this_thread::sleep_for(1ms);
        });
        started.get_future().wait();
    }
    ~MessageThread()
    {
        stop_.store(true);
        thread_.join();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Holds the first value the controller hands to its editors.
class HoldingObserver final : public vt_test::RecordingObserver
{
public:
    explicit HoldingObserver(Gate& gate) : gate_(gate) {}
    int32_t setParameter(int32_t handle, ParameterFieldType field, int32_t voice, int32_t size,
                         const void* data) override
    {
        gate_.hold();
        return RecordingObserver::setParameter(handle, field, voice, size, data);
    }

private:
    Gate& gate_;
};

class ProcessorTeardown : public vt_test::JuceSuiteWithOwnHome
{
};

struct HeldTick
{
    const char* name;
    // Arranges for the instance's next tick of that timer to pass through the gate.
    std::function<void(VolumetraProcessor&, Gate&)> holdNextTick;
};

TEST_F(ProcessorTeardown, DeletionOffTheMessageThreadWaitsForATickInFlight)
{
    HoldingObserver* observer = nullptr;
    const HeldTick cases[] = {
        {"the controller's tick, applying a pending preset",
         [&observer](VolumetraProcessor& p, Gate& gate) {
             observer = new HoldingObserver(gate);
             p.controller().RegisterGui2(observer);
             auto preset = std::make_shared<DawPreset>(*p.stateManager().getPreset());
             preset->params[kCeiling].rawValues = {rawOf(-6.0f)};
             p.controller().setInterruptPreset(preset);
         }},
        {"the state manager's tick",
         [](VolumetraProcessor& p, Gate& gate) {
             ProcessorStateMgrVst3& state = p.stateManager();
             state.onTick = [previous = state.onTick, &gate] {
                 gate.hold();
                 if (previous)
                     previous();
             };
         }},
    };
    for (const HeldTick& c : cases)
    {
        SCOPED_TRACE(c.name);
        Gate gate;
        auto* p = new VolumetraProcessor();
        c.holdNextTick(*p, gate);
        {
            MessageThread messages;
            if (!gate.waitEntered())
            {
                ADD_FAILURE() << "the tick never came";
                gate.release();
                delete p;
                delete observer;
                observer = nullptr;
                continue;
            }

            std::atomic<bool> deleted{false};
            std::thread host([&] {
                delete p;
                deleted.store(true);
            });
            const auto until = std::chrono::steady_clock::now() + 300ms;
            while (!deleted.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(1ms);
            const bool deletedWhileHeld = deleted.load();
            gate.release();

            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (!deleted.load() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            if (!deleted.load())
            {
                // Waiting would hang the run: the two threads wait for each other.
                std::fprintf(stderr, "%s: deleting the instance deadlocked with its tick\n", c.name);
                std::abort();
            }
            host.join();
            EXPECT_FALSE(deletedWhileHeld) << "the instance went while its tick was still running";
        }
        delete observer;
        observer = nullptr;
    }
}
} // namespace
