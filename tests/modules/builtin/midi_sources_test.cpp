// "KeyBoard" and "Trigger to MIDI": the modules that make MIDI.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "modules/builtin/ug_cv_midi.h"
#include "modules/builtin/ug_midi_keyboard.h"
#include "sdk/queue/streams.h"
#include "tests/modules/builtin/builtin_rig.h"

using namespace builtin_test;

namespace
{
using Bytes = std::vector<unsigned char>;

// A panel message as the keyboard's panel writes it: an int32, the length,
// the bytes.
Bytes panelMessage(const Bytes& midi, std::optional<int32_t> stated = std::nullopt)
{
    const int32_t length = stated.value_or(static_cast<int32_t>(midi.size()));
    // The header is two 32-bit integers in the machine's own byte order. The message begins at
    // offset 8.
    Bytes record(8);
    const int32_t first = 0;
    std::memcpy(record.data(), &first, 4);
    std::memcpy(record.data() + 4, &length, 4);
    record.insert(record.end(), midi.begin(), midi.end());
    return record;
}

constexpr int kPanelMidi = 0x73646B00;

struct KeyboardGraph : Rig
{
    // Two blocks are enough for the keyboard to fall asleep, so each test starts with a sleeping
    // module that a panel message has to wake.
    explicit KeyboardGraph(const char* settings = "<Module />")
    {
        keyboard = static_cast<ug_midi_keyboard*>(add(L"KeyBoard", settings));
        out = addOwn<MidiProbe>();
        wire(keyboard, ug_midi_keyboard::MidiOut, out, 0);
        open();
        process(96 * 2);
    }
    // Hands the record over between blocks. Nothing reaches the output until the test calls
    // process().
    void fromPanel(const Bytes& record)
    {
        zmpi::hosting::memory_input_stream stream(record);
        keyboard->OnUiMsg(kPanelMidi, stream);
    }
    ug_midi_keyboard* keyboard = nullptr;
    MidiProbe* out = nullptr;
};
} // namespace

// The panel writes its status byte without a channel, and the module adds the value of its Channel
// setting: 0x90 + 2 = 0x92. Value 0 therefore gives the same bytes as All.
TEST(KeyBoard, AddsItsChannelToThePanelsStatusByte)
{
    struct Case
    {
        const char* name;
        const char* settings;
        Bytes sent;
    };
    const Case cases[] = {
        {"All sends as the panel wrote", "<Module />", {0x90, 0x3C, 0x64}},
        {"channel 1 (value 0) as written", R"(<Module><Plugs><Plug Idx="0" Default="0"/></Plugs></Module>)",
         {0x90, 0x3C, 0x64}},
        {"channel 3 (value 2)", R"(<Module><Plugs><Plug Idx="0" Default="2"/></Plugs></Module>)",
         {0x92, 0x3C, 0x64}},
    };
    for (const Case& c : cases)
    {
        KeyboardGraph g(c.settings);
        g.fromPanel(panelMessage({0x90, 0x3C, 0x64}));
        g.process(96);
        EXPECT_EQ(g.out->messages, std::vector<Bytes>{c.sent}) << c.name;
    }
}

TEST(KeyBoard, SendsWhatArrivedBetweenBlocksInOrderAndSleeps)
{
    KeyboardGraph g;
    EXPECT_TRUE(g.keyboard->sleeping);
    g.fromPanel(panelMessage({0x90, 60, 100}));
    g.fromPanel(panelMessage({0x90, 64, 90}));
    g.fromPanel(panelMessage({0x80, 60, 64}));
    // Read before process(), which moves the clock on.
    const int64_t next = g.master.SampleClock();
    g.process(96);
    EXPECT_EQ(g.out->messages, (std::vector<Bytes>{{0x90, 60, 100}, {0x90, 64, 90}, {0x80, 60, 64}}));
    // Everything that was waiting goes out at the first frame of the next block, so only the order
    // of the list tells the messages apart.
    EXPECT_EQ(g.out->times, (std::vector<int64_t>{next, next, next}));
    // Asleep again at the end of the same block, since the queue has been emptied.
    EXPECT_TRUE(g.keyboard->sleeping);
    // Each block sends only what came since.
    g.process(96 * 2);
    // The count is still 3, so messages already sent are not repeated.
    EXPECT_EQ(g.out->messages.size(), 3u);
}

