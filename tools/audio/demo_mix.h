#pragma once
// The demo mix: 30 seconds of stereo drums, bass and chords at 44.1 kHz,
// made from a fixed seed, so that every machine renders the same file.

#include <string>
#include <vector>

namespace vt_render
{
inline constexpr int kDemoRate = 44100;
inline constexpr int kDemoSeconds = 30;

// The mix, stereo interleaved.
std::vector<float> demoMix();

// Writes the mix as 24-bit PCM. Throws std::runtime_error.
void writeDemoMix(const std::string& path);
} // namespace vt_render
