// The transforms against a direct DFT in double precision, with the
// positive-exponent convention X_k = sum x_j e^(+2 pi i jk / n) forward.

#include "modules/sdk/real_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace
{
using Complex = std::complex<double>;

// Checks the fast transforms against sums computed term by term, which are slow but simple enough
// to serve as the reference. Seeded noise supplies the input, and the tolerances grow with the
// size because rounding error does. four1 and realft take arrays counted from 1 while realft2
// counts from 0, so the tests shift their data by one element where needed. Further tests pin down
// signs, scaling, refused sizes and the sine tables.
std::vector<Complex> dft(const std::vector<Complex>& x, double sign)
{
    const size_t n = x.size();
    std::vector<Complex> out(n);
    for (size_t k = 0; k < n; ++k)
    {
        // Reducing j * k modulo n keeps the angle within one turn, where std::polar loses less
        // precision. For n = 8, j = 3, k = 5 the product 15 becomes 7, the same point on the
        // circle.
        for (size_t j = 0; j < n; ++j)
            out[k] += x[j] * std::polar(1.0, sign * 2.0 * std::numbers::pi * double(j * k % n) / double(n));
    }
    return out;
}

// A fixed seed repeats the same input on each run, so a failure can be reproduced.
std::vector<float> noise(size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x)
        v = value(random);
    return x;
}

TEST(RealFft, ComplexTransformMatchesTheDirectDftBothWays)
{
    for (unsigned nn : {1u, 2u, 8u, 64u, 1024u})
    {
        for (int isign : {1, -1})
        {
            // Real and imaginary parts alternate, so nn complex values need 2 * nn floats.
            const auto values = noise(2 * nn, nn);
            std::vector<Complex> x(nn);
            for (unsigned i = 0; i < nn; ++i)
                x[i] = {values[2 * i], values[2 * i + 1]};
            // The reference divides by nothing in either direction, so four1 must not scale its
            // inverse either: forward then back multiplies the data by nn.
            const auto expected = dft(x, isign == 1 ? 1.0 : -1.0);

            // Element 0 is padding. Complex value k sits at 1 + 2k and 2 + 2k, and four1 gets the
            // pointer to the padding.
            std::vector<float> data(1 + 2 * nn);  // counted from 1
            std::copy(values.begin(), values.end(), data.begin() + 1);
            ASSERT_TRUE(four1(data.data(), nn, isign));
            const double tolerance = 1e-5 * nn + 1e-5;
            for (unsigned k = 0; k < nn; ++k)
            {
                EXPECT_NEAR(data[1 + 2 * k], expected[k].real(), tolerance) << nn << " " << isign << " bin " << k;
                EXPECT_NEAR(data[2 + 2 * k], expected[k].imag(), tolerance) << nn << " " << isign << " bin " << k;
            }
        }
    }
}

TEST(RealFft, RealTransformGivesTheHalfSpectrumLayoutAndInvertsToNOverTwo)
{
    for (unsigned n : {2u, 4u, 16u, 2048u})
    {
        const auto x = noise(n, 100 + n);
        std::vector<Complex> cx(x.begin(), x.end());
        const auto expected = dft(cx, 1.0);

        std::vector<float> data = x;
        ASSERT_TRUE(realft2(data.data(), n, 1));
        const double tolerance = 1e-5 * n;
        // For real input the DC and Nyquist bins have no imaginary part, so both fit in the first
        // pair. With n = 2 they are the whole spectrum and the loop below does not run.
        EXPECT_NEAR(data[0], expected[0].real(), tolerance) << n << " DC";
        EXPECT_NEAR(data[1], expected[n / 2].real(), tolerance) << n << " Nyquist";
        for (unsigned k = 1; k < n / 2; ++k)
        {
            EXPECT_NEAR(data[2 * k], expected[k].real(), tolerance) << n << " bin " << k;
            EXPECT_NEAR(data[2 * k + 1], expected[k].imag(), tolerance) << n << " bin " << k;
        }

        // The 1-based form on the same values, then back.
        std::vector<float> based(1 + n);
        std::copy(x.begin(), x.end(), based.begin() + 1);
        ASSERT_TRUE(realft(based.data(), n, 1));
        // Compared exactly, without tolerance: both forms must give identical floats.
        EXPECT_TRUE(std::equal(data.begin(), data.end(), based.begin() + 1)) << n;
        ASSERT_TRUE(realft(based.data(), n, -1));
        // The inverse leaves a factor of n / 2, so for n = 16 the samples come back 8 times as
        // large; a caller must multiply by 2 / n.
        for (unsigned i = 0; i < n; ++i)
            EXPECT_NEAR(based[1 + i], x[i] * (n / 2.0f), tolerance) << n << " sample " << i;
    }
}

