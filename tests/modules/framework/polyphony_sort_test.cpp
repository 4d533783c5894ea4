// Polyphony marking, voice numbers, voice adders and the execution order.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "modules/framework/graph_doubles.h"
#include "tools/test_support/case_names.h"

using namespace framework_test;

namespace
{

// Builds a pin in the form a FeedbackTrace line holds, from the module's handle, the plug index
// and its debug name, so that a test can write out the trace it expects and compare it whole.
feedbackPin pinOf(const ug_base* m, int plug)
{
    return {m->handle, plug, m->DebugModuleName(false)};
}

// --- Execution order ---

struct Edge
{
    // Both ends are indexes into the test's node vector, not module handles. The output used is
    // Node::Out for every edge, so just the receiving plug has to be named.
    int from;
    int to;
    int toPlug;
};

struct OrderCase
{
    std::string name;
    // Edge indexes must stay below this count. Module i is built with handle 100 + i.
    int modules;
    std::vector<Edge> edges;
};

// Lets the test framework print a case by its name when a check fails, instead of dumping the
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const OrderCase& c)
{
    return os << c.name;
}

class ExecutionOrder : public ::testing::TestWithParam<OrderCase> {};

// The counter holds the last place given out. It starts at -1, so the first module placed gets 0,
// and after n modules it must stand at n - 1.
TEST_P(ExecutionOrder, PlacesEverySourceBeforeWhatItFeedsWithUniqueAscendingPlaces)
{
    const OrderCase& c = GetParam();
    Graph g;
    std::vector<Node*> nodes;
    for (int i = 0; i < c.modules; ++i)
        nodes.push_back(addNode(g.top, &g.master, 100 + i));
    for (const Edge& e : c.edges)
        wire(nodes[static_cast<size_t>(e.from)], Node::Out, nodes[static_cast<size_t>(e.to)], e.toPlug);

    // Visited from the last module back, so that sources are reached
    // through the modules they feed.
    int counter = -1;
    // In the chain of four the first call, on module 3, has to place 0, 1 and 2 before it. The
    // calls that follow meet modules already placed and must neither move them nor use up a place.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        EXPECT_EQ((*it)->CalcSortOrder3(counter), nullptr);

    // A set drops duplicates, so a size equal to the node count proves the places unique. With the
    // smallest at 0 and the largest at n - 1, n distinct whole numbers can leave no gap between
    // them.
    std::set<int> places;
    for (Node* n : nodes)
        places.insert(n->sortOrder);
    EXPECT_EQ(places.size(), nodes.size()) << "places are unique";
    EXPECT_EQ(*places.begin(), 0);
    EXPECT_EQ(*places.rbegin(), c.modules - 1);
    EXPECT_EQ(counter, c.modules - 1);
    // Unique places alone say nothing about direction, so each edge is checked on its own, and the
    // trace names the one that fails.
    for (const Edge& e : c.edges)
    {
        SCOPED_TRACE(std::to_string(e.from) + " -> " + std::to_string(e.to));
        EXPECT_LT(nodes[static_cast<size_t>(e.from)]->sortOrder, nodes[static_cast<size_t>(e.to)]->sortOrder);
    }
}

// In the diamond, module 0 is reached through both 1 and 2 and must be placed once, and module 3
// is fed on two different plugs, so the sort has to look beyond the first input. The third case
// holds 3 -> 1 -> 0 and 4 -> 2, which no connection joins. In the last one the signal runs against
// the order of the vector.
INSTANTIATE_TEST_SUITE_P(
    Graphs, ExecutionOrder,
    ::testing::Values(OrderCase{"chain of four", 4, {{0, 1, Node::In}, {1, 2, Node::In}, {2, 3, Node::In}}},
                      OrderCase{"diamond",
                                4,
                                {{0, 1, Node::In}, {0, 2, Node::In}, {1, 3, Node::In}, {2, 3, Node::Side}}},
                      OrderCase{"two separate chains and a lone module",
                                5,
                                {{3, 1, Node::In}, {1, 0, Node::Side}, {4, 2, Node::In}}},
                      OrderCase{"sources listed after their consumers", 3, {{2, 1, Node::In}, {1, 0, Node::In}}}),
    caseName<OrderCase>);

