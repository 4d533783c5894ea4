// The "VT Maximiser" chain on its own, host-free, in host blocks of 512 at
// 48 kHz on the demo mix driven +12 dB into -1 dBFS with TPL on: as the
// patch runs it with the knobs' settings and with the automatic mode (and
// level matching) that "AI Mastering Maximizer" turns on.

#include "modules/product/dsp/vt_maximiser.h"
#include "tools/test_support/true_peak_signals.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int kBlock = 512;
constexpr int kRate = 48000;

// Arg: the automatic mode off or on.
void BM_MaximiserChain(benchmark::State& state)
{
    static const auto mix = vt_test::demoMixAt(kRate, 8.0, 4.0);
    const int frames = static_cast<int>(mix.samples.size() / 2) / kBlock * kBlock;
    const std::vector<float> left = mix.channel(0, static_cast<size_t>(frames));
    const std::vector<float> right = mix.channel(1, static_cast<size_t>(frames));
    VtMaximiser chain;
    chain.prepare(kRate);
    VtMaximiserSettings s;
    s.loudnessDb = 12.0f;
    s.ceilingDb = -1.0f;
    s.truePeak = true;
    s.externalTruePeak = true;
    s.automatic = state.range(0) != 0;
    s.unity = s.automatic;
    chain.setSettings(s);
    std::vector<float> outL(kBlock), outR(kBlock);
    float* outs[] = {outL.data(), outR.data()};
    int at = 0;
    for (auto _ : state)
    {
        const float* ins[] = {left.data() + at, right.data() + at};
        chain.process(ins, outs, kBlock);
        benchmark::ClobberMemory();
        at = at + kBlock == frames ? 0 : at + kBlock;
    }
    // Seconds per channel-sample ("10n" reads 10 ns).
    state.counters["per channel-sample"] =
        benchmark::Counter(2.0 * kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MaximiserChain)->ArgName("automatic")->Arg(0)->Arg(1);
} // namespace