TEST(KeyBoard, ReadsAtMostSixteenBytesOfAMessageAndSkipsTheRest)
{
    struct Case
    {
        const char* name;
        Bytes record;
        std::vector<Bytes> sent;
        // Checked next to the messages because the unused part of a record must be passed over
        // too: 8 + 40 = 48 for the long one. A length stated as 1000 stops at the end of the
        // record, 8 + 3 = 11. A negative length takes the header only, and a broken header takes
        // nothing.
        uint64_t consumed; // bytes of the record read
    };
    Bytes longMessage = {0x90, 61, 99};
    // The first three bytes are a complete note on. The filler after them must not appear in the
    // output.
    longMessage.resize(40, 0x55);
    Bytes longRecord = panelMessage(longMessage);
    const Case cases[] = {
        {"a 40-byte message uses its first three", longRecord, {{0x90, 61, 99}}, 48},
        {"a length beyond the record reads only what is there", panelMessage({0x90, 62, 98}, 1000),
         {{0x90, 62, 98}}, 11},
        {"a negative length carries nothing", panelMessage({0x90, 63, 97}, -5), {}, 8},
        {"a record too short for its header", {0x00, 0x00, 0x00}, {}, 0},
    };
    for (const Case& c : cases)
    {
        KeyboardGraph g;
        zmpi::hosting::memory_input_stream stream(c.record);
        g.keyboard->OnUiMsg(kPanelMidi, stream);
        // Tested straight after the call, as the stream is read there and not when the block runs.
        EXPECT_EQ(stream.position(), c.consumed) << c.name;
        g.process(96);
        EXPECT_EQ(g.out->messages, c.sent) << c.name;
    }
}

TEST(KeyBoard, DropsMessagesBeyondItsQueueWithoutAllocating)
{
    KeyboardGraph g;
    // Ten messages more than fit, with no block in between to empty the queue.
    for (int i = 0; i < ug_midi_keyboard::kQueueCapacity + 10; ++i)
        g.fromPanel(panelMessage({0x90, static_cast<unsigned char>(i & 0x7F), 100}));
    EXPECT_EQ(g.keyboard->queued(), ug_midi_keyboard::kQueueCapacity);
    g.process(96);
    ASSERT_EQ(g.out->messages.size(), static_cast<size_t>(ug_midi_keyboard::kQueueCapacity));
    // The queue keeps the earliest messages and refuses the later ones, so the last note sent is
    // number capacity - 1, cut to seven bits just as it was when written.
    EXPECT_EQ(g.out->messages.back()[1], (ug_midi_keyboard::kQueueCapacity - 1) & 0x7F);
}

// ---------------------------------------------------------------------------

namespace
{
// Gate, Pitch and Velocity from sources the test drives.
struct TriggerGraph : Rig
{
    // Wires the three inputs and the output, gives pitch and velocity a steady 5 V before opening,
    // and only then sets all three sources streaming. A test may replace the waves afterwards, as
    // they are read block by block.
    explicit TriggerGraph(const char* settings = "<Module />")
    {
        gate = source();
        pitch = source();
        velocity = source();
        trigger = static_cast<ug_cv_midi*>(add(L"Trigger to MIDI", settings));
        out = addOwn<MidiProbe>();
        wire(gate, 0, trigger, ug_cv_midi::Gate);
        wire(pitch, 0, trigger, ug_cv_midi::Pitch);
        wire(velocity, 0, trigger, ug_cv_midi::Velocity);
        wire(trigger, ug_cv_midi::MidiOut, out, 0);
        // A wave of a single value stands for a constant signal, because the last value goes on
        // past the end of the wave.
        pitch->wave = {0.5f};
        velocity->wave = {0.5f};
        open();
        gate->stream();
        pitch->stream();
        velocity->stream();
    }
    Source* gate = nullptr;
    Source* pitch = nullptr;
    Source* velocity = nullptr;
    ug_cv_midi* trigger = nullptr;
    MidiProbe* out = nullptr;
};

// The packet expected for a note on: message type 4 on group 0, status with channel, note, no
// attribute, then the 16-bit velocity with its high byte first.
Bytes noteOn(int channel, int note, uint16_t velocity)
{
    return {0x40, static_cast<unsigned char>(0x90 | channel), static_cast<unsigned char>(note), 0,
            static_cast<unsigned char>(velocity >> 8), static_cast<unsigned char>(velocity & 0xFF), 0, 0};
}
// The release velocity is always 0x7FFF, whatever velocity the note began with.
Bytes noteOff(int channel, int note)
{
    return {0x40, static_cast<unsigned char>(0x80 | channel), static_cast<unsigned char>(note), 0, 0x7F, 0xFF, 0, 0};
}
} // namespace

TEST(TriggerToMidi, SendsNoteOnAndOffAtTheGateEdgesFrames)
{
    TriggerGraph g;
    // Gate 0, 0, 1, 1, 0 from clock 100: edges at 102 and 104, inside one block.
    g.gate->wave.assign(200, 0.0f);
    g.gate->wave[102] = g.gate->wave[103] = 1.0f;
    // Two blocks of 96 cover clocks 0 to 191. Both edges lie in the second, which begins at 96, so
    // the module has to find several edges in one block.
    g.process(192);
    // Velocity 0.5: trunc(0.5 × 65535) = 32767.
    EXPECT_EQ(g.out->messages, (std::vector<Bytes>{noteOn(0, 69, 32767), noteOff(0, 69)}));
    EXPECT_EQ(g.out->times, (std::vector<int64_t>{102, 104}));
}

