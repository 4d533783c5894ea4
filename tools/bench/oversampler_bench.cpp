// Nanoseconds per channel-sample at 48 kHz of a x4 pass-through with the
// FIR-14 down-sampler (512 taps), stereo, next to juce::dsp::Oversampling
// at x4 with maximum-quality half-band equiripple FIRs, up and down, on the
// same buffers; the paired runs print the ratio ours / JUCE. The first runs
// the two filter cores alone, the second a whole patch through the engine
// shell whose stereo container is oversampled (and the same patch with the
// container plain, for the engine's own share).

#include "engine/module_factory.h"
#include "engine/zv_audio_master.h"
#include "modules/framework/oversampler_filters.h"
#include "runtime/patch_graph_builder.h"
#include "runtime/synth_runtime.h"
#include "tools/bench/juce/juce_oversampler.h"
#include "tools/bench/paired_timing.h"
#include "tools/test_support/oversampled_patch.h"

#include <string>

#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <random>
#include <vector>

namespace
{
using namespace Oversampling;

constexpr int kBlock = 512;
constexpr int kChannels = 2;
constexpr int kFactor = 4;
constexpr int kSetting = 14;

std::vector<float> noise(unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> x(kBlock);
    for (auto& v : x)
        v = d(random);
    return x;
}

// Both stages of a x4 FIR-14 oversampler around nothing: the outer block
// runs in inner chunks of one block, as the inner master cuts it.
struct OursX4
{
    OursX4()
        : up(static_cast<size_t>(kUpsamplerTaps * kFactor)), down(static_cast<size_t>(firTaps(kSetting, kFactor)))
    {
        fillUpsamplingSinc(up.data(), kFactor);
        fillDownsamplingSinc(down.data(), static_cast<int>(down.size()), kSetting, kFactor);
        const OutputLatency l = outputStageLatency(kSetting, kFactor, inputStageLatency(kFactor));
        for (int c = 0; c < kChannels; ++c)
        {
            interpolators[c].init(up.data(), kBlock);
            filters[c].init(down.data(), static_cast<int>(down.size()), l.predelay, kBlock);
        }
    }

    void process(float* const* channels)
    {
        constexpr int outerPerChunk = kBlock / kFactor;
        for (int c = 0; c < kChannels; ++c)
            for (int pos = 0; pos < kBlock; pos += outerPerChunk)
            {
                interpolators[c].write(channels[c] + pos, outerPerChunk);
                interpolators[c].process_pt2(kBlock, inner.data(), 0, kFactor);
                filters[c].process(inner.data(), kBlock, channels[c] + pos, outerPerChunk, kFactor);
            }
    }

    std::vector<float> up, down, inner = std::vector<float>(kBlock);
    UpsamplingInterpolator3<kUpsamplerTaps> interpolators[kChannels];
    SincFilter filters[kChannels];
};

// CPU time of this thread, so that other load on the machine counts less.
using vt_bench::threadSeconds;

struct Buffers
{
    void refill()
    {
        std::memcpy(left.data(), inLeft.data(), sizeof(float) * kBlock);
        std::memcpy(right.data(), inRight.data(), sizeof(float) * kBlock);
    }
    std::vector<float> inLeft = noise(3), inRight = noise(5);
    std::vector<float> left = inLeft, right = inRight;
    float* channels[kChannels] = {left.data(), right.data()};
};

void BM_OversamplerX4Fir14OursVsJuce(benchmark::State& state)
{
    OursX4 ours;
    JuceOversampler4 juce(kChannels, kBlock);
    Buffers b;
    double oursTime = 0.0;
    double theirsTime = 0.0;
    for (auto _ : state)
    {
        b.refill();
        const double t0 = threadSeconds();
        ours.process(b.channels);
        benchmark::ClobberMemory();
        const double t1 = threadSeconds();
        b.refill();
        const double t2 = threadSeconds();
        juce.process(b.channels, kBlock);
        benchmark::ClobberMemory();
        oursTime += t1 - t0;
        theirsTime += threadSeconds() - t2;
    }
    const double channelSamples = static_cast<double>(state.iterations()) * kBlock * kChannels;
    const double oursNs = oursTime * 1e9 / channelSamples;
    const double theirsNs = theirsTime * 1e9 / channelSamples;
    state.counters["ours_ns_per_channel_sample"] = oursNs;
    state.counters["juce_ns_per_channel_sample"] = theirsNs;
    state.counters["ours_per_juce"] = theirsNs > 0.0 ? oursNs / theirsNs : 0.0;
    const int inner = inputStageLatency(kFactor) + outputStageLatency(kSetting, kFactor, inputStageLatency(kFactor)).selfLatency;
    state.counters["ours_latency"] = reportedOuterLatency(inner, kFactor);
    state.counters["juce_latency"] = juce.latency();
}
BENCHMARK(BM_OversamplerX4Fir14OursVsJuce);

// The engine shell at 48 kHz around a patch whose stereo pass-through
// container runs at `rate` x with filter setting 14 (0: plain).
struct PatchShell
{
    explicit PatchShell(int rate)
        : shell(BuildDspGraph, [text = vt_test::oversampledPassThroughPatch(std::to_string(rate), "14", 2)] {
              return text;
          })
    {
        CModuleFactory::Instance()->initialise_zorvane_modules(true);
        shell.prepareToPlay(nullptr, 48000, kBlock, true);
    }
    void process(const Buffers& in, Buffers& out)
    {
        const float* ins[] = {in.inLeft.data(), in.inRight.data()};
        int64_t silent = 0;
        shell.process(kBlock, ins, out.channels, kChannels, kChannels, 0, silent);
    }
    SynthRuntime shell;
};

void BM_OversampledContainerX4Fir14OursVsJuce(benchmark::State& state)
{
    PatchShell oversampled(4);
    PatchShell plain(0);
    JuceOversampler4 juce(kChannels, kBlock);
    Buffers in, out, theirs;
    double oursTime = 0.0;
    double plainTime = 0.0;
    double theirsTime = 0.0;
    for (auto _ : state)
    {
        const double t0 = threadSeconds();
        oversampled.process(in, out);
        benchmark::ClobberMemory();
        const double t1 = threadSeconds();
        plain.process(in, out);
        benchmark::ClobberMemory();
        const double t2 = threadSeconds();
        theirs.refill();
        const double t3 = threadSeconds();
        juce.process(theirs.channels, kBlock);
        benchmark::ClobberMemory();
        oursTime += t1 - t0;
        plainTime += t2 - t1;
        theirsTime += threadSeconds() - t3;
    }
    const double channelSamples = static_cast<double>(state.iterations()) * kBlock * kChannels;
    const double oursNs = oursTime * 1e9 / channelSamples;
    const double theirsNs = theirsTime * 1e9 / channelSamples;
    state.counters["ours_ns_per_channel_sample"] = oursNs;
    state.counters["plain_patch_ns_per_channel_sample"] = plainTime * 1e9 / channelSamples;
    state.counters["juce_ns_per_channel_sample"] = theirsNs;
    state.counters["ours_per_juce"] = theirsNs > 0.0 ? oursNs / theirsNs : 0.0;
    ZvAudioMaster* master = oversampled.shell.audioMaster();
    state.counters["ours_latency"] = master ? master->getLatencySamples() : -1;
    state.counters["juce_latency"] = juce.latency();
}
BENCHMARK(BM_OversampledContainerX4Fir14OursVsJuce);
} // namespace
