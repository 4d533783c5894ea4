// The host input and output modules: which host buffer each plug reads or
// writes, span-by-span copying, silence as stream states, MIDI through MPE
// conversion, the 50 ms fade, silence bookkeeping, latency and the MIDI ring.

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "modules/framework/ug_vst_in.h"
#include "modules/framework/ug_vst_out.h"
#include "modules/framework/wiring_fakes.h"
#include "tools/test_support/no_allocations.h"

using namespace framework_test;

namespace
{
// Records MIDI events and stream states reaching its two inputs.
class Listener : public ug_base
{
public:
    ug_base* Create() override { return new Listener; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override
    {
        ListPin(pins, nullptr, L"MIDI", DR_IN, DT_MIDI);
        ListPin(pins, nullptr, L"Audio", DR_IN, DT_AUDIO, L"", L"", 0, L"", &audio);
    }
    // Copies the payload out as bytes, parm2 being its length, so a test can compare it after the
    // event is gone. Each event, MIDI included, still goes on to ug_base.
    void HandleEvent(ZorvaneEvent* e) override
    {
        if (e->eventType == UET_EVENT_MIDI)
            midi.push_back({e->timeStamp, std::vector<uint8_t>(e->data(), e->data() + e->parm2)});
        ug_base::HandleEvent(e);
    }
    void onSetPin(int64_t time, UPlug* plug, state_type state) override
    {
        // Index 1 is the audio input, the second pin listed in ListInterface2; states of the MIDI
        // pin at index 0 are left out.
        if (plug->plugIndex == 1)
            states.push_back({time, state});
    }
    struct Midi
    {
        int64_t time;
        std::vector<uint8_t> bytes;
    };
    struct State
    {
        int64_t time;
        state_type state;
        friend bool operator==(const State&, const State&) = default;
    };
    float* audio = nullptr;
    std::vector<Midi> midi;
    std::vector<State> states;
};

ZvModule* makeListener()
{
    return new Listener;
}

Module_Info& listenerInfo()
{
    // Static, so the description outlives each Listener built from it and is created just once for
    // all the tests.
    static Module_Info info(L"Test Listener", L"Listener", L"Tests", nullptr, &makeListener, 0);
    return info;
}

struct IoGraph : FrameworkRig
{
    IoGraph() { wiring_test::registerStandIns(); }

