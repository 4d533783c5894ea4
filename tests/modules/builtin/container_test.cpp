// Containers, their build passes, patch cables and the feedback delays they
// route cables through.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "container_rig.h"
#include "engine/dsp_patch_manager.h"
#include "engine/dsp_patch_parameter_base.h"
#include "modules/builtin/ug_feedback_delays.h"
#include "tools/test_support/case_names.h"

using namespace builtin_test;

namespace
{
using FloatDelayIn = ug_feedback_delay_base<DT_FLOAT, 0>;
using FloatDelayOut = ug_feedback_delay_base<DT_FLOAT, 1>;

// Searches the voices of c itself and not the containers nested in it, whose modules are listed in
// their own voices.
bool holds(const ug_container* c, const ug_base* m)
{
    for (const Voice* v : c->voices)
    {
        if (std::find(v->modules.begin(), v->modules.end(), m) != v->modules.end())
            return true;
    }
    return false;
}

// The cast also accepts types derived from T. Like holds(), this looks at c's own voices and does
// not descend.
template <class T> int countOf(const ug_container* c)
{
    int n = 0;
    for (const Voice* v : c->voices)
        n += static_cast<int>(std::count_if(v->modules.begin(), v->modules.end(),
                                            [](const ZvModule* m) { return dynamic_cast<const T*>(m) != nullptr; }));
    return n;
}

// --- Containers ---

TEST(Container, RegistersItsProcessingAndEditorPins)
{
    Module_Info* info = CModuleFactory::Instance()->GetById(L"Container");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetFlags() & 0x180, 0x180);
    struct Pin
    {
        std::wstring name;
        EPlugDataType datatype;
        int32_t flags;
    };
    // The registry marks an audio input polyphony-active (0x1).
    const std::vector<Pin> expected = {{L"Spare", DT_AUDIO, 0x8004d},
                                       {L"Polyphony", DT_ENUM, 0x40100},
                                       {L"MIDI Automation", DT_BOOL, 0x40100},
                                       {L"Show Controls", DT_ENUM, 0x40100}};
    // The loop below indexes expected by position, so a different number of pins has to stop the
    // test here.
    ASSERT_EQ(info->getDspPins().size(), expected.size());
    int i = 0;
    // The pins come in the order of their ids. i counts places separately, so the order is checked
    // but not the ids themselves.
    for (const auto& [id, pin] : info->getDspPins())
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(pin->GetName(), expected[static_cast<size_t>(i)].name);
        EXPECT_EQ(pin->GetDatatype(), expected[static_cast<size_t>(i)].datatype);
        // IO_UI_COMMUNICATION is masked out, so the flags match whether or not a pin carries it.
        EXPECT_EQ(pin->GetFlags() & ~IO_UI_COMMUNICATION, expected[static_cast<size_t>(i)].flags);
        ++i;
    }
}

TEST(Container, NestedContainersFromTheirElementsKnowTheirVoiceContainerAndTheirOrder)
{
    ContainerRig g;
    // Two trees side by side: 11 inside the polyphonic 10, and 13 inside the plain 12. Container
    // 11 finds its voice container one step out, while 13 meets no polyphonic one on the way and
    // ends at the top.
    ug_container* poly = g.container(10, nullptr, "", "Polyphonic=\"1\"");
    ug_container* inPoly = g.container(11, poly);
    ug_container* plain = g.container(12);
    ug_container* inPlain = g.container(13, plain);

    EXPECT_TRUE(poly->isPolyphonic());
    EXPECT_FALSE(plain->isPolyphonic()) << "no attribute: not polyphonic";
    EXPECT_EQ(poly->getVoiceControlContainer(), poly);
    EXPECT_EQ(inPoly->getVoiceControlContainer(), poly);
    EXPECT_EQ(inPlain->getVoiceControlContainer(), g.top) << "the outermost container without a polyphonic one";
    EXPECT_TRUE(inPoly->belongsTo(g.top));
    EXPECT_TRUE(inPoly->belongsTo(inPoly));
    EXPECT_FALSE(inPoly->belongsTo(plain));
    EXPECT_EQ(inPlain->CalculateOversampledTimestamp(inPlain, 1234), 1234);
    EXPECT_EQ(inPlain->CalculateOversampledTimestamp(g.top, 1234), 1234) << "no oversampler between them";

    std::vector<ug_container*> visited;
    std::function<void(ug_container*)> visit = [&visited](ug_container* c) { visited.push_back(c); };
    g.top->IterateContainersDepthFirst(visit);
    // Siblings come in the order they were made, and each container follows those inside it: 11,
    // 10, 13, 12, then the top.
    EXPECT_EQ(visited, (std::vector<ug_container*>{inPoly, poly, inPlain, plain, g.top})) << "inner ones first";
}

