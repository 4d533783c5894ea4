// What is particular to the newer module base: its interface, pin
// registration during construction, pin payloads and output updates.

#include "sdk/zmpi/processor.h"
#include "tools/test_support/case_names.h"
#include "tools/test_support/classic_hosts.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace zmpi_test;
using zmpi::PinDirection;
namespace api = zmpi::api;

// Tests modules built on zmpi::Processor, from construction and pin binding to event handling,
// output reports and sleeping. During construction the static constructingInstance names the
// module being built, and pin members use it to register themselves with that module. It has to be
// null again before any unrelated pin is created, which is why modules here are built through this
// helper or clear the pointer themselves. The tests then open a fake host, pass linked events to
// process() and compare pin values, recorded host calls and reference counts.
template <typename Module, typename... Args>
Module* make(Args&&... args)
{
    auto* m = new Module(std::forward<Args>(args)...);
    zmpi::Processor::constructingInstance = nullptr;  // as the module factory does
    return m;
}

class ThreePins : public zmpi::Processor
{
public:
    explicit ThreePins(bool* destroyed = nullptr) : destroyed_(destroyed) {}
    ~ThreePins() override
    {
        if (destroyed_)
            *destroyed_ = true;
    }

    // Members are constructed in declaration order, and that order hands out the indices 0, 1 and
    // 2; moving a line here changes the numbers the tests use.
    zmpi::AudioInPin in;
    zmpi::ControlPin<float, PinDirection::In> gain;
    zmpi::AudioOutPin out;

private:
    // Optional flag owned by the test; it has to outlive the module, since the destructor writes
    // to it.
    bool* destroyed_;
};

TEST(Processor, AnswersItsTwoIdsAndDeletesAtTheLastRelease)
{
    bool destroyed = false;
    auto* m = make<ThreePins>(&destroyed);

    struct
    {
        const api::Guid* id;
        int32_t result;
    } const cases[] = {
        {&api::IUnknown::guid, 0},
        {&api::IProcessor::guid, 0},
        {&api::IProcessorHost::guid, -2},
    };
    int32_t refs = 1;
    for (const auto& c : cases)
    {
        // Starts non-null, so a query that left the pointer untouched would fail whichever check
        // follows.
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(m->queryInterface(c.id, &out), c.result);
        if (c.result == 0)
        {
            EXPECT_EQ(out, static_cast<api::IProcessor*>(m));
            ++refs;
        }
        else
        {
            EXPECT_EQ(out, nullptr) << "null is stored first";
        }
    }
    EXPECT_EQ(m->addRef(), refs + 1);
    // Two successful queries bring refs to 3 and addRef makes it 4, so these releases return 3, 2
    // and 1, and the one after the loop returns 0.
    for (int32_t expected = refs; expected > 0; --expected)
    {
        EXPECT_EQ(m->release(), expected);
        EXPECT_FALSE(destroyed);
    }
    EXPECT_EQ(m->release(), 0);
    EXPECT_TRUE(destroyed);
}

TEST(Processor, OpenKeepsTheProcessorHostAndReleasesTheOldOne)
{
    auto* m = make<ThreePins>();
    FakeProcessorHost first;
    FakeProcessorHost second;
    FakeUnknown notAHost;

    EXPECT_EQ(m->open(&first), 0);
    EXPECT_EQ(first.refs, 1);
    EXPECT_EQ(m->open(&second), 0);
    EXPECT_EQ(first.refs, 0) << "the previous host is released";
    EXPECT_EQ(second.refs, 1);

    // A failed open still has an effect: the host held so far is dropped, leaving none.
    EXPECT_EQ(m->open(&notAHost), -1);
    EXPECT_EQ(m->host.get(), nullptr);
    EXPECT_EQ(second.refs, 0);
    EXPECT_EQ(m->open(nullptr), -1);

    EXPECT_EQ(m->open(&first), 0);
    m->release();
    EXPECT_EQ(first.refs, 0) << "destruction releases the host";
}

