// Latency compensation: adjusters put in front of early inputs, the latency
// reported at the end of the graph, and the two adjusters' own behaviour.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/module_factory.h"
#include "modules/framework/latency_adjust.h"
#include "modules/framework/ug_plugin3.h"
#include "tests/modules/builtin/builtin_rig.h"

using namespace builtin_test;

namespace
{

// Passes "In" to "Out" `latency` samples late, and says so; its stream
// state follows the input's as late.
class Delayer : public ug_base
{
public:
    ug_base* Create() override { return new Delayer; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override
    {
        // The plug gets the address of the member, so in can be pointed at the buffer without
        // further code here.
        ListPin(pins, nullptr, L"In", DR_IN, DT_AUDIO, L"", L"", 0, L"", &in);
        ListPin(pins, nullptr, L"Out", DR_OUT, DT_AUDIO, L"", L"", 0, L"", &out);
    }
    int Open() override
    {
        ug_base::Open();
        // Sized here and not in the constructor, because the tests set latency on the finished
        // object. It has to be set before the graph opens.
        line.assign(static_cast<size_t>(latency), 0.0f);
        SET_PROCESS_FUNC(&Delayer::process);
        return 0;
    }
    void process(int start, int count)
    {
        for (int i = start; i < start + count; ++i)
        {
            // Appending before reading makes a latency of 0 work: the line holds just the new
            // sample, which goes straight out. With latency 2 the line starts as {0, 0}, and the
            // first input comes out at the third sample. Between samples the length is always
            // latency.
            line.push_back(in[i]);
            out[i] = line.front();
            line.erase(line.begin());
        }
    }
    void onSetPin(int64_t time, UPlug* plug, state_type state) override
    {
        // Shifted like the samples, so a receiver hears of a change at the frame where the changed
        // signal reaches it.
        if (plug->plugIndex == 0)
            GetPlug(1)->TransmitState(time + latency, state);
    }
    float* in = nullptr;
    float* out = nullptr;
    // The samples still on their way, oldest first.
    std::vector<float> line;
};

// Three audio inputs and one float input; sums the audio per sample.
class Sink : public ug_base
{
public:
    ug_base* Create() override { return new Sink; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override
    {
        ListPin(pins, nullptr, L"A", DR_IN, DT_AUDIO, L"", L"", 0, L"", &a);
        ListPin(pins, nullptr, L"B", DR_IN, DT_AUDIO, L"", L"", 0, L"", &b);
        ListPin(pins, nullptr, L"C", DR_IN, DT_AUDIO, L"", L"", 0, L"", &c);
        ListPin(pins, &value, L"Value", DR_IN, DT_FLOAT);
    }
    int Open() override
    {
        ug_base::Open();
        SET_PROCESS_FUNC(&Sink::process);
        return 0;
    }
    void process(int start, int count)
    {
        // One entry per processed sample, so an index into sum is a frame number as long as the
        // sink runs from frame 0 without a gap. An input whose buffer pointer is null counts as
        // silence.
        for (int i = start; i < start + count; ++i)
            sum.push_back((a ? a[i] : 0.0f) + (b ? b[i] : 0.0f) + (c ? c[i] : 0.0f));
    }
    void onSetPin(int64_t time, UPlug* plug, state_type) override
    {
        // Plugs are numbered in the order of ListInterface2, so 3 is the float input. The member
        // already holds the new value here and is stored with the event's time.
        if (plug->plugIndex == 3)
            values.push_back({time, value});
    }
    struct Value
    {
        int64_t time;
        float value;
        // Lets whole lists be compared with EXPECT_EQ; times and values must match exactly.
        friend bool operator==(const Value&, const Value&) = default;
    };
    float* a = nullptr;
    float* b = nullptr;
    float* c = nullptr;
    float value = 0.0f;
    std::vector<float> sum;
    std::vector<Value> values;
};

// The module now feeding plug `index` of `m`.
ug_base* feederOf(ug_base* m, int index)
{
    // Looks at the first connection alone and gives nullptr for an unconnected plug. After
    // compensation the result can be an adjuster instead of the module the test wired.
    UPlug* from = m->GetPlug(index)->firstConnection();
    return from ? from->Owner() : nullptr;
}

constexpr size_t kImpulseAt = 10;

// One source fans out to the delays, which meet again in the sink. Compensation is not part of the
// construction: a test calls calcDelayCompensation on the sink, then orderAdjusters, then opens
// the rig.
struct LatencyGraph
{
    Rig g{96, 48000.0f, 2};
    Source* source = nullptr;
    Sink* sink = nullptr;
    std::vector<Delayer*> paths;