TEST(Container, AVoiceSourceMakesItsContainerPolyphonicAndModulesJoinTheLastVoice)
{
    ContainerRig g;
    ug_container* c = g.container(20);
    auto* p = g.addOwn<Pass>(L"Pass", 21, c);
    EXPECT_EQ(p->parentContainer, c);
    EXPECT_TRUE(holds(c, p));
    EXPECT_FALSE(c->isPolyphonic());
    auto* source = new Pass;
    // The flags have to be set before AddUG(), which acts on them as the module joins; addOwn()
    // would have joined it to the container first.
    source->flags |= MF_VOICE_SOURCE | MF_LEGACY_VOICE_MUTE;
    c->AddUG(source);
    EXPECT_TRUE(c->isPolyphonic());
    EXPECT_NE(c->flags & MF_LEGACY_VOICE_MUTE, 0) << "its voice mutes get the legacy default";
}

TEST(Container, HelperModulesAreBuiltOnceIntoTheContainerAndUnknownOnesAreNot)
{
    ContainerRig g;
    ug_container* c = g.container(30);
    // The setter must make this list grow by one. Asking for it again, or for a type that cannot
    // be built, must leave the size alone.
    const size_t before = c->voices.back()->modules.size();
    ug_base* setter = c->GetDefaultSetter();
    ASSERT_NE(setter, nullptr);
    EXPECT_EQ(c->GetDefaultSetter(), setter);
    EXPECT_EQ(setter->parentContainer, c);
    EXPECT_EQ(setter->CpuParent(), c);
    EXPECT_TRUE(holds(c, setter));
    EXPECT_EQ(c->voices.back()->modules.size(), before + 1);
    EXPECT_NE(setter->flags & MF_DEFAULT_SETTER, 0);

    // Types this program does not register are not built, and later calls
    // still find none.
    if (!CModuleFactory::Instance()->GetById(L"ZV Patch Parameter Watcher"))
    {
        // Asked twice because a failed request must leave nothing behind: the second answer is
        // null again and no module has joined the list.
        EXPECT_EQ(c->GetParameterWatcher(), nullptr);
        EXPECT_EQ(c->GetParameterWatcher(), nullptr);
        EXPECT_EQ(c->voices.back()->modules.size(), before + 1);
    }
}

TEST(Container, TheVoiceRefreshRoundRefreshesEachVoiceOnceThenIdlesUntilItsEnd)
{
    // Overriding refreshVoice() records the index that DoVoiceRefresh() picks, so the round can be
    // followed without real voices playing.
    class Refreshing : public ug_container
    {
    public:
        void refreshVoice(int voiceIndex) override { refreshed.push_back(voiceIndex); }
        std::vector<int> refreshed;
    };
    Refreshing c;
    // The container starts with voice 0, and this adds voice 1.
    c.voices.push_back(new Voice(1));
    // 260 calls go just past one round. A shorter round would add entries to the list, and one
    // that did not start again would lack the third.
    for (int call = 0; call < 260; ++call)
        c.DoVoiceRefresh();
    // Voice 0, voice 1, idle until the index passes 251, then voice 1.
    EXPECT_EQ(c.refreshed, (std::vector<int>{0, 1, 1}));

    Refreshing off;
    off.voices.push_back(new Voice(1));
    // Bit 19 of the allocation mode turns refreshing off. The value is passed as an address and a
    // size, so its type must have the width the receiver expects.
    const int32_t noRefresh = 1 << 19;
    off.OnVoiceControlChanged(HC_VOICE_ALLOCATION_MODE, sizeof(noRefresh), &noRefresh);
    for (int call = 0; call < 10; ++call)
        off.DoVoiceRefresh();
    EXPECT_TRUE(off.refreshed.empty());
}

TEST(Container, ThePresetStateLastSavedForItsHandleIsAppliedAndUnknownParametersAreReported)
{
    ContainerRig g;
    TiXmlDocument doc;
    doc.Parse(R"(<PatchManager MidiChannel="3"><Parameters>
                   <Parameter DataType="22" Handle="5" />
                   <Parameter DataType="999" Handle="6" />
                 </Parameters></PatchManager>)");
    // Pairs of container handle and preset. The top container's handle is 1, so the first and
    // third are meant for it; the third comes later and wins with 0.75. The 0.5 for handle 2 must
    // not reach it.
    const std::vector<std::pair<int, std::string>> states = {
        {1, R"(<Preset><Param id="5" val="0.25"/></Preset>)"},
        {2, R"(<Preset><Param id="5" val="0.5"/></Preset>)"},
        {1, R"(<Preset><Param id="5" val="0.75"/></Preset>)"},
    };
    g.top->SetupPatchManager(doc.RootElement(), states);

    EXPECT_EQ(g.top->parameterContainer, g.top);
    auto* manager = dynamic_cast<DspPatchManager*>(g.top->get_patch_manager());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->getMidiChannel(), 3);
    ASSERT_EQ(manager->parameters.size(), 1u) << "the unknown datatype is skipped";
    EXPECT_EQ(manager->parameters[0]->GetValueAsXml(0), "0.75");
    const auto texts = g.messages();
    // Exactly one message, for datatype 999. The parameter with the known datatype is built
    // without one.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(L"999"), std::wstring::npos) << texts[0];

    ug_container* inner = g.container(40);
    EXPECT_EQ(inner->get_patch_manager(), manager) << "the nearest one outward";
}