TEST(TriggerToMidi, ReadsPitchAndVelocityAtTheRisingEdge)
{
    struct Case
    {
        const char* name;
        float pitch;
        float velocity;
        int note;
        uint16_t velocity16;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A tenth is one octave around note 69 at 0.5, so 0.4 gives 69 - 12 = 57. By the same rule 1.2
    // would be 153 and is limited to 127, and -0.3 would be -27 and becomes 0. The least velocity
    // sent is 65535 / 127 = 516, and NaN falls to the lower limit for both inputs.
    const Case cases[] = {
        {"5 V is note 69", 0.5f, 1.0f, 69, 65535},
        {"12 V tops out at 127", 1.2f, 1.0f, 127, 65535},
        {"a negative pitch gives 0", -0.3f, 1.0f, 0, 65535},
        {"one octave down is 12 notes down", 0.4f, 1.0f, 57, 65535},
        {"velocity 0 still sends 1/127 of full scale", 0.5f, 0.0f, 69, 516},
        {"velocity 2 is limited to full scale", 0.5f, 2.0f, 69, 65535},
        {"a NaN velocity sends the least", 0.5f, nan, 69, 516},
        {"a NaN pitch gives 0", nan, 1.0f, 0, 65535},
    };
    for (const Case& c : cases)
    {
        TriggerGraph g;
        g.pitch->wave = {c.pitch};
        g.velocity->wave = {c.velocity};
        g.gate->wave.assign(300, 0.0f);
        // The gate stays high to the end of the run, so one note on is sent and no note off
        // follows it.
        std::fill(g.gate->wave.begin() + 150, g.gate->wave.end(), 1.0f);
        g.process(288);
        ASSERT_EQ(g.out->messages.size(), 1u) << c.name;
        EXPECT_EQ(g.out->messages[0], noteOn(0, c.note, c.velocity16)) << c.name;
    }
}

TEST(TriggerToMidi, VoltPerKilohertzScale)
{
    // Here the input is proportional to frequency: 0.044 is 0.44 V, hence 440 Hz and note 69, and
    // twice that adds 12. Zero and negative inputs have no logarithm and give note 0. 10.0 would
    // be 100 kHz, about note 163, and is limited to 127.
    struct Case
    {
        float pitch;
        int note;
    };
    // 0.044 is 440 Hz; 0.088 is 880 Hz, an octave up.
    for (const Case c : {Case{0.044f, 69}, Case{0.088f, 81}, Case{0.0f, 0}, Case{-1.0f, 0}, Case{10.0f, 127}})
        EXPECT_EQ(ug_cv_midi::noteOf(c.pitch, ug_cv_midi::VoltPerKhz), c.note) << c.pitch;
}

TEST(TriggerToMidi, AHeldGateIgnoresPitchChangesAndReleasesItsOwnNote)
{
    // Plug 3 is the channel. Its value 2 appears as it is in the low half of both status bytes.
    TriggerGraph g(R"(<Module><Plugs><Plug Idx="3" Default="2"/></Plugs></Module>)");
    g.gate->wave.assign(400, 1.0f);
    std::fill(g.gate->wave.begin(), g.gate->wave.begin() + 100, 0.0f);
    std::fill(g.gate->wave.begin() + 300, g.gate->wave.end(), 0.0f);
    // The pitch moves an octave while the gate is high.
    g.pitch->wave.assign(400, 0.5f);
    // 0.6 would be note 81. The note off must still name 69, the note that was started, or that
    // note would never be released.
    std::fill(g.pitch->wave.begin() + 200, g.pitch->wave.end(), 0.6f);
    // 480 frames are more than the 400 in the waves. The gate goes on at its last value, 0, so no
    // further edge appears.
    g.process(96 * 5);
    EXPECT_EQ(g.out->messages, (std::vector<Bytes>{noteOn(2, 69, 32767), noteOff(2, 69)}));
    EXPECT_EQ(g.out->times, (std::vector<int64_t>{100, 300}));
}

TEST(TriggerToMidi, AStaticGateActsAtItsChange)
{
    TriggerGraph g;
    // The wave is changed before hold(), so the new level is in place when the change is
    // announced.
    g.gate->wave = {1.0f};
    g.gate->hold();
    g.process(96 * 3);
    // Three blocks with the gate high give one note on: it is the change that counts, not the
    // level found in each block.
    ASSERT_EQ(g.out->messages.size(), 1u);
    EXPECT_EQ(g.out->messages[0], noteOn(0, 69, 32767));
    // The note is still sounding, but with the gate held still there is nothing to scan, so the
    // module may sleep.
    EXPECT_TRUE(g.trigger->sleeping);
}
