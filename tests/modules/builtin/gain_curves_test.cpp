// VCA, pan and cross-fade with streaming controls: gains read from the
// shared tables per sample, clamping beyond the ends, the unity bypass, the
// static 0 sent once, and tables filled once for the whole process.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/lookup_table.h"
#include "modules/builtin/dsp/vca_curves.h"
#include "modules/builtin/signal_rig.h"

namespace
{
using namespace signal_test;

// Also the reference in the unity test, where input and output must match bit for bit.
float wave(int64_t t)
{
    return 0.6f * std::sin(0.03f * static_cast<float>(t));
}

// Sweeps 0 to 40 V and back over 512 samples.
float sweep(int64_t t)
{
    // phase runs from 0 to 2. At t = 128 it is 0.5 and the result 2.0, or 20 V; at t = 256 the
    // peak of 4.0 is reached, and t = 384 gives 2.0 again.
    const auto phase = static_cast<float>(t % 512) / 256.0f;
    return 4.0f * (phase < 1.0f ? phase : 2.0f - phase);
}

TEST(VcaModule, StreamingVolumeFollowsTheCurve)
{
    // The preset text and the enum value are listed side by side, so the test does not rely on
    // them having the same number.
    struct Case
    {
        const char* curve;
        int curveValue;
    };
    for (const Case c : {Case{"1", vca_curves::Exponential}, Case{"3", vca_curves::Decibel},
                         Case{"0", vca_curves::DecibelOld}, Case{"2", vca_curves::Linear}})
    {
        SCOPED_TRACE(c.curve);
        Rig rig;
        // A constant input makes the output 0.5 times the gain, so each sample shows one point of
        // the curve.
        Source* in = rig.hold(0.5f);
        Source* volume = rig.stream(sweep);
        ug_base* m = rig.add(L"VCA");
        rig.connect(in, 0, m, 0);
        rig.connect(volume, 0, m, 1);
        rig.preset(m, 3, c.curve);
        rig.open();
        const auto out = rig.run(m, 2, 16);
        for (size_t t = 0; t < out.size(); t += 3)
        {
            // In plug units, where 1.0 is 10 V. The sweep moves in steps of 4/256 = 0.015625, so
            // just its zeros fall under the limit below.
            const float v = sweep(static_cast<int64_t>(t));
            // Off the 10 mV fade the table agrees with the curve; above 30 V
            // it holds, except on the linear curve.
            if (v < 0.01f)
                continue;
            const float expected = 0.5f * vca_curves::fixedGain(c.curveValue, v);
            // The tolerance is absolute up to an expected value of 1 and relative above it,
            // because large gains scale the table's error: 4.0 may be off by 0.008.
            ASSERT_NEAR(out[t], expected, 2e-3 * std::max(1.0f, expected)) << t << " at " << v * 10 << " V";
        }
    }
}

TEST(VcaModule, UnityGainIsBitExactAndZeroSignalSendsOneOffOnce)
{
    Rig rig;
    Source* in = rig.stream(wave);
    ug_base* m = rig.add(L"VCA");
    rig.connect(in, 0, m, 0);
    // 10 V is a gain of exactly 1, so the samples must come through without any rounding.
    rig.preset(m, 1, "10");
    Probe* r = rig.recorder(m, 2);
    rig.open();
    const auto out = rig.run(m, 2, 4);
    for (size_t t = 0; t < out.size(); ++t)
        ASSERT_EQ(out[t], wave(static_cast<int64_t>(t))) << t;

    rig.holdNow(in, 0.0f);
    rig.run(m, 2, 3);
    EXPECT_TRUE(m->sleeping);
    // Counted after the module sent its static 0, so any further event raises the number.
    const size_t seen = r->seen.size();
    EXPECT_EQ(r->seen.back().state, ST_ONE_OFF);
    // The same static 0 again: nothing more is sent.
    rig.holdNow(in, 0.0f);
    // A volume change cannot alter a silent signal, so it must not lead to another event either.
    rig.send(m, 1, rig.clock() + 2, 0.5f);
    for (float v : rig.run(m, 2, 3))
        ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(r->seen.size(), seen);
}

TEST(PanModule, StreamingPanSplitsBySineLaw)
{
    Rig rig;
    Source* in = rig.stream(wave);
    Source* pan = rig.stream([](int64_t t) { return -0.8f + 0.005f * static_cast<float>(t % 320); }); // -8..+8 V
    ug_base* m = rig.add(L"Pan");
    rig.connect(in, 0, m, 0);
    rig.connect(pan, 0, m, 1);
    // Full volume, since the expected values below contain no gain besides the pan law.
    rig.preset(m, 4, "10");
    rig.open();
    for (int b = 0; b < 10; ++b)
    {
        // Both outputs are read straight from the plugs' buffers, which hold one block, so they
        // must be checked before the next block is processed.
        rig.process(rig.block);
        for (int i = 0; i < rig.block; ++i)
        {
            const int64_t t = b * rig.block + i;
            // Pan 0 gives x = 0.5 and both outputs 0.707 of the signal. At -0.8, x would be 1.3
            // and is clamped to 1: plug 2 gets everything, plug 3 nothing. Beyond +5 V it is the
            // other way round.
            const double x = std::clamp(0.5 - (-0.8 + 0.005 * static_cast<double>(t % 320)), 0.0, 1.0);
            const double s = wave(t);
            ASSERT_NEAR(m->GetPlug(2)->buffer[i], s * std::sin(x * std::numbers::pi / 2), 2e-5) << t;
            ASSERT_NEAR(m->GetPlug(3)->buffer[i], s * std::cos(x * std::numbers::pi / 2), 2e-5) << t;
        }
    }
}

TEST(CrossFadeModule, StreamingMixClampsBeyondItsRange)
{
    // At the two ends the three laws agree: one input passes whole and the other is silent, so the
    // same expected values serve them all.
    for (const char* law : {"0", "1", "2"})
    {
        SCOPED_TRACE(law);
        Rig rig;
        Source* a = rig.hold(0.3f);
        Source* b = rig.hold(-0.2f);
        Source* mix = rig.stream([](int64_t t) { return t < 64 ? 3.0f : -3.0f; }); // ±30 V
        ug_base* m = rig.add(L"X-Mix");
        rig.connect(a, 0, m, 0);
        rig.connect(b, 0, m, 1);
        rig.connect(mix, 0, m, 2);
        rig.preset(m, 4, law);
        rig.open();
        const auto out = rig.run(m, 3, 4);
        EXPECT_NEAR(out[10], 0.3f, 1e-6);
        EXPECT_NEAR(out[100], -0.2f, 1e-6);
    }
}

TEST(SharedTables, CurveTablesAreFilledOncePerProcess)
{
    // Gives nullptr when no entry has the name, and also when the entry's table is not a ULookup.
    auto tableNamed = [](const std::wstring& name) -> ULookup* {
        for (lookup_table_entry* e : sharedLookupTables().entries)
            if (e->name == name)
                return dynamic_cast<ULookup*>(e->table);
        return nullptr;
    };
    {
        // This rig is gone at the end of the block, while the tables it caused to be filled stay
        // in the shared list.
        Rig rig;
        rig.add(L"VCA");
        rig.open();
    }
    ULookup* db = tableNamed(L"db Curve");
    ULookup* exp = tableNamed(L"UVCA Trunc Exp Curve");
    ASSERT_NE(db, nullptr);
    ASSERT_NE(exp, nullptr);
    ASSERT_EQ(db->size, vca_curves::kTableEntries);
    // A mark in the spare last entries survives later modules of both kinds.
    db->GetBlock()[1201] = -7.0f;
    exp->GetBlock()[1201] = -7.0f;
    {
        Rig rig;
        rig.add(L"Pan");
        rig.add(L"VCA");
        rig.open();
    }
    // The same address shows that the table was not created anew, and the marks that it was not
    // filled again. The marks stay in the shared tables after this test.
    EXPECT_EQ(tableNamed(L"db Curve"), db);
    EXPECT_EQ(db->GetBlock()[1201], -7.0f);
    EXPECT_EQ(exp->GetBlock()[1201], -7.0f);
}
} // namespace
