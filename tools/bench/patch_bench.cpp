// The whole embedded patch, the maximiser with its meters, as the plug-in
// runs it: stereo at 48 kHz in 512-sample host blocks, LOUDNESS +12 dB into
// CEILING -1 dBFS on pink noise. The counter is nanoseconds per
// channel-sample (the target: at most 200, aiming for 100).

#include "tools/test_support/patch_rig.h"
#include "tools/vt-render/test_signals.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int kBlock = 512;

// range(0): TPL; range(1): AI.
void BM_WholePatch(benchmark::State& state)
{
    const auto signal = vt_render::pinkTremolo();
    vt_test::PatchRig rig(signal.sampleRate, kBlock, true);
    if (!rig.built())
    {
        state.SkipWithError("the patch did not build");
        return;
    }
    rig.set(vt_test::handle::loudness, 12.0);
    rig.set(vt_test::handle::ceiling, -1.0);
    rig.set(vt_test::handle::truePeak, state.range(0) ? 1.0 : 0.0);
    rig.set(vt_test::handle::ai, state.range(1) ? 1.0 : 0.0);

    // Ten seconds of the signal, planar, played round.
    const int frames = 10 * signal.sampleRate / kBlock * kBlock;
    std::vector<float> left(static_cast<size_t>(frames)), right(left.size());
    for (int i = 0; i < frames; ++i)
    {
        left[static_cast<size_t>(i)] = signal.samples[static_cast<size_t>(2 * i)];
        right[static_cast<size_t>(i)] = signal.samples[static_cast<size_t>(2 * i + 1)];
    }
    std::vector<float> outL(kBlock), outR(kBlock);
    float* outs[] = {outL.data(), outR.data()};
    int at = 0;
    for (auto _ : state)
    {
        const float* ins[] = {left.data() + at, right.data() + at};
        rig.process(kBlock, ins, outs);
        benchmark::ClobberMemory();
        at = at + kBlock == frames ? 0 : at + kBlock;
    }
    // Seconds per channel-sample ("150n" reads 150 ns).
    state.counters["per channel-sample"] =
        benchmark::Counter(2.0 * kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WholePatch)->ArgNames({"tpl", "ai"})->Args({1, 0})->Args({0, 0})->Args({1, 1})->UseRealTime();
} // namespace