TEST(Processor, PinsTakeTheirDeclarationOrder)
{
    auto* m = make<ThreePins>();
    EXPECT_EQ(m->in.getIndex(), 0);
    EXPECT_EQ(m->gain.getIndex(), 1);
    EXPECT_EQ(m->out.getIndex(), 2);
    EXPECT_EQ(m->out.getProcessor(), m);

    float buffer[4] = {};
    // Three pins make 0 to 2 valid; 3 is one past the end. Index 1 is a control pin and is
    // accepted all the same.
    const struct
    {
        int32_t index;
        int32_t result;
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, -1}, {-1, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(m->setBuffer(c.index, buffer), c.result) << "pin " << c.index;
    EXPECT_EQ(m->out.getBuffer(), buffer);
    m->release();

    zmpi::AudioOutPin loose;  // nothing under construction
    EXPECT_EQ(loose.getIndex(), -1);
    EXPECT_EQ(loose.getProcessor(), nullptr);
    loose.setStreaming(true);  // unbound: no host to tell, no crash
}

TEST(Processor, DestroyingTheProcessorUnderConstructionClearsThePointer)
{
    {
        // Built without make(), so the pointer is still set once the constructor is done. If the
        // destructor left it that way, the next pin would register with a dead object.
        ThreePins m;
        EXPECT_EQ(zmpi::Processor::constructingInstance, &m);
    }
    EXPECT_EQ(zmpi::Processor::constructingInstance, nullptr);
    zmpi::MidiInPin later;
    EXPECT_EQ(later.getIndex(), -1);
}

// Constructed after the processor and before the members: they stay unbound.
struct NoAutoRegistration
{
    NoAutoRegistration() { zmpi::Processor::constructingInstance = nullptr; }
};

// The order of the bases matters: Processor's constructor sets the pointer, NoAutoRegistration
// then clears it, and the pin members are built last. With the bases swapped, the pins would
// register themselves.
class Explicit : public zmpi::Processor, private NoAutoRegistration
{
public:
    Explicit()
    {
        init(4, midi);
        init(1, gain, &Explicit::onGain);
    }

    void onGain(const api::Event*) { ++gainEvents; }
    void onMidiMessage(int32_t pin, std::span<const uint8_t> bytes) override
    {
        midiPin = pin;
        // The span does not own its bytes, so they are copied for checks made after process()
        // returns.
        midiBytes.assign(bytes.begin(), bytes.end());
    }

    zmpi::MidiInPin midi;
    zmpi::ControlPin<int32_t, PinDirection::In> gain;
    int gainEvents = 0;
    int32_t midiPin = -1;
    std::vector<uint8_t> midiBytes;
};

TEST(Processor, InitBindsAnIndexAndSizesTheList)
{
    auto* m = make<Explicit>();
    FakeProcessorHost host;
    m->open(&host);

    EXPECT_EQ(m->gain.getIndex(), 1);
    // The pin keeps the index it was given, even though the list no longer reaches that far.
    EXPECT_EQ(m->midi.getIndex(), 4);
    float buffer[1];
    EXPECT_EQ(m->setBuffer(1, buffer), 0);
    EXPECT_EQ(m->setBuffer(4, buffer), -1) << "the later init cut the list to two entries";
    EXPECT_EQ(m->setBuffer(0, buffer), 0) << "a gap is a valid index without a pin";

    auto value = apiEvent(0, api::EventPinSet, 1, bytesOf<int32_t>(5));
    m->process(8, &value);
    EXPECT_EQ(m->gainEvents, 1);
    EXPECT_EQ(m->gain.value, 5);

    // Index 2 puts midi back within reach of the list; the MIDI events below are addressed to it.
    m->init(2, m->midi);  // default handler: MIDI reaches onMidiMessage
    const uint8_t big[12] = {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xF7};
    auto sysex = apiEvent(3, api::EventMidi, 2);
    // Set by hand, as the event was made without a payload; big must stay alive until process()
    // has run.
    sysex.size = sizeof(big);
    sysex.setPayloadPointer(big);
    auto note = apiEvent(5, api::EventMidi, 2, {0x90, 0x3C, 0x40});
    m->process(8, &sysex);
    EXPECT_EQ(m->midiPin, 2);
    EXPECT_EQ(m->midiBytes, std::vector<uint8_t>(big, big + sizeof(big))) << "large payload through its address";
    m->process(8, &note);
    EXPECT_EQ(m->midiBytes, (std::vector<uint8_t>{0x90, 0x3C, 0x40})) << "small payload inline";
    m->release();
}

class IntPin : public zmpi::Processor
{
public:
    zmpi::ControlPin<int32_t, PinDirection::In> pin;
};

struct PayloadCase
{
    const char* name;
    std::vector<uint8_t> bytes;  // the payload
    bool byAddress;              // sent through the address in `data`
    int32_t size;                // the event's size field
    int32_t expected;
    friend void PrintTo(const PayloadCase& c, std::ostream* os) { *os << c.name; }
};

class ControlPinPayload : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(ControlPinPayload, CopiesNoMoreThanTheValueHolds)
{
    const auto& c = GetParam();
    auto* m = make<IntPin>();
    m->pin.value = -1;  // every byte set: a short payload must not keep any of them

    auto e = apiEvent(0, api::EventPinSet, 0);
    e.size = c.size;
    // An empty vector sent by address becomes a null pointer beside a size of 12, which must read
    // as no payload.
    if (c.byAddress)
        e.setPayloadPointer(c.bytes.empty() ? nullptr : c.bytes.data());
    else if (!c.bytes.empty())
        std::memcpy(e.data, c.bytes.data(), c.bytes.size());
    m->process(1, &e);

    EXPECT_EQ(m->pin.value, c.expected);
    m->release();
}

// The bytes are little-endian: {0xEF, 0xBE} becomes 0x0000BEEF. As the pin starts from -1, bytes
// left over from the old value would show as 0xFFFFBEEF.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControlPinPayload,
    ::testing::Values(
        PayloadCase{"exact", {0x78, 0x56, 0x34, 0x12}, false, 4, 0x12345678},
        PayloadCase{"short_is_zero_filled", {0xEF, 0xBE}, false, 2, 0x0000BEEF},
        PayloadCase{"empty_is_zero", {}, false, 0, 0},
        PayloadCase{"negative_size_is_empty", {}, false, -3, 0},
        PayloadCase{"inline_longer_keeps_first_four", {1, 0, 0, 0, 9, 9, 9, 9}, false, 8, 1},
        PayloadCase{"by_address_longer_keeps_first_four", {2, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9}, true, 12, 2},
        PayloadCase{"missing_address_is_empty", {}, true, 12, 0}),
    caseName<PayloadCase>);

