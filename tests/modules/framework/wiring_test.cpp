// Wiring: converters found by datatype pair and shared, adders for second
// sources reached later through the input's proxy, refused pairs reported,
// defaults of unconnected inputs, connections of clones and copies, bypass
// routes, the MIDI redirector and feedback modules.

#include <gtest/gtest.h>

#include "engine/message_capture.h"
#include "modules/framework/ug_vst_in.h"
#include "modules/framework/wiring_fakes.h"

using namespace framework_test;
using namespace wiring_test;

namespace
{
// A connection is recorded in the `connections` of both plugs, so both lists are searched. A link
// entered at one end only, or left over at one end after a removal, counts as not joined.
bool joined(const UPlug* from, const UPlug* to)
{
    return std::find(from->connections.begin(), from->connections.end(), to) != from->connections.end() &&
           std::find(to->connections.begin(), to->connections.end(), from) != to->connections.end();
}

// A module with plugs of any datatype, made on demand.
class Pins : public ug_base
{
public:
    // The new object starts with no plugs, since this class lists none of its own; they come from
    // add().
    ug_base* Create() override { return new Pins; }
    // Plugs are numbered in the order of the add() calls, which is what the tests rely on when
    // they use GetPlug(0), GetPlug(1) and so on. The plug joins the module first and gets its
    // buffer afterwards. The pointer returned is the module's own plug, ready to connect.
    UPlug* add(EDirection direction, EPlugDataType datatype)
    {
        auto* p = new UPlug(this, direction, datatype);
        AddPlug(p);
        p->CreateBuffer();
        return p;
    }
};

struct WiringGraph : FrameworkRig
{
    WiringGraph() { registerStandIns(); }

    // The handle becomes the Id attribute of the module's XML element: 2 gives <Module Id="2" />.
    TestModule* addModule(int handle) { return addTestModule(("<Module Id=\"" + std::to_string(handle) + "\" />").c_str()); }

    // "VST Input" with `channels` audio plugs, as the audio master makes it.
    ug_vst_in* addInput(int channels)
    {
        // Built through the factory under its real id, so it depends on the registration done by
        // the constructor above. The result of GetById is used unchecked; a missing registration
        // would end the test program here.
        auto* in = static_cast<ug_vst_in*>(CModuleFactory::Instance()->GetById(L"VST Input")->BuildSynthOb());
        top->adopt(in);
        in->SetupWithoutCug();
        // The channel plugs follow a plug the module already has, so channel c is plug c + 1: with
        // three channels, the tests connect plugs 1, 2 and 3.
        for (int c = 0; c < channels; ++c)
        {
            auto* p = new UPlug(in, DR_OUT, DT_AUDIO);
            in->AddPlug(p);
            p->CreateBuffer();
        }
        return in;
    }

