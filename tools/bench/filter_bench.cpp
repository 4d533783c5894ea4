// Nanoseconds per sample at 48 kHz of an order-4 Butterworth band pass and
// of the state-variable filter, each next to a cascade of
// juce::dsp::IIR::Filter<float> of the same order with the same
// coefficients on the same buffer; the paired runs print the ratio ours /
// JUCE.

#include "modules/sdk/sv_filter4.h"
#include "sdk/dsp/butterworth.h"
#include "sdk/dsp/simple_filter.h"
#include "tools/bench/juce/juce_iir_cascade.h"
#include "tools/bench/paired_timing.h"
#include "tools/test_support/classic_module_rig.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using namespace zmpi_test;

constexpr int32_t kBlock = 512;
constexpr double kFs = 48000.0;

std::vector<float> noise()
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> x(kBlock);
    for (auto& v : x)
        v = d(random);
    return x;
}

using BandPass = Dsp::SimpleFilter<Dsp::Butterworth::BandPass<12>, 1, Dsp::DirectFormII>;

// Order 4 between 750 and 1250 Hz: four biquads.
BandPass bandPass()
{
    BandPass f;
    f.setup(4, kFs, 1000.0, 500.0);
    return f;
}

template <typename Cascade>
std::vector<Dsp::Biquad> sectionsOf(const Cascade& c)
{
    std::vector<Dsp::Biquad> s;
    for (int i = 0; i < c.stageCount(); ++i)
        s.push_back(c.stage(i));
    return s;
}

// The state-variable filter module, low-pass, one section, at 440 Hz with
// resonance 0.3, on a streaming input.
struct SvfRig
{
    SvfRig()
    {
        std::copy(input.begin(), input.end(), rig.buffers[0].begin());
        std::fill(rig.buffers[1].begin(), rig.buffers[1].end(), 0.5f);
        std::fill(rig.buffers[2].begin(), rig.buffers[2].end(), 0.3f);
        rig.process(kBlock, {graphStart(), streamingEvent(0, 0, true)});
    }
    void block()
    {
        std::memcpy(rig.buffers[0].data(), input.data(), sizeof(float) * kBlock);
        rig.process(kBlock);
        if (rig.host.calls.size() > 4096)
        {
            rig.host.calls.clear();
            rig.callTimes.clear();
        }
    }

    std::vector<float> input = noise();
    ModuleRig<StateVariableFilter3> rig{static_cast<float>(kFs), kBlock};
};

// The JUCE counterpart of the state-variable filter: one biquad, the
// order-2 Butterworth low-pass at the same cutoff.
std::vector<Dsp::Biquad> secondOrderLowPass()
{
    Dsp::Butterworth::LowPass<2> lp;
    lp.setup(2, kFs, 440.0);
    return sectionsOf(lp);
}

// Seconds of CPU time per sample (printed with its SI prefix, n for ns).
void perSample(benchmark::State& state)
{
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// CPU time of this thread, so that other load on the machine counts less.
void BM_ButterworthBandPass4(benchmark::State& state)
{
    BandPass f = bandPass();
    const std::vector<float> input = noise();
    std::vector<float> x(kBlock);
    float* channels[] = {x.data()};
    for (auto _ : state)
    {
        std::memcpy(x.data(), input.data(), sizeof(float) * kBlock);
        f.process(kBlock, channels);
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_ButterworthBandPass4);

void BM_JuceIirBandPass4(benchmark::State& state)
{
    JuceIirCascade juce(sectionsOf(bandPass()));
    const std::vector<float> input = noise();
    std::vector<float> x(kBlock);
    for (auto _ : state)
    {
        std::memcpy(x.data(), input.data(), sizeof(float) * kBlock);
        juce.process(x.data(), kBlock);
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_JuceIirBandPass4);

void BM_StateVariableFilter(benchmark::State& state)
{
    SvfRig svf;
    for (auto _ : state)
    {
        svf.block();
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_StateVariableFilter);

void BM_JuceIirSecondOrder(benchmark::State& state)
{
    JuceIirCascade juce(secondOrderLowPass());
    const std::vector<float> input = noise();
    std::vector<float> x(kBlock);
    for (auto _ : state)
    {
        std::memcpy(x.data(), input.data(), sizeof(float) * kBlock);
        juce.process(x.data(), kBlock);
        benchmark::ClobberMemory();
    }
    perSample(state);
}
BENCHMARK(BM_JuceIirSecondOrder);

template <typename Ours, typename Theirs>
void paired(benchmark::State& state, Ours ours, Theirs theirs)
{
    vt_bench::timePaired(state, kBlock, "sample", "juce", ours, theirs);
}

void BM_BandPass4OursVsJuce(benchmark::State& state)
{
    BandPass f = bandPass();
    JuceIirCascade juce(sectionsOf(f));
    const std::vector<float> input = noise();
    std::vector<float> x(kBlock);
    float* channels[] = {x.data()};
    paired(
        state,
        [&] {
            std::memcpy(x.data(), input.data(), sizeof(float) * kBlock);
            f.process(kBlock, channels);
        },
        [&] {
            std::memcpy(x.data(), input.data(), sizeof(float) * kBlock);
            juce.process(x.data(), kBlock);
        });
}
BENCHMARK(BM_BandPass4OursVsJuce);

void BM_StateVariableFilterVsJuce(benchmark::State& state)
{
    SvfRig svf;
    JuceIirCascade juce(secondOrderLowPass());
    std::vector<float> x(kBlock);
    paired(
        state, [&] { svf.block(); },
        [&] {
            std::memcpy(x.data(), svf.input.data(), sizeof(float) * kBlock);
            juce.process(x.data(), kBlock);
        });
}
BENCHMARK(BM_StateVariableFilterVsJuce);
} // namespace
