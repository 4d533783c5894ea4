#pragma once
// Colour conversions of 8-bit channel values, filled once at program load and
// read-only afterwards.

#include "sdk/gfx/static_holder.h"

namespace zv_sdk
{
struct gammaLookupTables
{
    float srgbToLinear[256];         // sRGB decoding of k/255
    float gammaToLinear[256];        // (k/255)^2.2
    float srgbToLinearHalfStep[256]; // sRGB decoding of (k - 0.5)/255
    float gammaToSrgb[256];          // sRGB encoding of (k/255)^2.2
};

// Defined, and filled by a static initialiser, in the library: using the
// tables links that initialiser in.
template <>
gammaLookupTables static_holder<gammaLookupTables>::static_resource_;

// Fills the tables; every call after the first returns at once. Runs at
// program load; a static initialiser elsewhere that reads the tables may call
// it first.
void initGammaLookupTables();

inline const gammaLookupTables& gammaTables()
{
    return static_holder<gammaLookupTables>::static_resource_;
}
} // namespace zv_sdk
