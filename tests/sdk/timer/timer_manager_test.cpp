/*
 * Drives timer clients with a clock that a test fires by hand, then checks who was called, which
 * timers stay listed and how many run. Each test installs a fresh backend in the one manager that
 * all tests share, so listed timers can carry over between tests while the running count starts
 * anew. Most tests register clients, fire, and compare the call log or the client list of an
 * interval. The parameterized test changes registrations, or deletes clients, from within a
 * callout.
 */
#include "sdk/timer/manual_timer_backend.h"
#include "sdk/timer/timer_client.h"
#include "sdk/timer/timer_manager.h"
#include "tools/test_support/case_names.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using zv_sdk_timers::ManualTimerBackend;
using zv_sdk_timers::Timer;
using zv_sdk_timers::TimerManager;

namespace
{
// Counts its ticks, logs them by name when given a list, and lets onTick decide the return value;
// without onTick it returns true and so stays registered. Count and log come before onTick because
// that callback may delete the client, after which its members are gone.
struct Client : zv_sdk::TimerClient
{
    explicit Client(std::vector<std::string>* calls = nullptr, std::string name = {})
        : calls(calls), name(std::move(name))
    {
    }
    bool OnTimer() override
    {
        ++count;
        if (calls)
            calls->push_back(name);
        return onTick ? onTick() : true;
    }
    std::vector<std::string>* calls;
    std::string name;
    int count = 0;
    std::function<bool()> onTick;
};

// Every test gets a fresh manual clock. Intervals differ between tests,
// because a timer whose clients returned false stays listed for the process.
class TimerService : public testing::Test
{
protected:
    void SetUp() override
    {
        auto backend = std::make_unique<ManualTimerBackend>();
        // The manager takes ownership in the next line, so the raw pointer is saved first; it only
        // borrows the backend.
        clock = backend.get();
        manager().setBackend(std::move(backend));
    }
    static TimerManager& manager() { return TimerManager::Instance(); }
    // Gives an empty list both for an interval without a timer and for a timer without clients;
    // tests that must tell the two apart ask findTimer.
    static std::vector<zv_sdk::TimerClient*> clientsAt(int ms)
    {
        const Timer* t = manager().findTimer(ms);
        return t ? t->clients() : std::vector<zv_sdk::TimerClient*>{};
    }
    ManualTimerBackend* clock = nullptr;
};

TEST_F(TimerService, ClientsOfOneIntervalShareOneTimer)
{
    std::vector<std::string> calls;
    Client a(&calls, "a"), b(&calls, "b"), c(&calls, "c");
    // Earlier tests may have left timers listed, so the total is compared with this starting
    // value. The running count needs none, as the backend is new.
    const std::size_t before = manager().timerCount();

    a.StartTimer(51);
    b.StartTimer(51);
    a.StartTimer(51); // listed once
    c.StartTimer(57);
    EXPECT_EQ(clock->runningCount(), 2u);
    EXPECT_EQ(manager().timerCount(), before + 2);
    EXPECT_EQ(clientsAt(51), (std::vector<zv_sdk::TimerClient*>{&a, &b}));

    const auto handle51 = manager().findTimer(51)->handle();
    clock->fire(handle51);
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));

    a.StopTimer();
    calls.clear();
    clock->fireAll();
    EXPECT_EQ(calls, (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(clock->runningCount(), 2u);

    b.StopTimer();
    EXPECT_EQ(manager().findTimer(51), nullptr) << "the last unregistration deletes the timer";
    EXPECT_EQ(clock->runningCount(), 1u);

    a.StopTimer(); // not registered: nothing happens
    EXPECT_EQ(clock->runningCount(), 1u);
    EXPECT_EQ(clientsAt(57), (std::vector<zv_sdk::TimerClient*>{&c}));
}

TEST_F(TimerService, ReturningFalseRemovesTheClientAndAnEmptyTimerWaits)
{
    std::vector<std::string> calls;
    Client once(&calls, "once"), keeps(&calls, "keeps"), later(&calls, "later");
    once.onTick = [] { return false; };

    once.StartTimer(52);
    keeps.StartTimer(52);
    clock->fireAll();
    clock->fireAll();
    EXPECT_EQ(calls, (std::vector<std::string>{"once", "keeps", "keeps"}));
    EXPECT_EQ(clientsAt(52), (std::vector<zv_sdk::TimerClient*>{&keeps}));

    // The last client leaving by returning false stops the timer but keeps it listed.
    keeps.onTick = [] { return false; };
    clock->fireAll();
    const Timer* t = manager().findTimer(52);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->isRunning());
    EXPECT_EQ(clock->runningCount(), 0u);

    calls.clear();
    later.StartTimer(52);
    EXPECT_EQ(manager().findTimer(52), t) << "the waiting timer is restarted, not replaced";
    EXPECT_TRUE(t->isRunning());
    clock->fireAll();
    EXPECT_EQ(calls, (std::vector<std::string>{"later"}));
}

