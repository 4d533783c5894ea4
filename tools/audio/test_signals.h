#pragma once
// The signals the maximiser is measured with, made deterministically: a
// pink-noise mix with a tremolo, a 12 kHz sine with inter-sample peaks, a
// kick pattern, an impulse for the latency, and the demo mix.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vt_render
{
inline constexpr int kSignalRate = 48000;

// Stereo, interleaved.
struct TestSignal
{
    std::string name; // the file name vt-signals writes it under
    int sampleRate = kSignalRate;
    std::vector<float> samples;
    int64_t frames() const { return static_cast<int64_t>(samples.size() / 2); }
};

// 30 s of stereo pink noise (mostly shared between the sides) under a 4 Hz
// tremolo that dips 12 dB; about -18.5 LUFS.
TestSignal pinkTremolo();

// The same mix at any rate and length, from the same seeds.
TestSignal pinkTremolo(int rate, double seconds);

// 10 s of a 12 kHz sine at 45 degrees: its samples peak at -6 dBFS, its
// waveform between them at -2.99 dBFS.
TestSignal sine12k();

// 40 kicks, one every half second, the first of each four accented; they
// peak near -3 dBFS.
TestSignal kickPattern();

// One second of silence with a single sample of `level` at 0.1 s on both
// sides.
TestSignal impulse(double level = 0.5);

// The demo mix (44.1 kHz), clipped at full scale as in its 24-bit file.
TestSignal demoMixSignal();

// The signals the comparisons use, in table order: pink-tremolo.wav,
// sine-12k.wav, kicks.wav, demo-mix.wav; then impulse.wav.
std::vector<TestSignal> allTestSignals();

// Writes `signal` as 32-bit float, so that the file holds exactly the
// samples. Throws std::runtime_error.
void writeTestSignal(const std::filesystem::path& path, const TestSignal& signal);
} // namespace vt_render
