// What is particular to the classic module base: its faces, host binding,
// pin registration by id and the forwarding between method forms.

#include "sdk/zmpi/mp_base.h"
#include "tools/test_support/case_names.h"
#include "tools/test_support/classic_hosts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace
{
using namespace zmpi_test;

// A module with pins in (id 0) and out (id 1) that can report its destruction through a flag
// outside itself, since the object cannot be asked once it is deleted.
class Plain : public MpBase2
{
public:
    explicit Plain(bool* destroyed = nullptr) : destroyed_(destroyed)
    {
        initializePin(in);
        initializePin(out);
    }
    ~Plain() override
    {
        if (destroyed_)
            *destroyed_ = true;
    }

    AudioInPin in;
    AudioOutPin out;

private:
    bool* destroyed_;
};

TEST(MpPluginBase, AnswersItsFacesAndDeletesAtTheLastRelease)
{
    bool destroyed = false;
    auto* m = new Plain(&destroyed);

    // The faces are cast before they become void*, because with several base classes each face can
    // have its own address and a void* comparison does no adjustment.
    const struct
    {
        const char* name;
        const zmpi::MpGuid* id;
        void* face;  // null: not answered
    } cases[] = {
        {"unknown", &zmpi::MP_IID_UNKNOWN, static_cast<zmpi::IMpPlugin*>(m)},
        {"plugin", &zmpi::MP_IID_PLUGIN, static_cast<zmpi::IMpPlugin*>(m)},
        {"plugin2", &zmpi::MP_IID_PLUGIN2, static_cast<zmpi::IMpPlugin2*>(m)},
        {"legacy", &zmpi::MP_IID_LEGACY_INITIALIZATION, static_cast<zmpi::IMpLegacyInitialization*>(m)},
        {"host", &zmpi::MP_IID_HOST, nullptr},
        {"processor_host", &zmpi::MP_IID_PROCESSOR_HOST, nullptr},
    };
    int32_t refs = 1;
    for (const auto& c : cases)
    {
        // Preset to a value that is not null, so an unanswered query is seen to clear the pointer.
        void* out = reinterpret_cast<void*>(0x1);
        const int32_t result = m->queryInterface(*c.id, &out);
        EXPECT_EQ(result, c.face ? 0 : -2) << c.name;
        EXPECT_EQ(out, c.face) << c.name;
        // An answered query adds a reference: 1 from creation plus 4 makes 5.
        refs += c.face != nullptr;
    }
    // Any face reaches the same object and count.
    auto* plugin2 = static_cast<zmpi::IMpPlugin2*>(m);
    EXPECT_EQ(plugin2->addRef(), refs + 1);
    // With 6 references held, the releases return 5, 4, 3, 2 and 1, which leaves one for the
    // checks after the loop.
    for (int32_t expected = refs; expected > 0; --expected)
        EXPECT_EQ(static_cast<zmpi::IMpPlugin*>(m)->release(), expected);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(plugin2->release(), 0);
    EXPECT_TRUE(destroyed);
}

TEST(MpPluginBase, SetHostThroughAnyFaceKeepsBothHostInterfaces)
{
    FakeClassicHost host;
    auto* unknown = static_cast<zmpi::IMpHost*>(&host);
    auto* m = new Plain;

    using SetHost = std::function<int32_t(Plain*)>;
    // The three faces are tried through separate casts; std::function lets the differing lambdas
    // share an array. They run on one module, so later calls replace a host already set.
    const SetHost faces[] = {
        [&](Plain* p) { return static_cast<zmpi::IMpPlugin2*>(p)->setHost(unknown); },
        [&](Plain* p) { return static_cast<zmpi::IMpLegacyInitialization*>(p)->setHost(unknown); },
        [&](Plain* p) { return static_cast<IoldSchoolInitialisation*>(p)->setHost(unknown); },
    };
    for (const auto& setHost : faces)
    {
        EXPECT_EQ(setHost(m), 0);
        EXPECT_EQ(m->host.get(), static_cast<zmpi::IMpHost*>(&host));
        // One count is held through each of the two interfaces, which makes 2.
        EXPECT_EQ(m->processorHost.get(), static_cast<zmpi::IZmpiHost*>(&host));
        EXPECT_EQ(host.refs, 2) << "a second setHost releases the first pair";
    }

    host.answersProcessorHost = false;
    EXPECT_EQ(m->setHost(unknown), 0) << "the result is that of the host query";
    EXPECT_EQ(m->processorHost.get(), nullptr);
    EXPECT_EQ(host.refs, 1);

    // Null is answered with -1 but still drops the host held before.
    EXPECT_EQ(m->setHost(nullptr), -1);
    EXPECT_EQ(host.refs, 0);

    m->setHost(unknown);
    m->release();
    EXPECT_EQ(host.refs, 0) << "destruction releases the host";
}

TEST(MpPluginBase, OpenAndSetBufferByPinId)
{
    auto* m = new Plain;
    EXPECT_EQ(m->open(), 0);
    float buffer[4];
    // Pin 1 is the output. Ids 2 and -1 lie just outside the two registered pins and are refused
    // with -1.
    EXPECT_EQ(m->setBuffer(1, buffer), 0);
    EXPECT_EQ(m->out.getBuffer(), buffer);
    EXPECT_EQ(m->setBuffer(2, buffer), -1);
    EXPECT_EQ(m->setBuffer(-1, buffer), -1);
    m->release();
}

// Registers pins with and without explicit ids; the order of the calls decides the ids, because a
// call without one takes the largest id so far plus 1.
class Registrar : public MpBase2
{
public:
    Registrar()
    {
        initializePin(a);                        // 0
        initializePin(b);                        // 1
        initializePin(5, c, &Registrar::onC);    // explicit id, own handler
        initializePin(d);                        // 6: largest + 1
        initializePin(1, duplicate);             // id taken: the first pin stays
        initializePin(midiOut);                  // 7, output: no handler
    }

    void onC(const zmpi::MpEvent*) { ++cEvents; }
    // Overrides the form with non-const data. The bytes are copied so that the test can compare
    // them after process has returned.
    void onMidiMessage(int32_t pin, uint8_t* data, int32_t size) override
    {
        midiPin = pin;
        midiBytes.assign(data, data + size);
    }

    MidiInPin a;
    AudioInPin b;
    MpControlPin<int32_t, MP_IN> c;
    MidiInPin d;
    AudioInPin duplicate;
    MidiOutPin midiOut;
    int cEvents = 0;
    int32_t midiPin = -1;
    std::vector<uint8_t> midiBytes;
};

TEST(MpPluginBase, InitializePinIdsHandlersAndDuplicates)
{
    auto* m = new Registrar;
    const struct
    {
        const MpPinBase* pin;
        int32_t id;
    } ids[] = {{&m->a, 0}, {&m->b, 1}, {&m->c, 5}, {&m->d, 6}, {&m->midiOut, 7}};
    for (const auto& i : ids)
    {
        EXPECT_EQ(i.pin->getId(), i.id);
        EXPECT_EQ(m->getPin(i.id), i.pin);
        EXPECT_EQ(i.pin->getPlugin(), m);
    }
    EXPECT_EQ(m->duplicate.getId(), 1) << "bound to the id";
    EXPECT_EQ(m->getPin(1), &m->b) << "but the first pin keeps it";

    // MIDI inputs get the default handler, which reaches the non-const form.
    auto note = mpEvent(0, zmpi::EVENT_MIDI, 6, {0x90, 0x40, 0x7F});
    m->process(8, &note);
    EXPECT_EQ(m->midiPin, 6);
    EXPECT_EQ(m->midiBytes, (std::vector<uint8_t>{0x90, 0x40, 0x7F}));

    // A large MIDI payload comes through its pointer.
    const uint8_t sysex[10] = {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 0xF7};
    // Made without bytes, so size and payloadPointer are filled in by hand; the array must last
    // until process returns.
    auto big = mpEvent(0, zmpi::EVENT_MIDI, 0);
    big.size = sizeof(sysex);
    big.payloadPointer = sysex;
    m->process(8, &big);
    EXPECT_EQ(m->midiPin, 0);
    EXPECT_EQ(m->midiBytes, std::vector<uint8_t>(sysex, sysex + sizeof(sysex)));

    // An output has no default handler: nothing reaches the module.
    m->midiBytes.clear();
    auto toOutput = mpEvent(0, zmpi::EVENT_MIDI, 7, {0x80, 0x40, 0x00});
    m->process(8, &toOutput);
    EXPECT_TRUE(m->midiBytes.empty());

    auto value = mpEvent(0, zmpi::EVENT_PIN_SET, 5, bytesOf<int32_t>(3));
    m->process(8, &value);
    EXPECT_EQ(m->cEvents, 1);
    EXPECT_EQ(m->c.value, 3);
    m->release();
}

// ---------------------------------------------------------------- GUI messages

enum class Overrides
{
    Neither,
    ConstForm,
    MutableForm,
};

class Messages : public MpBase2
{
public:
    // Chosen at run time, so one class plays a module that overrides neither form or one of them.
    Overrides overrides = Overrides::Neither;
    int calls = 0;

    using MpPluginBase::receiveMessageFromGui;
    int32_t receiveMessageFromGui(int32_t id, int32_t size, const void* data) override
    {
        // The form not chosen goes on to the base class, as if it were not overridden, and from
        // there the message can reach the other form.
        if (overrides != Overrides::ConstForm)
            return MpBase2::receiveMessageFromGui(id, size, data);
        ++calls;
        // A result that shows who answered: 10 + 3 = 13, against 0 when neither form handles the
        // message.
        return id + size;
    }
    int32_t receiveMessageFromGui(int32_t id, int32_t size, void* data) override
    {
        if (overrides != Overrides::MutableForm)
            return MpBase2::receiveMessageFromGui(id, size, data);
        ++calls;
        return id + size;
    }
};

struct MessageCase
{
    const char* name;
    Overrides overrides;
    bool viaConstForm;
    int32_t result;
    int calls;
    friend void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }
};