    // Builds the module through the factory, hands it to the top container and sets it up, then
    // appends the audio plugs. They come after the module's own MIDI plug at index 0, so audio
    // channel c sits at plug c + 1. Each plug gets its buffer here, which lets a test read or fill
    // it directly.
    template <class Module> Module* addIo(const wchar_t* id, int channels, EDirection direction)
    {
        auto* m = static_cast<Module*>(CModuleFactory::Instance()->GetById(id)->BuildSynthOb());
        top->adopt(m);
        m->SetupWithoutCug();
        for (int c = 0; c < channels; ++c)
        {
            auto* p = new UPlug(m, direction, DT_AUDIO);
            m->AddPlug(p);
            p->CreateBuffer();
        }
        return m;
    }
    ug_vst_in* addInput(int channels) { return addIo<ug_vst_in>(L"VST Input", channels, DR_OUT); }
    ug_vst_out* addOutput(int channels) { return addIo<ug_vst_out>(L"VST Output", channels, DR_IN); }
    Listener* addListener()
    {
        auto* l = static_cast<Listener*>(listenerInfo().BuildSynthOb());
        top->adopt(l);
        l->SetupWithoutCug();
        return l;
    }
};

// A host channel whose samples all differ: channel c, sample i.
std::vector<float> channel(int c, int frames = 96)
{
    std::vector<float> v(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        v[static_cast<size_t>(i)] = static_cast<float>(c * 1000 + i);
    return v;
}

struct BufferCase
{
    const char* name;
    int hostChannels;
    int plugs;
    // Indexed by audio plug, counting from 0. The values index the host channels, also from 0,
    // although the sample data is made with channel(h + 1).
    std::vector<int> reads; // host channel per plug; -1 none
    friend void PrintTo(const BufferCase& c, std::ostream* os) { *os << c.name; }
};

class InputBuffers : public testing::TestWithParam<BufferCase>
{
};

TEST_P(InputBuffers, EachPlugReadsItsHostChannelOrTheFirst)
{
    const auto& c = GetParam();
    IoGraph g;
    ug_vst_in* in = g.addInput(c.plugs);
    g.master.Open();
    std::vector<std::vector<float>> host;
    std::vector<const float*> pointers;
    for (int h = 0; h < c.hostChannels; ++h)
        host.push_back(channel(h + 1));
    for (const auto& h : host)
        pointers.push_back(h.data());
    // No host sample is negative, so a -1 left after the block proves that the plug's buffer was
    // not written. This has to come after Open and before the block runs.
    for (int j = 0; j < c.plugs; ++j)
        std::fill(in->GetPlug(j + 1)->buffer, in->GetPlug(j + 1)->buffer + 96, -1.0f);

    in->setIoBuffers(pointers.empty() ? nullptr : pointers.data(), c.hostChannels);
    g.process(96);

    EXPECT_EQ(in->getAudioInputCount(), c.plugs);
    for (int j = 0; j < c.plugs; ++j)
    {
        const float* b = in->GetPlug(j + 1)->buffer;
        const int source = c.reads[static_cast<size_t>(j)];
        // A source of -1 expects the marker values to survive: with no host channel the buffer is
        // left alone, not cleared.
        const std::vector<float> expected = source < 0 ? std::vector<float>(96, -1.0f) : host[static_cast<size_t>(source)];
        EXPECT_EQ(std::vector<float>(b, b + 96), expected) << "plug " << j + 1;
    }
}

// In the first case plugs 0 and 1 take their own host channels, while plugs 2 and 3 lie beyond the
// two available and fall back to channel 0. The last case passes a null pointer array with a count
// of 0.
INSTANTIATE_TEST_SUITE_P(Host, InputBuffers,
                         testing::Values(BufferCase{"two host channels feed four plugs", 2, 4, {0, 1, 0, 0}},
                                         BufferCase{"a mono host fans out to both plugs", 1, 2, {0, 0}},
                                         BufferCase{"no host channel reads nothing", 0, 2, {-1, -1}}));

TEST(VstInput, CopiesConsecutivePiecesSpanBySpan)
{
    IoGraph g;
    ug_vst_in* in = g.addInput(1);
    g.master.Open();
    const std::vector<float> host = channel(3);
    const float* pointers[] = {host.data()};
    in->setIoBuffers(pointers, 1);
    // The arguments are a start position and a length, so the three spans cover 0-9, 10-59 and
    // 60-95 without a gap. The host pointers are set once for all of them; each span must find its
    // own place in both buffers.
    in->sub_process(0, 10);
    in->sub_process(10, 50);
    in->sub_process(60, 36);
    const float* b = in->GetPlug(1)->buffer;
    EXPECT_EQ(std::vector<float>(b, b + 96), host);
}

TEST(VstInput, SilenceFlagsBecomeStreamStates)
{
    IoGraph g;
    ug_vst_in* in = g.addInput(1);
    Listener* l = g.addListener();
    in->connect(in->GetPlug(1), l->GetPlug(1));
    // The input module has to run before its listener within a block, so the order is fixed by
    // hand before Open.
    in->sortOrder = 0;
    l->sortOrder = 1;
    g.master.Open();
    g.process(96); // the run state of open
    in->setInputSilent(0, true);
    g.process(96);
    // Two equal calls before one block give a single ST_RUN at 192. Repeating the silent flag in a
    // later block is different: it sends a fresh ST_ONE_OFF, as the entry at 384 shows.
    in->setInputSilent(0, false);
    in->setInputSilent(0, false);
    g.process(96);
    in->setInputSilent(0, true);
    g.process(96);
    in->setInputSilent(0, true);
    g.process(96);
    in->setInputSilent(7, true); // no such channel
    const std::vector<Listener::State> expected = {
        {0, ST_RUN}, {96, ST_ONE_OFF}, {192, ST_RUN}, {288, ST_ONE_OFF}, {384, ST_ONE_OFF}};
    EXPECT_EQ(l->states, expected);
}

TEST(VstInput, MidiReachesEveryListenerAfterMpeConversion)
{
    IoGraph g;
    ug_vst_in* in = g.addInput(0);
    // A MIDI 2.0 note-on: 0x93 is note-on for channel 3 counted from 0, 60 is the key and 0x8000
    // the 16-bit velocity.
    const uint8_t noteOn[8] = {0x40, 0x93, 60, 0, 0x80, 0, 0, 0};
    // Unconnected: converted and dropped.
    in->sendMidi(0, zmpi::midi::message_view(noteOn, 8));
    EXPECT_FALSE(in->wantsMidi());

    Listener* a = g.addListener();
    Listener* b = g.addListener();
    in->connect(in->GetPlug(0), a->GetPlug(0));
    in->connect(in->GetPlug(0), b->GetPlug(0));
    EXPECT_TRUE(in->wantsMidi());
    in->sortOrder = 0;
    a->sortOrder = 1;
    b->sortOrder = 2;
    g.master.Open();

    in->setMpeMode(2);
    in->sendMidi(40, zmpi::midi::message_view(noteOn, 8));
    g.process(96);
    for (Listener* l : {a, b})
    {
        // In mode 2 the single note-on arrives as five events, and the note itself comes last,
        // moved from channel 3 (0x93) to channel 0 (0x90). A count of five also shows that the
        // message sent before connecting was not kept for later.
        ASSERT_EQ(l->midi.size(), 5u);
        EXPECT_EQ(l->midi[0].time, 40);
        EXPECT_EQ(l->midi[4].bytes, (std::vector<uint8_t>{0x40, 0x90, 60, 0, 0x80, 0, 0, 0}));
    }

    // An unknown mode is ignored, so the 15 lower members set up by mode 2 remain.
    in->setMpeMode(7); // changes nothing
    EXPECT_EQ(in->mpeConverter().lowerMembers, 15);
    in->setMpeMode(1);
    // Time 100 falls in the second block, samples 96 to 191. Mode 1 passes the message through
    // unchanged as one event, which makes six in total.
    in->sendMidi(100, zmpi::midi::message_view(noteOn, 8));
    g.process(96);
    ASSERT_EQ(a->midi.size(), 6u);
    EXPECT_EQ(a->midi[5].bytes, std::vector<uint8_t>(noteOn, noteOn + 8));
}

// Input -> output with the host's buffers, as the audio master drives them.
struct Passthrough : IoGraph
{
    // Connects audio plugs only, pairing equal indexes from 1 up. Connections and sort order must
    // be in place before Open. hostOutputs may differ from channels, so a test can offer fewer
    // host buffers than the output module has plugs.
    explicit Passthrough(int channels, int hostOutputs) : hostOut(static_cast<size_t>(hostOutputs))
    {
        in = addInput(channels);
        out = addOutput(channels);
        for (int c = 0; c < channels; ++c)
            in->connect(in->GetPlug(c + 1), out->GetPlug(c + 1));
        in->sortOrder = 0;
        out->sortOrder = 1;
        master.Open();
        for (int c = 0; c < channels; ++c)
            hostIn.push_back(channel(c + 1));
    }
    // Collects the pointers afresh for each block, because tests may replace the contents of
    // hostIn in between. Outputs are refilled with -5 first, so samples the module fails to write
    // stand out. Each output pointer is taken after assign, which may move the storage.
    void block()
    {
        std::vector<const float*> inputs;
        for (auto& h : hostIn)
            inputs.push_back(h.data());
        std::vector<float*> outputs;
        for (auto& h : hostOut)
        {
            h.assign(96, -5.0f);
            outputs.push_back(h.data());
        }
        in->setIoBuffers(inputs.data(), static_cast<int>(inputs.size()));
        out->setIoBuffers(outputs.data(), static_cast<int>(outputs.size()));
        process(96);
    }
    ug_vst_in* in;
    ug_vst_out* out;
    std::vector<std::vector<float>> hostIn;
    std::vector<std::vector<float>> hostOut;
};

TEST(VstOutput, CopiesBitExactlyIntoTheHostsBuffersOnly)
{
    // Two plugs but one host buffer: the second channel has nowhere to go and must be skipped,
    // while the output count still gives the number of plugs.
    Passthrough g(2, 1);
    g.block();
    EXPECT_EQ(g.hostOut[0], g.hostIn[0]);
    EXPECT_EQ(g.out->getAudioOutputCount(), 2);
    EXPECT_FALSE(g.out->sendsMidi());
}

TEST(VstOutput, FadesOutOver50msAndReportsCompletionEverySpanAfter)
{
    Passthrough g(1, 1);
    // With a constant input of 1 each output sample equals the gain applied to it, so firstSamples
    // records the ramp itself.
    g.hostIn[0].assign(96, 1.0f);
    g.out->startFade(true);
    std::vector<int> reports;
    std::vector<float> firstSamples;
    for (int blockIndex = 0; blockIndex < 27; ++blockIndex)
    {
        g.block();
        reports.push_back(g.shell.fadeOutsCompleted);
        firstSamples.push_back(g.hostOut[0][0]);
    }
    // 48000 Hz: 2400 samples are 25 blocks of 96.
    for (int b = 0; b < 24; ++b)
        EXPECT_EQ(reports[static_cast<size_t>(b)], 0) << "block " << b;
    // Block 24 is the 25th and ends the ramp at sample 2400, giving the first report. The report
    // then repeats with each further block, so whoever receives it must cope with more than one.
    EXPECT_EQ(reports[24], 1);
    EXPECT_EQ(reports[25], 2);
    EXPECT_EQ(reports[26], 3);
    EXPECT_EQ(firstSamples[0], 1.0f);
    // The gain steps in single precision; its rounding adds up over the ramp.
    EXPECT_NEAR(firstSamples[12], 1.0f - 12 * 96 / 2400.0f, 1e-4f);
    EXPECT_EQ(g.hostOut[0], std::vector<float>(96, 0.0f));

    // A fade in ramps back and then copies again.
    g.out->startFade(false);
    // Another 25 blocks bring the gain from 0 back to 1. It must land on exactly 1.0 despite the
    // rounding of the steps, or the following block would not be a bit-exact copy. Completing a
    // fade in adds no report, so the count stays at 3.
    for (int b = 0; b < 25; ++b)
        g.block();
    EXPECT_EQ(g.out->gain(), 1.0f);
    g.hostIn[0] = channel(4);
    g.block();
    EXPECT_EQ(g.hostOut[0], g.hostIn[0]);
    EXPECT_EQ(g.shell.fadeOutsCompleted, 3);
}

TEST(VstOutput, TracksSilenceButNeverReportsIt)
{
    Passthrough g(2, 2);
    g.block();
    EXPECT_FALSE(g.out->channelSilent(0));
    EXPECT_TRUE(g.out->channelChanged(0));
    // The flag and the zeroed samples are set together, so the stream state and the buffer content
    // agree when the block runs.
    g.in->setInputSilent(1, true); // a one-off of the buffer's content
    std::fill(g.hostIn[1].begin(), g.hostIn[1].end(), 0.0f);
    g.block();
    EXPECT_TRUE(g.out->channelSilent(1));
    // Channel 1 is known to be silent, yet the flags returned to the host are 0. The changed marks
    // are read after this call and are down by then, although channel 0's was up after the first
    // block.
    EXPECT_EQ(g.out->getSilenceFlags(0, 96), 0);
    EXPECT_FALSE(g.out->channelChanged(0));
    EXPECT_FALSE(g.out->channelChanged(1));
}

TEST(VstOutput, ReportsLatencyOnlyWhenTheEngineCompensatesIt)
{
    Passthrough g(1, 1);
    // This rig's master does no compensation, so the 300 samples are not reported.
    g.in->latency = 300;
    EXPECT_EQ(g.out->getOverallPluginLatencySamples(), 0);

    engine_test::FakeShell shell;
    ZvAudioMaster master(48000.0f, &shell, 1); // compensates up to 50 ms
    ug_vst_out out;
    ug_vst_in in;
    out.SetAudioMaster(&master);
    in.SetAudioMaster(&master);
    auto* from = new UPlug(&in, DR_OUT, DT_AUDIO);
    in.AddPlug(from);
    auto* to = new UPlug(&out, DR_IN, DT_AUDIO);
    // The MIDI plug goes in first to keep the layout the output module has elsewhere: MIDI at
    // index 0, audio from 1.
    out.AddPlug(new UPlug(&out, DR_IN, DT_MIDI));
    out.AddPlug(to);
    in.connect(from, to);
    in.latency = 3000;
    // 50 ms at 48000 Hz are 2400 samples, so the 3000 asked for are cut to that limit.
    EXPECT_EQ(out.getOverallPluginLatencySamples(), 2400);
    // Locals are destroyed in reverse order, in before out, so the connection is taken down while
    // both of its plugs still exist.
    to->DeleteConnectors();
}

TEST(VstOutput, CollectsMidiEventsInItsRing)
{
    Passthrough g(1, 1);
    const uint8_t message[3] = {0x90, 60, 100};
    g.out->SetPinValue(10, 0, DT_MIDI, message, 3);
    g.block();
    const MidiBuffer3* ring = g.out->getMidiOutputBuffer();
    // Indexes count 32-bit words: two for the time, one for the byte length, then the data rounded
    // up to whole words. Three bytes therefore take 2 + 1 + 1 = 4.
    ASSERT_EQ(ring->writeIndex(), 4);
    int64_t time = 0;
    int32_t length = 0;
    // Copied with memcpy because the ring is made of 32-bit words and an entry's 64-bit time may
    // start at any of them.
    std::memcpy(&time, ring->words(), 8);
    std::memcpy(&length, ring->words() + 2, 4);
    EXPECT_EQ(time, 10);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::memcmp(ring->words() + 3, message, 3), 0);
}

struct RingCase
{
    const char* name;
    int startIndex; // read and write index before
    std::vector<int32_t> lengths;
    std::vector<bool> taken;
    int writeAfter;
    friend void PrintTo(const RingCase& c, std::ostream* os) { *os << c.name; }
};

class MidiRing : public testing::TestWithParam<RingCase>
{
};

TEST_P(MidiRing, TakesWhatFitsAndNeverWritesPastTheEnd)
{
    const auto& c = GetParam();
    // Guard words after the ring show any write past it.
    struct Guarded
    {
        // The ring must stay the first member, with the guard straight after it, for an overrun to
        // land in the guard words.
        MidiBuffer3 ring;
        uint32_t guard[8] = {0xA5A5A5A5, 0xA5A5A5A5, 0xA5A5A5A5, 0xA5A5A5A5,
                             0xA5A5A5A5, 0xA5A5A5A5, 0xA5A5A5A5, 0xA5A5A5A5};
    } g;
    // An empty ring at the start index: one entry of that many words, taken.
    std::vector<unsigned char> bytes(8192, 0x11);
    if (c.startIndex > 0)
    {
        // An entry has 12 bytes of header, so a start index of 1000 needs 3988 bytes of data: 997
        // words plus 3. Moving the read index up to the write index then empties the ring without
        // resetting its position.
        ASSERT_TRUE(g.ring.Add(0, bytes.data(), c.startIndex * 4 - 12));
        ASSERT_EQ(g.ring.writeIndex(), c.startIndex);
        g.ring.setReadIndex(c.startIndex);
    }
    std::vector<bool> taken;
    for (int32_t length : c.lengths)
        taken.push_back(g.ring.Add(1, bytes.data(), length));
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(g.ring.writeIndex(), c.writeAfter);
    for (uint32_t word : g.guard)
        EXPECT_EQ(word, 0xA5A5A5A5u);
}

// 4081 bytes round up to 1021 words, 1024 with the header, which would bring the write index round
// to the read index and look empty; 4080 bytes need 1023. In the full ring 1003 + 8 = 1011 words
// are used and the 13 more for 40 bytes are refused. From 1000, 28 words do not fit in the 24
// left, so the entry starts at 0. From 1022 the two remaining words cannot hold a three-word
// filler header.
INSTANTIATE_TEST_SUITE_P(
    Entries, MidiRing,
    testing::Values(RingCase{"three bytes take four words", 0, {3}, {true}, 4},
                    RingCase{"4080 bytes fit an empty ring, 4081 never do", 0, {4081, 4080}, {false, true}, 1023},
                    RingCase{"a full ring drops what does not fit", 0, {4000, 20, 40}, {true, true, false}, 1011},
                    RingCase{"an entry past the end wraps behind a filler", 1000, {100}, {true}, 28},
                    RingCase{"two words left before the end stay unmarked", 1022, {3}, {true}, 4}));

TEST(MidiRing, FillerCoversTheRestOfTheRing)
{
    MidiBuffer3 ring;
    std::vector<unsigned char> bytes(4000, 0x22);
    ASSERT_TRUE(ring.Add(0, bytes.data(), 4000)); // 1003 words
    ring.setReadIndex(ring.writeIndex());
    // This entry needs 28 words but only 21 remain after 1003, so a filler goes there and the
    // entry itself starts at word 0.
    ASSERT_TRUE(ring.Add(5, bytes.data(), 100));
    int64_t time = 0;
    int32_t length = 0;
    std::memcpy(&time, ring.words() + 1003, 8);
    std::memcpy(&length, ring.words() + 1005, 4);
    EXPECT_EQ(time, MidiBuffer3::kFillerTime);
    // 21 words less the header leave 72 bytes. A reader that skips the filler like an ordinary
    // entry moves 3 + 18 words and arrives exactly at 1024, the end of the ring.
    EXPECT_EQ(length, (1024 - 1003) * 4 - 12);
    std::memcpy(&time, ring.words(), 8);
    EXPECT_EQ(time, 5);
}
TEST(HostIo, AudioMidiSilenceAndFadesRunWithoutAllocatingOnceOpen)
{
    SKIP_WITHOUT_COUNTING();
    IoGraph g;
    ug_vst_in* in = g.addInput(2);
    ug_vst_out* out = g.addOutput(2);
    for (int c = 1; c <= 2; ++c)
        in->connect(in->GetPlug(c), out->GetPlug(c));
    in->connect(in->GetPlug(0), out->GetPlug(0));
    in->sortOrder = 0;
    out->sortOrder = 1;
    // Space is reserved up front so that the fake shell's own record keeping does not show up in
    // the allocation count.
    g.shell.serviceFrames.reserve(256);
    g.master.Open();
    std::vector<float> left = channel(1), right = channel(2), outLeft(96), outRight(96);
    const float* inputs[] = {left.data(), right.data()};
    float* outputs[] = {outLeft.data(), outRight.data()};
    const uint8_t noteOn[8] = {0x40, 0x93, 60, 0, 0x80, 0, 0, 0};
    const uint8_t bend[8] = {0x40, 0xE3, 0, 0, 0xC0, 0, 0, 0};
    in->setMpeMode(2);
    // Uses fixed pointer arrays rather than Passthrough::block, whose vectors would allocate in
    // each block. The silence query is part of the block so that it is counted too.
    auto block = [&] {
        in->setIoBuffers(inputs, 2);
        out->setIoBuffers(outputs, 2);
        g.process(96);
        out->getSilenceFlags(0, 96);
    };
    // One block runs before counting starts, so work done only on the first block after Open is
    // left out.
    block();

    vt_test::NoAllocations none;
    for (int b = 0; b < 40; ++b)
    {
        // Both times are relative to the current clock, so the events fall inside the block about
        // to run, in ascending order.
        in->sendMidi(g.master.SampleClock() + 5, zmpi::midi::message_view(noteOn, 8));
        in->sendMidi(g.master.SampleClock() + 9, zmpi::midi::message_view(bend, 8));
        in->setInputSilent(b % 2, b % 3 == 0);
        // The fade out covers blocks 2 to 26 and keeps reporting until the fade in at 35, so ramp,
        // muted output and the turn back are all exercised while allocations are counted.
        if (b == 2)
            out->startFade(true);
        if (b == 35)
            out->startFade(false);
        block();
    }
    EXPECT_EQ(none.count(), 0);
    EXPECT_GT(out->getMidiOutputBuffer()->writeIndex(), 0);
    EXPECT_GT(g.shell.fadeOutsCompleted, 0);
}
} // namespace
