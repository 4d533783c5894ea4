// The behaviour both module bases share: per-time-stamp event delivery,
// block splitting, streaming counts and the sleep countdown. Each case runs
// on zmpi::Processor, MpBase and MpBase2 through the same small module.

#include "sdk/zmpi/mp_base.h"
#include "sdk/zmpi/processor.h"
#include "tools/test_support/classic_hosts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace zmpi_test;

// NewerHarness passes these numbers on as event types, while ClassicHarness adds 100 to them, so
// the values matter and not just the names.
enum Kind
{
    Set = 0,
    Start = 1,
    Stop = 2,
    Midi = 3,
    Graph = 4,
};

struct Ev
{
    int32_t time;
    Kind kind;
    int32_t pin;
    float value = 0.0f;
};

// Pin numbers of the test module, the same on every base.
constexpr int32_t kSpy0 = 0;
constexpr int32_t kSpy1 = 1;
constexpr int32_t kCtrl = 2;
constexpr int32_t kMidi = 3;
constexpr int32_t kAudioIn = 4;
constexpr int32_t kAudioOut = 5;

// Writes what a module experiences as one line of tokens: r is a render as position+count, p, x
// and q are the three event passes of a spy pin, G is graph start, S or Sc is onSetPins and M is a
// MIDI message. Modules on different bases write the same tokens, so one expected string can serve
// them.
struct Recorder
{
    std::string trace;
    bool traceRenders = true;
    int rendered = 0;

    void add(const std::string& token)
    {
        if (!trace.empty())
            trace += ' ';
        trace += token;
    }

    void render(int32_t position, int32_t count)
    {
        rendered += count;
        if (traceRenders)
            add("r" + std::to_string(position) + "+" + std::to_string(count));
    }
};

// A value of 0 on the control pin makes the output static, 1 streaming.
template <typename Out>
void react(bool updated, float value, Out& out)
{
    // onSetPins also runs for changes on other pins; without this check the stored control value
    // would be applied again each time and could undo a later setStreaming.
    if (!updated)
        return;
    // Other values leave streaming alone, which lets cases send 3 or 5 just to mark the pin
    // updated.
    if (value == 0.0f)
        out.setStreaming(false);
    else if (value == 1.0f)
        out.setStreaming(true);
}

// ---------------------------------------------------------------- newer base

class NewerSpy : public zmpi::PinBase
{
public:
    Recorder* rec = nullptr;

    zmpi::PinDatatype getDatatype() const override { return zmpi::PinDatatype::Int32; }
    zmpi::PinDirection getDirection() const override { return zmpi::PinDirection::In; }
    void preProcessEvent(const zmpi::api::Event*) override { rec->add("p" + std::to_string(index_)); }
    void processEvent(const zmpi::api::Event*) override
    {
        rec->add("x" + std::to_string(index_) + "@" + std::to_string(owner_->blockPosition));
    }
    void postProcessEvent(const zmpi::api::Event*) override { rec->add("q" + std::to_string(index_)); }
};

// The module under test on zmpi::Processor. Its constructor registers no pins by hand, and the
// members are declared in the order of the numbers kSpy0 to kAudioOut; keep the two in step.
class NewerModule : public zmpi::Processor
{
public:
    explicit NewerModule(Recorder& r) : rec(r)
    {
        spy0.rec = spy1.rec = &r;
        setSubProcess(&NewerModule::subProcess);
    }

    Recorder& rec;
    NewerSpy spy0;
    NewerSpy spy1;
    zmpi::ControlPin<float, zmpi::PinDirection::In> ctrl;
    zmpi::MidiInPin midi;
    zmpi::AudioInPin audioIn;
    zmpi::AudioOutPin audioOut;

