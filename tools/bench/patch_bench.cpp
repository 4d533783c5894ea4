// The whole embedded patch, the maximiser with its meters, as the plug-in
// runs it: stereo, a factory preset with LOUDNESS +12 dB into CEILING -1 dBFS
// (the settings tools/peer-cpu runs the LV2 with) on pink noise with a
// tremolo, in host blocks. The counter ns_per_channel_sample is this
// thread's CPU time (not the wall clock, which other load on the machine
// stretches) per channel-sample; the figures the README gives are its
// medians.

#include "tools/audio/test_signals.h"
#include "tools/test_support/patch_rig.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

namespace
{
// Each iteration runs this many frames, so that reading the clock costs
// nothing next to them even in blocks of 32.
constexpr int kFramesPerIteration = 8192;

double threadNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// range(0): host block; range(1): sample rate.
void BM_WholePatch(benchmark::State& state, const char* preset)
{
    const auto signal = vt_render::pinkTremolo();
    const int block = static_cast<int>(state.range(0));
    const int rate = static_cast<int>(state.range(1));
    vt_test::PatchRig rig(rate, block, true);
    if (!rig.built() || !rig.applyPreset(preset))
    {
        state.SkipWithError("the patch did not build or has no such preset");
        return;
    }
    rig.set(vt_test::handle::loudness, 12.0);
    rig.set(vt_test::handle::ceiling, -1.0);

    // Ten seconds of the signal, planar, played round.
    const int frames = 10 * signal.sampleRate / kFramesPerIteration * kFramesPerIteration;
    std::vector<float> left(static_cast<size_t>(frames)), right(left.size());
    for (int i = 0; i < frames; ++i)
    {
        left[static_cast<size_t>(i)] = signal.samples[static_cast<size_t>(2 * i)];
        right[static_cast<size_t>(i)] = signal.samples[static_cast<size_t>(2 * i + 1)];
    }
    std::vector<float> outL(static_cast<size_t>(block)), outR(outL.size());
    float* outs[] = {outL.data(), outR.data()};
    auto run = [&](int at) {
        for (int pos = 0; pos + block <= kFramesPerIteration; pos += block)
        {
            const float* ins[] = {left.data() + at + pos, right.data() + at + pos};
            rig.process(block, ins, outs);
        }
        benchmark::ClobberMemory();
    };
    // The first second settles the meters and the automatic mode.
    int at = 0;
    for (int i = 0; i < rate / kFramesPerIteration + 1; ++i, at = (at + kFramesPerIteration) % frames)
        run(at);

    double ns = 0.0;
    for (auto _ : state)
    {
        const double t0 = threadNs();
        run(at);
        ns += threadNs() - t0;
        at = (at + kFramesPerIteration) % frames;
    }
    const double channelSamples = 2.0 * kFramesPerIteration * static_cast<double>(state.iterations());
    state.counters["ns_per_channel_sample"] = ns / channelSamples;
}
BENCHMARK_CAPTURE(BM_WholePatch, fast_limiter_tp, "Fast Limiter TP")
    ->ArgNames({"block", "rate"})
    ->Args({256, 48000})
    ->Args({32, 48000})
    ->Args({4096, 48000})
    ->Args({256, 192000});
BENCHMARK_CAPTURE(BM_WholePatch, ai_mastering_maximizer, "AI Mastering Maximizer")
    ->ArgNames({"block", "rate"})
    ->Args({256, 48000});
BENCHMARK_CAPTURE(BM_WholePatch, fast_limiter_tpl_off, "Fast Limiter")->ArgNames({"block", "rate"})->Args({256, 48000});
} // namespace
