/*
 * Computes in-place Fourier transforms of complex and real data. The public functions check the
 * size and adjust the pointer, then hand over to complexFft or realFft. realFft treats n real
 * values as n / 2 complex ones and converts between that half-size spectrum and the real one,
 * after the complex transform when going forward and before it when going back. The sine tables
 * are filled during static initialisation and only read afterwards, so transforms can share them
 * but must not run before that.
 */
#include "modules/sdk/real_fft.h"

#include <cmath>
#include <numbers>
#include <utility>

const SineTables sineTables;

SineTables::SineTables()
{
    InitTable(forward_, 1);
    InitTable(inverse_, -1);
}

// Appends 32 pairs, so the table must come in empty. For sign 1, pair 0 is sin(pi/2) = 1 and
// sin(pi), about 0; pair 1 is sin(pi/4) = 0.7071 and sin(pi/2) = 1.
void SineTables::InitTable(std::vector<float>& table, int sign)
{
    double b = sign * std::numbers::pi;
    for (int k = 0; k < 32; ++k)
    {
        table.push_back(static_cast<float>(std::sin(b / 2.0)));
        table.push_back(static_cast<float>(std::sin(b)));
        b /= 2.0;
    }
}

const float* SineTables::GetTable(int, int sign) const
{
    return sign == 1 ? forward_.data() : inverse_.data();
}

bool isPowerOfTwoSize(unsigned n)
{
    // A power of two has one bit set: 8 & 7 is 0, while 12 & 11 is 8. Zero would pass that test
    // and is excluded first.
    return n != 0 && (n & (n - 1)) == 0 && n <= (1u << 30);
}

namespace
{
// The transforms on 0-based arrays: a[i - 1] is the recipe's data[i].
void complexFft(float* a, unsigned nn, int isign)
{
    const unsigned n = nn << 1;
    unsigned j = 1;
    for (unsigned i = 1; i < n; i += 2)
    {
        // Swapping only when j is ahead of i exchanges each pair once; a second swap would undo
        // the first.
        if (j > i)
        {
            std::swap(a[j - 1], a[i - 1]);
            std::swap(a[j], a[i]);
        }
        // Adds one to j in bit-reversed order, carrying from the top bit down. For nn = 4, j runs
        // 1, 5, 3, 7, so only the second and third values change places.
        unsigned m = nn;
        while (m >= 2 && j > m)
        {
            j -= m;
            m >>= 1;
        }
        j += m;
    }

    const float* pair = sineTables.GetTable(0, isign == 1 ? 1 : -1);
    unsigned mmax = 2;
    while (n > mmax)
    {
        const unsigned istep = mmax << 1;
        const double s = pair[0];
        const double wpi = pair[1];
        // This is cos(theta) - 1, written through the half-angle sine so that small angles keep
        // their precision.
        const double wpr = -2.0 * s * s;
        double wr = 1.0;
        double wi = 0.0;
        for (unsigned m = 1; m < mmax; m += 2)
        {
            for (unsigned i = m; i <= n; i += istep)
            {
                const unsigned k = i + mmax;
                const double tempr = wr * a[k - 1] - wi * a[k];
                const double tempi = wr * a[k] + wi * a[k - 1];
                a[k - 1] = static_cast<float>(a[i - 1] - tempr);
                a[k] = static_cast<float>(a[i] - tempi);
                a[i - 1] = static_cast<float>(a[i - 1] + tempr);
                a[i] = static_cast<float>(a[i] + tempi);
            }
            // Both updates need the old wr, so it is kept before being overwritten.
            const double wtemp = wr;
            wr = wr * wpr - wi * wpi + wr;
            wi = wi * wpr + wtemp * wpi + wi;
        }
        mmax = istep;
        // The span has doubled and the angle halves, which is the next pair in the table.
        pair += 2;
    }
}

void realFft(float* a, unsigned n, int isign)
{
    double theta = std::numbers::pi / static_cast<double>(n >> 1);
    const float c1 = 0.5f;
    float c2 = 0.5f;
    if (isign == 1)
    {
        complexFft(a, n >> 1, 1);
        c2 = -0.5f;
    }
    else
    {
        theta = -theta;
    }
    const double wtemp0 = std::sin(0.5 * theta);
    const double wpr = -2.0 * wtemp0 * wtemp0;
    const double wpi = std::sin(theta);
    double wr = 1.0 + wpr;
    double wi = wpi;
    // Works on bin i - 1 and its mirror together: for n = 8, i = 2 pairs bin 1 (a[2], a[3]) with
    // bin 3 (a[6], a[7]). Bin n / 4 is its own mirror and would come out unchanged, so the loop
    // stops before it.
    for (unsigned i = 2; i <= (n >> 2); ++i)
    {
        const unsigned i1 = i + i - 1;
        const unsigned i2 = i1 + 1;
        const unsigned i3 = n + 3 - i2;
        const unsigned i4 = i3 + 1;
        float& d1 = a[i1 - 1];
        float& d2 = a[i2 - 1];
        float& d3 = a[i3 - 1];
        float& d4 = a[i4 - 1];
        const float h1r = c1 * (d1 + d3);
        const float h1i = c1 * (d2 - d4);
        const float h2r = -c2 * (d2 + d4);
        const float h2i = c2 * (d1 - d3);
        d1 = static_cast<float>(h1r + wr * h2r - wi * h2i);
        d2 = static_cast<float>(h1i + wr * h2i + wi * h2r);
        d3 = static_cast<float>(h1r - wr * h2r + wi * h2i);
        d4 = static_cast<float>(-h1i + wr * h2i + wi * h2r);
        const double wtemp = wr;
        wr = wr * wpr - wi * wpi + wr;
        wi = wi * wpr + wtemp * wpi + wi;
    }
    const float h1r = a[0];
    if (isign == 1)
    {
        // DC and Nyquist are both purely real, so they share the first complex place.
        a[0] = h1r + a[1];
        a[1] = h1r - a[1];
    }
    else
    {
        a[0] = c1 * (h1r + a[1]);
        a[1] = c1 * (h1r - a[1]);
        complexFft(a, n >> 1, -1);
    }
}
} // namespace

bool four1(float* data, unsigned nn, int isign)
{
    if (nn == 0)
        return true;
    // The array holds 2 * nn floats, so the limit is half that of the real transforms and keeps
    // the index sums within 32 bits.
    if (!isPowerOfTwoSize(nn) || nn > (1u << 29))
        return false;
    // Undoes the caller's shift of one element; realft2 takes the buffer itself and has no such
    // step.
    complexFft(data + 1, nn, isign);
    return true;
}

bool realft(float* data, unsigned n, int isign)
{
    if (n < 2 || !isPowerOfTwoSize(n))
        return false;
    realFft(data + 1, n, isign);
    return true;
}

bool realft2(float* data, unsigned n, int isign)
{
    if (n < 2 || !isPowerOfTwoSize(n))
        return false;
    realFft(data, n, isign);
    return true;
}