    void subProcess(int32_t n) { rec.render(blockPosition, n); }
    void onGraphStart() override
    {
        rec.add("G");
        // The override just adds a token; the base's own graph start handling still has to run.
        Processor::onGraphStart();
    }
    void onSetPins() override
    {
        rec.add(ctrl.updated ? "Sc" : "S");
        react(ctrl.updated, ctrl.value, audioOut);
    }
    void onMidiMessage(int32_t pin, std::span<const uint8_t> bytes) override
    {
        rec.add("M" + std::to_string(pin) + ":" + std::to_string(bytes.size()));
    }
};

// ---------------------------------------------------------------- classic bases

class ClassicSpy : public MpPinBase
{
public:
    Recorder* rec = nullptr;

    EPlugDataType getDatatype() const override { return DT_INT; }
    int32_t getDirection() const override { return MP_IN; }
    void preProcessEvent(const zmpi::MpEvent*) override { rec->add("p" + std::to_string(id_)); }
    void processEvent(const zmpi::MpEvent*) override
    {
        rec->add("x" + std::to_string(id_) + "@" + std::to_string(plugin_->blockPosition));
    }
    void postProcessEvent(const zmpi::MpEvent*) override { rec->add("q" + std::to_string(id_)); }
};

// The same module for MpBase and MpBase2. Members of Base are reached through this-> because Base
// depends on the template parameter and plain names would not be looked up in it.
template <typename Base>
class ClassicModule : public Base
{
public:
    explicit ClassicModule(Recorder& r) : rec(r)
    {
        spy0.rec = spy1.rec = &r;
        // No ids are given, so the order of these calls has to follow the numbers kSpy0 to
        // kAudioOut.
        this->initializePin(spy0);
        this->initializePin(spy1);
        this->initializePin(ctrl);
        this->initializePin(midi);
        this->initializePin(audioIn);
        this->initializePin(audioOut);
        // The setSubProcess of MpBase takes a method with an offset, the other one a method with a
        // count alone. With if constexpr the branch not taken is not instantiated, so it need not
        // compile for that base.
        if constexpr (std::is_same_v<Base, MpBase>)
            this->setSubProcess(&ClassicModule::subProcessWithOffset);
        else
            this->setSubProcess(&ClassicModule::subProcess);
    }

    Recorder& rec;
    ClassicSpy spy0;
    ClassicSpy spy1;
    MpControlPin<float, MP_IN> ctrl;
    MidiInPin midi;
    AudioInPin audioIn;
    AudioOutPin audioOut;

    void subProcess(int32_t n) { rec.render(this->blockPosition, n); }
    void subProcessWithOffset(int32_t offset, int32_t n) { rec.render(offset, n); }
    void onGraphStart() override
    {
        rec.add("G");
        Base::onGraphStart();
    }
    void onSetPins() override
    {
        rec.add(ctrl.updated ? "Sc" : "S");
        react(ctrl.updated, ctrl.value, audioOut);
    }
    void onMidiMessage(int32_t pin, const uint8_t*, int32_t size) override
    {
        rec.add("M" + std::to_string(pin) + ":" + std::to_string(size));
    }
};

// ---------------------------------------------------------------- harnesses

enum class BaseKind
{
    Processor,
    MpBase,
    MpBase2,
};

// The names given to the enumerators become part of the test names, so they have to stay within
// letters, digits and underscores.
const char* baseName(BaseKind kind)
{
    switch (kind)
    {
    case BaseKind::Processor:
        return "Processor";
    case BaseKind::MpBase:
        return "MpBase";
    case BaseKind::MpBase2:
        return "MpBase2";
    }
    return "?";
}

bool isClassic(BaseKind kind)
{
    return kind != BaseKind::Processor;
}

// Hides the base under test so that a test body is written once. A harness owns a fake host and a
// module, turns Ev lists into the base's own events and shows the state the tests compare.
class Harness
{
public:
    virtual ~Harness() = default;
    virtual void process(int32_t count, const std::vector<Ev>& events) = 0;
    virtual void setSleep(bool allowed) = 0;
    virtual void setOutputStreaming(bool streaming) = 0;
    virtual int32_t streamingPinCount() const = 0;
    virtual bool inputUpdated() const = 0;
    virtual bool controlUpdated() const = 0;
    virtual CallLog& log() = 0;