    // One path per delay, each into its own audio input of the sink.
    explicit LatencyGraph(const std::vector<int>& delays)
    {
        Source* src = source = g.source();
        // After a quiet start: adjusters repeat the first value until input arrives.
        src->wave.assign(kImpulseAt, 0.0f);
        src->wave.push_back(1.0f);
        // A source repeats the last entry of its wave, so without this 0 the impulse would become
        // a lasting step.
        src->wave.push_back(0.0f);
        for (size_t i = 0; i < delays.size(); ++i)
        {
            auto* d = g.addOwn<Delayer>();
            // Set before the graph opens, where the delay line takes its length from it.
            d->latency = delays[i];
            Rig::wire(src, 0, d, 0);
            paths.push_back(d);
        }
        sink = g.addOwn<Sink>();
        // Far above the paths, which leaves a gap for the adjusters at 500.
        sink->sortOrder = 1000;
        // Path i feeds input i. The sink has three audio inputs, so three delays are the most this
        // graph can take.
        for (size_t i = 0; i < paths.size(); ++i)
            Rig::wire(paths[i], 1, sink, static_cast<int>(i));
    }
    // The adjusters run after the paths, before the sink.
    void orderAdjusters()
    {
        for (ug_base* m : g.top->modules)
        {
            // Inserted modules have a negative sort order until they get one, so this finds them
            // only after compensation has run. The container's default setter is left out because
            // it keeps the place it has.
            if (m->sortOrder < 0 && m != g.top->defaultSetter)
                m->sortOrder = 500;
        }
    }
};

TEST(LatencyCompensation, EarlyPathsGetAdjustersForTheDifference)
{
    struct Case
    {
        const char* name;
        std::vector<int> delays;
        // Each length is the largest delay minus the path's own: {0, 64, 16} needs 64 - 0 = 64, 0,
        // and 64 - 16 = 48.
        std::vector<int> adjusterLengths; // per input, 0: fed directly
    };
    const std::vector<Case> cases = {
        {"0 and 64: the first path waits 64", {0, 64}, {64, 0}},
        {"0, 64 and 16: a second adjuster of 48", {0, 64, 16}, {64, 0, 48}},
        {"all alike: no adjuster", {16, 16, 16}, {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        LatencyGraph graph(c.delays);
        int largest = 0;
        for (int d : c.delays)
            largest = std::max(largest, d);
        // Besides returning the latency, this call puts the adjusters in, so the feeders can be
        // looked up only afterwards.
        EXPECT_EQ(graph.sink->calcDelayCompensation(), largest) << c.name;
        for (size_t i = 0; i < c.delays.size(); ++i)
        {
            ug_base* feeder = feederOf(graph.sink, static_cast<int>(i));
            // Null when the feeder is no adjuster, which is the expected result for inputs that
            // are fed directly.
            LatencyAdjust* adjuster = LatencyAdjust::of(feeder);
            if (c.adjusterLengths[i] == 0)
            {
                EXPECT_EQ(feeder, graph.paths[i]) << c.name << " input " << i;
                continue;
            }
            ASSERT_NE(adjuster, nullptr) << c.name << " input " << i;
            EXPECT_EQ(adjuster->delay(), c.adjusterLengths[i]) << c.name;
            EXPECT_EQ(feeder->latency, c.adjusterLengths[i]) << c.name;
            // The total up to and including the adjuster: for the path of 16 that is 16 + 48 = 64,
            // the same as on the slowest path.
            EXPECT_EQ(feeder->cachedDelayCompensation, largest) << c.name;
            EXPECT_EQ(feederOf(feeder, 0), graph.paths[i]) << c.name;
            // The path's output was moved to the adjuster and not merely branched. A second
            // connection would let the early signal reach the sink as well.
            EXPECT_TRUE(graph.paths[i]->GetPlug(1)->connections.size() == 1) << c.name;
        }
    }
}

TEST(LatencyCompensation, AnImpulseThroughTheGraphArrivesOnceAtTheReportedLatency)
{
    LatencyGraph graph({0, 64, 16});
    // The result is not needed here; the call is made for the adjusters it inserts. They must
    // exist before they are ordered and before the graph opens.
    graph.sink->calcDelayCompensation();
    graph.orderAdjusters();
    const int reported = graph.sink->calcReportedLatency();
    EXPECT_EQ(reported, 64);

    graph.g.open();
    graph.source->stream();
    // 288 frames, well past the expected arrival at 10 + 64 = 74, so a late second copy of the
    // impulse would be caught too.
    for (int block = 0; block < 3; ++block)
        graph.g.process(96);
    const std::vector<float>& sum = graph.sink->sum;
    ASSERT_GT(sum.size(), 70u);
    std::vector<int> arrivals;
    for (size_t i = 0; i < sum.size(); ++i)
    {
        if (sum[i] != 0.0f)
            arrivals.push_back(static_cast<int>(i));
    }
    // A path with a wrong adjuster would put its impulse on a frame of its own and make a second
    // entry.
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_EQ(arrivals[0] - static_cast<int>(kImpulseAt), reported);
    EXPECT_FLOAT_EQ(sum[kImpulseAt + static_cast<size_t>(reported)], 3.0f); // all three paths at once
}

TEST(LatencyCompensation, LimitsLoopsAndEventInputs)
{
    {
        Rig g{96, 48000.0f, 2};
        auto* d = g.addOwn<Delayer>();
        auto* huge = g.addOwn<Delayer>();
        // More than the master allows, so both results must be the maximum itself and not 2000000
        // + 100.
        huge->latency = 2000000;
        d->latency = 100;
        Rig::wire(huge, 1, d, 0);
        EXPECT_EQ(d->calcDelayCompensation(), g.master.latencyCompensationMax()) << "limited";
        EXPECT_EQ(d->calcReportedLatency(), g.master.latencyCompensationMax()) << "limited";
    }
    {
        Rig g{96, 48000.0f, 2};
        auto* a = g.addOwn<Delayer>();
        auto* b = g.addOwn<Delayer>();
        // From a the search goes to b and back to a, which is still being worked out and counts as
        // 0. That gives b 0 + 5 = 5 and a 5 + 10 = 15, and it ends the recursion.
        a->latency = 10;
        b->latency = 5;
        Rig::wire(a, 1, b, 0);
        Rig::wire(b, 1, a, 0);
        EXPECT_EQ(a->calcDelayCompensation(), 15) << "a loop reads 0 from itself";
    }
    {
        Rig g{96, 48000.0f, 2};
        auto* slow = g.addOwn<Delayer>();
        slow->latency = 64;
        // The sender adds no latency, so its input is 64 samples early against the audio input and
        // gets an adjuster of the full difference.
        auto* sender = g.addOwn<FloatSender>();
        auto* sink = g.addOwn<Sink>();
        Rig::wire(slow, 1, sink, 0);
        Rig::wire(sender, 0, sink, 3);
        EXPECT_EQ(sink->calcDelayCompensation(), 64);
        auto* adjuster = dynamic_cast<LatencyAdjustEventBased2*>(feederOf(sink, 3));
        ASSERT_NE(adjuster, nullptr) << "a float input gets the event adjuster";
        // The adjuster takes on the type of the input it serves, and its input plug must show the
        // same type.
        EXPECT_EQ(adjuster->datatype(), DT_FLOAT);
        ASSERT_EQ(adjuster->plugCount(), 2);
        EXPECT_EQ(adjuster->GetPlug(0)->datatype, DT_FLOAT);
        EXPECT_FALSE(adjuster->GetPlug(0)->isOutput());
        EXPECT_TRUE(adjuster->GetPlug(1)->isOutput());
        EXPECT_EQ(adjuster->latency, 64);
    }
}

// A source through a latency adjuster of `delay` samples into a probe.
struct AdjusterChain
{
    Source* source = nullptr;
    ug_base* adjuster = nullptr;
    Probe* probe = nullptr;
};

// The result points to modules in g's graph, so use it only while g exists. The rig is not opened
// here, so that the test can set the wave first.
AdjusterChain throughAdjuster(Rig& g, int delay)
{
    AdjusterChain chain;
    chain.source = g.source();
    chain.adjuster = g.add(L"ZV LatencyAdjust");
    // If the module is no adjuster the delay stays unset and no error is raised here; the first
    // test below checks that case.
    if (LatencyAdjust* adjust = LatencyAdjust::of(chain.adjuster))
        adjust->setDelay(delay);
    chain.probe = g.probe();
    Rig::wire(chain.source, 0, chain.adjuster, 0);
    Rig::wire(chain.adjuster, 1, chain.probe, 0);
    return chain;
}

TEST(LatencyAdjusters, AudioIsDelayedByNRepeatingTheFirstValue)
{
    Rig g;
    const AdjusterChain chain = throughAdjuster(g, 3);
    ASSERT_NE(LatencyAdjust::of(chain.adjuster), nullptr) << "a classic module in the SDK3 host";
    // With a delay of 3, output t is input max(t - 3, 0). Outputs 0 to 3 therefore all show the
    // first value, 5, and output 4 is the first to show the next one, 1.
    chain.source->wave = {5, 1, 2, 3, 4};
    Probe* probe = chain.probe;
    g.open();
    g.process(96);
    ASSERT_GE(probe->samples.size(), 5u);
    EXPECT_EQ(std::vector<float>(probe->samples.begin(), probe->samples.begin() + 5),
              (std::vector<float>{5, 5, 5, 5, 1}));
}

// Lengths below, at and across the four-sample steps and the block, so that
// runs end mid-step and the ring wraps inside, at and across blocks.
TEST(LatencyAdjusters, EverySampleComesOutNLateWhereverTheRingWraps)
{
    for (const int delay : {1, 3, 4, 5, 37, 96, 150})
    {
        Rig g;
        const AdjusterChain chain = throughAdjuster(g, delay);
        Source* src = chain.source;
        // Rising from 1, so every sample is different and a slip of a single frame shows. Numbers
        // up to 480 are exact as floats.
        for (int t = 0; t < 5 * 96; ++t)
            src->wave.push_back(static_cast<float>(t + 1));
        Probe* probe = chain.probe;
        g.open();
        src->stream();
        for (int block = 0; block < 5; ++block)
            g.process(96);
        ASSERT_GE(probe->samples.size(), static_cast<size_t>(5 * 96)) << delay;
        for (int t = 0; t < 5 * 96; ++t)
        {
            // Up to t = delay this is the first value, 1. With delay 3, sample 5 gives 5 - 3 + 1 =
            // 3, the value sent at frame 2.
            const float expected = static_cast<float>(std::max(t - delay, 0) + 1);
            ASSERT_EQ(probe->samples[static_cast<size_t>(t)], expected) << "delay " << delay << " sample " << t;
        }
    }
}

TEST(LatencyAdjusters, AVoiceCloneTakesTheDelayOfTheFirstModuleOfItsChain)
{
    Rig g;
    ug_base* adjuster = g.add(L"ZV LatencyAdjust");
    // Set on the original alone; the clone has to find it there.
    LatencyAdjust::of(adjuster)->setDelay(7);
    CUGLookupList lookup;
    // The top container takes the clone in, so that opening the rig opens the clone too.
    ug_base* clone = g.top->adopt(adjuster->Clone(lookup));
    ASSERT_NE(LatencyAdjust::of(clone), nullptr);
    // Cloning does not carry the delay over; it arrives when the graph opens. Code that reads the
    // clone's delay earlier gets 0.
    EXPECT_EQ(LatencyAdjust::of(clone)->delay(), 0) << "before open";
    g.open();
    EXPECT_EQ(LatencyAdjust::of(clone)->delay(), 7);
}

// A static input leaves the output streaming for N samples more, and the
// adjuster runs long enough to empty its line before it sleeps.
TEST(LatencyAdjusters, TheOutputStopsStreamingNSamplesAfterTheInput)
{
    // Longer than a block of 96, so the adjuster has to keep running for more than one block after
    // its input has gone static.
    constexpr int kDelay = 150;
    Rig g;
    const AdjusterChain chain = throughAdjuster(g, kDelay);
    Source* src = chain.source;
    src->wave.assign(96, 1.0f);
    src->wave.push_back(0.5f); // static from sample 96 on
    ug_base* adjuster = chain.adjuster;
    Probe* probe = chain.probe;
    g.open();
    src->stream();
    g.process(96);
    src->hold(); // at sample 96
    // 576 more frames, 672 in all. The output turns static at 96 + 150 = 246, so there is time
    // left to fall asleep.
    for (int block = 0; block < 6; ++block)
        g.process(96);

    const std::vector<Probe::Seen> states = probe->audioSeen();
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back().time, 96 + kDelay);
    EXPECT_EQ(states.back().state, ST_ONE_OFF);
    bool streamedBetween = false;
    // Streaming began at frame 0 on the input, so the start is due at 0 + 150.
    for (const Probe::Seen& s : states)
        streamedBetween |= s.state == ST_RUN && s.time == kDelay;
    EXPECT_TRUE(streamedBetween) << "the start came out N samples late too";
    ASSERT_GE(probe->samples.size(), static_cast<size_t>(96 + kDelay + 1));
    // Frame 245 carries input 95, the last 1.0, and frame 246 carries input 96, the first 0.5. An
    // adjuster asleep before then would leave the old value standing.
    EXPECT_EQ(probe->samples[static_cast<size_t>(96 + kDelay - 1)], 1.0f);
    EXPECT_EQ(probe->samples[static_cast<size_t>(96 + kDelay)], 0.5f) << "the line emptied before sleeping";
    EXPECT_TRUE(adjuster->sleeping);
}

TEST(LatencyAdjusters, EventsAreShiftedByNExceptAtTimeZeroAndReachEveryReceiver)
{
    Rig g;
    auto* sender = g.addOwn<FloatSender>();
    auto* adjuster = dynamic_cast<LatencyAdjustEventBased2*>(g.add(L"ZV LatencyAdjust-eventbased2"));
    ASSERT_NE(adjuster, nullptr);
    // Set before wiring, since plugs of different types would be joined through a converter.
    adjuster->setDatatype(DT_FLOAT);
    // This adjuster takes its delay from the module's latency field, where the audio one has
    // setDelay.
    adjuster->latency = 64;
    auto* first = g.addOwn<Sink>();
    auto* second = g.addOwn<Sink>();
    Rig::wire(sender, 0, adjuster, 0);
    Rig::wire(adjuster, 1, first, 3);
    Rig::wire(adjuster, 1, second, 3);
    g.open();
    sender->send(0, 1.5f);
    sender->send(100, 2.5f);
    for (int block = 0; block < 3; ++block)
        g.process(96);
    // The event at 100 comes out at 100 + 64 = 164. The one at 0 keeps its time, so the receivers
    // have their value from the first frame.
    const std::vector<Sink::Value> expected = {{0, 1.5f}, {164, 2.5f}};
    EXPECT_EQ(first->values, expected);
    EXPECT_EQ(second->values, expected);
}

TEST(DawSampleRate, OutputsTheTopAudioMastersRate)
{
    // Not the 48 kHz of the other rigs in these tests, so a fixed rate in the module would fail.
    Rig g(96, 44100.0f);
    ug_base* rate = g.add(L"ZV DAW Sample Rate");
    ASSERT_NE(dynamic_cast<ug_plugin3Base*>(rate), nullptr) << "a classic module in the SDK3 host";
    Probe* probe = g.probe();
    // Input 1 of the probe takes floats, so the rate can be read from the recorded events.
    Rig::wire(rate, 0, probe, 1);
    g.open();
    g.process(96);
    ASSERT_FALSE(probe->seen.empty());
    EXPECT_EQ(probe->seen.back().value, 44100.0f);
}

// The three descriptions the file registers, with their pins from its
// module XML; the event-based one has no factory of its own.
TEST(LatencyAdjusters, TheirDescriptionsComeFromTheRegisteredModuleXml)
{
    struct Row
    {
        const wchar_t* id;
        size_t pins;
        // Whether BuildSynthOb returns an object; a description can be registered without one.
        bool builds;
    };
    // The event-based id here has no 2 at its end, unlike the one the event test adds to its
    // graph.
    const Row rows[] = {
        {L"ZV LatencyAdjust", 2, true},
        {L"ZV LatencyAdjust-eventbased", 0, false},
        {L"ZV DAW Sample Rate", 1, true},
    };
    for (const Row& r : rows)
    {
        Module_Info* info = CModuleFactory::Instance()->GetById(r.id);
        // Has to stop the test, since the lines below use the pointer.
        ASSERT_NE(info, nullptr) << r.id;
        EXPECT_EQ(info->getDspPins().size(), r.pins) << r.id;
        ZvModule* built = info->BuildSynthOb();
        EXPECT_EQ(built != nullptr, r.builds) << r.id;
        // The object belongs to the caller. For the row that builds nothing the pointer is null,
        // and deleting null does nothing.
        delete built;
    }
    // The pin order is checked along with the names, because the graphs above wire the adjuster by
    // number: 0 is the input and 1 the output.
    const auto& adjusterPins = CModuleFactory::Instance()->GetById(L"ZV LatencyAdjust")->getDspPins();
    EXPECT_EQ(adjusterPins.at(0)->GetName(), L"In");
    EXPECT_EQ(adjusterPins.at(0)->GetDatatype(), DT_AUDIO);
    EXPECT_EQ(adjusterPins.at(1)->GetName(), L"Out");
    EXPECT_EQ(adjusterPins.at(1)->GetDirection(), DR_OUT);
}

} // namespace
