/*
 * Follows MIDI input through the patch manager in two stages. The first part feeds raw messages to
 * OnMidi and records the automation ids and normalised values that come out of the virtual
 * vst_Automation. The second part builds parameters from XML, sends them automation and checks
 * which ones move, including learning, rebinding and per-key tuning. Ids are written in hex in the
 * calls and in decimal in the XML, so 33554439 there is 0x02000007 here.
 */
#include "engine/dsp_patch_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "engine/voice_control_state.h"
#include "tools/test_support/case_names.h"
#include "tools/test_support/parameter_rig.h"

using namespace engine_test;

namespace
{
// The defaulted comparison is exact, also for the float, so expected values must be written as the
// same division the code performs, such as 64.0f / 127.0f.
struct Dispatch
{
    int id;
    float value;
    friend bool operator==(const Dispatch&, const Dispatch&) = default;
    friend void PrintTo(const Dispatch& d, std::ostream* os)
    {
        *os << std::hex << "{0x" << d.id << std::dec << ", " << d.value << "}";
    }
};

// Records every automation the MIDI input produces, then dispatches it.
class DispatchRecorder : public DspPatchManager
{
public:
    using DspPatchManager::DspPatchManager;
    void vst_Automation(IZvContainer* target, int64_t time, int id, float value, bool toHost, bool toParameters) override
    {
        dispatched.push_back({id, value});
        times.push_back(time);
        // Passing the call on keeps the manager's normal behaviour, so recording does not change
        // what a message does.
        DspPatchManager::vst_Automation(target, time, id, value, toHost, toParameters);
    }
    std::vector<Dispatch> dispatched;
    std::vector<int64_t> times;
};

using Bytes = std::vector<unsigned char>;

struct MidiCase
{
    const char* name;
    std::vector<Bytes> messages;
    std::vector<Dispatch> expected;
    // This is the last argument of OnMidi. It defaults to false so that only the rows that test it
    // have to give it.
    bool flag = false;
    friend void PrintTo(const MidiCase& c, std::ostream* os) { *os << c.name; }
};

class MidiToAutomation : public testing::TestWithParam<MidiCase>
{
};

// All messages of a case go to one manager, so a controller selection made by one message is still
// in force for the next. The time 77 is arbitrary and must reach every dispatch unchanged.
TEST_P(MidiToAutomation, DispatchesIdsAndValues)
{
    const MidiCase& c = GetParam();
    VoiceContainer container;
    DispatchRecorder manager(&container);
    VoiceControlState state;
    state.container = &container;
    for (const Bytes& m : c.messages)
        manager.OnMidi(&state, 77, m.data(), static_cast<int>(m.size()), c.flag);
    EXPECT_EQ(manager.dispatched, c.expected);
    for (int64_t t : manager.times)
        EXPECT_EQ(t, 77);
}

// The top byte of an id gives its kind and the low bits the number within it, so controller 7 is
// 0x02000007 and NRPN 130 is 0x04000082.
constexpr int CC = 0x02000000;
constexpr int RPN = 0x03000000;
constexpr int NRPN = 0x04000000;

// Data entry builds 14 bits: MSB 2 gives 2 * 128 = 256, and a later LSB 1 makes 257. Numbers are
// built alike, so 1 and 2 select NRPN 1 * 128 + 2 = 130. The value of RPN 0 survives a detour to
// that NRPN. MIDI 2.0 values are cut down: 0x80000033 keeps its top 24 bits, 8388608, for a
// control change, while 0x80000000 keeps 14 bits, 8192, for a registered controller. In the rows
// giving 0x05000000 the value is the third byte from the end. The two wrapped rows differ only in
// 0xFF against 0xFE.
INSTANTIATE_TEST_SUITE_P(
    Cases, MidiToAutomation,
    testing::Values(
        MidiCase{"controller 7 full", {{0xB0, 0x07, 0x7F}}, {{CC | 7, 1.0f}}},
        MidiCase{"controller 7 half", {{0xB3, 0x07, 0x40}}, {{CC | 7, 64.0f / 127.0f}}},
        MidiCase{"data bits above seven are masked", {{0xB0, 0x87, 0xFF}}, {{CC | 7, 1.0f}}},
        MidiCase{"RPN 0 data entry MSB then LSB",
                 {{0xB0, 0x65, 0x00}, {0xB0, 0x64, 0x00}, {0xB0, 0x06, 0x02}, {0xB0, 0x26, 0x00}},
                 {{RPN, 256.0f / 16383.0f}, {RPN, 256.0f / 16383.0f}}},
        MidiCase{"NRPN 130, then back to RPN 0 resumes its value",
                 {{0xB0, 0x65, 0x00}, {0xB0, 0x64, 0x00}, {0xB0, 0x06, 0x02}, {0xB0, 0x63, 0x01}, {0xB0, 0x62, 0x02},
                  {0xB0, 0x06, 0x05}, {0xB0, 0x65, 0x00}, {0xB0, 0x64, 0x00}, {0xB0, 0x26, 0x01}},
                 {{RPN, 256.0f / 16383.0f}, {NRPN | 130, 640.0f / 16383.0f}, {RPN, 257.0f / 16383.0f}}},
        MidiCase{"data entry without a selection",
                 {{0xB0, 0x06, 0x7F}, {0xB0, 0x26, 0x7F}},
                 {{CC | 6, 16256.0f / 16383.0f}, {CC | 6, 1.0f}}},
        MidiCase{"selection alone dispatches nothing", {{0xB0, 0x63, 0x01}, {0xB0, 0x62, 0x02}}, {}},
        MidiCase{"MIDI 2.0 control change", {{0x40, 0xB0, 0x07, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}}, {{CC | 7, 1.0f}}},
        MidiCase{"MIDI 2.0 control change, top 24 bits",
                 {{0x41, 0xB5, 0x4A, 0x00, 0x80, 0x00, 0x00, 0x33}},
                 {{CC | 74, 8388608.0f / 16777215.0f}}},
        MidiCase{"MIDI 2.0 packet of the wrong size", {{0x40, 0xB0, 0x07, 0x00}}, {}},
        MidiCase{"MIDI 2.0 message type other than channel voice", {{0x20, 0xB0, 0x07, 0x7F}}, {}},
        MidiCase{"MIDI 2.0 registered controller 0",
                 {{0x40, 0x20, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00}},
                 {{RPN, 8192.0f / 16383.0f}}},
        MidiCase{"MIDI 2.0 registered controller index 1", {{0x40, 0x20, 0x00, 0x01, 0x80, 0x00, 0x00, 0x00}}, {}},
        MidiCase{"MIDI 2.0 note on is not automation", {{0x40, 0x90, 0x3C, 0x00, 0xFF, 0xFF, 0x00, 0x00}}, {}},
        MidiCase{"Roland system exclusive",
                 {{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x64, 0x3B, 0xF7}},
                 {{0x05000000, 100.0f / 127.0f}}},
        MidiCase{"other manufacturers", {{0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}}, {}},
        MidiCase{"three-byte manufacturer id", {{0xF0, 0x00, 0x00, 0x41, 0x05, 0x64, 0x00, 0xF7}},
                 {{0x05000000, 100.0f / 127.0f}}},
        MidiCase{"system exclusive too short", {{0xF0, 0x41, 0xF7}}, {}},
        MidiCase{"wrapped high-resolution controller",
                 {{0xF0, 0x7F, 0x00, 0x70, 0x00, 0, 0, 0, 0xB2, 0, 0xFF, 0, 0xFF, 0x0F, 0x70, 0x00, 0, 0, 0, 0xF7}},
                 {{CC | 7, 1.0f}}},
        MidiCase{"wrapped form with a wrong marker",
                 {{0xF0, 0x7F, 0x00, 0x70, 0x00, 0, 0, 0, 0xB2, 0, 0xFE, 0, 0xFF, 0x0F, 0x70, 0x00, 0, 0, 0, 0xF7}},
                 {}},
        MidiCase{"messages shorter than their status are ignored",
                 {{0xB0}, {0xB0, 0x07}, {0xF0}, {0xF0, 0x41}, {}},
                 {}},
        MidiCase{"note and program messages are ignored", {{0x90, 60, 100}, {0xC0, 5}, {0xE0, 0, 64}}, {}},
        MidiCase{"with the flag control changes are silent", {{0xB0, 0x07, 0x7F}, {0xB0, 0x06, 0x01}}, {}, true},
        MidiCase{"with the flag RPN selection still counts",
                 {{0xB0, 0x65, 0x00}, {0xB0, 0x64, 0x00}, {0xB0, 0x06, 0x03},
                  {0x40, 0x20, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
                 {{RPN, 1.0f}},
                 true},
        MidiCase{"with the flag Roland still dispatches",
                 {{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x7F, 0x3B, 0xF7}},
                 {{0x05000000, 1.0f}},
                 true}),
    caseName<MidiCase>);

TEST(MidiToAutomation, ResetAllControllers)
{
    VoiceContainer container;
    DispatchRecorder manager(&container);
    VoiceControlState state;
    state.container = &container;

    // MIDI 1.0: its own id first, then 0.0 for every controller 0 to 119.
    const Bytes midi1 = {0xB0, 121, 0};
    // A non-zero start value makes the clearing visible, since the stored values are checked apart
    // from what is dispatched.
    manager.controllerValues[6] = 99;
    manager.OnMidi(&state, 0, midi1.data(), 3, false);
    // One dispatch for controller 121 itself and 120 for controllers 0 to 119 make 121.
    ASSERT_EQ(manager.dispatched.size(), 121u);
    EXPECT_EQ(manager.dispatched[0], (Dispatch{CC | 121, 0.0f}));
    for (int c = 0; c < 120; ++c)
        EXPECT_EQ(manager.dispatched[static_cast<size_t>(c + 1)], (Dispatch{CC | c, 0.0f}));
    EXPECT_EQ(manager.controllerValues[6], 0);

    // MIDI 2.0 leaves bank, volume, pan, sound controllers and effect depths alone.
    manager.dispatched.clear();
    const Bytes midi2 = {0x40, 0xB0, 121, 0, 0, 0, 0, 0};
    manager.OnMidi(&state, 0, midi2.data(), 8, false);
    std::vector<int> reset;
    // Entry 0 is the reset controller's own id, so the list starts at 1. The mask takes the
    // controller number back out of the id.
    for (size_t i = 1; i < manager.dispatched.size(); ++i)
        reset.push_back(manager.dispatched[i].id & 0x7F);
    std::vector<int> expected;
    for (int c = 0; c < 120; ++c)
    {
        // 19 controllers are left out: four single ones, ten from 70 to 79 and five from 91 to 95.
        // The other 101 must come in ascending order.
        if (c == 0 || c == 7 || c == 10 || c == 32 || (c >= 70 && c <= 79) || (c >= 91 && c <= 95))
            continue;
        expected.push_back(c);
    }
    EXPECT_EQ(manager.dispatched[0].id, CC | 121);
    EXPECT_EQ(reset, expected);

    // With the flag the MIDI 1.0 reset clears quietly.
    manager.dispatched.clear();
    // With the flag set nothing is dispatched, yet the stored value must still go from 5 to 0.
    manager.controllerValues[6] = 5;
    manager.OnMidi(&state, 0, midi1.data(), 3, true);
    EXPECT_TRUE(manager.dispatched.empty());
    EXPECT_EQ(manager.controllerValues[6], 0);
}

// --- dispatch to parameters ---

struct BoundGraph
{
    BoundGraph()
    {
        g.manager->setupContainerHandles(g.top);
    }
    dsp_parameter_float* add(const std::string& xml) { return g.addAs<dsp_parameter_float>(xml); }
    ParameterRig g;
};

TEST(AutomationDispatch, ReachesTheParametersBoundToTheId)
{
    BoundGraph b;
    auto* first = b.add(R"(<P DataType="22" MIDI="33554439"/>)");
    auto* second = b.add(R"(<P DataType="22" MIDI="33554439"/>)");
    auto* other = b.add(R"(<P DataType="22" MIDI="33554440"/>)");
    // 520159232 is 0x1F010000, a per-voice id whose low bits are left for the voice number. The
    // three parameters bound to it differ in Module and polyphony, the two things the per-voice
    // dispatch filters on.
    auto* polyPan = b.add(R"(<P DataType="22" Module="1" isPolyphonic="1" VoiceCount="128" MIDI="520159232"/>)");
    auto* foreignPan = b.add(R"(<P DataType="22" Module="5" isPolyphonic="1" VoiceCount="128" MIDI="520159232"/>)");
    auto* monoPan = b.add(R"(<P DataType="22" MIDI="520159232"/>)");
    b.g.manager->InitializeAllParameters();

    b.g.manager->vst_Automation(b.g.top, 0, 0x02000007, 0.5f, true, true);
    // The normalised 0.5 arrives as 5.0 because a parameter without a range in its XML spans 0 to
    // 10. Both parameters sharing the id are set, while the one bound to the next id stays at 0.
    EXPECT_EQ(first->getValue(0), 5.0f);
    EXPECT_EQ(second->getValue(0), 5.0f);
    EXPECT_EQ(other->getValue(0), 0.0f);

    // Per voice: the polyphonic parameters of this container, voice from the id.
    b.g.manager->vst_Automation(b.g.top, 0, 0x1F010000 | 5, 0.2f, true, true);
    // The id 0x1F010005 addresses voice 5 alone: 0.2 becomes 2.0 there and voice 0 keeps its zero.
    // The parameter of another module and the one that is not polyphonic are passed over.
    EXPECT_EQ(polyPan->getValue(5), 2.0f);
    EXPECT_EQ(polyPan->getValue(0), 0.0f);
    EXPECT_EQ(foreignPan->getValue(5), 0.0f);
    EXPECT_EQ(monoPan->getValue(0), 0.0f);

    // Nobody bound: nothing happens.
    b.g.manager->vst_Automation(b.g.top, 0, 0x0200007F, 1.0f, true, true);

    // Typed values to exactly that id, marked for the GUI side.
    auto* bpm = b.add(R"(<P DataType="22" Handle="9" MIDI="134217728" RangeMaximum="300"/>)");
    // This parameter was added after InitializeAllParameters and is reached all the same.
    bpm->shell = &b.g.shell;
    const float tempo = 133.0f;
    // Here the value travels as raw bytes with their size, four for a float, and is stored as
    // given: 133.0 is not scaled by the range maximum of 300.
    b.g.manager->vst_Automation2(0, 0x08000000, &tempo, 4);
    EXPECT_EQ(bpm->getValue(0), 133.0f);
    EXPECT_TRUE(bpm->changedByDsp);
}

TEST(AutomationDispatch, PedalsBenderAndParentControlsAreFiltered)
{
    BoundGraph b;
    // Two parameters share 33554496, which is 0x02000040 (controller 64), one of them as a host
    // control. The pair shows that the filter looks at the parameter and not only at the id.
    auto* hostHold = b.add(R"(<P DataType="22" HostControl="16" MIDI="33554496"/>)");
    auto* plainHold = b.add(R"(<P DataType="22" MIDI="33554496"/>)");
    auto* hostBender = b.add(R"(<P DataType="22" HostControl="15" MIDI="100663296"/>)");
    auto* rateHere = b.add(R"(<P DataType="22" HostControl="23" Module="1" MIDI="33554441"/>)");
    auto* rateAny = b.add(R"(<P DataType="22" HostControl="23" MIDI="33554441"/>)");
    auto* rateElsewhere = b.add(R"(<P DataType="22" HostControl="23" Module="9" MIDI="33554441"/>)");
    b.g.manager->InitializeAllParameters();

    struct Case
    {
        int id;
        bool toHost;
        bool toParameters;
        float hostHold, plainHold, hostBender;
    };
    // The rows run in order on the same parameters, so earlier results carry over. Row 1 moves
    // only the plain parameter because toHost is false; row 2 sets toHost and moves the host
    // control as well. Rows 3 and 4 repeat this for the bender, which stays at 0.0 until toHost is
    // true.
    const Case cases[] = {
        {0x02000040, false, true, 0.0f, 5.0f, 0.0f},
        {0x02000040, true, false, 5.0f, 5.0f, 0.0f},
        {0x06000000, false, true, 5.0f, 5.0f, 0.0f},
        {0x06000000, true, true, 5.0f, 5.0f, 5.0f},
    };
    for (const Case& c : cases)
    {
        b.g.manager->vst_Automation(b.g.top, 0, c.id, 0.5f, c.toHost, c.toParameters);
        EXPECT_EQ(hostHold->getValue(0), c.hostHold);
        EXPECT_EQ(plainHold->getValue(0), c.plainHold);
        EXPECT_EQ(hostBender->getValue(0), c.hostBender);
    }

    b.g.manager->vst_Automation(b.g.top, 0, 0x02000009, 0.5f, true, true);
    // A parameter that names this container's module and one that names none both follow
    // controller 9; only the one naming module 9 is left out.
    EXPECT_EQ(rateHere->getValue(0), 5.0f);
    EXPECT_EQ(rateAny->getValue(0), 5.0f);
    EXPECT_EQ(rateElsewhere->getValue(0), 0.0f) << "another container's oversampling";
}

TEST(AutomationDispatch, LearnBindsTheNextController)
{
    BoundGraph b;
    // An id of -2 asks to learn. The parameter waits in learnParameter and joins the map only once
    // a controller has been bound.
    auto* p = b.add(R"(<P DataType="22" Handle="30" MIDI="-2"/>)");
    b.g.manager->InitializeAllParameters();
    EXPECT_EQ(b.g.manager->learnParameter, p);
    EXPECT_TRUE(b.g.manager->automationMap.empty()) << "a learning parameter has no entry";

    VoiceControlState state;
    state.container = b.g.top;
    // This message does produce automation, under 0x05000000, so it tests that learning refuses
    // that kind of id and not merely that nothing arrived.
    const Bytes sysex = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x64, 0x3B, 0xF7};
    b.g.manager->OnMidi(&state, 0, sysex.data(), static_cast<int>(sysex.size()), false);
    EXPECT_EQ(b.g.manager->learnParameter, p) << "system exclusive does not bind";

    const Bytes cc = {0xB0, 74, 127};
    b.g.manager->OnMidi(&state, 0, cc.data(), 3, false);
    EXPECT_EQ(b.g.manager->learnParameter, nullptr);
    // Controller 74 is 0x4A, which gives the id 0x0200004A.
    EXPECT_EQ(p->automationId, 0x0200004A);
    // Data byte 127 normalises to 1.0, the top of the 0 to 10 range.
    EXPECT_EQ(p->getValue(0), 10.0f) << "takes the learning value at once";
    const auto records = b.g.shell.drainGui();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].id, 0x6C65726E);
    // The GUI is told which parameter was bound through its handle, 30 from the XML.
    EXPECT_EQ(records[0].handle, 30);