    // Sits in the base class so that it is built before a derived constructor hands it to the
    // module and still exists when the derived destructor releases that module.
    Recorder rec;
};

// Writes the payload at the start of the event's own byte array. A Set carries its float as 4
// bytes, Midi a fixed three-byte message; for the rest, unknown kinds included, the value is
// copied but a size of 0 declares no payload.
void fillPayload(uint8_t* inlineBytes, int32_t& size, const Ev& ev)
{
    if (ev.kind == Midi)
    {
        const uint8_t noteOn[] = {0x90, 0x40, 0x7F};
        std::memcpy(inlineBytes, noteOn, sizeof(noteOn));
        size = sizeof(noteOn);
    }
    else
    {
        std::memcpy(inlineBytes, &ev.value, sizeof(float));
        size = ev.kind == Set ? 4 : 0;
    }
}

class NewerHarness : public Harness
{
public:
    NewerHarness()
    {
        // Held by reference count: the destructor gives up the first reference with release and
        // does not delete.
        module_ = new NewerModule(rec);
        zmpi::Processor::constructingInstance = nullptr;
        module_->open(&host_);
    }
    ~NewerHarness() override { module_->release(); }

    void process(int32_t count, const std::vector<Ev>& events) override
    {
        // Sized in full before the loop, because the next pointers refer to elements and a growing
        // vector would move them.
        std::vector<zmpi::api::Event> list(events.size());
        for (size_t i = 0; i < events.size(); ++i)
        {
            auto& e = list[i];
            e = {};
            e.time = events[i].time;
            e.type = events[i].kind;
            e.pinIndex = events[i].pin;
            fillPayload(e.data, e.size, events[i]);
            e.next = i + 1 < events.size() ? &list[i + 1] : nullptr;
        }
        module_->process(count, list.empty() ? nullptr : list.data());
    }
    void setSleep(bool allowed) override { module_->setSleep(allowed); }
    void setOutputStreaming(bool streaming) override { module_->audioOut.setStreaming(streaming); }
    int32_t streamingPinCount() const override { return module_->streamingPinCount; }
    bool inputUpdated() const override { return module_->audioIn.isUpdated(); }
    bool controlUpdated() const override { return module_->ctrl.updated; }
    CallLog& log() override { return host_; }

private:
    // Destroyed after the destructor's body, so the host still exists while the module is
    // released.
    FakeProcessorHost host_;
    NewerModule* module_;
};

template <typename Base>
class ClassicHarness : public Harness
{
public:
    ClassicHarness()
    {
        module_ = new ClassicModule<Base>(rec);
        // The classic bases get their host through a separate call before open, where the newer
        // open takes it as an argument.
        module_->setHost(static_cast<zmpi::IZmpiHost*>(&host_));
        module_->open();
    }
    ~ClassicHarness() override { module_->release(); }

    void process(int32_t count, const std::vector<Ev>& events) override
    {
        std::vector<zmpi::MpEvent> list(events.size());
        for (size_t i = 0; i < events.size(); ++i)
        {
            auto& e = list[i];
            e = {};
            e.time = events[i].time;
            // Kind 0 becomes 100 and so on; the made-up kind 7 becomes 107, which the module must
            // still skip.
            e.type = events[i].kind + 100;
            e.pinId = events[i].pin;
            fillPayload(e.inlineData, e.size, events[i]);
            e.next = i + 1 < events.size() ? &list[i + 1] : nullptr;
        }
        static_cast<zmpi::IMpPlugin2*>(module_)->process(count, list.empty() ? nullptr : list.data());
    }
    void setSleep(bool allowed) override { module_->setSleep(allowed); }
    void setOutputStreaming(bool streaming) override { module_->audioOut.setStreaming(streaming); }
    int32_t streamingPinCount() const override { return module_->streamingPinCount; }
    bool inputUpdated() const override { return module_->audioIn.isUpdated(); }
    bool controlUpdated() const override { return module_->ctrl.updated; }
    CallLog& log() override { return host_; }

private:
    FakeClassicHost host_;
    ClassicModule<Base>* module_;
};