// --- Sort order over the whole graph ---

TEST(BuildPasses, ExecutionOrderPutsSourcesFirstAcrossNestedContainers)
{
    ContainerRig g;
    ug_container* inner = g.container(50);
    // The probe is added before the source, so the order of adding would give the wrong result.
    // The sort has to follow the wires, which here run straight into the inner container and out
    // again.
    auto* probe = g.addOwn<Probe>(L"Probe", 51);
    auto* middle = g.addOwn<Pass>(L"Pass", 52, inner);
    auto* source = g.addOwn<Source>(L"Source", 53);
    g.wire(source, 0, middle, Pass::In);
    g.wire(middle, Pass::Out, probe, 0);

    g.top->PostBuildStuff_pass2();
    EXPECT_LT(source->sortOrder, middle->sortOrder);
    EXPECT_LT(middle->sortOrder, probe->sortOrder);
    std::vector<ug_base*> all;
    // Both calls collect into the same list, so numbers from the two containers are compared with
    // one another.
    g.top->ExportUgs(all);
    inner->ExportUgs(all);
    std::vector<int> places;
    for (ug_base* m : all)
        places.push_back(m->sortOrder);
    std::sort(places.begin(), places.end());
    // Equal numbers are neighbours once sorted, so a single pass finds any duplicate.
    EXPECT_EQ(std::adjacent_find(places.begin(), places.end()), places.end()) << "one counter for every container";
    const auto& order = g.top->voices.front()->modules;
    EXPECT_LT(std::find(order.begin(), order.end(), source), std::find(order.begin(), order.end(), probe))
        << "the voice's list is sorted";
}

TEST(BuildPasses, ALoopOfPlainModulesFailsTheBuildWithAKindOneTrace)
{
    ContainerRig g;
    auto* a = g.addOwn<Pass>(L"Pass", 61);
    auto* b = g.addOwn<Pass>(L"Pass", 62);
    g.wire(a, Pass::Out, b, Pass::In);
    g.wire(b, Pass::Out, a, Pass::In);
    try
    {
        // The sort reports a loop by throwing the trace, so getting past this line means that it
        // was missed.
        g.top->PostBuildStuff_pass2();
        ADD_FAILURE() << "the loop was not reported";
    }
    catch (const FeedbackTrace& trace)
    {
        EXPECT_EQ(trace.kind, FeedbackTrace::FeedbackLoop);
        ASSERT_EQ(trace.lines.size(), 2u);
        // The trace has one line per cable of the loop. The test does not depend on which module
        // it starts from, so the handles are sorted before they are compared.
        std::vector<int> handles = {trace.lines[0].from.moduleHandle, trace.lines[1].from.moduleHandle};
        std::sort(handles.begin(), handles.end());
        EXPECT_EQ(handles, (std::vector<int>{61, 62}));
    }
}

// --- Feedback delays ---

TEST(FeedbackDelay, APairInNoLoopIsRemovedAndItsSourceFeedsTheDestinationDirectly)
{
    ContainerRig g;
    auto* source = g.addOwn<Source>(L"Source", 71);
    auto* delay = static_cast<ug_feedback_delay*>(g.add(L"Feedback Delay", 72));
    auto* probe = g.addOwn<Probe>(L"Probe", 73);
    g.wire(source, 0, delay, ug_feedback_delay::AudioIn);
    g.wire(delay, ug_feedback_delay::AudioOut, probe, 0);
    // The partner is made while the delay is added, before any build pass, so both halves exist by
    // the time a cable is attached.
    ASSERT_NE(delay->partner, nullptr);
    EXPECT_TRUE(holds(g.top, delay->partner)) << "the out side sits beside the in side";
    EXPECT_EQ(probe->GetPlug(0)->connection(0)->Owner(), delay->partner) << "connections land on the out side";

    g.finishAndOpen();
    EXPECT_EQ(countOf<ug_feedback_delay>(g.top), 0);
    EXPECT_EQ(countOf<ug_feedback_delay_out>(g.top), 0);
    // The handle belonged to the in side, so once the pair is removed it must resolve to nothing.
    EXPECT_EQ(g.master.HandleToObject(72), nullptr);
    ASSERT_EQ(probe->GetPlug(0)->connections.size(), 1u);
    EXPECT_EQ(probe->GetPlug(0)->connection(0), source->GetPlug(0));

    // The closing 0 matters: Source repeats its last entry, so without it the impulse at sample 3
    // would become a step.
    source->wave = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    source->stream();
    g.process(96);
    ASSERT_GE(probe->samples.size(), 5u);
    EXPECT_EQ(probe->samples[3], 1.0f) << "no delay";
}