TEST(ExecutionOrder, APlacedModuleKeepsItsPlace)
{
    Graph g;
    Node* a = addNode(g.top, &g.master, 10);
    // Setting the place by hand stands in for an earlier sort. The counter starts elsewhere, at
    // 20, so a module placed again would show up both in its own place and in the counter.
    a->sortOrder = 7;
    int counter = 20;
    EXPECT_EQ(a->CalcSortOrder3(counter), nullptr);
    EXPECT_EQ(a->sortOrder, 7);
    EXPECT_EQ(counter, 20);
}

// A loop of two plain modules: whichever module the sort enters first, the
// whole loop is thrown once the walk is back where it entered it.
TEST(ExecutionOrder, ALoopWithoutFeedbackModulesIsThrownAsAKindOneTraceOfBothConnections)
{
    for (const bool fromDownstream : {false, true})
    {
        SCOPED_TRACE(fromDownstream ? "entered from a module the loop feeds" : "entered at the loop");
        // A new graph for each pass, so that nothing the first walk left on the modules can
        // influence the second.
        Graph g;
        Node* a = addNode(g.top, &g.master, 21);
        Node* b = addNode(g.top, &g.master, 22);
        Node* after = addNode(g.top, &g.master, 23);
        // The loop is a -> b -> a. The module named after hangs off b and is not part of it, so
        // its connection must not turn up in the trace.
        wire(a, Node::Out, b, Node::In);
        wire(b, Node::Out, a, Node::In);
        wire(b, Node::Out, after, Node::In);

        int counter = -1;
        // Going upstream from after, the walk meets b first, so b is the entry in that pass.
        // Started at a, it enters the loop at a itself.
        ug_base* start = fromDownstream ? static_cast<ug_base*>(after) : a;
        // The module the loop is entered at, and the other one.
        ug_base* entry = fromDownstream ? static_cast<ug_base*>(b) : a;
        ug_base* other = entry == a ? static_cast<ug_base*>(b) : a;
        try
        {
            start->CalcSortOrder3(counter);
            // Reached when the call returns normally, whatever it returns: a loop has to be
            // reported by throwing, not through the return value the other tests compare with
            // null.
            ADD_FAILURE() << "the loop was not thrown";
        }
        catch (const FeedbackTrace& trace)
        {
            EXPECT_EQ(trace.kind, FeedbackTrace::FeedbackLoop);
            // Each line pairs an input with the output that feeds it, deepest step first. Entered
            // at a, the walk goes to b and finds a again, which gives b's input with a's output,
            // then a's input with b's output. Entered at b the two swap roles.
            const std::vector<FeedbackTrace::Line> expected = {
                {pinOf(other, Node::In), pinOf(entry, Node::Out)},
                {pinOf(entry, Node::In), pinOf(other, Node::Out)},
            };
            EXPECT_EQ(trace.lines, expected);
            // Module 21 is a, which lies in the loop whichever way it is entered, so its name must
            // be in the text in both passes.
            EXPECT_NE(std::string(trace.what()).find("Node[21]"), std::string::npos) << trace.what();
        }
    }
}

TEST(ExecutionOrder, ALoopClosedThroughAFeedbackPairIsCutAtThePairsLinkAndSorts)
{
    // in side -> (link into pin 0) -> out side -> a -> in side
    Graph g;
    Node* a = addNode(g.top, &g.master, 31);
    // Both halves are made with the feedback info. The receiving half alone is not enough, as the
    // plain source case of the next test shows.
    Node* delayIn = addNode(g.top, &g.master, 32, feedbackNodeInfo());
    Node* delayOut = addNode(g.top, &g.master, 33, feedbackNodeInfo());
    wire(delayIn, Node::Out, delayOut, Node::In);
    wire(delayOut, Node::Out, a, Node::In);
    wire(a, Node::Out, delayIn, Node::In);

    int counter = -1;
    // Starting at a, the walk goes up to the out side, over the link to the in side and back to a.
    // Null from each call means the loop was resolved inside the sort and not reported.
    for (ug_base* m : {static_cast<ug_base*>(a), static_cast<ug_base*>(delayIn), static_cast<ug_base*>(delayOut)})
        EXPECT_EQ(m->CalcSortOrder3(counter), nullptr);

    // Both ends of the link are checked, since a connection is listed at its output as well as at
    // its input and a cut on one side would leave the two lists in disagreement.
    EXPECT_TRUE(delayOut->GetPlug(Node::In)->connections.empty()) << "the link is cut";
    EXPECT_TRUE(delayIn->GetPlug(Node::Out)->connections.empty());
    EXPECT_EQ(a->GetPlug(Node::In)->connections.size(), 1u) << "the rest of the loop stays";
    // With the link gone, what remains is the plain chain out side -> a -> in side, and the places
    // must ascend along it.
    EXPECT_LT(delayOut->sortOrder, a->sortOrder);
    EXPECT_LT(a->sortOrder, delayIn->sortOrder);
}

