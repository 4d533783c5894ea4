/*
 * Computes four 256-entry colour tables by formula in double precision, rounding to float only
 * when storing. The first call to initGammaLookupTables does the work, be it from the static
 * initialiser here or from an earlier one elsewhere; a flag turns later calls away. Readers get
 * the results through the shared holder object.
 */
#include "sdk/gfx/gamma_lookup_tables.h"

#include <cmath>

namespace zv_sdk
{
// The braces make this a definition; without an initialiser it would only declare the specialised
// member. The zeroing happens before dynamic initialisation, so an early fill is not overwritten.
template <>
gammaLookupTables static_holder<gammaLookupTables>::static_resource_{};

namespace
{
// Zero-initialised before any initialiser runs, whatever the order of files.
bool gammaTablesFilled = false;

// 1/255 rounded to float, used in double precision.
constexpr double kStep = 0.003921568859368563;
constexpr double kSrgbThreshold = 0.0404482362771082;
constexpr double kSrgbScale = 0.003717126880918069;   // 1/(255 * 1.055)
constexpr double kSrgbOffset = 0.05213270142180095;   // 0.055/1.055
constexpr double kSrgbLinear = 0.0003035270014991148; // 1/(255 * 12.92)

double srgbDecode(double k)
{
    // k = 10 gives 0.0392 and takes the linear part, k = 11 gives 0.0431 and takes the power.
    return k * kStep > kSrgbThreshold ? std::pow(k * kSrgbScale + kSrgbOffset, 2.4) : k * kSrgbLinear;
}

[[maybe_unused]] const bool filledAtLoad = (initGammaLookupTables(), true);
} // namespace

void initGammaLookupTables()
{
    if (gammaTablesFilled)
        return;
    gammaTablesFilled = true;

    gammaLookupTables& t = static_holder<gammaLookupTables>::static_resource_;
    for (int k = 1; k < 256; ++k)
    {
        t.gammaToLinear[k] = static_cast<float>(std::pow(k * kStep, 2.2));
        t.srgbToLinear[k] = static_cast<float>(srgbDecode(k));
        const float d = static_cast<float>(k) - 0.5f;
        t.srgbToLinearHalfStep[k] = static_cast<float>(srgbDecode(d));
    }
    t.gammaToLinear[0] = 0.0f;
    t.srgbToLinear[0] = 0.0f;
    t.srgbToLinearHalfStep[0] = 0.0f;

    for (int k = 1; k < 256; ++k)
    {
        // Worked out again in double, as the table entry is already rounded to float. Entries 1 to
        // 18 fall on the linear part.
        const double y = std::pow(k * kStep, 2.2);
        t.gammaToSrgb[k] = static_cast<float>(y > 0.00313066844250063
                                                  ? 1.055 * std::pow(y, 0.4166666666666667) - 0.055
                                                  : 12.92 * y);
    }
    t.gammaToSrgb[0] = 0.0f;
}
} // namespace zv_sdk
