/*
 * Tests what the controller does on its timer tick. One part is a startup countdown, which can end
 * with a message to the engine and which a preset change starts again. The other is reading
 * queueToGui: a test posts messages as the engine would, calls tick() and checks the parameters,
 * the observer's calls and the reports of host gestures. Several messages can wait in the queue
 * for one tick, so a message that is not understood must still be consumed to its end.
 */
#include "controller_fixture.h"

#include "sdk/timer/manual_timer_backend.h"
#include "sdk/timer/timer_manager.h"
#include "tools/test_support/bytes.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
using namespace vt_test;

constexpr int32_t kPpc = 0x70706300;
constexpr int32_t kEipc = 0x45495043;  // 'EIPC'

// The observer is registered after Initialize(), and the tests count its calls from there.
class Tick : public ControllerTest
{
protected:
    Tick()
    {
        controller.Initialize(shippedDescription());
        controller.RegisterGui2(&observer);
    }

    ControllerDouble controller;
    RecordingObserver observer;
};

TEST_F(Tick, StartupPeriodEndsOnTick58AndTurnsOnTheIgnoreMode)
{
    controller.emulateIgnorePC = true;
    // The loop checks after every tick, so a countdown that ends early is reported with its tick
    // number.
    for (int tick = 1; tick <= 57; ++tick)
    {
        controller.tick();
        ASSERT_FALSE(controller.ignoreProgramChangeActive()) << "tick " << tick;
    }
    EXPECT_TRUE(controller.sent().empty());

    controller.tick();
    EXPECT_EQ(controller.sent(), (std::vector<QueueMessage>{{-4, kEipc, ""}}));
    EXPECT_TRUE(controller.ignoreProgramChangeActive());
    EXPECT_TRUE(controller.stateIgnoresProgramChange);

    // The countdown runs out once; a hundred further ticks must not repeat the message.
    controller.ticks(100);
    EXPECT_TRUE(controller.sent().empty());
}

TEST_F(Tick, PresetChangeDuringStartupRestartsTheCountdown)
{
    controller.emulateIgnorePC = true;
    controller.ticks(50);
    controller.OnEndPresetChange();
    // The restart discards the 50 ticks already counted. Ticks 51 to 107 stay silent, and the full
    // 58 are reached at 50 + 58 = 108.
    controller.ticks(57);
    EXPECT_TRUE(controller.sent().empty());
    controller.tick();  // tick 108
    EXPECT_EQ(controller.sent().size(), 1u);

    // After the period it changes nothing.
    controller.OnEndPresetChange();
    controller.ticks(60);
    EXPECT_TRUE(controller.sent().empty());
}

TEST_F(Tick, WithoutEmulatedIgnoreModeTheExpirySendsNothing)
{
    controller.emulateIgnorePC = false;
    controller.ticks(60);
    EXPECT_TRUE(controller.sent().empty());
    EXPECT_FALSE(controller.ignoreProgramChangeActive());
    // The two flags are separate: this one is set at the end of the period even when
    // emulateIgnorePC is off and nothing is sent.
    EXPECT_TRUE(controller.stateIgnoresProgramChange);  // the concrete controller's part still runs
}

TEST_F(Tick, ValueFromTheEngineReachesObserversAndHoldsAGrab)
{
    // origin byte, voice 0, the value, end mark
    post(controller.queueToGui, kLoudness, kPpc, bytes({0}) + rawOf(int32_t{0}) + rawOf(12.0f) + rawOf(int32_t{-1}));
    controller.tick();

    EXPECT_EQ(controller.parameter(kLoudness).rawValues.front(), rawOf(12.0f));
    ASSERT_EQ(observer.calls.size(), 2u);
    EXPECT_EQ(observer.calls[0], (RecordingObserver::Call{kLoudness, zmpi::Field::Value, 0, rawOf(12.0f)}));
    // Observers hear a value twice, first as it is and then normalised: 12 / 30 = 0.4.
    EXPECT_EQ(observer.calls[1], (RecordingObserver::Call{kLoudness, zmpi::Field::Normalized, 0, rawOf(12.0f / 30.0f)}));
    // The engine's value goes nowhere else.
    EXPECT_TRUE(controller.sent().empty());

    // The host gesture stays open for four 50 ms ticks after the last value.
    EXPECT_EQ(controller.grabReports, (std::vector<std::pair<int, bool>>{{kLoudness, true}}));
    // The cast is valid only while the manual backend is the installed one. With it, time advances
    // just when the test fires the timer.
    auto& clock = static_cast<zv_sdk_timers::ManualTimerBackend&>(zv_sdk_timers::TimerManager::Instance().backend());
    const auto* timer = zv_sdk_timers::TimerManager::Instance().findTimer(50);
    ASSERT_NE(timer, nullptr);
    for (int i = 0; i < 4; ++i)
        clock.fire(timer->handle());
    // Four fires add no report, so the opening one is still alone. The fifth closes the gesture.
    EXPECT_EQ(controller.grabReports.size(), 1u);
    clock.fire(timer->handle());
    EXPECT_EQ(controller.grabReports.back(), (std::pair<int, bool>{kLoudness, false}));
}

