// The renderer's own measurements, per stereo frame at 48 kHz in blocks of
// 512: the 16x true peak next to libebur128's 4x one (BS.1770), and our
// BS.1770 loudness next to libebur128's integrated loudness and range, each
// pair run in turn on the same blocks with the ratio ours / theirs. What a
// render of 48 kHz stereo at 30x real time may spend on one side's reading:
// 10 % of 694 ns per frame is 69 ns.

#include "tools/audio/loudness_meter.h"
#include "tools/audio/oversampled_peak.h"
#include "tools/bench/paired_timing.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int kFrames = 512;
constexpr int kRate = 48000;

// Noise loud enough to be limited, different on the two sides.
std::vector<float> stereoNoise()
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> d(-0.9f, 0.9f);
    std::vector<float> x(2 * kFrames);
    for (auto& v : x)
        v = d(random);
    return x;
}

struct Ebur128
{
    explicit Ebur128(int mode) : state(ebur128_init(2, kRate, mode)) {}
    ~Ebur128() { ebur128_destroy(&state); }
    ebur128_state* state;
};

template <typename Ours, typename Theirs>
void paired(benchmark::State& state, Ours ours, Theirs theirs)
{
    vt_bench::timePaired(state, kFrames, "frame", "libebur128", ours, theirs);
}

void BM_TruePeak16xVsLibebur128TruePeak4x(benchmark::State& state)
{
    const std::vector<float> x = stereoNoise();
    auto ours = std::make_unique<vt_measure::OversampledPeak>(2);
    Ebur128 theirs(EBUR128_MODE_TRUE_PEAK);
    paired(
        state, [&] { ours->add(x.data(), kFrames); },
        [&] { ebur128_add_frames_float(theirs.state, x.data(), kFrames); });
    benchmark::DoNotOptimize(ours->peak());
}
BENCHMARK(BM_TruePeak16xVsLibebur128TruePeak4x);

void BM_LoudnessVsLibebur128(benchmark::State& state)
{
    const std::vector<float> x = stereoNoise();
    auto ours = std::make_unique<vt_measure::LoudnessMeter>(2, kRate);
    Ebur128 theirs(EBUR128_MODE_I | EBUR128_MODE_LRA);
    paired(
        state, [&] { ours->add(x.data(), kFrames); },
        [&] { ebur128_add_frames_float(theirs.state, x.data(), kFrames); });
    benchmark::DoNotOptimize(ours->integrated());
}
BENCHMARK(BM_LoudnessVsLibebur128);
} // namespace