TEST(ExecutionOrder, AFeedbackModuleBreaksLoopsOnlyOnItsFirstPinAndOnlyWithAFeedbackSource)
{
    struct Case
    {
        const char* name;
        bool sourceAllowsFeedback;
        // The input of the breaker on which the loop comes back. Node::In is its pin 0.
        int loopPlug;
        // True when the sort is expected to cut the loop and finish, false when it must throw.
        bool sorts;
    };
    for (const Case& c : {Case{"feedback source into pin 0", true, Node::In, true},
                          Case{"feedback source into another pin", true, Node::Side, false},
                          Case{"plain source into pin 0", false, Node::In, false}})
    {
        SCOPED_TRACE(c.name);
        Graph g;
        // The breaker is a feedback module in each case, so this choice is what separates the
        // first case from the third.
        Node* source = addNode(g.top, &g.master, 41, c.sourceAllowsFeedback ? feedbackNodeInfo() : nodeInfo());
        Node* breaker = addNode(g.top, &g.master, 42, feedbackNodeInfo());
        wire(source, Node::Out, breaker, c.loopPlug);
        // Not the source's first pin: only the breaker may cut the loop.
        wire(breaker, Node::Out, source, Node::Side);
        int counter = -1;
        if (c.sorts)
        {
            // The walk starts at the breaker and comes back to it through the source. Once the
            // link into pin 0 is cut the breaker has no source left, so it takes place 0, ahead of
            // the module that used to feed it.
            EXPECT_EQ(breaker->CalcSortOrder3(counter), nullptr);
            EXPECT_EQ(breaker->sortOrder, 0);
            EXPECT_TRUE(breaker->GetPlug(Node::In)->connections.empty());
            EXPECT_TRUE(source->GetPlug(Node::Out)->connections.empty());
            EXPECT_EQ(source->GetPlug(Node::Side)->connections.size(), 1u) << "other plugs keep their lists";
        }
        else
        {
            // Each failing case misses one condition only: the loop ends on Side, or the source is
            // a plain module. Either is enough to make the loop an error.
            EXPECT_THROW(breaker->CalcSortOrder3(counter), FeedbackTrace);
        }
    }
}

// --- Downstream marking ---

TEST(Downstream, MarksWhatVoicesReachAndStopsAtAnAggregatorWhichEndsTheVoices)
{
    // The voices run p -> q -> sum -> beyond, and side feeds q from outside that path.
    Graph g;
    Node* p = addNode(g.top, &g.master, 51);
    Node* q = addNode(g.top, &g.master, 52);
    Node* sum = addNode(g.top, &g.master, 53, nodeInfo(), MF_VOICE_AGGREGATOR);
    Node* beyond = addNode(g.top, &g.master, 54);
    Node* side = addNode(g.top, &g.master, 55);
    wire(p, Node::Out, q, Node::In);
    wire(q, Node::Out, sum, Node::In);
    wire(sum, Node::Out, beyond, Node::In);
    wire(side, Node::Out, q, Node::Side);

    // The walk is started on an input plug, which marks the plug as well as its module. Nothing
    // has to be connected to that plug.
    EXPECT_EQ(p->GetPlug(Node::In)->PPSetDownstream(), nullptr);

    // Both modules carry two marks: they are reached by voices, and the voices come to an end
    // further down. For p that end is two connections away, so the second mark has to come back
    // along the path.
    for (ug_base* m : {static_cast<ug_base*>(p), static_cast<ug_base*>(q)})
        EXPECT_EQ(m->flags & (MF_DOWNSTREAM | MF_VOICES_END_DOWNSTREAM), MF_DOWNSTREAM | MF_VOICES_END_DOWNSTREAM);
    EXPECT_EQ(sum->flags & MF_DOWNSTREAM, 0) << "the walk stops at the aggregator";
    EXPECT_NE(sum->flags & MF_VOICES_END_DOWNSTREAM, 0);
    // Plugs and modules are marked separately. The aggregator's input receives voices although the
    // aggregator itself is not counted as downstream of them.
    EXPECT_NE(sum->GetPlug(Node::In)->flags & UPF_DOWNSTREAM, 0) << "its input is still reached";
    EXPECT_EQ(beyond->flags & MF_DOWNSTREAM, 0);
    EXPECT_EQ(side->flags & MF_DOWNSTREAM, 0) << "nothing upstream is marked";
    EXPECT_EQ(q->GetPlug(Node::Side)->flags & UPF_DOWNSTREAM, 0);
    EXPECT_EQ(p->GetPlug(Node::In)->flags & UPF_DOWNSTREAM, UPF_DOWNSTREAM);
}

