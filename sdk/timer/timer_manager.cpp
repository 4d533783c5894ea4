/*
 * Shares one backend timer among the clients that ask for the same interval. TimerClient calls go
 * to the single TimerManager, which finds or creates the Timer for that interval; the backend
 * calls back with a handle, and the manager passes the callout to the matching Timer, which calls
 * its clients. Clients may register or unregister during those calls, so a Timer emptied by
 * unregistration in mid-callout is only marked unlinked, and erased when the callout returns. One
 * emptied by clients returning false stays listed, stopped.
 */
#include "sdk/timer/timer_manager.h"

#include "sdk/timer/manual_timer_backend.h"
#include "sdk/timer/timer_client.h"

#include <algorithm>

namespace zv_sdk_timers
{
namespace
{
// Lets clients destroyed after the manager at process exit find null rather than reach a dead
// object.
TimerManager* liveManager = nullptr;

bool lists(const std::vector<zv_sdk::TimerClient*>& clients, const zv_sdk::TimerClient* client)
{
    return std::find(clients.begin(), clients.end(), client) != clients.end();
}
} // namespace

Timer::Timer(TimerManager& manager, int32_t intervalMs, zv_sdk::TimerClient* firstClient)
    : manager_(manager), intervalMs_(intervalMs), clients_{firstClient}
{
}

Timer::~Timer()
{
    Stop();
}

void Timer::Start()
{
    Stop();
    if (clients_.empty())
        return;
    // The period is computed in single precision: 177 ms is 0.1770000010728836 s.
    const double period = static_cast<double>(static_cast<float>(intervalMs_) * 0.001f);
    handle_ = manager_.backend().startRepeating(period, manager_);
}

void Timer::Stop()
{
    if (!isRunning())
        return;
    manager_.backend().stop(handle_);
    handle_ = kNoTimer;
}

void Timer::OnTimer()
{
    // Clients may register or unregister, themselves or others, during the calls.
    const std::vector<zv_sdk::TimerClient*> snapshot = clients_;
    for (zv_sdk::TimerClient* client : snapshot)
    {
        // An earlier call may have destroyed this client, so its pointer is only compared until
        // the live list confirms it.
        if (!lists(clients_, client))
            continue;
        if (!client->OnTimer())
            std::erase(clients_, client);
    }
    // An empty timer waits, stopped and listed, for the next registration.
    if (clients_.empty() && isRunning())
        Stop();
}

TimerManager::TimerManager() : backend_(std::make_unique<ManualTimerBackend>())
{
    liveManager = this;
}

TimerManager::~TimerManager()
{
    for (Timer& timer : timers_)
        timer.Stop();
    // ~Timer reaches the backend through the manager, and backend_, declared after timers_, would
    // be destroyed first, so the list is emptied here by hand.
    timers_.clear();
    liveManager = nullptr;
}

TimerManager& TimerManager::Instance()
{
    static TimerManager timerManager_;
    return timerManager_;
}

TimerManager* TimerManager::instanceIfAlive()
{
    return liveManager;
}

void TimerManager::RegisterClient(zv_sdk::TimerClient* client, int32_t ms)
{
    for (Timer& timer : timers_)
    {
        if (timer.unlinked_ || timer.intervalMs_ != ms)
            continue;
        if (!lists(timer.clients_, client))
            timer.clients_.push_back(client);
        // Covers a timer that waits empty as well as one whose earlier start the backend refused.
        if (!timer.isRunning())
            timer.Start();
        return;
    }
    timers_.emplace_back(*this, ms, client).Start();
}

void TimerManager::UnRegisterClient(zv_sdk::TimerClient* client)
{
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
    {
        if (!it->unlinked_ && lists(it->clients_, client))
        {
            removeFrom(it, client, false);
            return;
        }
    }
}

void TimerManager::ForgetClient(zv_sdk::TimerClient* client)
{
    for (auto it = timers_.begin(); it != timers_.end();)
    {
        // Taken first because removeFrom may erase the node that `it` points to.
        const auto next = std::next(it);
        if (!it->unlinked_ && lists(it->clients_, client))
            removeFrom(it, client, true);
        it = next;
    }
}

void TimerManager::removeFrom(TimerList::iterator timer, zv_sdk::TimerClient* client, bool everyOccurrence)
{
    auto& clients = timer->clients_;
    // Both callers have checked that the client is listed, so the find below cannot yield end().
    if (everyOccurrence)
        std::erase(clients, client);
    else
        clients.erase(std::find(clients.begin(), clients.end(), client));
    if (clients.empty())
        release(timer);
}

void TimerManager::release(TimerList::iterator timer)
{
    timer->Stop();
    // While firing_ is above 0, Timer::OnTimer is still running on this object, so erasing the
    // node would destroy it under its own loop.
    if (timer->firing_ > 0)
        timer->unlinked_ = true;
    else
        timers_.erase(timer);
}

void TimerManager::OnTimer(TimerHandle handle)
{
    if (handle == kNoTimer)
        return;
    const auto it = std::find_if(timers_.begin(), timers_.end(), [handle](const Timer& t) {
        return !t.unlinked_ && t.handle_ == handle;
    });
    if (it == timers_.end())
        return;

    ++it->firing_;
    it->OnTimer();
    --it->firing_;
    if (it->unlinked_ && it->firing_ == 0)
        timers_.erase(it);
}

void TimerManager::setBackend(std::unique_ptr<TimerBackend> backend)
{
    if (!backend)
        return;
    // The pointers stay valid because list nodes do not move, and each Stop must reach the old
    // backend, which issued the handle, before it is replaced.
    std::vector<Timer*> wasRunning;
    for (Timer& timer : timers_)
    {
        if (timer.isRunning())
        {
            wasRunning.push_back(&timer);
            timer.Stop();
        }
    }
    backend_ = std::move(backend);
    for (Timer* timer : wasRunning)
        timer->Start();
}

std::size_t TimerManager::timerCount() const
{
    return static_cast<std::size_t>(
        std::count_if(timers_.begin(), timers_.end(), [](const Timer& t) { return !t.unlinked_; }));
}

const Timer* TimerManager::findTimer(int32_t ms) const
{
    for (const Timer& timer : timers_)
        if (!timer.unlinked_ && timer.intervalMs_ == ms)
            return &timer;
    return nullptr;
}
} // namespace zv_sdk_timers

namespace zv_sdk
{
using zv_sdk_timers::TimerManager;

TimerClient::~TimerClient()
{
    if (mayBeListed_)
        StopAllTimers();
}

void TimerClient::StartTimer(int32_t ms)
{
    mayBeListed_ = true;
    TimerManager::Instance().RegisterClient(this, ms);
}

void TimerClient::StartTimer()
{
    mayBeListed_ = true;
    TimerManager& manager = TimerManager::Instance();
    manager.RegisterClient(this, manager.defaultIntervalMs());
}

void TimerClient::StopAllTimers()
{
    if (TimerManager* manager = TimerManager::instanceIfAlive())
        manager->ForgetClient(this);
    mayBeListed_ = false;
}

void TimerClient::SetTimerIntervalMs(int32_t ms)
{
    TimerManager::Instance().SetInterval(ms);
}

void TimerClient::StopTimer()
{
    if (!mayBeListed_)
        return;
    // mayBeListed_ stays set, as the client may still be listed under other intervals.
    if (TimerManager* manager = TimerManager::instanceIfAlive())
        manager->UnRegisterClient(this);
}
} // namespace zv_sdk
