// Once open, the signal modules allocate nothing: not while their inputs
// start and stop streaming, their controls change (choices, curves, laws,
// delay times, cutoff scales), they sleep and wake.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "modules/builtin/signal_rig.h"
#include "tools/test_support/no_allocations.h"

namespace
{
using namespace signal_test;

float wave(int64_t t)
{
    return 0.4f * std::sin(0.02f * static_cast<float>(t));
}

TEST(RealTime, SignalModulesAllocateNothingOnceOpen)
{
    SKIP_WITHOUT_COUNTING();
    Rig rig(64);
    Source* signal = rig.stream(wave);
    Source* held = rig.hold(0.3f);
    constexpr const char* two = R"(<Plug AutoCopy="2" /><Plug AutoCopy="2" />)";
    struct Use
    {
        const wchar_t* id;
        std::vector<std::pair<int, bool>> inputs; // plug, fed by the signal (else the held source)
        const char* plugs = "";
    };
    const std::vector<Use> uses = {
        {L"Comparator", {{0, true}, {1, false}}},
        {L"Subtract", {{0, true}, {1, false}}},
        {L"Multiply", {{0, true}, {1, true}}},
        {L"Divide", {{0, true}, {1, false}}},
        {L"Level Adj", {{0, true}, {1, false}}},
        {L"Quantiser", {{0, true}, {1, false}}},
        {L"Peak Follower", {{0, true}, {2, true}}},
        {L"1 Pole LP", {{0, true}}},
        {L"1 Pole HP", {{0, false}, {1, true}}},
        {L"Switch (1->Many)", {{1, true}}, two},
        {L"Switch (Many->1)", {{2, true}, {3, false}}, two},
        {L"Pan", {{0, false}, {1, true}}},
        {L"X-Mix", {{0, true}, {1, false}, {2, true}}},
        {L"VCA", {{0, false}, {1, true}}},
        {L"Delay", {{0, true}, {1, true}, {5, false}}},
        {L"Delay2", {{0, true}}},
        {L"Compensated Delay", {{1, true}}},
        {L"Lookahead2", {{1, true}}},
    };
    std::vector<ug_base*> modules;
    for (const Use& u : uses)
    {
        ug_base* m = rig.add(u.id, u.plugs);
        for (const auto& [plug, fromSignal] : u.inputs)
            rig.connect(fromSignal ? signal : held, 0, m, plug);
        modules.push_back(m);
    }
    rig.open();
    rig.process(64);

    // Controls that change while it runs: module, plug, values taken in turn.
    struct Change
    {
        ug_base* module;
        int plug;
        std::vector<float> values;
    };
    const std::vector<Change> changes = {
        {modules[0], 3, {2.0f, 5.0f}},                // "Hi Out Val"
        {modules[8], 3, {1.0f, 0.0f}},                // "Freq Scale"
        {modules[9], 0, {1.0f, 0.0f, 3.0f}},          // "Choice"
        {modules[10], 0, {1.0f, 0.0f}},               // "Choice"
        {modules[11], 5, {0.0f, 2.0f, 1.0f}},         // "Fade Law"
        {modules[12], 4, {2.0f, 0.0f, 1.0f}},         // "Fade Law"
        {modules[13], 3, {3.0f, 0.0f, 2.0f, 1.0f}},   // "Response Curve"
        {modules[14], 3, {0.5f, 0.01f, 12.0f}},       // "Delay Time (secs)"
        {modules[14], 4, {1.0f, 0.0f}},               // "Interpolate Output"
        {modules[15], 3, {0.2f, 0.002f}},             // "Delay Time (secs)"
    };

    int allocations = -1;
    {
        vt_test::NoAllocations scope;
        for (int block = 1; block < 400; ++block)
        {
            if (block % 9 == 0)
                block % 18 == 0 ? signal->stream() : signal->hold();
            if (block % 5 == 0)
            {
                held->wave[0] = block % 10 == 0 ? 0.0f : 0.1f * static_cast<float>(block % 7);
                held->hold();
            }
            for (size_t c = 0; c < changes.size(); ++c)
            {
                if ((block + static_cast<int>(c)) % 13 == 0)
                {
                    const auto& values = changes[c].values;
                    rig.send(changes[c].module, changes[c].plug, rig.clock() + 7,
                             values[static_cast<size_t>(block) % values.size()]);
                }
            }
            rig.process(64);
        }
        allocations = scope.count();
    }
    EXPECT_EQ(allocations, 0);
}
} // namespace
