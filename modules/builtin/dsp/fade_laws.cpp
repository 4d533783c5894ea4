/*
 * Computes the curves that lookup interpolates, one entry per 1/512 of the fade; square-root entry
 * 128 is sqrt(0.25) = 0.5.
 */
#include "modules/builtin/dsp/fade_laws.h"

#include <numbers>

namespace fade_laws
{
void fillSquareRoot(float* table)
{
    for (int i = 0; i < kTableEntries; ++i)
        table[i] = std::sqrt(static_cast<float>(i) * 0.001953125f);
}

void fillSine(float* table)
{
    for (int i = 0; i < kTableEntries; ++i)
        table[i] = std::sin(static_cast<float>(i * std::numbers::pi / 1024.0));
}
} // namespace fade_laws