TEST(FeedbackDelay, ALoopThroughTheDelayKeepsThePairAndDelaysByExactlyOneBlock)
{
    ContainerRig g(32);
    auto* source = g.addOwn<Source>(L"Source", 81);
    auto* mix = g.add(L"Float Adder2", 82);
    ASSERT_NE(mix, nullptr);
    auto* delay = g.add(L"Feedback Delay", 83);
    auto* probe = g.addOwn<Probe>(L"Probe", 84);
    // source + delayed mix -> mix -> delay -> back into mix; the probe reads
    // the delay's output.
    g.wire(source, 0, mix, 1);
    // Plug 1 of the adder now has the source, and the next wire adds the delayed signal to it; the
    // adder sums what is connected there.
    g.wire(mix, 0, delay, ug_feedback_delay::AudioIn);
    g.wire(delay, ug_feedback_delay::AudioOut, mix, 1);
    g.wire(delay, ug_feedback_delay::AudioOut, probe, 0);

    // For a loop of plain modules the sort throws a FeedbackTrace. Here it must get through,
    // because the delay pair cuts the loop in two.
    EXPECT_NO_THROW(g.finishAndOpen());
    auto* in = dynamic_cast<ug_feedback_delay*>(g.master.HandleToObject(83));
    ASSERT_NE(in, nullptr) << "the pair stays";
    EXPECT_EQ(in->latency, 32);
    // 32 samples at 48 kHz are about 0.667 ms.
    EXPECT_FLOAT_EQ(in->delayTime, 32 * 1000.0f / 48000.0f);

    source->wave.assign(96, 0.0f);
    source->wave[5] = 1.0f;
    source->stream();
    for (int block = 0; block < 3; ++block)
        g.process(32);
    ASSERT_GE(probe->samples.size(), 96u);
    // The impulse goes round once per block: 32 + 5, then 64 + 5.
    for (size_t i = 0; i < 96; ++i)
    {
        // The impulse enters at 5, leaves the delay at 37, is added back at full level and leaves
        // again at 69. The next return, at 101, lies beyond the 96 samples checked.
        const float expected = (i == 37 || i == 69) ? 1.0f : 0.0f;
        EXPECT_EQ(probe->samples[i], expected) << "sample " << i;
    }
}

TEST(FeedbackDelay, DelayTimeOutOfAPairInALoopReportsOneBlockInMilliseconds)
{
    ContainerRig g(96, 44100.0f);
    auto* delay = g.add(L"Feedback Delay", 91);
    auto* probe = g.addOwn<Probe>(L"Probe", 92);
    // The adder is here to close the loop. Without it finishAndOpen() would remove the pair, and
    // nothing would be left to report a delay time.
    auto* mix = g.add(L"Float Adder2", 93);
    g.wire(mix, 0, delay, ug_feedback_delay::AudioIn);
    g.wire(delay, ug_feedback_delay::AudioOut, mix, 1);
    g.wire(delay, ug_feedback_delay::DelayTimeOut, probe, 1);
    g.finishAndOpen();
    g.process(96);
    ASSERT_FALSE(probe->seen.empty());
    // 96 * 1000 / 44100 = 2.1769 ms.
    EXPECT_NEAR(probe->value, 2.1769f, 1e-4f);
}