// The null at the end is not checked by the tests, so a new BaseKind needs a case here as well as
// in baseName and kAllBases.
std::unique_ptr<Harness> makeHarness(BaseKind kind)
{
    switch (kind)
    {
    case BaseKind::Processor:
        return std::make_unique<NewerHarness>();
    case BaseKind::MpBase:
        return std::make_unique<ClassicHarness<MpBase>>();
    case BaseKind::MpBase2:
        return std::make_unique<ClassicHarness<MpBase2>>();
    }
    return nullptr;
}

const BaseKind kAllBases[] = {BaseKind::Processor, BaseKind::MpBase, BaseKind::MpBase2};

// ---------------------------------------------------------------- delivery

struct DispatchCase
{
    const char* name;
    std::vector<Ev> events;
    std::string expected;
    std::string expectedClassic;  // empty: same as `expected`
    friend void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }
};

// A group is the events sharing a time stamp. With one event at 16 in a block of 64, the module
// renders 16 samples from 0, the pin goes through p, x and q with onSetPins before q, and 48
// samples follow from 16. A time of 10 listed after 20 cannot go back, so both are delivered at
// 20. For an event at 64 or 100 the newer base delivers at 64 and then renders 0 samples, while
// the classic bases leave it undelivered.
const DispatchCase kDispatchCases[] = {
    {"no_events_one_call", {}, "r0+64", ""},
    {"values_stored_before_handlers_one_onSetPins",
     {{10, Set, kSpy0}, {10, Set, kSpy1}},
     "r0+10 p0 p1 x0@10 x1@10 S q0 q1 r10+54", ""},
    {"split_around_one_event", {{16, Set, kSpy0}}, "r0+16 p0 x0@16 S q0 r16+48", ""},
    {"split_at_each_time",
     {{16, Set, kSpy0}, {40, Set, kSpy1}},
     "r0+16 p0 x0@16 S q0 r16+24 p1 x1@40 S q1 r40+24", ""},
    {"midi_alone_no_onSetPins", {{5, Midi, kMidi}}, "r0+5 M3:3 r5+59", ""},
    {"streaming_start_calls_onSetPins", {{0, Start, kAudioIn}}, "S r0+64", ""},
    {"streaming_stop_calls_onSetPins", {{0, Stop, kAudioIn}}, "S r0+64", ""},
    {"control_value_marks_updated", {{0, Set, kCtrl, 3.0f}}, "Sc r0+64", ""},
    {"graph_start_reaches_no_pin", {{0, Graph, kSpy0}, {0, Set, kSpy1}}, "p1 G x1@0 S q1 r0+64", ""},
    {"late_event_joins_current_group",
     {{20, Set, kSpy0}, {10, Set, kSpy1}},
     "r0+20 p0 p1 x0@20 x1@20 S q0 q1 r20+44", ""},
    {"event_at_block_end", {{64, Set, kSpy0}}, "r0+64 p0 x0@64 S q0 r64+0", "r0+64"},
    {"event_past_block_end_renders_no_further", {{100, Set, kSpy0}}, "r0+64 p0 x0@64 S q0 r64+0", "r0+64"},
    {"unknown_pin_skipped", {{8, Set, 9}}, "r0+8 r8+56", ""},
    {"unknown_event_type_skipped", {{8, Kind(7), kSpy0}}, "r0+8 r8+56", ""},
};

