/*
 * Synthesizes the stereo signals used for measuring and writes them as WAV files. Most generators
 * get a zeroed, interleaved buffer from make() and fill it frame by frame from a formula of time;
 * demoMixSignal() takes its samples from demoMix() instead. allTestSignals() gathers one of each
 * with default settings, and writeTestSignal() stores one as a 32-bit file.
 */
#include "tools/audio/test_signals.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "tools/audio/demo_mix.h"
#include "tools/audio/fixed_noise.h"
#include "tools/audio/wav_stream.h"

namespace vt_render
{
namespace
{
constexpr double kPi = std::numbers::pi;

// White noise through Paul Kellet's filter: -3 dB an octave within 0.05 dB
// over the audio band.
class PinkNoise
{
public:
    // The seed selects the noise sequence; generators that should differ need different seeds.
    explicit PinkNoise(uint32_t seed) { white_.state = seed; }
    double next()
    {
        const double w = white_.next();
        b_[0] = 0.99886 * b_[0] + w * 0.0555179;
        b_[1] = 0.99332 * b_[1] + w * 0.0750759;
        b_[2] = 0.96900 * b_[2] + w * 0.1538520;
        b_[3] = 0.86650 * b_[3] + w * 0.3104856;
        b_[4] = 0.55000 * b_[4] + w * 0.5329522;
        b_[5] = -0.7616 * b_[5] - w * 0.0168980;
        // b_[6] is added before it is renewed, so it contributes the white sample of the previous
        // call. Swapping these two statements would change the filter's response.
        const double pink = b_[0] + b_[1] + b_[2] + b_[3] + b_[4] + b_[5] + b_[6] + w * 0.5362;
        b_[6] = w * 0.115926;
        return pink;
    }

private:
    FixedNoise white_;
    double b_[7] = {};
};

// A short fade at both ends, so that no signal starts or stops with a step.
double edges(double t, double length)
{
    // Rises over the first 10 ms and falls over the last: 0.5 at t = 0.005, 1 in between, and 0
    // outside the signal through the clamp.
    return std::clamp(std::min(t / 0.01, (length - t) / 0.01), 0.0, 1.0);
}

TestSignal make(std::string name, int rate, double seconds)
{
    TestSignal s;
    s.name = std::move(name);
    s.sampleRate = rate;
    // Two floats a frame, all zero, so whatever a generator does not write stays silent.
    s.samples.assign(2 * static_cast<size_t>(std::llround(seconds * rate)), 0.0f);
    return s;
}
} // namespace

TestSignal pinkTremolo()
{
    return pinkTremolo(kSignalRate, 30.0);
}

TestSignal pinkTremolo(int rate, double seconds)
{
    TestSignal s = make("pink-tremolo.wav", rate, seconds);
    // One source common to both sides and one for each side alone. With the weights 0.8 and 0.45
    // below, about three quarters of a side's power is common, which gives a partly correlated
    // stereo image.
    PinkNoise shared(0x1234567u), left(0x2468ACEu), right(0x13579BDu);
    constexpr double level = 0.08; // about -18.5 LUFS, peaks near -5 dBFS
    for (int64_t i = 0; i < s.frames(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        // Between full level and -12 dB, four times a second.
        const double tremolo = 1.0 - 0.75 * (0.5 - 0.5 * std::cos(2 * kPi * 4.0 * t));
        const double gain = level * tremolo * edges(t, seconds);
        // Drawn once a frame and used for both sides; a second call would give the right side
        // another value and lose the correlation.
        const double c = shared.next();
        s.samples[2 * static_cast<size_t>(i)] = static_cast<float>(gain * (0.8 * c + 0.45 * left.next()));
        s.samples[2 * static_cast<size_t>(i) + 1] = static_cast<float>(gain * (0.8 * c + 0.45 * right.next()));
    }
    return s;
}

TestSignal sine12k()
{
    constexpr double seconds = 10.0;
    TestSignal s = make("sine-12k.wav", kSignalRate, seconds);
    // At a quarter of the rate and 45 degrees every sample sits at
    // amplitude / sqrt(2): the samples peak at -6 dBFS.
    const double amplitude = std::pow(10.0, -6.0 / 20.0) * std::numbers::sqrt2;
    for (int64_t i = 0; i < s.frames(); ++i)
    {
        const double t = static_cast<double>(i) / kSignalRate;
        const double x = amplitude * std::sin(2 * kPi * 12000.0 * t + kPi / 4) * edges(t, seconds);
        s.samples[2 * static_cast<size_t>(i)] = s.samples[2 * static_cast<size_t>(i) + 1] = static_cast<float>(x);
    }
    return s;
}

TestSignal kickPattern()
{
    constexpr int hits = 40;
    constexpr double spacing = 0.5;
    // 20.5 s. The last hit starts at 19.75 s and lasts 0.45 s, so it fits in whole.
    constexpr double seconds = hits * spacing + 0.5;
    TestSignal s = make("kicks.wav", kSignalRate, seconds);
    // Outside the loop over the hits, so the noise runs on from one click to the next instead of
    // repeating.
    FixedNoise click;
    for (int h = 0; h < hits; ++h)
    {
        // The first of every four hits is at full level, the others at 0.7, about 3 dB lower.
        const double accent = h % 4 == 0 ? 1.0 : 0.7;
        const auto start = static_cast<int64_t>(std::llround((0.25 + h * spacing) * kSignalRate));
        double phase = 0.0;
        // A hit is shorter than the spacing of 0.5 s, so hits never overlap and the samples can be
        // assigned rather than added.
        for (int64_t i = 0; i < static_cast<int64_t>(0.45 * kSignalRate) && start + i < s.frames(); ++i)
        {
            const double t = static_cast<double>(i) / kSignalRate;
            // A sine falling from 140 Hz to 50 Hz, and a 2 ms click.
            phase += 2 * kPi * (50.0 + 90.0 * std::exp(-t * 30.0)) / kSignalRate;
            const double body = std::sin(phase) * std::exp(-t * 8.0);
            const double attack = t < 0.002 ? 0.3 * click.next() * (1.0 - t / 0.002) : 0.0;
            // The last factor ramps the onset over 0.5 ms, so the click, which is strongest at t =
            // 0, does not begin with a step.
            const double x = 0.68 * accent * (body + attack) * std::min(1.0, t / 0.0005);
            s.samples[2 * static_cast<size_t>(start + i)] = s.samples[2 * static_cast<size_t>(start + i) + 1] =
                static_cast<float>(x);
        }
    }
    return s;
}

TestSignal impulse(double level)
{
    TestSignal s = make("impulse.wav", kSignalRate, 1.0);
    // A tenth of a second in, with silence on both sides, so a filter's response before and after
    // the impulse has room.
    const size_t at = static_cast<size_t>(kSignalRate / 10);
    s.samples[2 * at] = s.samples[2 * at + 1] = static_cast<float>(level);
    return s;
}

TestSignal demoMixSignal()
{
    // Built without make(), as the length is that of the mix and not a given number of seconds.
    TestSignal s;
    s.name = "demo-mix.wav";
    s.sampleRate = kDemoRate;
    s.samples = demoMix();
    // As its 24-bit file has it.
    for (float& x : s.samples)
        x = std::clamp(x, -1.0f, 1.0f);
    return s;
}

std::vector<TestSignal> allTestSignals()
{
    std::vector<TestSignal> all;
    all.push_back(pinkTremolo());
    all.push_back(sine12k());
    all.push_back(kickPattern());
    all.push_back(demoMixSignal());
    all.push_back(impulse());
    return all;
}

void writeTestSignal(const std::filesystem::path& path, const TestSignal& signal)
{
    WavStreamWriter out(path.string(), 2, static_cast<uint32_t>(signal.sampleRate), 32, signal.frames());
    // The whole signal goes out in one call, so its frame count must fit an int; finish() follows
    // once all samples are written.
    out.write(signal.samples.data(), static_cast<int>(signal.frames()));
    out.finish();
}
} // namespace vt_render
