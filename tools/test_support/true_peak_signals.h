#pragma once
// Signals that find the inter-sample peaks a true-peak limiter lets through,
// made at any rate: squares, sines and two-tones up to 0.45 of the rate at
// phases that keep the samples off the peaks, a sweep to 0.45 of the rate,
// white-noise bursts with hard onsets and clipped pink noise, each starting
// with a step and peaking near full scale; and dense material: pink noise
// and the demo mix resampled from its 44.1 kHz.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "tools/audio/demo_mix.h"
#include "tools/audio/fixed_noise.h"

namespace vt_test
{
struct StressSegment
{
    std::string name;
    std::vector<float> samples; // stereo, interleaved

    // The first `frames` frames of channel `c` (0 or 1) on their own.
    std::vector<float> channel(int c, size_t frames) const
    {
        std::vector<float> out(frames);
        for (size_t i = 0; i < frames; ++i)
            out[i] = samples[2 * i + static_cast<size_t>(c)];
        return out;
    }
};

namespace stress_detail
{
constexpr double kPi = std::numbers::pi;

inline StressSegment make(std::string name, int rate, double seconds)
{
    StressSegment s{std::move(name), {}};
    s.samples.assign(2 * static_cast<size_t>(seconds * rate), 0.0f);
    return s;
}

inline size_t frames(const StressSegment& s)
{
    return s.samples.size() / 2;
}

// Sum of sines at fractions of the rate; amplitudes, phases per side.
struct Partial
{
    double fraction;
    double amplitude;
    double phaseLeft;
    double phaseRight;
};

inline StressSegment tones(std::string name, int rate, double seconds, std::initializer_list<Partial> partials)
{
    StressSegment s = make(std::move(name), rate, seconds);
    for (size_t n = 0; n < frames(s); ++n)
    {
        double l = 0.0, r = 0.0;
        for (const auto& p : partials)
        {
            const double w = 2.0 * kPi * p.fraction * static_cast<double>(n);
            l += p.amplitude * std::sin(w + p.phaseLeft);
            r += p.amplitude * std::sin(w + p.phaseRight);
        }
        s.samples[2 * n] = static_cast<float>(l);
        s.samples[2 * n + 1] = static_cast<float>(r);
    }
    return s;
}

// White noise through Paul Kellet's economy filter.
struct Pink
{
    vt_render::FixedNoise white;
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    double next()
    {
        const double w = white.next();
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        return 0.25 * (b0 + b1 + b2 + w * 0.1848);
    }
};

// Windowed-sinc resampling (64 taps each side at the lower of the two rates'
// Nyquist frequencies, Blackman window): good to -80 dB, enough for
// programme material.
inline std::vector<float> resample(const std::vector<float>& in, int from, int to)
{
    if (from == to)
        return in;
    const size_t inFrames = in.size() / 2;
    const size_t outFrames = static_cast<size_t>(static_cast<double>(inFrames) * to / from);
    const double ratio = static_cast<double>(from) / to;
    const double cutoff = std::min(1.0, 1.0 / ratio) * 0.97;
    constexpr int half = 64;
    const double reach = half / cutoff;
    std::vector<float> out(2 * outFrames, 0.0f);
    for (size_t m = 0; m < outFrames; ++m)
    {
        const double t = static_cast<double>(m) * ratio;
        const auto first = static_cast<int64_t>(std::ceil(t - reach));
        const auto last = static_cast<int64_t>(std::floor(t + reach));
        double l = 0.0, r = 0.0;
        for (int64_t k = std::max<int64_t>(first, 0); k <= last && k < static_cast<int64_t>(inFrames); ++k)
        {
            const double u = (static_cast<double>(k) - t) * cutoff;
            const double sinc = u == 0.0 ? 1.0 : std::sin(kPi * u) / (kPi * u);
            const double x = u / half;
            const double window = 0.42 + 0.5 * std::cos(kPi * x) + 0.08 * std::cos(2.0 * kPi * x);
            const double h = cutoff * sinc * window;
            l += h * in[2 * static_cast<size_t>(k)];
            r += h * in[2 * static_cast<size_t>(k) + 1];
        }
        out[2 * m] = static_cast<float>(l);
        out[2 * m + 1] = static_cast<float>(r);
    }
    return out;
}
} // namespace stress_detail

// The demo mix from `start` for `seconds`, at `rate`.
inline StressSegment demoMixAt(int rate, double start, double seconds)
{
    static const std::vector<float> mix = vt_render::demoMix();
    const auto from = static_cast<size_t>(start * vt_render::kDemoRate);
    const auto count = static_cast<size_t>(seconds * vt_render::kDemoRate);
    const size_t end = std::min(mix.size() / 2, from + count);
    std::vector<float> part(mix.begin() + static_cast<std::ptrdiff_t>(2 * from),
                            mix.begin() + static_cast<std::ptrdiff_t>(2 * end));
    return {"demo mix", stress_detail::resample(part, vt_render::kDemoRate, rate)};
}

// Stereo pink noise, mostly shared between the sides, peaking near -4 dBFS
// (about -17 LUFS): dense material.
inline StressSegment pinkNoiseAt(int rate, double seconds, uint32_t seed = 0x2545F491u)
{
    StressSegment s = stress_detail::make("pink noise", rate, seconds);
    stress_detail::Pink shared{{seed}}, left{{seed ^ 0x9E3779B9u}}, right{{seed ^ 0x7F4A7C15u}};
    for (size_t n = 0; n < stress_detail::frames(s); ++n)
    {
        const double c = shared.next();
        s.samples[2 * n] = static_cast<float>(0.4 * (0.8 * c + 0.45 * left.next()));
        s.samples[2 * n + 1] = static_cast<float>(0.4 * (0.8 * c + 0.45 * right.next()));
    }
    return s;
}

// The stress segments at `rate`, each `seconds` long.
inline std::vector<StressSegment> stressSegments(int rate, double seconds = 0.25)
{
    using namespace stress_detail;
    std::vector<StressSegment> all;
    const double fs = rate;

    // Naive squares: every harmonic folds back, up to the Nyquist frequency.
    for (double f : {997.0, fs / 11.3})
    {
        StressSegment s = make("square " + std::to_string(static_cast<int>(f)) + " Hz", rate, seconds);
        for (size_t n = 0; n < frames(s); ++n)
        {
            const double cycle = std::fmod(f * static_cast<double>(n) / fs + 0.13, 1.0);
            s.samples[2 * n] = cycle < 0.5 ? 0.9f : -0.9f;
            s.samples[2 * n + 1] = cycle < 0.5 ? -0.9f : 0.9f;
        }
        all.push_back(std::move(s));
    }
    // Sines whose samples miss the crests: at 0.45 of the rate nine cycles
    // take 20 samples, and a phase of pi / 20 puts no sample on a crest; the
    // right side drifts through every phase.
    all.push_back(tones("sine 0.45 fs", rate, seconds, {{0.45, 1.0, kPi / 20.0 + kPi / 2.0, 0.3}}));
    all.push_back(tones("sine 0.45 fs drifting", rate, seconds, {{0.4499, 1.0, 0.7, 2.1}}));
    all.push_back(tones("sine 0.25 fs", rate, seconds, {{0.25, 1.0, kPi / 4.0, 0.4}}));
    // Two-tones: where the peaks of two partials meet between samples.
    all.push_back(tones("two-tone 0.35 / 0.37 fs", rate, seconds, {{0.35, 0.5, 0.1, 1.3}, {0.37, 0.5, 0.9, 0.2}}));
    all.push_back(tones("two-tone 0.42 / 0.45 fs", rate, seconds, {{0.42, 0.5, 0.4, 2.0}, {0.45, 0.5, 1.7, 0.6}}));
    all.push_back(
        tones("two-tone 1 kHz / 0.4 fs", rate, seconds, {{1000.0 / fs, 0.5, 0.0, 0.0}, {0.4, 0.5, 0.5, 2.5}}));
    // A sweep from 20 Hz to 0.45 of the rate, exponential.
    {
        StressSegment s = make("sweep to 0.45 fs", rate, 2.0 * seconds);
        const double f0 = 20.0, f1 = 0.45 * fs, length = 2.0 * seconds;
        const double k = std::log(f1 / f0) / length;
        for (size_t n = 0; n < frames(s); ++n)
        {
            const double t = static_cast<double>(n) / fs;
            const double phase = 2.0 * kPi * f0 * (std::exp(k * t) - 1.0) / k;
            s.samples[2 * n] = static_cast<float>(std::sin(phase));
            s.samples[2 * n + 1] = static_cast<float>(std::sin(phase + 1.0));
        }
        all.push_back(std::move(s));
    }
    // White-noise bursts of 15 ms with hard onsets, 20 ms apart.
    {
        StressSegment s = make("noise bursts", rate, seconds);
        vt_render::FixedNoise noise{0x6A09E667u};
        const auto on = static_cast<size_t>(0.015 * fs), period = static_cast<size_t>(0.035 * fs);
        for (size_t n = 0; n < frames(s); ++n)
        {
            const bool sounding = n % period < on;
            const double l = noise.next(), r = noise.next();
            s.samples[2 * n] = sounding ? static_cast<float>(0.95 * l) : 0.0f;
            s.samples[2 * n + 1] = sounding ? static_cast<float>(0.95 * r) : 0.0f;
        }
        all.push_back(std::move(s));
    }
    // Pink noise driven 12 dB and hard-clipped at full scale (its peaks 8 dB
    // into it).
    {
        StressSegment s = pinkNoiseAt(rate, seconds, 0x3C6EF372u);
        s.name = "clipped pink noise";
        for (auto& x : s.samples)
            x = std::clamp(4.0f * x, -1.0f, 1.0f);
        all.push_back(std::move(s));
    }
    return all;
}

// `segment` faded in and out over `seconds` (raised cosine): no step, so no
// content near half the rate but the segment's own.
inline StressSegment faded(StressSegment segment, int rate, double seconds)
{
    const size_t frames = segment.samples.size() / 2;
    const auto length = std::min(frames / 2, static_cast<size_t>(seconds * rate));
    for (size_t n = 0; n < length; ++n)
    {
        const auto g = static_cast<float>(0.5 - 0.5 * std::cos(stress_detail::kPi * static_cast<double>(n) / length));
        for (size_t at : {n, frames - 1 - n})
        {
            segment.samples[2 * at] *= g;
            segment.samples[2 * at + 1] *= g;
        }
    }
    return segment;
}

// The segments one after the other, with `gap` seconds of silence after
// each; `starts` receives each segment's first frame.
inline std::vector<float> joined(const std::vector<StressSegment>& segments, int rate, double gap,
                                 std::vector<size_t>* starts = nullptr)
{
    std::vector<float> out;
    for (const auto& s : segments)
    {
        if (starts)
            starts->push_back(out.size() / 2);
        out.insert(out.end(), s.samples.begin(), s.samples.end());
        out.resize(out.size() + 2 * static_cast<size_t>(gap * rate), 0.0f);
    }
    return out;
}
} // namespace vt_test
