#pragma once
// The process-wide timer service: one repeating system timer per distinct
// interval, shared by every client that asked for it. Message thread only,
// or a thread that keeps the message thread still meanwhile; no locks.

#include "sdk/timer/timer_backend.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

namespace zv_sdk
{
class TimerClient;
}

namespace zv_sdk_timers
{
class TimerManager;

// One interval and the clients that share it (not owned).
class Timer
{
public:
    Timer(TimerManager& manager, int32_t intervalMs, zv_sdk::TimerClient* firstClient);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // (Re)creates the system timer; stays stopped while there are no clients.
    void Start();
    void Stop();
    bool isRunning() const { return handle_ != kNoTimer; }

    // One period: calls every client listed when the period began and still
    // listed when its turn comes.
    void OnTimer();

    int32_t intervalMs() const { return intervalMs_; }
    TimerHandle handle() const { return handle_; }
    const std::vector<zv_sdk::TimerClient*>& clients() const { return clients_; }

private:
    friend class TimerManager;

    TimerManager& manager_;
    TimerHandle handle_ = kNoTimer;
    int32_t intervalMs_;
    std::vector<zv_sdk::TimerClient*> clients_;
    // A timer that loses its last client during its own callout is only
    // unlinked then, and freed once the callout has returned.
    int firing_ = 0;
    bool unlinked_ = false;
};

class TimerManager
{
public:
    // Created on first use, destroyed at process exit.
    static TimerManager& Instance();
    // The manager when it exists, else null (before first use, after exit).
    static TimerManager* instanceIfAlive();

    ~TimerManager();
    TimerManager(const TimerManager&) = delete;
    TimerManager& operator=(const TimerManager&) = delete;

    void RegisterClient(zv_sdk::TimerClient* client, int32_t ms);
    // Removes the client from the first timer that lists it.
    void UnRegisterClient(zv_sdk::TimerClient* client);
    // Removes the client from every timer; for a client that goes away.
    void ForgetClient(zv_sdk::TimerClient* client);

    // The callout of a backend timer.
    void OnTimer(TimerHandle handle);

    void SetInterval(int32_t ms) { defaultIntervalMs_ = ms; }
    int32_t defaultIntervalMs() const { return defaultIntervalMs_; }

    // Moves every running timer onto another backend.
    void setBackend(std::unique_ptr<TimerBackend> backend);
    TimerBackend& backend() { return *backend_; }

    // Timers listed, running or waiting empty for a client.
    std::size_t timerCount() const;
    // The listed timer of that interval, or null.
    const Timer* findTimer(int32_t ms) const;

private:
    TimerManager();

    using TimerList = std::list<Timer>;
    void removeFrom(TimerList::iterator timer, zv_sdk::TimerClient* client, bool everyOccurrence);
    void release(TimerList::iterator timer);

    TimerList timers_;
    std::unique_ptr<TimerBackend> backend_;
    int32_t defaultIntervalMs_ = 50;
};
} // namespace zv_sdk_timers