// Every case on every base.
template <typename Case>
struct OnBase
{
    BaseKind base;
    Case c;
    friend void PrintTo(const OnBase& p, std::ostream* os) { *os << baseName(p.base) << "/" << p.c.name; }
};

// Crosses the table with the bases: 14 dispatch cases on 3 bases give 42 parameters. N is deduced
// from the array, so new rows need no count.
template <typename Case, size_t N>
std::vector<OnBase<Case>> onAllBases(const Case (&cases)[N])
{
    std::vector<OnBase<Case>> params;
    for (BaseKind base : kAllBases)
        for (const auto& c : cases)
            params.push_back({base, c});
    return params;
}

// The base name in front keeps names unique within a suite, as in MpBase2_split_at_each_time.
template <typename Param>
std::string caseName(const ::testing::TestParamInfo<Param>& info)
{
    return std::string(baseName(info.param.base)) + "_" + info.param.c.name;
}

using DispatchParam = OnBase<DispatchCase>;

class Dispatch : public ::testing::TestWithParam<DispatchParam> {};

TEST_P(Dispatch, DeliversEachTimeStampInThreePasses)
{
    const auto& p = GetParam();
    auto h = makeHarness(p.base);
    h->setSleep(false);  // every sample goes straight to the module
    h->process(64, p.c.events);

    const std::string& expected =
        isClassic(p.base) && !p.c.expectedClassic.empty() ? p.c.expectedClassic : p.c.expected;
    EXPECT_EQ(h->rec.trace, expected);
    EXPECT_FALSE(h->controlUpdated()) << "the third pass clears the mark";
}

INSTANTIATE_TEST_SUITE_P(AllBases, Dispatch, ::testing::ValuesIn(onAllBases(kDispatchCases)),
                         caseName<DispatchParam>);

// ---------------------------------------------------------------- sleep

struct SleepCase
{
    const char* name;
    int sleepSetting;  // -1 automatic, 0 setSleep(false), 1 setSleep(true)
    // Run in order on one module, so countdown and streaming state carry over; rendered and sleeps
    // need one entry per block.
    std::vector<std::vector<Ev>> blocks;
    std::vector<int> rendered;  // samples the module renders in each block
    std::vector<int> sleeps;    // host sleep() calls in each block
    friend void PrintTo(const SleepCase& c, std::ostream* os) { *os << c.name; }
};

// The countdown is one block of 64 samples. When the output turns static at sample 10, 54 samples
// remain in that block and 10 follow in the next before sleep() is called. An input stopping at 20
// likewise gives 44 and 20. Where the countdown had already run out in the first block, a stop at
// 20 renders the 20 samples ahead of it and one more, 21. An event at 40 has the 40 samples before
// it rendered even with the countdown spent, and sleep follows after it.
const SleepCase kSleepCases[] = {
    {"static_output_renders_one_more_block",
     -1, {{{0, Graph, 0}, {10, Set, kCtrl, 0.0f}}, {}}, {64, 10}, {0, 1}},
    {"streaming_output_never_sleeps", -1, {{{0, Graph, 0}}, {}, {}}, {64, 64, 64}, {0, 0, 0}},
    {"sleep_disabled_never_sleeps",
     0, {{{0, Graph, 0}, {10, Set, kCtrl, 0.0f}}, {}, {}}, {64, 64, 64}, {0, 0, 0}},
    {"streaming_input_keeps_module_running",
     -1, {{{0, Graph, 0}, {0, Start, kAudioIn}, {10, Set, kCtrl, 0.0f}}, {}, {}}, {64, 64, 64}, {0, 0, 0}},
    {"input_stop_starts_the_countdown",
     -1,
     {{{0, Graph, 0}, {0, Start, kAudioIn}, {10, Set, kCtrl, 0.0f}}, {{20, Stop, kAudioIn}}, {}},
     {64, 64, 20},
     {0, 0, 1}},
    {"input_stop_renders_at_least_one_sample",
     -1,
     {{{0, Graph, 0}, {0, Set, kCtrl, 0.0f}}, {{30, Start, kAudioIn}}, {{20, Stop, kAudioIn}}},
     {64, 64, 21},
     {1, 0, 1}},
    {"no_sleep_ahead_of_an_event_group",
     -1, {{{0, Graph, 0}, {0, Set, kCtrl, 0.0f}}, {{40, Set, kCtrl, 5.0f}}}, {64, 40}, {1, 1}},
    {"sleep_allowed_while_streaming",
     1, {{{0, Graph, 0}}}, {0}, {1}},
    {"restarting_the_output_cancels_the_countdown",
     -1, {{{0, Graph, 0}, {10, Set, kCtrl, 0.0f}}, {{5, Set, kCtrl, 1.0f}}, {}}, {64, 64, 64}, {0, 0, 0}},
};