TEST(RealFft, ConstantCosineAndSineLandWhereTheConventionPutsThem)
{
    constexpr unsigned n = 64;
    // A whole number of cycles in the block puts the energy in one bin, here elements 10 and 11.
    constexpr unsigned k0 = 5;
    std::vector<float> constant(n, 0.25f), cosine(n), sine(n);
    for (unsigned j = 0; j < n; ++j)
    {
        cosine[j] = static_cast<float>(std::cos(2.0 * std::numbers::pi * k0 * j / n));
        sine[j] = static_cast<float>(std::sin(2.0 * std::numbers::pi * k0 * j / n));
    }
    realft2(constant.data(), n, 1);
    realft2(cosine.data(), n, 1);
    realft2(sine.data(), n, 1);
    EXPECT_NEAR(constant[0], n * 0.25f, 1e-5);
    for (unsigned i = 1; i < n; ++i)
        EXPECT_NEAR(constant[i], 0.0f, 1e-5) << i;
    EXPECT_NEAR(cosine[2 * k0], n / 2.0f, 1e-4);
    EXPECT_NEAR(cosine[2 * k0 + 1], 0.0f, 1e-4);
    EXPECT_NEAR(sine[2 * k0], 0.0f, 1e-4);
    // The sign tells the conventions apart: a negative exponent would give -32 here instead of
    // +32.
    EXPECT_NEAR(sine[2 * k0 + 1], n / 2.0f, 1e-4) << "positive imaginary part";
}

TEST(RealFft, DegenerateAndInvalidSizesLeaveTheDataAlone)
{
    std::vector<float> data = {9.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
    const auto before = data;
    EXPECT_TRUE(four1(data.data(), 0, 1));
    EXPECT_TRUE(four1(data.data(), 1, 1)) << "one value is its own transform";
    EXPECT_EQ(data, before);
    EXPECT_FALSE(four1(data.data(), 3, 1));
    EXPECT_FALSE(realft(data.data(), 6, 1));
    EXPECT_FALSE(realft2(data.data(), 1, 1));
    EXPECT_FALSE(realft2(data.data(), 0, -1));
    // The refused calls must return before they write anything, so the data is compared again.
    EXPECT_EQ(data, before);
}

TEST(SineTables, ForwardAndInverseTablesStartAtPlusAndMinusOne)
{
    const float* forward = sineTables.GetTable(0, 1);
    const float* inverse = sineTables.GetTable(0, -1);
    EXPECT_NE(forward, inverse);
    EXPECT_EQ(sineTables.GetTable(7, 0), inverse) << "any sign but 1 is the inverse table";
    EXPECT_EQ(sineTables.GetTable(7, 2), inverse);
    // A pair holds sin(theta / 2) and sin(theta). Pair 0 has theta = pi, hence 1 and 0, and the
    // inverse table negates the angle. The sine of a rounded pi is not exactly 0, hence the
    // tolerance.
    EXPECT_FLOAT_EQ(forward[0], 1.0f);
    EXPECT_NEAR(forward[1], 0.0f, 1e-7);
    EXPECT_FLOAT_EQ(inverse[0], -1.0f);
    EXPECT_NEAR(inverse[1], 0.0f, 1e-7);
    // Pair 1 serves the stage of span 4: theta = pi / 2.
    EXPECT_FLOAT_EQ(forward[2], static_cast<float>(std::sqrt(0.5)));
    EXPECT_FLOAT_EQ(forward[3], 1.0f);
}
} // namespace
