#pragma once
// The names of the 18 embedded factory presets, in their table order.

#include <string>
#include <vector>

namespace vt_test
{
inline const std::vector<std::string> factoryPresetNames{
    "AI Mastering Maximizer", "Contoured Clipper TP", "Contoured Clipper", "Fast Limiter TP", "Fast Limiter",
    "Fifty Fifty", "Full Reset", "Hard Clipper TP", "Hard Clipper", "Medium Clipper TP", "Medium Clipper",
    "Medium Limiter TP", "Medium Limiter", "Slow Limiter TP", "Slow Limiter", "Smart Dither", "Soft Clipper TP",
    "Soft Clipper"};
} // namespace vt_test