class Outputs : public zmpi::Processor
{
public:
    Outputs() { value.value = 42; }

    zmpi::ControlPin<int32_t, PinDirection::Out> value;
    zmpi::AudioOutPin audio;
    zmpi::MidiOutPin midi;
    zmpi::ControlPin<float, PinDirection::In> input;
};

TEST(Processor, GraphStartSendsEveryOutputInIndexOrderAtItsPosition)
{
    auto* m = make<Outputs>();
    FakeProcessorHost host;
    m->open(&host);

    auto start = apiEvent(20, api::EventGraphStart, 99);
    m->process(64, &start);
    // The int output reports its value at 20 and the audio output its streaming state; the MIDI
    // output and the input add no call. The event's pin number 99 has no effect.
    EXPECT_EQ(host.calls, (std::vector<HostCall>{pinCall(20, 0, bytesOf<int32_t>(42)), streamingCall(20, 1, true)}));
    EXPECT_EQ(m->streamingPinCount, 1);

    host.calls.clear();
    m->blockPosition = 7;
    const uint8_t noteOff[] = {0x80, 0x3C, 0x00};
    m->midi.send(noteOff);
    m->midi.send(noteOff, 3, 30);
    // Sends the given byte as it is: one byte goes out for an int32_t pin, and the held 42 plays
    // no part.
    m->value.sendPinUpdate(std::span<const uint8_t>(noteOff, 1), 12);
    EXPECT_EQ(host.calls, (std::vector<HostCall>{pinCall(7, 2, {0x80, 0x3C, 0x00}), pinCall(30, 2, {0x80, 0x3C, 0x00}),
                                                 pinCall(12, 0, {0x80})}));
    m->release();
}

class Switcher : public zmpi::Processor
{
public:
    Switcher() { setSubProcess(&Switcher::first); }

    void first(int32_t n) { log.push_back("A" + std::to_string(n)); }
    void second(int32_t n) { log.push_back("B" + std::to_string(n)); }
    void onSetPins() override
    {
        if (pin.updated && pin.value == 1)
            setSubProcess(&Switcher::second);
    }

    zmpi::ControlPin<int32_t, PinDirection::In> pin;
    zmpi::AudioOutPin out;
    zmpi::AudioInPin in;
    std::vector<std::string> log;
};

TEST(Processor, SetSubProcessSwitchesAtOnceOutsideThePreSleepPhase)
{
    auto* m = make<Switcher>();
    FakeProcessorHost host;
    m->open(&host);

    api::Event events[2] = {apiEvent(0, api::EventGraphStart, 0), apiEvent(10, api::EventPinSet, 0, bytesOf<int32_t>(1))};
    events[0].next = &events[1];
    // The event at 10 splits the block: first() renders 10 frames, onSetPins then switches, and
    // second() gets the remaining 54.
    m->process(64, events);
    EXPECT_EQ(m->log, (std::vector<std::string>{"A10", "B54"}));

    // Asking for the wrapper itself starts the countdown over the module's
    // renderer instead of making the wrapper call itself.
    m->log.clear();
    m->setSleep(true);
    m->resetSleepCounter();
    m->setSubProcess(&zmpi::Processor::subProcessPreSleep);
    m->process(64, nullptr);
    // The module's own renderer still ran for the whole block, and the host received one sleep
    // call.
    EXPECT_EQ(m->log, (std::vector<std::string>{"B64"}));
    EXPECT_EQ(host.sleeps(), 1);
    m->release();
}

class Reader : public zmpi::Processor
{
public:
    void onSetPins() override { seen = in.getValue(); }
    zmpi::AudioInPin in;
    float seen = 0.0f;
};

TEST(Processor, AudioValueDefaultsToTheBlockPosition)
{
    auto* m = make<Reader>();
    float buffer[16];
    // Each sample equals its index, so a value read from the pin tells the position it was read
    // from.
    for (int i = 0; i < 16; ++i)
        buffer[i] = static_cast<float>(i);
    m->setBuffer(0, buffer);

    auto start = apiEvent(10, api::EventPinStreamingStart, 0);
    m->process(16, &start);
    EXPECT_EQ(m->seen, 10.0f);
    EXPECT_EQ(m->in.getValue(3), 3.0f);
    m->release();
}
} // namespace
