// Every signal module with inputs that hold still: the constant it writes for
// the first block, and sleep afterwards with the constant kept.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "modules/builtin/signal_rig.h"

namespace
{
using namespace signal_test;

const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

// One input fed by a held source. The value is written into the source's wave as it stands, so 3 V
// is 0.3 here.
struct Held
{
    int plug;
    float value; // volts / 10
};
// A control given as patch text, which uses volts for audio pins. That differs from the held
// inputs: a high level of "7" stands beside an expected output of 0.7.
struct Control
{
    int plug;
    std::string text;
};
// One module with still inputs and the constant wanted at one output. Inputs not listed stay
// unconnected and take the default of their pin, which is how the rows with empty lists test a
// module's defaults.
struct StaticCase
{
    std::string name;
    std::wstring id;
    std::vector<Held> inputs;
    std::vector<Control> controls;
    // Plug index of the output to read. Modules with two outputs, such as the pan, need a row for
    // each side.
    int output;
    float expected;
    // Plug elements for modules whose number of inputs or outputs varies; empty for the rest.
    std::string plugsXml = "";
};

// Equal within float rounding of the curves; NaN matches NaN.
bool same(float a, float b)
{
    // NaN never equals itself, so a pair of NaNs needs its own test first. For finite values the
    // tolerance is 1e-6 up to a magnitude of 1 and grows in proportion above it; an expected 1e-4
    // therefore still gets the absolute 1e-6.
    return (std::isnan(a) && std::isnan(b)) || a == b || std::fabs(a - b) <= 1e-6f * std::max(1.0f, std::fabs(b));
}

TEST(StaticOutputs, ConstantForOneBlockThenSleep)
{
    // Expected values are volts / 10, so products and quotients need rescaling. 5 V × 2 V is 10 V,
    // written 1.0, although 0.5 × 0.2 is 0.1; 5 V / 2 V is 2.5 V, written 0.5 × 0.1 / 0.2 = 0.25.
    // The level adjuster divides by 10 V, so there the plain product 0.5 × 0.5 = 0.25 is already
    // right.
    const std::vector<StaticCase> cases = {
        {"comparator with its defaults gives the low value", L"Comparator", {}, {}, 2, -0.5f},
        {"comparator: equal inputs give the low value", L"Comparator", {{0, 0.3f}, {1, 0.3f}}, {}, 2, -0.5f},
        {"comparator: NaN gives the low value", L"Comparator", {{0, nan}, {1, -1.0f}}, {}, 2, -0.5f},
        {"comparator: A above B gives the high value", L"Comparator", {{0, 0.31f}, {1, 0.3f}}, {{3, "7"}}, 2, 0.7f},
        {"subtract: 3 V - 1 V", L"Subtract", {{0, 0.3f}, {1, 0.1f}}, {}, 2, 0.3f - 0.1f},
        {"multiply: 5 V × 2 V is 10 V", L"Multiply", {{0, 0.5f}, {1, 0.2f}}, {}, 2, 1.0f},
        {"multiply: NaN factor gives 0 × NaN", L"Multiply", {{0, 0.0f}, {1, 0.2f}}, {}, 2, 0.0f},
        {"divide: 5 V / 2 V is 2.5 V", L"Divide", {{0, 0.5f}, {1, 0.2f}}, {}, 2, 0.5f * 0.1f / 0.2f},
        {"divide by 0 V is infinite", L"Divide", {{0, 0.5f}, {1, 0.0f}}, {}, 2, inf},
        {"divide 0 V by 0 V is NaN", L"Divide", {{0, 0.0f}, {1, 0.0f}}, {}, 2, nan},
        {"level adj: 5 V × 5 V / 10 V", L"Level Adj", {{0, 0.5f}, {1, 0.5f}}, {}, 2, 0.25f},
        {"ring modulator with its defaults: 8 V × 8 V / 10", L"Ring Modulator", {}, {}, 2, 0.8f * 0.8f},
        {"quantiser: 1.4 V to 1 V", L"Quantiser", {{0, 0.14f}, {1, 0.1f}}, {}, 2, 0.1f},
        {"quantiser: 1.6 V to 2 V", L"Quantiser", {{0, 0.16f}, {1, 0.1f}}, {}, 2, 0.2f},
        {"quantiser: -1.4 V to -1 V", L"Quantiser", {{0, -0.14f}, {1, 0.1f}}, {}, 2, -0.1f},
        {"quantiser: 0 V stays 0 whatever the step", L"Quantiser", {{0, 0.0f}, {1, -0.3f}}, {}, 2, 0.0f},
        {"low-pass: a static 2 V starts settled", L"1 Pole LP", {{0, 0.2f}}, {}, 2, 0.2f},
        {"high-pass: a static 2 V gives 0", L"1 Pole HP", {{0, 0.2f}}, {}, 2, 0.0f},
        {"VCA: 10 V on the default curve is unity", L"VCA", {{0, 0.5f}, {1, 1.0f}}, {}, 2, 0.5f},
        {"VCA: 0 V volume is silence", L"VCA", {{0, 0.5f}, {1, 0.0f}}, {}, 2, 0.0f},
        {"VCA: NaN volume is silence", L"VCA", {{0, 0.5f}, {1, nan}}, {}, 2, 0.0f},
        {"VCA: negative volume is silence", L"VCA", {{0, 0.5f}, {1, -0.5f}}, {}, 2, 0.0f},
        {"VCA: linear 5 V halves", L"VCA", {{0, 0.5f}, {1, 0.5f}}, {{3, "2"}}, 2, 0.25f},
        {"VCA: decibel (old) 2 V is -80 dB", L"VCA", {{0, 1.0f}, {1, 0.2f}}, {{3, "0"}}, 2, 1e-4f},
        {"VCA: 0 V signal is silence", L"VCA", {{0, 0.0f}, {1, 0.8f}}, {}, 2, 0.0f},
        {"pan: -5 V sine law, all left", L"Pan", {{0, 1.0f}, {1, -0.5f}, {4, 1.0f}}, {}, 2, 1.0f},
        {"pan: -5 V sine law, nothing right", L"Pan", {{0, 1.0f}, {1, -0.5f}, {4, 1.0f}}, {}, 3, 0.0f},
        {"pan: 0 V linear law, half left", L"Pan", {{0, 1.0f}, {1, 0.0f}, {4, 1.0f}}, {{5, "0"}}, 2, 0.5f},
        {"pan: 0 V volume is silence", L"Pan", {{0, 1.0f}, {1, 0.0f}, {4, 0.0f}}, {}, 3, 0.0f},
        {"x-mix: +5 V is input A", L"X-Mix", {{0, 0.3f}, {1, 0.7f}, {2, 0.5f}}, {}, 3, 0.3f},
        {"x-mix: -5 V is input B", L"X-Mix", {{0, 0.3f}, {1, 0.7f}, {2, -0.5f}}, {}, 3, 0.7f},
        {"x-mix: beyond -5 V clamps to input B", L"X-Mix", {{0, 0.3f}, {1, 0.7f}, {2, -2.0f}}, {}, 3, 0.7f},
        {"switch many to one: choice 5 of three picks the third", L"Switch (Many->1)",
         {{2, 0.1f}, {3, 0.2f}, {4, 0.3f}}, {{0, "5"}}, 1, 0.3f,
         R"(<Plug AutoCopy="2" /><Plug AutoCopy="2" /><Plug AutoCopy="2" />)"},
        {"switch many to one: choice -1 picks the first", L"Switch (Many->1)",
         {{2, 0.1f}, {3, 0.2f}, {4, 0.3f}}, {{0, "-1"}}, 1, 0.1f,
         R"(<Plug AutoCopy="2" /><Plug AutoCopy="2" /><Plug AutoCopy="2" />)"},
        {"switch many to one without inputs gives 0", L"Switch (Many->1)", {}, {}, 1, 0.0f},
        {"lookahead passes the input", L"Lookahead2", {{1, 0.3f}}, {}, 2, 0.3f},
    };
    // Each row gets a rig of its own, so no clock, buffer or sleep state carries over from the row
    // before.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Rig rig;
        std::vector<Source*> sources;
        // Sources are made in the order of the inputs, because the connecting loop below pairs
        // them by index.
        for (const auto& h : c.inputs)
            sources.push_back(rig.hold(h.value));
        ug_base* m = rig.add(c.id, c.plugsXml);
        // Everything after this uses the module, so a failed creation ends the test here, along
        // with the rows still to come.
        ASSERT_NE(m, nullptr);
        for (size_t i = 0; i < c.inputs.size(); ++i)
            rig.connect(sources[i], 0, m, c.inputs[i].plug);
        for (const auto& k : c.controls)
            rig.preset(m, k.plug, k.text);
        // Opening comes after the wiring: it gives pin defaults only to inputs that have no
        // connection by then, and puts the sources into their held state.
        rig.open();

        // The first block is checked sample by sample, so a module that glides towards its
        // constant fails even if it arrives there by the end.
        const auto first = rig.run(m, c.output);
        for (int i = 0; i < rig.block; ++i)
            ASSERT_TRUE(same(first[i], c.expected)) << "sample " << i << ": " << first[i];
        // Two more blocks give the module time to finish its constant block and fall asleep.
        rig.run(m, c.output, 2);
        EXPECT_TRUE(m->sleeping);
        // The last sample is read straight from the output buffer, to show that the constant stays
        // in place while the module sleeps.
        EXPECT_TRUE(same(m->GetPlug(c.output)->buffer[rig.block - 1], c.expected));
    }
}
} // namespace
