// Parameters into module inputs and out of module outputs, the patch
// automator's GUI-queue timer and song position, and the MIDI that the
// automation output makes of parameter changes.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/dsp_patch_parameter_base.h"
#include "engine/vst_time_info.h"
#include "modules/framework/ug_patch_automator.h"
#include "modules/framework/ug_patch_automator_out.h"
#include "tests/modules/builtin/automation_rig.h"

using namespace automation_test;
using builtin_test::Probe;

namespace
{

// "Value" takes module parameter 0; "Readout" sends to module parameter 1.
class Bound : public ug_base
{
public:
    ug_base* Create() override { return new Bound; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override
    {
        ListPin(pins, &value, L"Value", DR_IN, DT_FLOAT, L"", L"", IO_PATCH_STORE | IO_PRIVATE);
        // The id goes to the pin listed last, so this call must directly follow its ListPin. The
        // listing order also fixes the plug indexes 0, 1 and 2 that onSetPin and sendReadout rely
        // on.
        pins.back()->setParameterId(0);
        ListPin(pins, &readout, L"Readout", DR_OUT, DT_FLOAT, L"", L"", IO_PATCH_STORE | IO_PRIVATE);
        pins.back()->setParameterId(1);
        ListPin(pins, &relayed, L"Relayed", DR_OUT, DT_FLOAT);
    }
    int Open() override
    {
        ug_base::Open();
        // The module has no per-sample work: it acts when a pin is set or when a test calls
        // sendReadout.
        SET_PROCESS_FUNC(&ug_base::process_sleep);
        return 0;
    }
    // Relays "Value" to "Relayed", as a patch memory does.
    void onSetPin(int64_t time, UPlug* plug, state_type) override
    {
        if (plug->plugIndex != 0)
            return;
        // The time is stored as it was passed in, so a test can check the exact sample at which a
        // parameter change arrived.
        arrivals.push_back({time, value});
        relayed = value;
        SendPinsCurrentValue(time, GetPlug(2));
    }
    void sendReadout(int64_t time, float v)
    {
        // The pin was listed with the address of this member, so the new value has to be stored
        // before the pin's current value is sent.
        readout = v;
        SendPinsCurrentValue(time, GetPlug(1));
    }
    struct Arrival
    {
        int64_t time;
        float value;
        friend bool operator==(const Arrival&, const Arrival&) = default;
    };
    float value = 0.0f;
    float readout = 0.0f;
    float relayed = 0.0f;
    std::vector<Arrival> arrivals;
};

ZvModule* makeBound()
{
    return new Bound;
}
Module_Info& boundInfo()
{
    // Built on the first call and then shared by every graph in the test program.
    static Module_Info info(L"Bound Test Module", L"Bound", L"Tests", nullptr, &makeBound, 0);
    return info;
}

// Module matches the handle that BoundGraph gives its module, and ModuleParamId matches the ids
// set in ListInterface2; together they tie a parameter to a pin. The Handle is what the records
// toward the controller carry.
constexpr const char* kValueParameter = R"(<Param DataType="22" Handle="20" Module="5" ModuleParamId="0"/>)";
constexpr const char* kReadoutParameter = R"(<Param DataType="22" Handle="21" Module="5" ModuleParamId="1"/>)";

// Float and int inputs of the probe.
constexpr int kValuePin = 1;
constexpr int kIntPin = 3;

// The order of construction matters. The parameters must exist before the module is set up, since
// binding a pin to a parameter the manager lacks connects nothing, and the module needs its handle
// and container by then to be matched with them.
struct BoundGraph : ParameterGraph
{
    BoundGraph()
    {
        value = parameter(kValueParameter);
        readout = parameter(kReadoutParameter);
        module = static_cast<Bound*>(boundInfo().BuildSynthOb());
        top->adopt(module);
        module->handle = 5;
        module->parameterContainer = top;
        module->sortOrder = 10;
        TiXmlDocument doc;
        doc.Parse(R"(<Module Id="5"/>)");
        // Setup with a patch element takes the place of add(), which would use SetupWithoutCug.
        module->Setup(&master, doc.RootElement());
        automator = static_cast<ug_patch_automator*>(add(L"ZV Patch Automator", 0));
        probe = static_cast<Probe*>(add(new Probe, 20));
        // Plug 2 is "Relayed" and plug 1 is the probe's float input, so the probe sees a parameter
        // value only after it has passed through the module.
        module->connect(module->GetPlug(2), probe->GetPlug(1));
    }
    dsp_patch_parameter_base* value = nullptr;
    dsp_patch_parameter_base* readout = nullptr;
    Bound* module = nullptr;
    ug_patch_automator* automator = nullptr;
    Probe* probe = nullptr;
};

// --- Setter and watcher ---

TEST(ParameterSetter, AControllerChangeReachesTheRelayOnTheNextAutomatorTick)
{
    BoundGraph g; // 44.1 kHz, 96-sample blocks
    ASSERT_NE(g.top->setter, nullptr);
    g.master.Open();
    // 96 x floor(44100 / 5760) samples between two services of the queue.
    constexpr int kPeriod = 672;
    EXPECT_EQ(g.automator->servicePeriod(), kPeriod);

    g.process(96);
    // The value stays in the shell's queue until the automator next has the queue serviced;
    // posting it does not touch the parameter.
    g.shell.post(g.value, 0.75f);
    const int ticksBefore = g.shell.ringServices;
    int64_t clock = 96;
    // The limit on the clock ends the loop if no tick ever comes, so the test fails instead of
    // hanging.
    while (g.shell.ringServices == ticksBefore && clock < 5000)
    {
        g.process(96);
        clock += 96;
    }
    EXPECT_EQ(g.shell.ringServices, ticksBefore + 1);
    // The tick at 672 lies on the first sample of the block from 672 to 767, and the clock has
    // moved past that block, to 768. The value then arrives at 768.
    EXPECT_EQ(clock, kPeriod + 96) << "the block holding the first tick has run";
    g.process(96);
    ASSERT_FALSE(g.module->arrivals.empty());
    EXPECT_EQ(g.module->arrivals.back(), (Bound::Arrival{kPeriod + 96, 0.75f})) << "at the next block start";
    ASSERT_FALSE(g.probe->seen.empty());
    EXPECT_EQ(g.probe->seen.back().value, 0.75f);
}

TEST(ParameterSetter, SharesAnOutputForOneHostParameterAndMovesOutputsToTheSecondary)
{
    ParameterGraph g;
    dsp_patch_parameter_base* p = g.parameter(kValueParameter);
    dsp_patch_parameter_base* q = g.parameter(kReadoutParameter);
    auto* setter = static_cast<ug_patch_param_setter*>(g.add(L"ZV Patch Parameter Setter", 0));
    auto* secondary = static_cast<ug_patch_param_setter*>(g.add(L"ZV Patch Parameter Setter", 1));
    auto* a = static_cast<Probe*>(g.add(new Probe, 2));
    auto* b = static_cast<Probe*>(g.add(new Probe, 3));
    auto* c = static_cast<Probe*>(g.add(new Probe, 4));

    setter->ConnectHostParameter(p, a->GetPlug(kValuePin));
    setter->ConnectHostParameter(p, b->GetPlug(kValuePin));
    // The setter has two plugs of its own, so the first output is plug 2. The second input of the
    // same host parameter joins that output rather than adding a plug.
    EXPECT_EQ(setter->plugCount(), 3) << "one output for both inputs of one host parameter";
    setter->ConnectParameter(q, c->GetPlug(kValuePin));
    setter->ConnectParameter(q, a->GetPlug(kIntPin));
    EXPECT_EQ(setter->plugCount(), 5) << "direct connections get an output each";
    ASSERT_EQ(setter->records().size(), 3u);

    // Plug 3 is the first direct output, the one feeding c. Plug 4, feeding a's int input, must
    // close up to index 3 once it is gone.
    UPlug* moved = setter->GetPlug(3);
    setter->TransferConnectiontoSecondary(moved, secondary);
    EXPECT_EQ(setter->plugCount(), 4);
    for (int i = 0; i < setter->plugCount(); ++i)
        EXPECT_EQ(setter->GetPlug(i)->plugIndex, i) << "renumbered without gaps";
    EXPECT_EQ(setter->records().size(), 2u);
    // The two plugs the secondary began with, and the moved one after them. It is the same plug
    // object, now with another owner, and its parameter record moves along with it.
    ASSERT_EQ(secondary->plugCount(), 3);
    EXPECT_EQ(secondary->GetPlug(2), moved);
    EXPECT_EQ(moved->Owner(), secondary);
    EXPECT_TRUE(moved->flags & UPF_SECONDARY_SETTER);
    ASSERT_EQ(moved->connections.size(), 1u);
    EXPECT_EQ(moved->connection(0), c->GetPlug(kValuePin)) << "keeps its connection";
    EXPECT_EQ(secondary->records().front().parameter, q);

    // A parameter the patch manager does not have: nothing is connected.
    setter->ConnectParameter(99, 0, b->GetPlug(kIntPin));
    EXPECT_EQ(setter->plugCount(), 4);
}

// A polyphonic container's refresh timer: tests/runtime/voice_refresh_test.cpp,
// on a container a patch makes polyphonic.
TEST(ParameterSetter, SleepsInAPlainContainer)
{
    ParameterGraph g;
    auto* setter = static_cast<ug_patch_param_setter*>(g.add(L"ZV Patch Parameter Setter", 0));
    g.master.Open();
    // The event list is a ring that ends at the events member itself, hence the second stop
    // condition besides null.
    for (ZorvaneEvent* e = setter->firstEvent(); e && e != &setter->events; e = e->next)
        EXPECT_NE(e->eventType, UET_VOICE_REFRESH);
    g.process(96);
    g.process(96);
    EXPECT_TRUE(setter->sleeping);
}

TEST(ParameterWatcher, StoresReadoutsThatTheControllerSideReadsBack)
{
    BoundGraph g;
    ug_patch_param_watcher* watcher = g.top->watcher_;
    ASSERT_NE(watcher, nullptr);
    ASSERT_EQ(watcher->parameters().size(), 1u);
    EXPECT_EQ(watcher->parameters()[0], g.readout);
    g.master.Open();
    // One block runs before the readout is sent, so that it counts as a change made while
    // processing rather than as part of opening.
    g.process(96);
    g.module->sendReadout(g.master.SampleClock(), -12.5f);
    g.process(96);

    float stored = 0.0f;
    const RawView raw = g.readout->GetValueRaw2(0, 0);
    ASSERT_EQ(raw.size, sizeof(stored));
    std::memcpy(&stored, raw.data, sizeof(stored));
    EXPECT_EQ(stored, -12.5f);

    // The parameter's record toward the controller: origin, voice slot, value.
    g.process(96);
    std::vector<unsigned char> ours;
    // Later records overwrite earlier ones, so the check is on the last value sent for handle 21,
    // not on one sent at opening.
    for (const auto& record : g.shell.drainGui())
    {
        if (record.handle == 21 && record.id == dsp_patch_parameter_base::kMsgValue)
            ours = record.payload;
    }
    // Nine bytes are one for the origin, four for the voice slot and four for the float, which
    // therefore starts at offset 5.
    ASSERT_GE(ours.size(), 9u);
    EXPECT_EQ(ours[0], 0) << "changed by the processing side";
    float readBack = 0.0f;
    std::memcpy(&readBack, ours.data() + 5, sizeof(float));
    EXPECT_EQ(readBack, -12.5f);
}

// --- Patch automator ---

struct AutomatorGraph : builtin_test::Rig
{
    AutomatorGraph(int blockSize, float sampleRate) : Rig(blockSize, sampleRate)
    {
        // The recording manager is in place before the automator is added, so what the automator
        // sends from then on is captured.
        top->recordingManager = &manager;
        automator = static_cast<ug_patch_automator*>(add(L"ZV Patch Automator"));
        automator->parameterContainer = top;
        automator->setTempoTransmit();
    }
    RecordingManager manager;
    ug_patch_automator* automator = nullptr;
};

TEST(PatchAutomator, ServicePeriodIsAWholeNumberOfBlocksNearSixtyTimesASecond)
{
    struct Case
    {
        const char* name;
        int block;
        float rate;
        int period;
    };
    // The period is the number of whole blocks in a sixtieth of a second, but at least one. 44100
    // / 60 = 735 holds 7 blocks of 96, which is 672 samples; 48000 / 60 = 800 holds no block of
    // 2048, so one is used; 96000 / 60 = 1600 is exactly 50 blocks of 32.
    const Case cases[] = {
        {"44.1 kHz, 96: 7 blocks", 96, 44100.0f, 672},
        {"48 kHz, 2048: one block", 2048, 48000.0f, 2048},
        {"96 kHz, 32: 50 blocks", 32, 96000.0f, 1600},
    };
    for (const Case& c : cases)
    {
        builtin_test::Rig g(c.block, c.rate);
        auto* automator = static_cast<ug_patch_automator*>(g.add(L"ZV Patch Automator"));
        g.open();
        EXPECT_EQ(automator->servicePeriod(), c.period) << c.name;
        // The second tick falls on the block after.
        for (int i = 0; i <= 2 * c.period / c.block; ++i)
            g.process(c.block);
        EXPECT_EQ(g.shell.ringServices, 2) << c.name;
    }
}

TEST(PatchAutomator, ReportsTheSongPositionAtWholeQuartersWhilePlaying)
{
    AutomatorGraph g(8000, 48000.0f);
    g.open();
    my_VstTimeInfo time;
    time.flags = my_VstTimeInfo::kVstTransportPlaying | my_VstTimeInfo::kVstPpqPosValid |
                 my_VstTimeInfo::kVstTempoValid | my_VstTimeInfo::kVstTimeSigValid;
    time.tempo = 120.0;
    time.ppqPos = 3.75;
    g.automator->UpdateTempo(&time);
    using Sent = RecordingManager::Sent;
    // The test never sets the time signature, so the two 4s are the structure's initial values.
    // They are sent as integers and the recording manager converts them. The position goes out at
    // once at 3.75, though it is not a whole quarter, because this is the first report.
    EXPECT_EQ(g.manager.sent, (std::vector<Sent>{{0, 0x8000000, 120.0f},
                                                  {0, 0x1D000000, 4.0f},
                                                  {0, 0x1E000000, 4.0f},
                                                  {0, 0x9000000, 1.0f},
                                                  {0, 0xA000000, 3.75f}}));
    g.manager.sent.clear();
    g.process(8000);
    // 120 BPM at 48 kHz: a quarter every 24000 samples, so 4.0 is 6000 in.
    EXPECT_EQ(g.manager.sent, (std::vector<Sent>{{6000, 0xA000000, 4.0f}}));
    // The block covers a third of a quarter, so the position goes on to about 4.083 although only
    // the crossing of 4.0 was reported.
    EXPECT_NEAR(g.automator->songPosition, 3.75 + 8000.0 / 24000.0, 1e-12);

    // A missing position keeps the last one: no jump is reported.
    g.manager.sent.clear();
    time.flags &= ~my_VstTimeInfo::kVstPpqPosValid;
    // Were this zero taken as the position, a jump would be reported. Tempo, time signature and
    // play state are unchanged, so nothing else is due either.
    time.ppqPos = 0.0;
    g.automator->UpdateTempo(&time);
    EXPECT_TRUE(g.manager.sent.empty());
}

TEST(PatchAutomator, ALoopWrapReportsTheLoopStartPlusTheOvershoot)
{
    AutomatorGraph g(8000, 48000.0f);
    g.open();
    my_VstTimeInfo time;
    time.flags = my_VstTimeInfo::kVstTransportPlaying | my_VstTimeInfo::kVstPpqPosValid |
                 my_VstTimeInfo::kVstTransportCycleActive | my_VstTimeInfo::kVstCyclePosValid;
    time.tempo = 120.0;
    time.ppqPos = 7.9;
    time.cycleStartPos = 4.0;
    time.cycleEndPos = 8.0;
    g.automator->UpdateTempo(&time);
    // Drops what the first update reported, leaving just what the block itself sends.
    g.manager.sent.clear();
    g.process(8000);
    // 0.1 quarter to the end is 2400 samples.
    ASSERT_EQ(g.manager.sent.size(), 1u);
    EXPECT_EQ(g.manager.sent[0].time, 2400);
    EXPECT_NEAR(g.manager.sent[0].value, 4.0f, 1e-6f);
    // Without the loop the block would end at about 8.233. Taking off the loop length of 4 leaves
    // 4.233, so the part of the block after the wrap is kept and not cut off at the loop start.
    EXPECT_NEAR(g.automator->songPosition, 7.9 + 8000.0 / 24000.0 - 4.0, 1e-9);
}

TEST(PatchAutomator, PassesMidiOnItsChannelToThePatchManager)
{
    AutomatorGraph g(96, 48000.0f);
    g.open();
    g.automator->setMidiChannel(0);
    // The low four bits of the status byte are the channel, so 0x91 is on the second channel and
    // is dropped. System exclusive has no channel and passes whatever the setting.
    const unsigned char onFirst[3] = {0x90, 60, 100};
    const unsigned char onSecond[3] = {0x91, 60, 100};
    const unsigned char sysex[4] = {0xF0, 0x7E, 0x01, 0xF7};
    for (const unsigned char* m : {onFirst, onSecond})
        g.automator->SetPinValue(10, 1, DT_MIDI, m, 3);
    g.automator->SetPinValue(20, 1, DT_MIDI, sysex, 4);
    g.process(96);
    ASSERT_EQ(g.manager.midi.size(), 2u);
    EXPECT_EQ(g.manager.midi[0].second, std::vector<unsigned char>(onFirst, onFirst + 3));
    EXPECT_EQ(g.manager.midi[1].first, 20);
    EXPECT_EQ(g.manager.midi[1].second.size(), 4u);
}

// --- Automation output ---

struct OutputGraph : builtin_test::Rig
{
    // The graph is opened and run for one block here, so anything sent at start-up is out of the
    // way before send() clears the probe.
    OutputGraph()
    {
        out = dynamic_cast<ug_patch_automator_out*>(add(L"MIDI Automator Output"));
        sink = addOwn<builtin_test::MidiProbe>();
        Rig::wire(out, 2, sink, 0);
        open();
        process(96);
    }
    // What one call sends, once delivered.
    std::vector<std::vector<unsigned char>> send(float x, int index, int id, const wchar_t* sysex = nullptr)
    {
        sink->messages.clear();
        // The call reads and updates last, so repeated calls on one graph share the memory of what
        // was sent, as successive changes of one parameter would.
        out->SendAutomation2(x, index, id, sysex, &last);
        process(96);
        return sink->messages;
    }
    ug_patch_automator_out* out = nullptr;
    builtin_test::MidiProbe* sink = nullptr;
    // The starting value means nothing has been sent yet, so the first change is not taken for a
    // repeat.
    int last = 0x7FFFFFFF;
};

using Bytes = std::vector<std::vector<unsigned char>>;

TEST(AutomationOutput, MessagesPerAutomationKind)
{
    struct Case
    {
        const char* name;
        int channel;
        float x;
        int index;
        int id;
        const wchar_t* sysex;
        Bytes expected;
    };
    // The top byte of an id is the kind and the low bits its number: 0x02000007 is controller 7,
    // and RPN 0x0081 splits into 7-bit halves 1 and 1. Full scale is 127, or 127 and 127 in two
    // bytes; 0.5 gives 63.5, rounded to 64. For the checksum, 40 00 7F 7F add up to 318, which is
    // 62 modulo 128, and 128 - 62 = 66 = 0x42.
    const std::vector<Case> cases = {
        {"control change 7 at full scale", 0, 1.0f, 7, 0x02000007, nullptr, {{0xB0, 7, 127}}},
        {"control change on MIDI channel 10", 9, 0.5f, 1, 0x02000001, nullptr, {{0xB9, 1, 64}}},
        {"channel -1 sends on the first channel", -1, 0.5f, 1, 0x02000001, nullptr, {{0xB0, 1, 64}}},
        {"RPN 0x0081: number then data entry", 0, 0.5f, 0, 0x03000081, nullptr,
         {{0xB0, 101, 1}, {0xB0, 100, 1}, {0xB0, 6, 64}, {0xB0, 38, 0}}},
        {"NRPN 5", 0, 1.0f, 0, 0x04000005, nullptr, {{0xB0, 99, 0}, {0xB0, 98, 5}, {0xB0, 6, 127}, {0xB0, 38, 127}}},
        {"pitch bend centre", 0, 0.5f, 0, 0x06000000, nullptr, {{0xE0, 0, 64}}},
        {"channel pressure: two bytes", 2, 1.0f, 0, 0x07000000, nullptr, {{0xD2, 127}}},
        {"voice gate on at voice 60", 0, 0.7f, 60, 0x14000000, nullptr, {{0x90, 60, 64}}},
        {"voice aftertouch carries the voice's note", 0, 1.0f, 64, 0x17000000, nullptr, {{0xA0, 64, 127}}},
        {"system exclusive with value and checksum", 0, 1.0f, 0, 0x05000000, L"F0 41 10 42 12 40 00 7F vv SS F7",
         {{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x7F, 0x42, 0xF7}}},
        {"system exclusive with the channel", 3, 0.0f, 0, 0x05000000, L"F0 7m 00 F7", {{0xF0, 0x73, 0x00, 0xF7}}},
        {"kinds 8 to 18 send nothing", 0, 1.0f, 0, 0x0A000000, nullptr, {}},
    };
    for (const Case& c : cases)
    {
        // A new graph for each case, as the repeat check and the selected parameter number would
        // otherwise carry over into the next one.
        OutputGraph g;
        g.out->setMidiChannel(c.channel);
        EXPECT_EQ(g.send(c.x, c.index, c.id, c.sysex), c.expected) << c.name;
    }
}

TEST(AutomationOutput, RepeatsAreSuppressedAndParameterNumbersSentOnChange)
{
    OutputGraph g;
    EXPECT_EQ(g.send(0.5f, 1, 0x02000001).size(), 1u);
    // 0.502 x 127 = 63.75 rounds to 64, the same as 0.5, so there is nothing new to send.
    EXPECT_TRUE(g.send(0.502f, 1, 0x02000001).empty()) << "same 7-bit value";

    // Each RPN has its own memory of the last value, as two separate parameters would. Which
    // number is currently selected must be remembered by the module, since rpnA alone cannot tell
    // that another RPN was sent in between.
    int rpnA = 0x7FFFFFFF;
    int rpnB = 0x7FFFFFFF;
    auto sendRpn = [&](int id, int* last, float x) {
        g.sink->messages.clear();
        g.out->SendAutomation2(x, 0, id, nullptr, last);
        g.process(96);
        return g.sink->messages.size();
    };
    EXPECT_EQ(sendRpn(0x03000001, &rpnA, 0.1f), 4u);
    EXPECT_EQ(sendRpn(0x03000001, &rpnA, 0.2f), 2u) << "same RPN: the number is not repeated";
    EXPECT_EQ(sendRpn(0x03000002, &rpnB, 0.1f), 4u);
    EXPECT_EQ(sendRpn(0x03000001, &rpnA, 0.3f), 4u) << "alternating RPNs repeat the number";

    // Gate on, off, off again.
    EXPECT_EQ(g.send(0.7f, 60, 0x14000000), (Bytes{{0x90, 60, 64}}));
    // Gate off is a real note-off, status 0x80 with velocity 64, not a note-on with velocity zero.
    EXPECT_EQ(g.send(0.0f, 60, 0x14000000), (Bytes{{0x80, 60, 64}}));
    EXPECT_TRUE(g.send(0.0f, 60, 0x14000000).empty());

    // A system exclusive without a value placeholder goes every time.
    EXPECT_EQ(g.send(0.1f, 0, 0x05000000, L"F0 01 F7").size(), 1u);
    EXPECT_EQ(g.send(0.1f, 0, 0x05000000, L"F0 01 F7").size(), 1u);
    // The earlier sends have overwritten this memory, so a message without a value also sets it
    // back to nothing sent.
    EXPECT_EQ(g.last, 0x7FFFFFFF);
}

TEST(AutomationOutput, ProgramChangeIsTwoBytesOnItsChannel)
{
    OutputGraph g;
    g.out->setMidiChannel(3);
    g.out->sendProgramChange(5);
    g.process(96);
    // 0xC0 with channel 3 in the low bits gives 0xC3, and the message has no third byte.
    EXPECT_EQ(g.sink->messages, (Bytes{{0xC3, 5}}));
}


TEST(AutomationOutput, AChangeAskedForBehindTheLastSendGoesOutAtThatTimeNeverBefore)
{
    OutputGraph g;
    g.process(96);
    g.process(96);
    // Two changes in one block, the second asked for at an earlier position
    // of the module's clock than the first went out at: it follows the first
    // rather than overtake it, and is not lost.
    int first = 0x7FFFFFFF, second = 0x7FFFFFFF;
    g.sink->messages.clear();
    g.out->SendAutomation2(0.5f, 1, 0x02000001, nullptr, &first);
    const int64_t sentAt = g.out->lastSendTime();
    // Turns the module's clock back, so the next change is asked for 40 samples before the one
    // already sent.
    g.out->m_clock = sentAt - 40;
    g.out->SendAutomation2(1.0f, 2, 0x02000002, nullptr, &second);
    g.process(96);
    EXPECT_EQ(g.sink->messages, (Bytes{{0xB0, 1, 64}, {0xB0, 2, 127}}));
    EXPECT_EQ(g.sink->times, (std::vector<int64_t>{sentAt, sentAt}));
    // Values are remembered on a 14-bit scale, a 7-bit value in the upper half: 127 x 128 = 16256.
    // If the late change had been dropped, this would still be the starting value.
    EXPECT_EQ(second, 127 * 128) << "remembered as sent";
    EXPECT_EQ(g.out->lastSendTime(), sentAt);
}

} // namespace