// Closes a loop through a typed pair: what reaches "In" comes round from its
// own "Out"; "Kick" starts values on their way.
class FloatPass : public ug_base
{
public:
    ug_base* Create() override { return new FloatPass; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override
    {
        ListPin(pins, &in, L"In", DR_IN, DT_FLOAT);
        ListPin(pins, &value, L"Out", DR_OUT, DT_FLOAT);
        ListPin(pins, &kick, L"Kick", DR_IN, DT_FLOAT);
    }
    // Records what "In" receives and sends on what "Kick" receives.
    void onSetPin(int64_t time, UPlug* plug, state_type) override
    {
        // A value arriving at In is recorded and goes no further, so it makes one round through
        // the delay and stops. Only a change at Kick, plug 2, is sent on through Out.
        if (plug->plugIndex == 0)
        {
            received.push_back({time, in});
            return;
        }
        value = kick;
        SendPinsCurrentValue(time, GetPlug(1));
    }
    struct Got
    {
        int64_t time;
        float value;
        friend bool operator==(const Got&, const Got&) = default;
    };
    float in = 0.0f;
    float kick = 0.0f;
    float value = 0.0f;
    std::vector<Got> received;
};

TEST(FeedbackDelay, ATypedFloatPairInALoopDeliversEachValueOneBlockLaterAndZeroAtStart)
{
    ContainerRig g(64);
    auto* sender = g.addOwn<FloatSender>(L"Sender", 101);
    auto* delay = g.add(L"ZV Feedback Delay - Float", 102);
    auto* pass = g.addOwn<FloatPass>(L"FloatPass", 103);
    ASSERT_NE(delay, nullptr);
    g.wire(sender, 0, pass, 2);
    g.wire(delay, 1, pass, 0);
    g.wire(pass, 1, delay, 0);
    g.finishAndOpen();
    g.process(64);
    // The first block has moved the clock to 64, so 70 falls in the second block. The pass sends
    // the value on at 70, and the delay returns it at 134, in the third.
    sender->send(70, 0.5f);
    g.process(64);
    g.process(64);
    // A second round would arrive at 70 + 2 * 64 = 198, inside this block, and would add an entry.
    g.process(64);
    const std::vector<FloatPass::Got> expected = {{0, 0.0f}, {70 + 64, 0.5f}};
    EXPECT_EQ(pass->received, expected) << "zero at start, then each value one block later";
}

TEST(FeedbackDelay, TypedPairsStartWithAZeroOfTheirDatatypesWidth)
{
    struct Case
    {
        const wchar_t* id;
        EPlugDataType datatype;
        size_t bytes;
    };
    for (const Case& c : {Case{L"ZV Feedback Delay - Double", DT_DOUBLE, 8}, Case{L"ZV Feedback Delay - Int64", DT_INT64, 8},
                          Case{L"ZV Feedback Delay - Int", DT_INT, 4}, Case{L"ZV Feedback Delay - Text", DT_TEXT, 4}})
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.id)));
        ContainerRig g;
        ug_base* delay = g.add(c.id, 111);
        ASSERT_NE(delay, nullptr);
        // Opened as built: a pair in no loop would be removed by the passes.
        g.master.Open();
        // Plug 1 of the in side does not transmit itself. Its proxy leads to the output that does,
        // and that one keeps the bytes last sent.
        UPlug* out = delay->GetPlug(1)->proxy;
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->datatype, c.datatype);
        g.process(96);
        // Compares length as well as contents: std::string(8, '\0') holds eight zero bytes and is
        // not an empty string.
        EXPECT_EQ(out->lastTransmittedBytes(), std::string(c.bytes, '\0'));
    }
}

TEST(FeedbackDelay, EveryPairIsRegisteredAsAFeedbackModuleWithItsPins)
{
    struct Case
    {
        const wchar_t* id;
        EPlugDataType datatype;
    };
    for (const Case& c : {Case{L"Feedback Delay", DT_AUDIO}, Case{L"Feedback Delay - MIDI", DT_MIDI},
                          Case{L"ZV Feedback Delay - Float", DT_FLOAT}, Case{L"ZV Feedback Delay - Int", DT_INT},
                          Case{L"ZV Feedback Delay - Text", DT_TEXT}, Case{L"ZV Feedback Delay - Double", DT_DOUBLE},
                          Case{L"ZV Feedback Delay - Bool", DT_BOOL}, Case{L"ZV Feedback Delay - Int64", DT_INT64},
                          Case{L"ZV Feedback Delay - Blob", DT_BLOB}})
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.id)));
        Module_Info* info = CModuleFactory::Instance()->GetById(c.id);
        ASSERT_NE(info, nullptr);
        // The whole flag word is compared, so an extra flag fails just as a missing one does.
        EXPECT_EQ(info->GetFlags(), 0x20100 | CF_LISTS_OWN_PINS);
        EXPECT_EQ(info->GetGroupName(), L"Special/Feedback");
        const auto& pins = info->getDspPins();
        // At least three pins: in, out and the private one checked last. The audio pair also has
        // DelayTimeOut, so the count is not fixed.
        ASSERT_GE(pins.size(), 3u);
        EXPECT_EQ(pins.at(0)->GetDatatype(), c.datatype);
        EXPECT_EQ(pins.at(0)->GetDirection(), DR_IN);
        EXPECT_EQ(pins.at(1)->GetDatatype(), c.datatype);
        EXPECT_EQ(pins.at(1)->GetDirection(), DR_OUT);
        // The pins are ordered by id, so rbegin() gives the one with the highest. It is a private
        // MIDI pin whatever datatype the pair carries.
        const InterfaceObject* link = pins.rbegin()->second;
        EXPECT_EQ(link->GetDatatype(), DT_MIDI);
        EXPECT_NE(link->GetFlags() & IO_PRIVATE, 0);
    }
}

// --- Patch cables ---

