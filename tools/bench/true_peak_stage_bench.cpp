// The maximiser's last stage on its own, host-free, in host blocks of 512 at
// 48 kHz: what the true-peak guard costs on top of the rest of the stage,
// on the demo mix driven into the ceiling (so that the guard has work).

#include "modules/product/dsp/vt_maximiser.h"
#include "modules/product/dsp/vt_true_peak_detector.h"
#include "modules/product/dsp/vt_true_peak_stage.h"
#include "tools/test_support/true_peak_signals.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int kBlock = 512;
constexpr int kRate = 48000;
constexpr float kCeiling = 0.891f; // -1 dBFS

// Four seconds of the demo mix through the chain, +12 dB into -1 dBFS with
// TPL on: what reaches the stage in the patch, but for the x4 gains (unity
// here, which leaves the guard more to do).
struct StageInput
{
    std::vector<float> left, right, unity;
    StageInput()
    {
        const auto mix = vt_test::demoMixAt(kRate, 8.0, 4.0);
        const auto frames = static_cast<int>(mix.samples.size() / 2) / kBlock * kBlock;
        left = mix.channel(0, static_cast<size_t>(frames));
        right = mix.channel(1, static_cast<size_t>(frames));
        unity.assign(left.size(), 1.0f);
        VtMaximiser chain;
        chain.prepare(kRate);
        VtMaximiserSettings s;
        s.loudnessDb = 12.0f;
        s.ceilingDb = -1.0f;
        s.truePeak = true;
        s.externalTruePeak = true;
        chain.setSettings(s);
        float* io[] = {left.data(), right.data()};
        chain.process(io, io, frames);
    }
};

// Arg: the guard off or on.
void BM_TruePeakStage(benchmark::State& state)
{
    static const StageInput input;
    VtTruePeakStage stage;
    stage.prepare(kRate);
    stage.setSettings({kCeiling, true, false, false, state.range(0) != 0});
    std::vector<float> outL(kBlock), outR(kBlock);
    float* outs[] = {outL.data(), outR.data()};
    const int frames = static_cast<int>(input.left.size());
    int at = 0;
    for (auto _ : state)
    {
        VtTruePeakStageInput in{};
        for (int c = 0; c < 2; ++c)
        {
            const float* signal = (c == 0 ? input.left : input.right).data() + at;
            in.main[c] = signal;
            in.limited[c] = signal;
            in.safety[c] = input.unity.data() + at;
            in.dry[c] = signal;
        }
        stage.process(in, outs, kBlock);
        benchmark::ClobberMemory();
        at = at + kBlock == frames ? 0 : at + kBlock;
    }
    // Seconds per channel-sample ("10n" reads 10 ns).
    state.counters["per channel-sample"] =
        benchmark::Counter(2.0 * kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TruePeakStage)->ArgName("guard")->Arg(0)->Arg(1);

// The detector alone: one estimate per sample, refined near the ceiling.
void BM_TruePeakDetector(benchmark::State& state)
{
    static const StageInput input;
    VtTruePeakDetector detector;
    const int frames = static_cast<int>(input.left.size());
    std::vector<float> peaks(VtTruePeakDetector::maxBlock);
    int at = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kBlock; i += VtTruePeakDetector::maxBlock)
            detector.process(input.left.data() + at + i, peaks.data(), VtTruePeakDetector::maxBlock, kCeiling);
        benchmark::DoNotOptimize(peaks.data());
        at = at + kBlock == frames ? 0 : at + kBlock;
    }
    state.counters["per channel-sample"] =
        benchmark::Counter(kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TruePeakDetector);
} // namespace