TEST_F(TimerService, DefaultIntervalAppliesToLaterStarts)
{
    EXPECT_EQ(manager().defaultIntervalMs(), 50);
    Client running, late;
    running.StartTimer(53);
    // Called on a client, yet it sets the shared default: running stays at 53 ms, and the start
    // without an argument that follows gets 23.
    running.SetTimerIntervalMs(23);
    late.StartTimer();
    EXPECT_EQ(clientsAt(23), (std::vector<zv_sdk::TimerClient*>{&late}));
    EXPECT_EQ(clientsAt(53), (std::vector<zv_sdk::TimerClient*>{&running}));
    // The manager outlives the test, so the default goes back to the 50 that this test expects at
    // its start.
    manager().SetInterval(50);
}

TEST_F(TimerService, PeriodIsComputedInSinglePrecision)
{
    Client a, b;
    a.StartTimer(177);
    b.StartTimer(50);
    // The expected value is the float nearest to 0.177 widened to double, about 1e-9 above it; a
    // period computed in double precision would not compare equal.
    EXPECT_EQ(clock->period(manager().findTimer(177)->handle()), 0.17700000107288360595703125);
    EXPECT_EQ(clock->period(manager().findTimer(50)->handle()), 0.0500000007450580596923828125);
}

TEST_F(TimerService, DestroyedClientLeavesEveryInterval)
{
    auto twice = std::make_unique<Client>();
    Client other;
    twice->StartTimer(61);
    twice->StartTimer(62);
    other.StartTimer(62);

    twice->StopTimer(); // only the first interval that lists it
    EXPECT_EQ(manager().findTimer(61), nullptr);
    twice->StartTimer(61);

    twice.reset();
    EXPECT_EQ(manager().findTimer(61), nullptr);
    EXPECT_EQ(clientsAt(62), (std::vector<zv_sdk::TimerClient*>{&other}));
    clock->fireAll();
    EXPECT_EQ(other.count, 1);
}

// An owner that goes on another thread stops its clients early; a client
// may start again afterwards and then still leaves on destruction.
TEST_F(TimerService, StoppingAllTimersLeavesEveryIntervalAndAStartAfterItCounts)
{
    auto client = std::make_unique<Client>();
    Client other;
    client->StartTimer(66);
    client->StartTimer(67);
    other.StartTimer(67);

    client->StopAllTimers();
    EXPECT_EQ(manager().findTimer(66), nullptr);
    EXPECT_EQ(clientsAt(67), (std::vector<zv_sdk::TimerClient*>{&other}));
    clock->fireAll();
    EXPECT_EQ(client->count, 0);
    client->StopTimer(); // nothing left to stop

    client->StartTimer(66);
    clock->fireAll();
    EXPECT_EQ(client->count, 1);
    client.reset();
    EXPECT_EQ(manager().findTimer(66), nullptr);
    clock->fireAll();
    EXPECT_EQ(other.count, 3);
}

