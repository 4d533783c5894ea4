#pragma once
// Fast Fourier transforms for the analyser and capture modules: an in-place
// complex FFT (four1) and an in-place FFT of real data built on it (realft,
// and realft2 for 0-based arrays), in the classic recipe's conventions:
//   - four1 and realft count from 1: pass a pointer one element before the
//     buffer (data[1] is the first value); complex values are interleaved;
//   - isign 1 is the forward transform X_k = sum x_j e^(+2 pi i jk / n),
//     any other value the inverse, unscaled;
//   - after a forward realft of n values: data[1] = DC, data[2] = Nyquist,
//     data[2k+1], data[2k+2] = real and imaginary part of bin k;
//     an inverse realft returns the input times n/2.
// Sizes must be powers of two (realft: at least 2); other sizes leave the
// data untouched and return false. Any thread; never allocates.

#include <vector>

// The starting values of each butterfly stage's twiddle recurrence, filled
// once at load: pair k holds sin(theta/2) and sin(theta), theta = sign * pi / 2^k.
class SineTables
{
public:
    SineTables();
    static void InitTable(std::vector<float>& table, int sign);
    // The forward table for sign 1, the inverse one otherwise.
    const float* GetTable(int, int sign) const;

private:
    std::vector<float> forward_;
    std::vector<float> inverse_;
};

extern const SineTables sineTables;

// True for 1, 2, 4, ... up to 2^30.
bool isPowerOfTwoSize(unsigned n);

bool four1(float* data, unsigned nn, int isign);
bool realft(float* data, unsigned n, int isign);
bool realft2(float* data, unsigned n, int isign);