TEST(Downstream, AModuleWithoutSignalOutputsEndsTheVoicesAndMidiOutputsAreNotFollowed)
{
    // A module with no outputs at all, which leaves the voices nowhere further to go.
    class Sink : public ug_base
    {
    public:
        ug_base* Create() override { return new Sink; }
    };
    Graph g;
    Node* p = addNode(g.top, &g.master, 56);
    Node* midiTarget = addNode(g.top, &g.master, 57);
    auto* sink = g.top->add<Sink>();
    auto* sinkIn = new UPlug(sink, DR_IN, DT_AUDIO);
    sink->AddPlug(sinkIn);
    // An extra MIDI input, so that p's MIDI output has a connection the walk could follow if it
    // looked at more than signal outputs.
    auto* midiIn = new UPlug(midiTarget, DR_IN, DT_MIDI);
    midiTarget->AddPlug(midiIn);
    p->connect(p->GetPlug(Node::Out), sinkIn);
    p->connect(p->GetPlug(Node::MidiOut), midiIn);

    // Called on the module here, not on one of its plugs, so the walk begins with p's outputs.
    EXPECT_EQ(p->PPSetDownstream(), nullptr);
    // The sink gets the mark for ending the voices without being an aggregator, and p gets it
    // because its signal output leads there.
    EXPECT_NE(sink->flags & MF_VOICES_END_DOWNSTREAM, 0);
    EXPECT_NE(p->flags & MF_VOICES_END_DOWNSTREAM, 0);
    EXPECT_EQ(midiTarget->flags & MF_DOWNSTREAM, 0);
}

TEST(Downstream, AVoiceSourceReachedFromVoicesGivesAKindThreeTraceOfThePath)
{
    Graph g;
    Node* p = addNode(g.top, &g.master, 61);
    Node* q = addNode(g.top, &g.master, 62);
    Node* source = addNode(g.top, &g.master, 63, nodeInfo(), MF_VOICE_SOURCE);
    wire(p, Node::Out, q, Node::In);
    wire(q, Node::Out, source, Node::Side);

    // This trace is returned to the caller, unlike the loop trace of the sort, which is thrown.
    const auto trace = p->PPSetDownstream();
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->kind, FeedbackTrace::VoiceSourceDownstream);
    // The last connection comes first, since lines are added on the way back from the source. Here
    // the output stands before the input, the other way round from the lines of a loop trace.
    const std::vector<FeedbackTrace::Line> expected = {
        {pinOf(q, Node::Out), pinOf(source, Node::Side)},
        {pinOf(p, Node::Out), pinOf(q, Node::In)},
    };
    EXPECT_EQ(trace->lines, expected);
    EXPECT_EQ(source->flags & MF_DOWNSTREAM, 0);
}

// --- Upstream marking and voice adders ---