class GuiMessages : public ::testing::TestWithParam<MessageCase> {};

// The base hands a message from one form to the other. In const_override_via_mutable it enters
// through IMpPlugin, the mutable form passes it to the base, and the const form counts it once and
// returns 13. With neither overridden, a guard must stop the base from passing it back and forth,
// and the result is 0.
TEST_P(GuiMessages, ReachTheOverriddenFormWithoutRecursion)
{
    const auto& c = GetParam();
    auto* m = new Messages;
    m->overrides = c.overrides;
    char payload[3] = {1, 2, 3};

    const int32_t result = c.viaConstForm
                               ? static_cast<zmpi::IMpPlugin2*>(m)->receiveMessageFromGui(10, 3, payload)
                               : static_cast<zmpi::IMpPlugin*>(m)->receiveMessageFromGui(10, 3, payload);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(m->calls, c.calls);

    // The guard is down again: a second message is delivered the same way.
    m->calls = 0;
    static_cast<zmpi::IMpPlugin2*>(m)->receiveMessageFromGui(1, 1, payload);
    EXPECT_EQ(m->calls, c.calls);
    m->release();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GuiMessages,
    ::testing::Values(MessageCase{"neither_via_const", Overrides::Neither, true, 0, 0},
                      MessageCase{"neither_via_mutable", Overrides::Neither, false, 0, 0},
                      MessageCase{"const_override_via_const", Overrides::ConstForm, true, 13, 1},
                      MessageCase{"const_override_via_mutable", Overrides::ConstForm, false, 13, 1},
                      MessageCase{"mutable_override_via_const", Overrides::MutableForm, true, 13, 1},
                      MessageCase{"mutable_override_via_mutable", Overrides::MutableForm, false, 13, 1}),
    caseName<MessageCase>);