TEST_F(Tick, MessagesForNoParameterAreConsumedWithoutDisturbingTheNext)
{
    struct Presenter : ZV2::IPresenter
    {
        void onControllerDestroyed() override {}
        // The bytes are copied during the call, so the test does not depend on how long the
        // message buffer lives.
        void onModuleMessage(int32_t id, int32_t size, const void* data, int32_t handle) override
        {
            got = {id, size, handle};
            bytesGot.assign(static_cast<const char*>(data), static_cast<size_t>(size));
        }
        std::array<int32_t, 3> got{};
        std::string bytesGot;
    };

    // No presenter is set yet, so even the 'sdk' message has no receiver. The value posted last
    // shows that reading went on at the right place.
    post(controller.queueToGui, 7, id_to_long("ltnc"), std::string(8, 'x'));
    post(controller.queueToGui, 8, id_to_long("sdk"), rawOf(int32_t{0x41}) + rawOf(int32_t{4}) + "abcd");
    post(controller.queueToGui, 9, id_to_long("mbox"), "a message box");
    post(controller.queueToGui, kLoudness, kPpc, bytes({1}) + rawOf(int32_t{0}) + rawOf(3.0f) + rawOf(int32_t{-1}));
    controller.tick();
    EXPECT_EQ(controller.parameter(kLoudness).rawValues.front(), rawOf(3.0f));

    Presenter presenter;
    controller.setMainPresenter(&presenter);
    post(controller.queueToGui, 8, id_to_long("sdk"), rawOf(int32_t{0x41}) + rawOf(int32_t{4}) + "abcd");
    post(controller.queueToGui, kLoudness, kPpc, bytes({1}) + rawOf(int32_t{0}) + rawOf(4.0f) + rawOf(int32_t{-1}));
    controller.tick();
    // The message's id and size come from its payload, while the 8 is the handle it was posted to.
    EXPECT_EQ(presenter.got, (std::array<int32_t, 3>{0x41, 4, 8}));
    EXPECT_EQ(presenter.bytesGot, "abcd");
    EXPECT_EQ(controller.parameter(kLoudness).rawValues.front(), rawOf(4.0f));
    // The presenter is a local object and is destroyed before the controller, so it has to be
    // detached first.
    controller.setMainPresenter(nullptr);
}

TEST_F(Tick, LearnResultSetsTheBindingAndTellsObservers)
{
    // The payload is just the new binding, without the origin byte, voice or end mark of a value
    // message.
    post(controller.queueToGui, kRelease, id_to_long("lern"), rawOf(int32_t{0x02000010}));
    controller.tick();
    EXPECT_EQ(controller.parameter(kRelease).midiController, 0x02000010);
    ASSERT_EQ(observer.calls.size(), 1u);
    EXPECT_EQ(observer.calls[0].field, zmpi::Field::Automation);
}

TEST_F(Tick, DamagedValueFromTheEngineStopsReading)
{
    // A voice far beyond any polyphony, and a size longer than the message.
    post(controller.queueToGui, kRelease, kPpc, bytes({0}) + rawOf(int32_t{1 << 30}) + rawOf(5.0f));
    post(controller.queueToGui, 100004, kPpc, bytes({0}) + rawOf(int32_t{0}) + rawOf(int32_t{1000}) + "ab");
    controller.tick();
    // Voice 1 << 30 must not make the list of voices grow. RELEASE keeps its one voice and its 20.
    EXPECT_EQ(controller.parameter(kRelease).rawValues.size(), 1u);
    EXPECT_EQ(controller.parameter(kRelease).rawValues.front(), rawOf(20.0f));
    // The text claims 1000 bytes but two follow, so the old name has to stay.
    EXPECT_EQ(controller.parameter(100004).rawValues.front(), wideRaw(L"Full Reset"));
}
} // namespace