// What a client does to registrations inside its own callout.
struct InsideCase
{
    std::string name;
    // The pointers come by reference so that an action which deletes a client can also null the
    // test's own pointer; the later checks and deletes rely on that.
    std::function<void(Client*& self, Client*& neighbour)> act; // neighbour may be null
    bool withNeighbour;
    bool neighbourCalled;
    bool timerListed; // the 63 ms timer after the callout
    friend void PrintTo(const InsideCase& c, std::ostream* os) { *os << c.name; }
};

class InsideCallout : public TimerService, public testing::WithParamInterface<InsideCase>
{
};

TEST_P(InsideCallout, LeavesNoDanglingClientOrTimer)
{
    const InsideCase& c = GetParam();
    Client* self = new Client;
    Client* neighbour = c.withNeighbour ? new Client : nullptr;
    int selfCalls = 0;
    self->onTick = [&] {
        ++selfCalls;
        c.act(self, neighbour);
        return true;
    };
    self->StartTimer(63);
    self->StartTimer(64); // a second interval: must be left too when self is destroyed
    if (neighbour)
        neighbour->StartTimer(63);

    // Taken before the callout because the action may remove the 63 ms timer; the same handle is
    // fired again later, also when no timer is left behind it.
    const auto handle = manager().findTimer(63)->handle();
    clock->fire(handle);

    // Counted in a local of the test, as self->count cannot be read after the client has deleted
    // itself.
    EXPECT_EQ(selfCalls, 1);
    if (c.withNeighbour && neighbour)
    {
        EXPECT_EQ(neighbour->count, c.neighbourCalled ? 1 : 0);
    }
    EXPECT_EQ(manager().findTimer(63) != nullptr, c.timerListed);
    if (!self)
    {
        EXPECT_EQ(manager().findTimer(64), nullptr) << "a destroyed client leaves its other interval too";
    }

    // Further periods call only live clients.
    clock->fire(handle);
    // A self that is still registered acts again in these rounds, so its action has to bear
    // repeating: deleting a null neighbour or stopping an unregistered client does nothing.
    clock->fireAll();
    for (const Timer* t : {manager().findTimer(63), manager().findTimer(64)})
    {
        if (!t)
            continue;
        for (zv_sdk::TimerClient* client : t->clients())
        {
            EXPECT_TRUE(client == self || client == neighbour);
        }
    }

    // Either pointer may be null, which delete accepts. Clients still alive leave their intervals
    // here, so the next case finds 63 and 64 unlisted.
    delete self;
    delete neighbour;
    EXPECT_EQ(manager().findTimer(63), nullptr);
    EXPECT_EQ(manager().findTimer(64), nullptr);
    EXPECT_EQ(clock->runningCount(), 0u);
}

// The three flags are withNeighbour, neighbourCalled and timerListed. StopTimer leaves the 63 ms
// interval first, so a client alone there takes that timer away during its own callout, while 64
// stays.
const InsideCase kInsideCases[] = {
    {"StopsItsOwnLastRegistration", [](Client*& self, Client*&) { self->StopTimer(); }, false, false, false},
    {"DestroysItselfAlone",
     [](Client*& self, Client*&) {
         delete self;
         self = nullptr;
     },
     false, false, false},
    {"DestroysItselfBesideAnother",
     [](Client*& self, Client*&) {
         // The neighbour stands behind self in the list being walked, so it must still get its
         // call in the same round after self is gone.
         delete self;
         self = nullptr;
     },
     true, true, true},
    {"DestroysTheNextClient",
     [](Client*&, Client*& neighbour) {
         delete neighbour;
         neighbour = nullptr;
     },
     true, false, true},
    {"StopsAndRestartsItself",
     [](Client*& self, Client*&) {
         self->StopTimer();
         self->StopTimer(); // now from 64 as well
         self->StartTimer(63);
     },
     false, false, true},
};

INSTANTIATE_TEST_SUITE_P(Actions, InsideCallout, testing::ValuesIn(kInsideCases),
                         caseName<InsideCase>);
} // namespace