// An enum output and input: no feedback delay carries enums.
class EnumPins : public ug_base
{
public:
    ug_base* Create() override { return new EnumPins; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override
    {
        ListPin(pins, &out, L"Out", DR_OUT, DT_ENUM);
        ListPin(pins, &in, L"In", DR_IN, DT_ENUM);
    }
    int16_t out = 0;
    int16_t in = 0;
};

// Modules that a cable can name by handle, with the cable list stored in a patch parameter. 201
// sends floats, 202 and 207 take them, 203 and 204 carry audio and 205 enums; 207 sits inside the
// polyphonic container 206. The constructor only stores the cables: a test calls
// ConnectPatchCables() to turn them into connections.
struct CableRig
{
    explicit CableRig(const std::string& cables)
    {
        from = g.addOwn<FloatSender>(L"Sender", 201);
        to = g.addOwn<FloatPass>(L"FloatPass", 202);
        audio = g.addOwn<Source>(L"Source", 203);
        probe = g.addOwn<Probe>(L"Probe", 204, nullptr);
        g.addOwn<EnumPins>(L"EnumPins", 205);
        ug_container* voices = g.container(206, nullptr, "", "Polyphonic=\"1\"");
        g.addOwn<FloatPass>(L"FloatPass", 207, voices);
        // The float input starts fed by the default setter.
        to->GetPlug(0)->SetDefault("0.5");
        TiXmlDocument doc;
        // The parameter is looked up by host control below, so HostControl has to match
        // HC_PATCH_CABLES; otherwise cablesParameter stays null and no cables are stored.
        doc.Parse(R"(<PatchManager><Parameters><Parameter DataType="28" Handle="9" HostControl="49"/></Parameters></PatchManager>)");
        g.top->SetupPatchManager(doc.RootElement(), {});
        auto* manager = dynamic_cast<DspPatchManager*>(g.top->get_patch_manager());
        cablesParameter = manager ? manager->GetHostControl(HC_PATCH_CABLES, -1) : nullptr;
        if (cablesParameter)
            cablesParameter->SetValueRaw2(cables.data(), static_cast<int>(cables.size()));
        // Drops whatever was reported during setup, so a test sees just the messages of
        // ConnectPatchCables().
        g.messages();
    }
    ContainerRig g;
    FloatSender* from;
    FloatPass* to;
    Source* audio;
    Probe* probe;
    dsp_patch_parameter_base* cablesParameter = nullptr;
};

TEST(PatchCables, ACableBecomesSourceDelayDestinationAndReplacesTheDefault)
{
    // fm and fp give the handle and plug the cable leaves, tm and tp those it enters: here from
    // the sender's output into In of the FloatPass.
    CableRig r(R"(<Cables><Cable fm="201" fp="0" tm="202" tp="0"/></Cables>)");
    ASSERT_NE(r.cablesParameter, nullptr);
    r.g.top->ConnectPatchCables();
    EXPECT_TRUE(r.g.messages().empty());

    // The two ends are checked separately: the sender must feed the in side of a delay, and the
    // destination must be fed by the out side, so the cable does not join the two modules
    // directly.
    ug_base* delayIn = r.from->GetPlug(0)->connection(0)->Owner();
    EXPECT_NE(dynamic_cast<FloatDelayIn*>(delayIn), nullptr);
    EXPECT_EQ(delayIn->parentContainer, r.g.top);
    UPlug* destination = r.to->GetPlug(0);
    ASSERT_EQ(destination->connections.size(), 1u) << "the default setter's connection is gone";
    EXPECT_NE(dynamic_cast<FloatDelayOut*>(destination->connection(0)->Owner()), nullptr);

    // Closing a loop with a cable sorts: the cable's delay breaks it.
    CableRig loop(R"(<Cables><Cable fm="202" fp="1" tm="202" tp="0"/></Cables>)");
    // This cable runs from Out of module 202 back to its own In, so a direct connection would make
    // the module its own source.
    loop.g.top->ConnectPatchCables();
    EXPECT_NO_THROW(loop.g.top->PostBuildStuff_pass2());
}

TEST(PatchCables, MalformedCablesAreSkippedWithAReason)
{
    struct Case
    {
        const char* name;
        std::string cables;
        std::wstring reason;
    };
    // Each row breaks one rule. The sender has a single plug, so pin 5 does not exist; plug 0 of
    // 202 is an input, so no cable can start there; 201 sends floats while plug 0 of 204 takes
    // audio; 207 lies inside the polyphonic container and 201 outside it.
    for (const Case& c :
         {Case{"unknown module", R"(<Cables><Cable fm="777" fp="0" tm="202" tp="0"/></Cables>)", L"no module"},
          Case{"pin out of range", R"(<Cables><Cable fm="201" fp="5" tm="202" tp="0"/></Cables>)", L"no pin"},
          Case{"negative pin", R"(<Cables><Cable fm="201" fp="0" tm="202" tp="-1"/></Cables>)", L"no pin"},
          Case{"input to output", R"(<Cables><Cable fm="202" fp="0" tm="201" tp="0"/></Cables>)", L"output to an input"},
          Case{"datatypes differ", R"(<Cables><Cable fm="201" fp="0" tm="204" tp="0"/></Cables>)", L"datatypes"},
          Case{"no delay for the datatype", R"(<Cables><Cable fm="205" fp="0" tm="205" tp="1"/></Cables>)",
               L"no feedback delay"},
          Case{"into a voice container", R"(<Cables><Cable fm="201" fp="0" tm="207" tp="0"/></Cables>)",
               L"different voice containers"}})
    {
        SCOPED_TRACE(c.name);
        CableRig r(c.cables);
        // Delays for cables join the top container, as the parent check in the test above shows,
        // so an unchanged size means that the cable was dropped before one was made.
        const size_t before = r.g.top->voices.front()->modules.size();
        r.g.top->ConnectPatchCables();
        EXPECT_EQ(r.g.top->voices.front()->modules.size(), before) << "no delay built";
        const auto texts = r.g.messages();
        // One bad cable gives one message; more would mean that checking went on after the first
        // broken rule.
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NE(texts[0].find(c.reason), std::wstring::npos) << testing::PrintToString(texts[0]);
    }
}

} // namespace