    // Every module of the top container runs in the order given.
    void order(std::initializer_list<ug_base*> modules)
    {
        // Positions count up from 0 in list order. A module left out of the list keeps whatever
        // sortOrder it had, so callers name inserted converters and adders too.
        int i = 0;
        for (ug_base* m : modules)
            m->sortOrder = i++;
    }
};

TEST(Connect, OneConverterServesEveryInputOfAnotherDatatype)
{
    WiringGraph g;
    TestModule* source = g.addModule(2);
    TestModule* first = g.addModule(3);
    TestModule* second = g.addModule(4);
    // The first connection has to insert a converter. The next one, from the same output to
    // another int input, must find that converter instead of adding a second.
    source->connect(source->GetPlug(TestModule::FloatOut), first->GetPlug(TestModule::IntIn));
    source->connect(source->GetPlug(TestModule::FloatOut), second->GetPlug(TestModule::IntIn));

    const auto converters = modulesOf(*g.top, L"ZV FloatToInt");
    ASSERT_EQ(converters.size(), 1u);
    ug_base* converter = converters[0];
    EXPECT_EQ(converter->ParentContainer(), g.top);
    // Modules inserted by the wiring take handles from the temporary range, which keeps them apart
    // from the handles 2, 3 and 4 given above.
    EXPECT_LE(converter->handle, ZvAudioMaster::kFirstTemporaryHandle);
    EXPECT_TRUE(joined(source->GetPlug(TestModule::FloatOut), converter->GetPlug(0)));
    EXPECT_TRUE(joined(converter->GetPlug(1), first->GetPlug(TestModule::IntIn)));
    EXPECT_TRUE(joined(converter->GetPlug(1), second->GetPlug(TestModule::IntIn)));
    // The fan-out happens after the converter: the source has a single cable, and the converter's
    // output has the two.
    EXPECT_EQ(source->GetPlug(TestModule::FloatOut)->connections.size(), 1u);

    // A value crosses it into both inputs.
    g.order({source, converter, first, second});
    g.master.Open();
    source->floatOut = 2.9f;
    // The change is stamped at sample 5, inside the 96 samples processed next, so both sinks have
    // seen it by the time they are checked.
    source->SendPinsCurrentValue(5, source->GetPlug(TestModule::FloatOut));
    g.process(96);
    ASSERT_FALSE(first->seen.empty());
    EXPECT_EQ(first->seen.back().intIn, 2);
    ASSERT_FALSE(second->seen.empty());
    EXPECT_EQ(second->seen.back().intIn, 2);
}

TEST(Connect, FloatAndVoltsMeetThroughTheirOwnPins)
{
    WiringGraph g;
    TestModule* source = g.addModule(2);
    TestModule* sink = g.addModule(3);
    ug_vst_in* input = g.addInput(1);
    // The converter's value pins are not simply 0 and 1. FloatToVolts takes its input on plug 1
    // and gives its output on plug 2; VoltsToFloat uses plugs 0 and 3. Wiring that assumed one
    // fixed layout would fail one of the two halves of this test.
    source->connect(source->GetPlug(TestModule::FloatOut), sink->GetPlug(TestModule::AudioIn));
    input->connect(input->GetPlug(1), sink->GetPlug(TestModule::FloatIn));

    const auto toVolts = modulesOf(*g.top, L"FloatToVolts");
    ASSERT_EQ(toVolts.size(), 1u);
    EXPECT_TRUE(joined(source->GetPlug(TestModule::FloatOut), toVolts[0]->GetPlug(1)));
    EXPECT_TRUE(joined(toVolts[0]->GetPlug(2), sink->GetPlug(TestModule::AudioIn)));
    // The pin before the input took its default.
    EXPECT_TRUE(toVolts[0]->GetPlug(0)->HasNonDefaultConnection() == false);
    // Read with the check above: plug 0 does have a connection, but it is one that supplies a
    // default and not a cable from another module.
    EXPECT_FALSE(toVolts[0]->GetPlug(0)->connections.empty());

    const auto toFloat = modulesOf(*g.top, L"VoltsToFloat2");
    ASSERT_EQ(toFloat.size(), 1u);
    EXPECT_TRUE(joined(input->GetPlug(1), toFloat[0]->GetPlug(0)));
    EXPECT_TRUE(joined(toFloat[0]->GetPlug(3), sink->GetPlug(TestModule::FloatIn)));
}

TEST(Connect, SecondSourceGoesThroughOneAdderThatLaterSourcesReach)
{
    WiringGraph g;
    ug_vst_in* input = g.addInput(3);
    TestModule* sink = g.addModule(3);
    UPlug* target = sink->GetPlug(TestModule::AudioIn);
    // A lone source is joined straight to the input. The adder appears with the second source, and
    // the third has to find it again through the input's proxy.
    input->connect(input->GetPlug(1), target);
    EXPECT_TRUE(modulesOf(*g.top, L"Float Adder2").empty());
    input->connect(input->GetPlug(2), target);
    input->connect(input->GetPlug(3), target);

    const auto adders = modulesOf(*g.top, L"Float Adder2");
    ASSERT_EQ(adders.size(), 1u);
    auto* adder = static_cast<AdderDouble*>(adders[0]);
    // Plug 0 of the adder is its output, so the three sources sit on plugs 1 to 3.
    EXPECT_EQ(adder->inputCount(), 3);
    // The newer source takes the first input; the one it displaced the next.
    EXPECT_TRUE(joined(input->GetPlug(2), adder->GetPlug(1)));
    EXPECT_TRUE(joined(input->GetPlug(1), adder->GetPlug(2)));
    EXPECT_TRUE(joined(input->GetPlug(3), adder->GetPlug(3)));
    // The direct cable from the first source must be gone. Had it stayed beside the adder's, that
    // channel would reach the sink by two ways.
    ASSERT_EQ(target->connections.size(), 1u);
    EXPECT_TRUE(joined(adder->GetPlug(0), target));
    // The proxy is how a later connect() to this input lands on the adder: the caller still names
    // the sink's plug, and the wiring follows the proxy from there.
    EXPECT_EQ(target->proxy, adder->GetPlug(1));
    EXPECT_EQ(adder->parameterContainer, sink->parameterContainer);

    // The host's three channels arrive summed.
    g.order({input, adder, sink});
    g.master.Open();
    // 0.25 + 0.5 + 1.0 = 1.75, and all of these are exact in binary, so the sums can be compared
    // with EXPECT_EQ. The vectors outlive the process() call, which matters because the module is
    // handed pointers to them.
    const std::vector<float> a(96, 0.25f), b(96, 0.5f), c(96, 1.0f);
    const float* host[] = {a.data(), b.data(), c.data()};
    input->setIoBuffers(host, 3);
    g.process(96);
    ASSERT_NE(sink->audioIn, nullptr);
    // The first and last samples of the 96, so that a sum covering only part of the block would
    // show.
    EXPECT_EQ(sink->audioIn[0], 1.75f);
    EXPECT_EQ(sink->audioIn[95], 1.75f);
}

TEST(Connect, MidiInputTakesMoreSourcesWithoutAdder)
{
    WiringGraph g;
    auto* sources = g.top->add<Pins>();
    auto* sink = g.top->add<Pins>();
    UPlug* a = sources->add(DR_OUT, DT_MIDI);
    UPlug* b = sources->add(DR_OUT, DT_MIDI);
    UPlug* in = sink->add(DR_IN, DT_MIDI);
    sources->connect(a, in);
    sources->connect(b, in);
    EXPECT_TRUE(joined(a, in));
    EXPECT_TRUE(joined(b, in));
    // Just the two modules made here: neither an adder nor a converter was slipped in.
    EXPECT_EQ(g.top->modules.size(), 2u);
}

// One pair of datatypes the wiring must refuse, with the datatype names that the reported message
// has to contain.
struct RefusedCase
{
    const char* name;
    EPlugDataType from;
    EPlugDataType to;
    const wchar_t* fromName;
    const wchar_t* toName;
    // Found by GoogleTest through argument-dependent lookup, so a failing case is printed by its
    // description instead of as raw bytes.
    friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

class RefusedPairs : public testing::TestWithParam<RefusedCase>
{
};

TEST_P(RefusedPairs, StayUnconnectedAndAreReported)
{
    const auto& c = GetParam();
    WiringGraph g;
    // Has to exist before connect() is called, since the message is raised during that call.
    MessageCapture messages;
    auto* sources = g.top->add<Pins>();
    auto* sinks = g.top->add<Pins>();
    UPlug* from = sources->add(DR_OUT, c.from);
    UPlug* to = sinks->add(DR_IN, c.to);
    sources->connect(from, to);

    EXPECT_TRUE(from->connections.empty());
    EXPECT_TRUE(to->connections.empty());
    // A refusal must leave nothing behind, so the container still holds only the two modules made
    // above.
    EXPECT_EQ(g.top->modules.size(), 2u);
    const auto texts = messages.texts();
    // One refused connection gives exactly one message; the assertion also guards the texts[0]
    // reads below.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(c.fromName), std::wstring::npos) << testing::PrintToString(texts[0]);
    EXPECT_NE(texts[0].find(c.toName), std::wstring::npos) << testing::PrintToString(texts[0]);
}

// The descriptions contain spaces and serve only as printed text; the tests themselves are
// numbered, as no name generator is given.
INSTANTIATE_TEST_SUITE_P(
    Wiring, RefusedPairs,
    testing::Values(RefusedCase{"int never feeds an enum", DT_INT, DT_ENUM, L"Int", L"Enum"},
                    RefusedCase{"volts never feed an enum", DT_AUDIO, DT_ENUM, L"Volts", L"Enum"},
                    RefusedCase{"midi has no converter", DT_MIDI, DT_FLOAT, L"Midi", L"Float"},
                    RefusedCase{"an unregistered converter", DT_TEXT, DT_DOUBLE, L"Text", L"Double"},
                    RefusedCase{"double to float without its Float64 converter", DT_DOUBLE, DT_FLOAT, L"Double",
                                L"Float"}));

// Routes each cable end through itself with a plug of its own, and records
// the order in which the ends cross.
class Oversampler : public Pins, public IOversamplerCables
{
public:
    // The log is held by reference and shared between oversamplers, so that crossings of nested
    // ones land in one sequence. It must outlive them.
    explicit Oversampler(std::vector<Oversampler*>& log) : log_(log) {}
    UPlug* routePatchCableOut(UPlug* inner) override
    {
        // Logged before the refusal below, so an attempt that finds no way through still shows up
        // in the log.
        log_.push_back(this);
        if (noWayThrough)
            return nullptr;
        // The new plug has the direction and datatype of the one it stands for, so it can take
        // that plug's place as the end of the cable one level further out.
        UPlug* own = add(inner->direction, inner->datatype);
        routed.emplace_back(inner, own);
        return own;
    }
    // Each pair holds the plug handed in first and this oversampler's own plug second. The list
    // grows over the whole test, even where the log is cleared.
    std::vector<std::pair<UPlug*, UPlug*>> routed;
    bool noWayThrough = false;

private:
    std::vector<Oversampler*>& log_;
};

TEST(ConnectOversamplerSafe, CrossesEveryBoundaryNotSharedFromInside)
{
    WiringGraph g;
    std::vector<Oversampler*> crossings;
    // The nesting is top container, outer, inner, deep. An InnerMaster marks the inside of an
    // oversampler: a module given that master counts as being within it.
    auto* outer = g.top->add<Oversampler>(crossings);
    InnerMaster outerInside(outer);
    Oversampler inner(crossings);
    inner.SetAudioMaster(&outerInside);
    InnerMaster innerInside(&inner);

    Pins deep; // inside both oversamplers
    deep.SetAudioMaster(&innerInside);
    Pins beside; // inside the outer one only
    beside.SetAudioMaster(&outerInside);
    auto* top = g.top->add<Pins>();
    UPlug* deepOut = deep.add(DR_OUT, DT_FLOAT);
    UPlug* besideIn = beside.add(DR_IN, DT_FLOAT);
    UPlug* besideOut = beside.add(DR_OUT, DT_FLOAT);
    UPlug* topIn = top->add(DR_IN, DT_FLOAT);
    UPlug* topOut = top->add(DR_OUT, DT_FLOAT);
    UPlug* deepIn = deep.add(DR_IN, DT_FLOAT);

    // Out of both: the inner boundary first, then the outer.
    top->connect_oversampler_safe(deepOut, topIn);
    ASSERT_EQ(crossings, (std::vector<Oversampler*>{&inner, outer}));
    ASSERT_EQ(inner.routed.size(), 1u);
    EXPECT_EQ(inner.routed[0].first, deepOut);
    // The crossings form a chain: the plug handed to the outer oversampler is the one the inner
    // has just made, not deepOut itself.
    EXPECT_EQ(outer->routed[0].first, inner.routed[0].second);
    EXPECT_TRUE(joined(outer->routed[0].second, topIn));

    // The shared outer oversampler is not crossed.
    crossings.clear();
    // Both ends lie within the outer oversampler, so the walk out from deepOut stops after the
    // inner one, where both share an audio master.
    top->connect_oversampler_safe(deepOut, besideIn);
    EXPECT_EQ(crossings, std::vector<Oversampler*>{&inner});
    EXPECT_TRUE(joined(inner.routed[1].second, besideIn));

    // Into both from outside: the destination end crosses likewise.
    crossings.clear();
    top->connect_oversampler_safe(topOut, deepIn);
    // The order is again inner first, although the signal flows inwards: the walk starts at the
    // destination plug and works outwards.
    EXPECT_EQ(crossings, (std::vector<Oversampler*>{&inner, outer}));
    // Index 2 because this is the inner oversampler's third crossing in the test; for the outer it
    // is the second, as the connection before did not cross it.
    EXPECT_EQ(inner.routed[2].first, deepIn);
    EXPECT_TRUE(joined(topOut, outer->routed[1].second));

    // One audio master: a plain connection.
    crossings.clear();
    UPlug* besideIn2 = beside.add(DR_IN, DT_FLOAT);
    top->connect_oversampler_safe(besideOut, besideIn2);
    EXPECT_TRUE(crossings.empty());
    EXPECT_TRUE(joined(besideOut, besideIn2));
    // The modules on the stack are destroyed before g, which was declared first. Their cables are
    // removed here, while both ends still exist.
    for (UPlug* p : {deepOut, besideIn, besideOut, besideIn2, deepIn})
        p->DeleteConnectors();
}

TEST(ConnectOversamplerSafe, EndsMeetWhereTheirProxiesLeadAndAWallWithoutAWayIsNotCrossed)
{
    WiringGraph g;
    std::vector<Oversampler*> crossings;
    auto* oversampler = g.top->add<Oversampler>(crossings);
    InnerMaster inside(oversampler);
    Pins container; // the oversampled container: its plug stands for the oversampler's
    container.SetAudioMaster(&inside);
    Pins deep;
    deep.SetAudioMaster(&inside);
    auto* top = g.top->add<Pins>();
    UPlug* containerIn = container.add(DR_IN, DT_FLOAT);
    UPlug* oversamplerIn = oversampler->add(DR_IN, DT_FLOAT);
    // The proxy leads from a plug inside the oversampler to one on its outside, whose owner sits
    // in the same container as `top`.
    containerIn->proxy = oversamplerIn;
    UPlug* topOut = top->add(DR_OUT, DT_FLOAT);
    UPlug* deepIn = deep.add(DR_IN, DT_FLOAT);

    // To the container's plug is to the oversampler's: nothing to cross.
    EXPECT_TRUE(top->connect_oversampler_safe(topOut, containerIn));
    EXPECT_TRUE(crossings.empty());
    EXPECT_TRUE(joined(topOut, oversamplerIn));

    // No plug of its own to pass through: refused, nothing joined.
    oversampler->noWayThrough = true;
    EXPECT_FALSE(top->connect_oversampler_safe(topOut, deepIn));
    // The log was still empty, so this single entry is the refused attempt: the oversampler was
    // asked once and gave no plug.
    EXPECT_EQ(crossings, std::vector<Oversampler*>{oversampler});
    EXPECT_TRUE(deepIn->connections.empty());
    for (UPlug* p : {containerIn, deepIn})
        p->DeleteConnectors();
}

TEST(SetUnusedPlugs2, UnconnectedInputsTakeTheirPinDefaults)
{
    WiringGraph g;
    auto* redirector = static_cast<Redirector*>(CModuleFactory::Instance()->GetById(L"ZV MIDICVRedirect")->BuildSynthOb());
    g.top->adopt(redirector);
    redirector->SetupWithoutCug();
    auto* converter = static_cast<FloatToVolts*>(CModuleFactory::Instance()->GetById(L"FloatToVolts")->BuildSynthOb());
    g.top->adopt(converter);
    converter->SetupWithoutCug();
    // Which plug the proxy names is of no importance; being set is enough to mark the converter's
    // input as one whose connections belong elsewhere.
    UPlug* elsewhere = redirector->GetPlug(1);
    converter->GetPlug(1)->proxy = elsewhere;

    redirector->SetUnusedPlugs2();
    converter->SetUnusedPlugs2();

    // MIDI takes no default, and neither does a plug whose connections go elsewhere.
    EXPECT_TRUE(redirector->GetPlug(0)->connections.empty());
    EXPECT_TRUE(converter->GetPlug(1)->connections.empty());
    // Asserted first, so that the owner comparisons below are made against a real module. Defaults
    // for both modules come from this one setter of their container.
    ASSERT_NE(g.top->defaultSetter, nullptr);
    EXPECT_EQ(redirector->GetPlug(1)->firstConnection()->Owner(), g.top->defaultSetter);
    EXPECT_EQ(converter->GetPlug(0)->firstConnection()->Owner(), g.top->defaultSetter);
    // Outputs are left alone.
    EXPECT_TRUE(converter->GetPlug(2)->connections.empty());

    g.master.Open();
    g.process(96);
    // The field starts at 0 and the pin's default is -1, so this value can only have come through
    // the default connection. Likewise unused_[0] starts at 0 and its pin's default is 7.
    EXPECT_EQ(redirector->channel, -1);
    EXPECT_EQ(converter->unused_[0], 7.0f);
}

TEST(CloneConnectorsFrom, MonophonicSourcesFeedEveryVoiceAndOutputsReachTheVoicesClones)
{
    WiringGraph g;
    auto* mono = g.top->add<Pins>();
    auto* poly = g.top->add<Pins>();
    auto* voice = g.top->add<Pins>();
    auto* after = g.top->add<Pins>();
    poly->SetPolyphonic(true);
    voice->SetPolyphonic(true);
    after->SetPolyphonic(true);
    // The voice gets one monophonic source, one polyphonic source and one polyphonic target, so
    // that each of the three rules for a clone's cables is met once.
    UPlug* monoOut = mono->add(DR_OUT, DT_FLOAT);
    UPlug* polyOut = poly->add(DR_OUT, DT_MIDI);
    voice->add(DR_IN, DT_FLOAT);
    voice->add(DR_IN, DT_MIDI);
    voice->add(DR_OUT, DT_FLOAT);
    after->add(DR_IN, DT_FLOAT);
    voice->connect(monoOut, voice->GetPlug(0));
    voice->connect(polyOut, voice->GetPlug(1));
    voice->connect(voice->GetPlug(2), after->GetPlug(0));

    // The clones get their plugs in the order of the originals, because cables are carried over
    // from plug to plug of the same index.
    auto* afterClone = g.top->add<Pins>();
    afterClone->add(DR_IN, DT_FLOAT);
    auto* voiceClone = g.top->add<Pins>();
    voiceClone->add(DR_IN, DT_FLOAT);
    voiceClone->add(DR_IN, DT_MIDI);
    voiceClone->add(DR_OUT, DT_FLOAT);
    CUGLookupList lookup;
    // The lookup leads from an original to its clone. Only the module after the voice is entered,
    // which is what lets the output's cable be moved to afterClone.
    lookup.insert(after, afterClone);
    voiceClone->CloneConnectorsFrom(voice, lookup);

    EXPECT_TRUE(joined(monoOut, voiceClone->GetPlug(0)));
    // A polyphonic source is joined by its own clone, not here.
    EXPECT_TRUE(voiceClone->GetPlug(1)->connections.empty());
    EXPECT_TRUE(joined(voiceClone->GetPlug(2), afterClone->GetPlug(0)));
    // One cable only: the clone's output must not also feed the original `after`, which voice
    // itself already feeds.
    EXPECT_EQ(voiceClone->GetPlug(2)->connections.size(), 1u);
}

TEST(CopyConnectorsFrom, OutputsReachTheCopiesInTheList)
{
    WiringGraph g;
    auto* module = g.top->add<Pins>();
    auto* inList = g.top->add<Pins>();
    auto* outside = g.top->add<Pins>();
    UPlug* out = module->add(DR_OUT, DT_MIDI);
    module->add(DR_IN, DT_MIDI);
    inList->add(DR_IN, DT_MIDI);
    outside->add(DR_IN, DT_MIDI);
    module->connect(out, inList->GetPlug(0));
    module->connect(out, outside->GetPlug(0));

    auto* copy = g.top->add<Pins>();
    copy->add(DR_OUT, DT_MIDI);
    copy->add(DR_IN, DT_MIDI);
    auto* inListCopy = g.top->add<Pins>();
    inListCopy->add(DR_IN, DT_MIDI);
    // Only inList has an entry. The cable to `outside` therefore has no copy to go to and is
    // dropped, leaving one connection out of the original's two.
    CUGLookupList lookup;
    lookup.insert(inList, inListCopy);
    copy->CopyConnectorsFrom(module, lookup);

    ASSERT_EQ(copy->GetPlug(0)->connections.size(), 1u);
    EXPECT_TRUE(joined(copy->GetPlug(0), inListCopy->GetPlug(0)));
    EXPECT_TRUE(copy->GetPlug(1)->connections.empty());
}

// Records the routes it is told to take.
class Bypassable : public Pins
{
public:
    // The base class does the real rerouting, but its result is set aside: the test decides
    // through `accept` what the caller is told.
    bool BypassPin(UPlug* source, UPlug* destination) override
    {
        routes.emplace_back(source, destination);
        ug_base::BypassPin(source, destination);
        return accept;
    }
    std::vector<std::pair<UPlug*, UPlug*>> routes;
    bool accept = true;
};

TEST(BypassRoutes, TheTrueSourceFeedsEveryTargetUntilCleared)
{
    WiringGraph g;
    auto* source = g.top->add<Pins>();
    auto* first = g.top->add<Bypassable>();
    auto* second = g.top->add<Bypassable>();
    auto* target = g.top->add<Bypassable>();
    UPlug* out = source->add(DR_OUT, DT_FLOAT);
    for (Pins* m : {static_cast<Pins*>(first), static_cast<Pins*>(second)})
    {
        m->add(DR_IN, DT_FLOAT);
        m->add(DR_OUT, DT_FLOAT);
    }
    target->add(DR_IN, DT_FLOAT);
    source->connect(out, first->GetPlug(0));
    source->connect(first->GetPlug(1), second->GetPlug(0));
    source->connect(second->GetPlug(1), target->GetPlug(0));

    // The chain is source, first, second, target. Bypassing second from its plug 0 to its plug 1
    // makes the target listen to what feeds second, which is first's output.
    EXPECT_TRUE(second->AddBypassRoute(0, 1));
    ASSERT_EQ(target->routes.size(), 1u);
    EXPECT_EQ(target->routes[0], std::make_pair(first->GetPlug(1), target->GetPlug(0)));

    // Upstream of a bypassed module: the route runs through both.
    EXPECT_TRUE(first->AddBypassRoute(0, 1));
    ASSERT_EQ(target->routes.size(), 2u);
    EXPECT_EQ(target->routes[1], std::make_pair(out, target->GetPlug(0)));
    // The target's plug now holds the same io_variable as the source's, so it reads the source's
    // value with neither bypassed module in between.
    EXPECT_EQ(target->GetPlug(0)->io_variable, out->io_variable);
    EXPECT_TRUE(first->AddBypassRoute(0, 1)); // already in place: nothing more
    EXPECT_EQ(target->routes.size(), 2u);

    // Clearing hands the target back to second's own output, which arrives as a third route, and
    // takes away the proxy that the bypass had set on second's input.
    second->ClearBypassRoutes(0, 1);
    EXPECT_EQ(second->GetPlug(0)->proxy, nullptr);
    ASSERT_EQ(target->routes.size(), 3u);
    EXPECT_EQ(target->routes[2], std::make_pair(second->GetPlug(1), target->GetPlug(0)));

    target->accept = false;
    // A target that refuses its route makes the whole call report failure.
    EXPECT_FALSE(second->AddBypassRoute(0, 1));
}

TEST(MidiRedirector, TakesTheMidiInputAndItsChannel)
{
    WiringGraph g;
    auto* module = g.top->add<Pins>();
    UPlug* midi = module->add(DR_IN, DT_MIDI);
    UPlug* channel = module->add(DR_IN, DT_ENUM);
    CreateMidiRedirector(module);

    const auto redirectors = modulesOf(*g.top, L"ZV MIDICVRedirect");
    ASSERT_EQ(redirectors.size(), 1u);
    ug_base* r = redirectors[0];
    EXPECT_NE(r->flags & MF_MIDI_REDIRECTOR, 0);
    EXPECT_EQ(midi->proxy, r->GetPlug(0));
    EXPECT_EQ(channel->proxy, r->GetPlug(1));
    EXPECT_TRUE(joined(r->GetPlug(2), midi));
    EXPECT_EQ(r->CpuParent(), module->CpuParent());

    // Later connections to the module's inputs reach the redirector.
    auto* source = g.top->add<Pins>();
    UPlug* out = source->add(DR_OUT, DT_MIDI);
    // The caller names the module's own input, and the proxy sends the cable to the redirector.
    source->connect(out, midi);
    EXPECT_TRUE(joined(out, r->GetPlug(0)));

    // The channel input may also come before the MIDI input.
    auto* reversed = g.top->add<Pins>();
    UPlug* before = reversed->add(DR_IN, DT_ENUM);
    reversed->add(DR_IN, DT_MIDI);
    CreateMidiRedirector(reversed);
    EXPECT_NE(before->proxy, nullptr);

    auto* without = g.top->add<Pins>();
    without->add(DR_IN, DT_FLOAT);
    CreateMidiRedirector(without);
    // Two redirectors for three calls: one for `module`, one for `reversed`, and none for the
    // module without a MIDI input.
    EXPECT_EQ(modulesOf(*g.top, L"ZV MIDICVRedirect").size(), 2u);
}

TEST(ActivateFeedbackModule, EmptiesTheFirstPlugAndItsPartner)
{
    WiringGraph g;
    auto* feedback = g.top->add<Pins>();
    auto* source = g.top->add<Pins>();
    auto* other = g.top->add<Pins>();
    UPlug* in = feedback->add(DR_IN, DT_MIDI);
    UPlug* out = feedback->add(DR_OUT, DT_MIDI);
    UPlug* sourceOut = source->add(DR_OUT, DT_MIDI);
    UPlug* otherIn = other->add(DR_IN, DT_MIDI);
    source->connect(sourceOut, in);
    // Neither plug belongs to `source`: connect() works on the two plugs it is given, whichever
    // module it is called on.
    source->connect(out, otherIn);
    activateFeedbackModule(feedback);
    EXPECT_TRUE(in->connections.empty());
    // The cable is removed at both ends, so the former source keeps no reference to the feedback
    // module's input.
    EXPECT_TRUE(sourceOut->connections.empty());
    // The output's cable survives: only what arrives at plug 0 is cut.
    EXPECT_EQ(out->connections.size(), 1u);
}
} // namespace
