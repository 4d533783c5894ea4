#include "tools/audio/demo_mix.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tools/audio/fixed_noise.h"
#include "tools/audio/wav_stream.h"

namespace vt_render
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kBeat = 0.5; // 120 beats a minute
constexpr double kBar = 4 * kBeat;

double midiToHz(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// A minor, F, C, G: one chord a bar.
constexpr std::array<std::array<int, 3>, 4> kChords = {{{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}}};

class DemoVoices
{
public:
    // One stereo frame at time t (seconds).
    void frame(double t, double& left, double& right)
    {
        const double inBeat = std::fmod(t, kBeat);
        const int beat = static_cast<int>(t / kBeat) % 4;
        const int bar = static_cast<int>(t / kBar);
        const auto& chord = kChords[static_cast<size_t>(bar % 4)];

        // Kick on 1 and 3: a falling sine.
        double kick = 0.0;
        if (beat % 2 == 0)
        {
            const double f = 50.0 + 90.0 * std::exp(-inBeat * 30.0);
            kickPhase_ += 2 * kPi * f / kDemoRate;
            kick = std::sin(kickPhase_) * std::exp(-inBeat * 9.0);
        }
        else
            kickPhase_ = 0.0;

        // Snare on 2 and 4: noise and a body tone.
        const double n = noise_.next();
        double snare = 0.0;
        if (beat % 2 == 1)
            snare = (0.7 * n + 0.3 * std::sin(2 * kPi * 185.0 * inBeat)) * std::exp(-inBeat * 18.0);

        // Hats on every eighth: noise through a first difference.
        const double inEighth = std::fmod(t, kBeat / 2);
        const double bright = n - lastNoise_;
        lastNoise_ = n;
        const double hat = 0.5 * bright * std::exp(-inEighth * 60.0);

        // Bass: the chord's root an octave down, eighth notes, softened saw.
        const double bassHz = midiToHz(chord[0] - 12);
        bassPhase_ = std::fmod(bassPhase_ + bassHz / kDemoRate, 1.0);
        const double saw = 2.0 * bassPhase_ - 1.0;
        bassState_ += 0.08 * (saw - bassState_);
        const double bass = bassState_ * (0.6 + 0.4 * std::exp(-inEighth * 12.0));

        // Chords: three detuned sines each side, swelling each bar.
        const double inBar = std::fmod(t, kBar);
        const double swell = (1.0 - std::exp(-inBar * 4.0)) * (0.7 + 0.3 * std::exp(-inBar));
        double padLeft = 0.0, padRight = 0.0;
        for (size_t i = 0; i < chord.size(); ++i)
        {
            const double hz = midiToHz(chord[i]);
            padLeft += std::sin(2 * kPi * hz * 0.9985 * t + static_cast<double>(i));
            padRight += std::sin(2 * kPi * hz * 1.0015 * t + 2.0 * static_cast<double>(i));
        }
        padLeft *= swell / 3.0;
        padRight *= swell / 3.0;

        const double centre = 0.55 * kick + 0.3 * snare + 0.35 * bass;
        left = centre + 0.12 * hat + 0.16 * padLeft;
        right = centre + 0.2 * hat + 0.16 * padRight;
    }

private:
    FixedNoise noise_;
    double kickPhase_ = 0.0;
    double bassPhase_ = 0.0;
    double bassState_ = 0.0;
    double lastNoise_ = 0.0;
};
} // namespace

std::vector<float> demoMix()
{
    constexpr int64_t frames = static_cast<int64_t>(kDemoRate) * kDemoSeconds;
    DemoVoices voices;
    std::vector<float> mix(2 * static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / kDemoRate;
        // A short fade at each end, so the file starts and stops cleanly.
        const double fade = std::min({1.0, t / 0.01, (kDemoSeconds - t) / 0.5});
        double l = 0.0, r = 0.0;
        voices.frame(t, l, r);
        mix[2 * static_cast<size_t>(i)] = static_cast<float>(l * fade);
        mix[2 * static_cast<size_t>(i) + 1] = static_cast<float>(r * fade);
    }
    return mix;
}

void writeDemoMix(const std::string& path)
{
    const std::vector<float> mix = demoMix();
    const int64_t frames = static_cast<int64_t>(mix.size() / 2);
    WavStreamWriter out(path, 2, kDemoRate, 24, frames);
    out.write(mix.data(), static_cast<int>(frames));
    out.finish();
}
} // namespace vt_render