using SleepParam = OnBase<SleepCase>;

class SleepCountdown : public ::testing::TestWithParam<SleepParam> {};

TEST_P(SleepCountdown, RendersUntilTheCountdownEndsThenSleeps)
{
    const auto& p = GetParam();
    auto h = makeHarness(p.base);
    h->rec.traceRenders = false;
    // A setting of -1 makes no call, which leaves the module with the base's own default.
    if (p.c.sleepSetting >= 0)
        h->setSleep(p.c.sleepSetting == 1);

    std::vector<int> rendered;
    std::vector<int> sleeps;
    for (const auto& block : p.c.blocks)
    {
        h->rec.rendered = 0;
        const int before = h->log().sleeps();
        h->process(64, block);
        rendered.push_back(h->rec.rendered);
        sleeps.push_back(h->log().sleeps() - before);
    }
    EXPECT_EQ(rendered, p.c.rendered);
    EXPECT_EQ(sleeps, p.c.sleeps);
}

INSTANTIATE_TEST_SUITE_P(AllBases, SleepCountdown, ::testing::ValuesIn(onAllBases(kSleepCases)),
                         caseName<SleepParam>);

// ---------------------------------------------------------------- streaming

class Streaming : public ::testing::TestWithParam<BaseKind> {};

TEST_P(Streaming, CountsAudioPinsAndAlwaysInformsTheHost)
{
    auto h = makeHarness(GetParam());
    EXPECT_TRUE(h->inputUpdated()) << "an audio input starts out updated";

    h->process(64, {{0, Graph, 0}});
    EXPECT_EQ(h->streamingPinCount(), 1) << "graph start declares the output streaming";
    EXPECT_EQ(h->log().calls, std::vector<HostCall>{streamingCall(0, kAudioOut, true)});

    h->process(64, {{0, Start, kAudioIn}});
    EXPECT_EQ(h->streamingPinCount(), 2);
    EXPECT_FALSE(h->inputUpdated()) << "cleared after the time stamp";
    h->process(64, {{0, Start, kAudioIn}});
    EXPECT_EQ(h->streamingPinCount(), 2) << "a repeated start is no change";

    h->log().calls.clear();
    h->setOutputStreaming(false);
    // The repeated stop leaves the count alone but still reaches the host, hence two equal calls
    // below.
    h->setOutputStreaming(false);
    EXPECT_EQ(h->streamingPinCount(), 1);
    EXPECT_EQ(h->log().calls,
              (std::vector<HostCall>{streamingCall(0, kAudioOut, false), streamingCall(0, kAudioOut, false)}));

    h->process(64, {{0, Stop, kAudioIn}});
    EXPECT_EQ(h->streamingPinCount(), 0);
}

// The parameter is a plain BaseKind with no case name, so caseName does not fit here.
INSTANTIATE_TEST_SUITE_P(AllBases, Streaming, ::testing::ValuesIn(kAllBases),
                         [](const auto& info) { return std::string(baseName(info.param)); });
} // namespace