namespace
{

// Plug 3 is the automator's "Hidden Output".
class FakeAutomator : public ug_base, public IZvPatchAutomator
{
public:
    // Set in the constructor so that the flag is there when the module joins its container, which
    // is the moment it becomes that container's automator.
    FakeAutomator() { flags |= MF_PATCH_AUTOMATOR; }
    ug_base* Create() override { return new FakeAutomator; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override
    {
        // The order counts: the route must end at plug 3, so Hidden Output has to stay the fourth
        // pin.
        ListPin(pins, nullptr, L"MIDI In", DR_IN, DT_MIDI);
        ListPin(pins, nullptr, L"Spare", DR_OUT, DT_MIDI);
        ListPin(pins, nullptr, L"MIDI Out", DR_OUT, DT_MIDI);
        ListPin(pins, nullptr, L"Hidden Output", DR_OUT, DT_MIDI);
    }
    void UpdateTempo(my_VstTimeInfo*) override {}
    IZvContainer* automatorContainer() override { return nullptr; }
};

class MidiTaker : public ug_base
{
public:
    ug_base* Create() override { return new MidiTaker; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override
    {
        ListPin(pins, nullptr, L"MIDI In", DR_IN, DT_MIDI);
    }
};

TEST(BuildPasses, ADummyRouteFromTheAutomatorCrossesEachContainerThroughItsIoModule)
{
    ContainerRig g;
    auto* automator = g.addOwn<FakeAutomator>(L"Automator", 301);
    EXPECT_EQ(g.top->patchAutomator(), automator) << "adding it made it the container's automator";
    ug_container* outer = g.container(302);
    ug_container* inner = g.container(303, outer);
    auto* taker = g.addOwn<MidiTaker>(L"Taker", 304, inner);

    // Called on the container that holds the taker; the route is built from there outward, and the
    // checks below follow it in the same direction.
    inner->RouteDummyPinToPatchAutomator(taker->GetPlug(0));

    // The inner container's I/O module feeds the taker; the container's new
    // MIDI input is tied to it, and so on outward to the automator.
    UPlug* into = taker->GetPlug(0);
    ASSERT_EQ(into->connections.size(), 1u);
    ug_base* innerIo = into->connection(0)->Owner();
    EXPECT_NE(innerIo->flags & MF_IO_MODULE, 0);
    EXPECT_EQ(innerIo->parentContainer, inner);
    // GetTiedTo() leads from the I/O module's output inside the container to the matching input on
    // its outside. The same step is repeated for the outer container below.
    UPlug* innerIn = into->connection(0)->GetTiedTo();
    ASSERT_NE(innerIn, nullptr);
    EXPECT_EQ(innerIn->Owner(), inner);
    EXPECT_FALSE(innerIn->isOutput());

    ASSERT_EQ(innerIn->connections.size(), 1u);
    UPlug* outerIoOut = innerIn->connection(0);
    EXPECT_EQ(outerIoOut->Owner()->parentContainer, outer);
    UPlug* outerIn = outerIoOut->GetTiedTo();
    ASSERT_NE(outerIn, nullptr);
    EXPECT_EQ(outerIn->Owner(), outer);
    ASSERT_EQ(outerIn->connections.size(), 1u);
    EXPECT_EQ(outerIn->connection(0), automator->GetPlug(3));

    // Sorting puts the automator before the taker.
    g.top->ReRoutePlugs();
    g.top->PostBuildStuff_pass2();
    // The route is the only link between these two, so the order asked for here has to come from
    // it.
    EXPECT_LT(automator->sortOrder, taker->sortOrder);
}

} // namespace

namespace
{

TEST(BuildPasses, AVoiceChainIntoTheOutputGetsTheRegisteredVoiceMuteAndAdder)
{
    ContainerRig g;
    ug_container* voices = g.container(400, nullptr, "", "Polyphonic=\"1\"");
    auto* source = g.addOwn<Pass>(L"Pass", 401, voices);
    // The flag is set after the source has joined, so it is the Polyphonic attribute that makes
    // this container polyphonic.
    source->flags |= MF_VOICE_SOURCE;
    auto* osc = g.addOwn<Pass>(L"Pass", 402, voices);
    auto* filter = g.addOwn<Pass>(L"Pass", 403, voices);
    auto* output = g.addOwn<Probe>(L"Probe", 404, voices);
    // An aggregator ends the polyphonic part of the chain: it must stay without MF_POLYPHONIC,
    // while 402 and 403 before it get the flag.
    output->flags |= MF_VOICE_AGGREGATOR;
    g.wire(source, Pass::Out, osc, Pass::In);
    g.wire(osc, Pass::Out, filter, Pass::In);
    g.wire(filter, Pass::Out, output, 0);

    // The chain downstream of the source is walked first, and PolyphonicSetup() then inserts
    // modules at its end. A result other than null stops the test before that.
    for (ZvPlug* to : source->GetPlug(Pass::Out)->connections)
        ASSERT_EQ(to->PPSetDownstream(), nullptr);
    VoiceList::PolyphonicSetup(voices->voices.front(), true);

    EXPECT_NE(osc->flags & MF_POLYPHONIC, 0);
    EXPECT_NE(filter->flags & MF_POLYPHONIC, 0);
    EXPECT_EQ(output->flags & MF_POLYPHONIC, 0);
    // The new chain is followed one plug at a time from the filter. Plug 2 is the mute's output;
    // on the adder, plug 0 is the output and plug 1 the input.
    ug_base* mute = filter->GetPlug(Pass::Out)->connection(0)->Owner();
    ASSERT_NE(mute->moduleInfo, nullptr);
    EXPECT_EQ(mute->moduleInfo->UniqueId(), L"ZV Voice Mute");
    EXPECT_EQ(mute->parentContainer, voices);
    ug_base* adder = mute->GetPlug(2)->connection(0)->Owner();
    ASSERT_NE(adder->moduleInfo, nullptr);
    EXPECT_EQ(adder->moduleInfo->UniqueId(), L"Float Adder2");
    EXPECT_EQ(output->GetPlug(0)->connection(0), adder->GetPlug(0));
    EXPECT_EQ(output->GetPlug(0)->proxy, adder->GetPlug(1));
}

} // namespace

namespace
{

// A parameter setter that records which outputs go to the secondary setter.
class HandingSetter : public ug_base, public IUgParameterSetter
{
public:
    HandingSetter() { flags |= MF_PARAMETER_SETTER; }
    ug_base* Create() override { return new HandingSetter; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override
    {
        ListPin(pins, nullptr, L"Out", DR_OUT, DT_AUDIO);
    }
    void ConnectHostParameter(dsp_patch_parameter_base*, ZvPlug*) override {}
    // Records the plug without moving its connection, so the graph stays as wired and the test can
    // compare the entry with the setter's own output.
    void TransferConnectiontoSecondary(UPlug* output) override { handed.push_back(output); }
    void ConnectParameter(int, int, UPlug*) override {}
    void ConnectVoiceHostControl(IUgContainer*, HostControls, UPlug*) override {}
    std::vector<UPlug*> handed;
};

TEST(BuildPasses, FeedsOfModulesUpstreamOfAutomationGoToTheSecondarySetterInNestedContainersToo)
{
    ContainerRig g;
    ug_container* inner = g.container(501);
    // Set by hand, here and on the modules below, since this test does not call
    // SetupPatchManager().
    inner->parameterContainer = g.top;
    auto* setter = g.addOwn<HandingSetter>(L"Setter", 502, inner);
    auto* upstream = g.addOwn<Pass>(L"Pass", 503, inner);
    auto* redirector = g.addOwn<Pass>(L"Pass", 504, inner);
    auto* elsewhere = g.addOwn<Pass>(L"Pass", 505, inner);
    for (ug_base* m : {static_cast<ug_base*>(setter), static_cast<ug_base*>(upstream),
                       static_cast<ug_base*>(redirector), static_cast<ug_base*>(elsewhere)})
        m->parameterContainer = g.top;
    // This flag ends one of two separate chains. The first runs from setter through upstream to
    // redirector, so the output feeding upstream is handed over; the second, from other to
    // elsewhere, reaches no flagged module and is left alone.
    redirector->flags |= MF_MIDI_REDIRECTOR;
    g.wire(setter, 0, upstream, Pass::In);
    g.wire(upstream, Pass::Out, redirector, Pass::In);
    auto* other = g.addOwn<HandingSetter>(L"Setter", 506, inner);
    other->parameterContainer = g.top;
    g.wire(other, 0, elsewhere, Pass::In);

    // Called on the top container although the modules sit in 501, so the pass has to descend to
    // find them.
    g.top->SetupSecondaryPatchParameterSetter();
    EXPECT_EQ(setter->handed, std::vector<UPlug*>{setter->GetPlug(0)});
    EXPECT_NE(upstream->flags & MF_UPSTREAM_MARK, 0);
    EXPECT_TRUE(other->handed.empty()) << "not upstream of the redirector";
}

} // namespace
