/*
 * Checks the gamma tables at seven spots against double-precision reference values, then their
 * zero entries and their monotonic rise. A last test changes one entry and runs the initialiser
 * again to show that it does its work only once.
 */
#include "sdk/gfx/gamma_lookup_tables.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using zv_sdk::gammaLookupTables;

// Reference values from the textbook sRGB and gamma-2.2 formulas.
const struct
{
    int k;
    // Index k stands for k / 255. The half-step table holds the value at k - 0.5: its entry 1 is
    // half of srgbToLinear[1]. gammaToSrgb decodes with gamma 2.2 and encodes as sRGB, so 64 goes
    // through 0.0478 to 0.2421.
    double srgbToLinear, gammaToLinear, srgbToLinearHalfStep, gammaToSrgb;
} kSpots[] = {
    {1, 0.0003035269835488375, 5.077051900661759e-06, 0.00015176349177441876, 6.559551055654993e-05},
    {10, 0.003035269835488375, 0.0008046584995130583, 0.0028835063437139563, 0.010396187813708713},
    {11, 0.003346535763899161, 0.0009923743040743253, 0.003188300904430532, 0.012821476008640283},
    {64, 0.05126945837404324, 0.04777575355617064, 0.05048448422192488, 0.2421134213379335},
    {128, 0.21586050011389926, 0.2195197180748679, 0.21404114048223255, 0.5058754527076968},
    {200, 0.5775804404296506, 0.5859729839496614, 0.5743473440856917, 0.789373879911563},
    {255, 1.0, 1.0, 0.9955452497210776, 1.0},
};

TEST(GammaLookupTables, FilledAtLoadWithTheTransferFunctions)
{
    const gammaLookupTables& t = zv_sdk::gammaTables();
    for (const auto& s : kSpots)
    {
        SCOPED_TRACE(s.k);
        // The tolerance is relative, since the entries span from about 5e-6 to 1.
        EXPECT_NEAR(t.srgbToLinear[s.k], s.srgbToLinear, s.srgbToLinear * 2e-6);
        EXPECT_NEAR(t.gammaToLinear[s.k], s.gammaToLinear, s.gammaToLinear * 2e-6);
        EXPECT_NEAR(t.srgbToLinearHalfStep[s.k], s.srgbToLinearHalfStep, s.srgbToLinearHalfStep * 2e-6);
        EXPECT_NEAR(t.gammaToSrgb[s.k], s.gammaToSrgb, s.gammaToSrgb * 2e-6);
    }
    // Near black sRGB is a straight line with slope 1 / 12.92, and 12.92 * 255 = 3294.6.
    EXPECT_FLOAT_EQ(t.srgbToLinear[1], static_cast<float>(1.0 / 3294.6));
    EXPECT_EQ(t.srgbToLinear[0], 0.0f);
    EXPECT_EQ(t.gammaToLinear[0], 0.0f);
    EXPECT_EQ(t.srgbToLinearHalfStep[0], 0.0f);
    EXPECT_EQ(t.gammaToSrgb[0], 0.0f);

    for (int k = 1; k < 256; ++k)
    {
        EXPECT_GT(t.srgbToLinear[k], t.srgbToLinear[k - 1]) << k;
        EXPECT_GT(t.srgbToLinear[k], t.srgbToLinearHalfStep[k]) << k;
    }
}

TEST(GammaLookupTables, InitialiserRunsOnce)
{
    auto& t = zv_sdk::static_holder<gammaLookupTables>::static_resource_;
    gammaLookupTables before;
    std::memcpy(&before, &t, sizeof t);

    // A second run must neither refill nor disturb the tables.
    t.gammaToSrgb[7] = -1.0f;
    zv_sdk::initGammaLookupTables();
    EXPECT_EQ(t.gammaToSrgb[7], -1.0f);
    // The tables are shared by the whole process, so the entry has to be put back for whatever
    // reads them later.
    t.gammaToSrgb[7] = before.gammaToSrgb[7];
    EXPECT_EQ(std::memcmp(&before, &t, sizeof t), 0);
}
} // namespace