struct VoiceChain
{
    // Builds source -> osc -> filter -> output, with control feeding the filter's side input. The
    // output is an aggregator, so the voices have to be summed in front of it.
    explicit VoiceChain(bool legacyMute)
    {
        registerInsertedModules();
        if (legacyMute)
            g.top->flags |= MF_LEGACY_VOICE_MUTE;
        // Gives an adder for audio and null for other data types.
        g.top->makeAdder = [](EPlugDataType t) -> ug_base* {
            return t == DT_AUDIO ? static_cast<ug_base*>(adderInfo().BuildSynthOb()) : nullptr;
        };
        source = addNode(g.top, &g.master, 71, nodeInfo(), MF_VOICE_SOURCE);
        osc = addNode(g.top, &g.master, 72);
        filter = addNode(g.top, &g.master, 73);
        output = addNode(g.top, &g.master, 74, nodeInfo(), MF_VOICE_AGGREGATOR);
        control = addNode(g.top, &g.master, 75);
        wire(source, Node::Out, osc, Node::In);
        wire(osc, Node::Out, filter, Node::In);
        wire(filter, Node::Out, output, Node::In);
        wire(control, Node::Out, filter, Node::Side);
    }

    // What the voice set-up does: the walk from the voice source, upstream
    // from every module a polyphonic signal reaches, then the adders.
    void setUpVoices()
    {
        // The walk begins at the plugs the source feeds and not at the source, because reaching a
        // module marked as a voice source would give a trace.
        for (ZvPlug* to : source->GetPlug(Node::Out)->connections)
            EXPECT_EQ(to->PPSetDownstream(), nullptr);
        // A copy, because inserting mutes and adders puts new modules into the container's list,
        // which would upset a loop running over it. The new modules are therefore not visited
        // themselves.
        const std::vector<ug_base*> modules = g.top->modules;
        for (ug_base* m : modules)
        {
            if (m->PPGetActiveFlag())
                m->PPSetUpstream();
        }
        // A separate pass, so that the marks of the whole graph are settled before the first
        // connection is rewired.
        for (ug_base* m : modules)
            m->InsertVoiceAdders();
    }

    Graph g;
    Node* source;
    Node* osc;
    Node* filter;
    Node* output;
    Node* control;
};

// The connection filter -> output must become filter -> mute -> adder -> output, and the checks
// follow it from the filter onwards.
TEST(VoiceAdders, AVoiceChainIntoAMonophonicModuleGetsAVoiceMuteAndAnAdder)
{
    for (const bool legacy : {false, true})
    {
        SCOPED_TRACE(legacy ? "container marked by its voice source" : "plain voice container");
        VoiceChain v(legacy);
        v.setUpVoices();

        EXPECT_TRUE(v.osc->flags & MF_POLYPHONIC);
        EXPECT_TRUE(v.filter->flags & MF_POLYPHONIC);
        EXPECT_FALSE(v.source->flags & MF_POLYPHONIC) << "the source itself is not downstream of voices";
        EXPECT_FALSE(v.output->flags & MF_POLYPHONIC);
        EXPECT_FALSE(v.control->flags & MF_POLYPHONIC) << "not downstream of a voice";

        // The filter still has a single connection: the old one is replaced, not joined by a
        // second one that would bypass the mute.
        UPlug* filterOut = v.filter->GetPlug(Node::Out);
        ASSERT_EQ(filterOut->connections.size(), 1u);
        auto* mute = dynamic_cast<VoiceMuteDouble*>(filterOut->connection(0)->Owner());
        ASSERT_NE(mute, nullptr) << "the filter now feeds a voice mute";
        EXPECT_EQ(filterOut->connection(0), mute->GetPlug(0));
        // The mute still handles separate voices, so it is polyphonic itself. The adder after it
        // carries the aggregator mark.
        EXPECT_EQ(mute->flags & (MF_VOICE_ADDER | MF_POLYPHONIC), MF_VOICE_ADDER | MF_POLYPHONIC);
        EXPECT_NE(mute->flags & MF_VOICES_END_DOWNSTREAM, 0) << "its target ends the voices";

        UPlug* muteOut = mute->GetPlug(2);
        ASSERT_EQ(muteOut->connections.size(), 1u);
        auto* adder = dynamic_cast<AdderDouble*>(muteOut->connection(0)->Owner());
        ASSERT_NE(adder, nullptr);
        // Plug 1 is the adder's input and plug 0 its output, which is what the output module must
        // now be fed from.
        EXPECT_EQ(muteOut->connection(0), adder->GetPlug(1));
        UPlug* outputIn = v.output->GetPlug(Node::In);
        ASSERT_EQ(outputIn->connections.size(), 1u);
        EXPECT_EQ(outputIn->connection(0), adder->GetPlug(0));
        EXPECT_EQ(outputIn->proxy, adder->GetPlug(1)) << "later voices land on the adder";
        EXPECT_EQ(adder->flags & (MF_VOICE_AGGREGATOR | MF_VOICES_END_DOWNSTREAM),
                  MF_VOICE_AGGREGATOR | MF_VOICES_END_DOWNSTREAM);

        // The mute's last input examined here is connected only in the marked container. In a
        // plain one it stays without a source.
        UPlug* legacyMode = mute->GetPlug(3);
        if (legacy)
        {
            ASSERT_EQ(legacyMode->connections.size(), 1u) << "a default of 1 from the default setter";
            EXPECT_EQ(legacyMode->connection(0)->Owner(), v.g.top->defaultSetter);
        }
        else
        {
            EXPECT_TRUE(legacyMode->connections.empty());
        }
        EXPECT_EQ(v.osc->GetPlug(Node::Out)->connection(0), v.filter->GetPlug(Node::In))
            << "connections between voice modules stay";
    }
}