    // Learn again, then give up.
    b.g.manager->vst_setAutomationId(p, -2);
    // Asking to learn again also removes the old binding from the map; otherwise controller 74
    // would keep moving the parameter while it waits.
    EXPECT_EQ(b.g.manager->learnParameter, p);
    EXPECT_EQ(b.g.manager->automationMap.count(0x0200004A), 0u);
    // An id of -1 means unbound. It cancels the pending learn and leaves no entry behind.
    b.g.manager->vst_setAutomationId(p, -1);
    EXPECT_EQ(b.g.manager->learnParameter, nullptr);
    EXPECT_TRUE(b.g.manager->automationMap.empty());
}

TEST(AutomationDispatch, RebindingKeepsOneEntryInOrder)
{
    BoundGraph b;
    auto* a = b.add(R"(<P DataType="22" MIDI="33554439"/>)");
    auto* c = b.add(R"(<P DataType="22" MIDI="33554439"/>)");
    // Moving away and back removes and inserts the entry twice. A multimap keeps equal keys in
    // insertion order, so a now follows c, and a size of 2 shows that no stale entry remained.
    b.g.manager->vst_setAutomationId(a, 0x02000008);
    b.g.manager->vst_setAutomationId(a, 0x02000007);
    auto range = b.g.manager->automationMap.equal_range(0x02000007);
    std::vector<dsp_patch_parameter_base*> order;
    for (auto it = range.first; it != range.second; ++it)
        order.push_back(it->second);
    EXPECT_EQ(order, (std::vector<dsp_patch_parameter_base*>{c, a})) << "a rebound parameter goes last";
    EXPECT_EQ(b.g.manager->automationMap.size(), 2u);
}