// ---------------------------------------------------------------- outputs

class Outputs : public MpBase
{
public:
    // The registration order 3, 1, 2, 0 differs from the id order, so the graph start test can
    // tell the two apart.
    Outputs()
    {
        initializePin(3, level);
        initializePin(1, audio);
        initializePin(2, midi);
        initializePin(0, input);
        level.value = 0.5f;
    }

    MpControlPin<float, MP_OUT> level;
    AudioOutPin audio;
    MidiOutPin midi;
    MpControlPin<float, MP_IN> input;
};

TEST(MpPluginBase, GraphStartSendsOutputsInAscendingIdOrder)
{
    FakeClassicHost host;
    auto* m = new Outputs;
    m->setHost(static_cast<zmpi::IMpHost*>(&host));

    auto start = mpEvent(12, zmpi::EVENT_GRAPH_START, 0);
    static_cast<zmpi::IMpPlugin*>(m)->process(64, &start);
    // Both calls carry 12, the time of the graph start event. Audio pin 1 reports streaming before
    // pin 3 sends its 0.5; the MIDI output and the input pin send nothing.
    EXPECT_EQ(host.calls, (std::vector<HostCall>{streamingCall(12, 1, true), pinCall(12, 3, bytesOf(0.5f))}));

    host.calls.clear();
    const uint8_t clock[] = {0xF8};
    // Sent without a time, so it is stamped 12, the position left by the graph start.
    m->midi.send(clock, 1);
    m->midi.send(clock, size_t{1}, 40);
    // Sends the bytes it is given and not the stored 0.5; the last argument is the time.
    m->level.sendPinUpdate(1, clock, 5);
    EXPECT_EQ(host.calls, (std::vector<HostCall>{pinCall(12, 2, {0xF8}), pinCall(40, 2, {0xF8}), pinCall(5, 3, {0xF8})}));
    m->release();
}

TEST(MpPluginBase, ResetAndWakeSetTheCountdown)
{
    FakeClassicHost host;
    // Unlike the 64 used elsewhere, 96 shows that the reset takes the host's block size.
    host.blockSize = 96;
    auto* m = new Plain;
    m->resetSleepCounter();
    EXPECT_EQ(m->sleepCountdown, 0) << "no host yet";
    m->setHost(static_cast<zmpi::IMpHost*>(&host));
    m->resetSleepCounter();
    EXPECT_EQ(m->sleepCountdown, 96);
    // Raises the countdown to at least 1: 96 stays as it is, and -4 below becomes 1.
    m->wakeSubProcessAtLeastOnce();
    EXPECT_EQ(m->sleepCountdown, 96);
    m->sleepCountdown = -4;
    m->wakeSubProcessAtLeastOnce();
    EXPECT_EQ(m->sleepCountdown, 1);
    m->release();
}
} // namespace