TEST(VoiceAdders, AnAdderInputFedByVoicesGetsAMuteButNoSecondAdder)
{
    VoiceChain v(false);
    auto* sum = static_cast<AdderDouble*>(adderInfo().BuildSynthOb());
    v.g.top->adopt(sum);
    sum->SetupWithoutCug();
    // The oscillator now feeds two inputs, the filter's and this one. The adder stands where an
    // inserted one would, but it was placed beforehand.
    wire(v.osc, Node::Out, sum, 1);
    // A linear input: voices pass through it unchanged, so the adder itself
    // stays single.
    sum->GetPlug(1)->flags &= ~UPF_POLYPHONY_PASSES;
    // Voices reach the adder's input; the adder itself sums them.
    v.setUpVoices();

    UPlug* oscOut = v.osc->GetPlug(Node::Out);
    auto isMuteInput = [](ZvPlug* p) { return dynamic_cast<VoiceMuteDouble*>(p->owner) != nullptr; };
    // Of the oscillator's two connections just one may lead to a mute. The other still goes
    // straight to the filter, which handles voices itself.
    EXPECT_EQ(std::count_if(oscOut->connections.begin(), oscOut->connections.end(), isMuteInput), 1);
    UPlug* sumIn = sum->GetPlug(1);
    ASSERT_EQ(sumIn->connections.size(), 1u);
    EXPECT_NE(dynamic_cast<VoiceMuteDouble*>(sumIn->connection(0)->Owner()), nullptr);
    EXPECT_EQ(sum->flags & MF_VOICE_AGGREGATOR, MF_VOICE_AGGREGATOR);
    int adders = 0;
    for (ug_base* m : v.g.top->modules)
        adders += dynamic_cast<AdderDouble*>(m) != nullptr;
    EXPECT_EQ(adders, 2) << "the placed adder and the one in front of the output";
}

TEST(VoiceAdders, AModuleThatSilencesVoicesItselfGetsNoMuteAndPassesTheFlagToItsAdder)
{
    VoiceChain v(false);
    // Set before the voice set-up, because the insertion step decides on the mute from this flag.
    v.output->flags |= MF_SILENCES_VOICES;
    v.setUpVoices();
    UPlug* filterOut = v.filter->GetPlug(Node::Out);
    ASSERT_EQ(filterOut->connections.size(), 1u);
    auto* adder = dynamic_cast<AdderDouble*>(filterOut->connection(0)->Owner());
    ASSERT_NE(adder, nullptr) << "straight into the adder";
    EXPECT_NE(adder->flags & MF_SILENCES_VOICES, 0);
}

// --- Voice numbers ---