TEST(AutomationDispatch, KeyTuningSendsPitchPerKey)
{
    BoundGraph b;
    // 318767104 is 0x13000000. The explicit range of 0 to 1 makes getValue return the normalised
    // pitch itself instead of ten times it.
    auto* pitch = b.add(R"(<P DataType="22" Module="1" isPolyphonic="1" VoiceCount="128" MIDI="318767104"
                                RangeMinimum="0" RangeMaximum="1"/>)");
    b.g.manager->InitializeAllParameters();
    VoiceControlState state;
    state.container = b.g.top;
    // Table entries count 16384 steps to the semitone, and an untouched table maps each key to its
    // own pitch, as key 69 does here.
    EXPECT_EQ(state.tuningTable[69], 69 * 16384);

    state.OnKeyTuningChangedA(0, 69, 0);
    EXPECT_FLOAT_EQ(pitch->getValue(69), 0.5f);
    state.tuningTable[60] = 72 * 16384; // an octave up
    state.OnKeyTuningChangedA(0, 60, 0);
    // Key 69 sits at 0.5 and each semitone adds 1/120. Key 60 now sounds as 72, three semitones
    // above 69, so it gets 0.5 + 3/120 = 0.525.
    EXPECT_FLOAT_EQ(pitch->getValue(60), 0.525f);
    // Keys end at 127, so 128 and -1 are the nearest numbers outside. The calls only have to
    // return without harm; no value is checked.
    state.OnKeyTuningChangedA(0, 128, 0); // outside the keys
    state.OnKeyTuningChangedA(0, -1, 0);
}
} // namespace
