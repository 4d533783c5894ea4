#pragma once
// The two animations shown by the disabled knobs and the disabled balance
// slider while the automatic mode drives them: a light running round the
// knob's ring, and one running along the slider's track. Both are GIF89a
// files of the same make: a 256-colour global table, a looping application
// extension, and per image a graphic control extension naming the
// transparent index; every image after the first repeats the global table as
// its local one.

#include "tools/gifgen/gif_writer.h"

#include <string>

namespace gifgen
{
constexpr int transparentIndex = 252;

File knobAnimationFile();    // 205 × 160, 150 images
File sliderAnimationFile();  // 322 × 60, 151 images

inline std::string knobAnimation() { return write(knobAnimationFile()); }
inline std::string sliderAnimation() { return write(sliderAnimationFile()); }
} // namespace gifgen