TEST(VoiceNumbers, AModuleReachedWithTwoNumbersEndsWithZeroAndAggregatorsStopTheWalk)
{
    struct Case
    {
        const char* name;
        // The numbers are handed to the same module one after the other, in this order.
        std::vector<int> reachedWith;
        int expected;
    };
    // A module starts at -1, takes the first number it is given and falls to 0 when a different
    // one arrives. Zero is final: {3, 5, 3} goes -1, 3, 0 and stays at 0.
    for (const Case& c : {Case{"once", {3}, 3}, Case{"twice with one number", {3, 3}, 3},
                          Case{"with two numbers", {3, 5}, 0}, Case{"again after a conflict", {3, 5, 3}, 0}})
    {
        SCOPED_TRACE(c.name);
        Graph g;
        Node* a = addNode(g.top, &g.master, 81);
        Node* b = addNode(g.top, &g.master, 82);
        Node* sum = addNode(g.top, &g.master, 83, nodeInfo(), MF_VOICE_AGGREGATOR);
        Node* beyond = addNode(g.top, &g.master, 84);
        wire(a, Node::Out, b, Node::In);
        wire(b, Node::Out, sum, Node::In);
        wire(sum, Node::Out, beyond, Node::In);
        for (int n : c.reachedWith)
            a->PPPropogateVoiceNum(n);
        EXPECT_EQ(a->voiceNumber, c.expected);
        EXPECT_EQ(b->voiceNumber, c.expected);
        // Still -1, so the walk left neither a number nor a conflict on the aggregator or on what
        // lies behind it.
        EXPECT_EQ(sum->voiceNumber, -1);
        EXPECT_EQ(beyond->voiceNumber, -1);

        // The same rule upwards, along inputs.
        Graph up;
        Node* s = addNode(up.top, &up.master, 85);
        Node* t = addNode(up.top, &up.master, 86);
        wire(s, Node::Out, t, Node::In);
        for (int n : c.reachedWith)
            t->PPPropogateVoiceNumUp(n);
        EXPECT_EQ(s->voiceNumber, c.expected);
    }
}

TEST(VoiceNumbers, TheDownwardWalkStaysInItsContainer)
{
    Graph g;
    Node* a = addNode(g.top, &g.master, 87);
    TestContainer inner;
    inner.SetAudioMaster(&g.master);
    Node* b = addNode(&inner, &g.master, 88);
    wire(a, Node::Out, b, Node::In);
    // The number 2 stays with a, because b sits in another container even though the two are
    // connected.
    a->PPPropogateVoiceNum(2);
    EXPECT_EQ(a->voiceNumber, 2);
    EXPECT_EQ(b->voiceNumber, -1);
    // Going up, 4 reaches a, which already holds 2, and the conflict turns it into 0.
    b->PPPropogateVoiceNumUp(4);
    EXPECT_EQ(a->voiceNumber, 0) << "the upward walk crosses containers";
}

// --- Upstream flags ---

TEST(FlagUpStream, HandsParameterFeedsUpstreamToTheSecondarySetterAndStaysInItsParameterContainer)
{
    Graph g;
    auto* setter = g.top->add<RecordingSetter>();
    Node* a = addNode(g.top, &g.master, 91);
    Node* b = addNode(g.top, &g.master, 92);
    Node* elsewhere = addNode(g.top, &g.master, 93);
    TestContainer other;
    // A different parameter container is all that sets this module apart from a, which also feeds
    // b directly.
    elsewhere->parameterContainer = &other;
    wire(a, Node::Out, b, Node::In);
    wire(elsewhere, Node::Out, b, Node::Side);
    // The setter's output that feeds a's side input, and so the plug expected to be handed over.
    UPlug* feed = setter->feed(a->GetPlug(Node::Side));

    b->FlagUpStream(MF_UPSTREAM_MARK);
    EXPECT_NE(b->flags & MF_UPSTREAM_MARK, 0);
    EXPECT_NE(a->flags & MF_UPSTREAM_MARK, 0);
    EXPECT_EQ(elsewhere->flags & MF_UPSTREAM_MARK, 0);
    // Exactly one plug: the setter is given the feed itself, once, in place of being marked.
    EXPECT_EQ(setter->transferred, std::vector<UPlug*>{feed});
    EXPECT_EQ(setter->flags & MF_UPSTREAM_MARK, 0) << "the walk does not go through the setter";

    // Any other flag walks through setters like any module.
    b->FlagUpStream(MF_VOICE_ADDER);
    // The setter is marked this time and receives no further plug, so the handover belongs to the
    // upstream mark alone.
    EXPECT_NE(setter->flags & MF_VOICE_ADDER, 0);
    EXPECT_EQ(setter->transferred.size(), 1u);
}

} // namespace
