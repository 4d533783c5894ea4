// Samples per second of each product module at 48 kHz, in host blocks of
// 512 frames, driven through the classic-module rig.

#include "modules/product/dynamics.h"
#include "modules/product/ebu128_loudness_meter.h"
#include "modules/product/peak_meter_hold.h"
#include "modules/product/pn_pdr.h"
#include "modules/product/volumetra_graph.h"
#include "tools/test_support/classic_module_rig.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
using namespace zmpi_test;

// The rigs are built with this size and the fill loop writes this many samples into each input
// buffer, so both must use the same constant.
constexpr int32_t kBlock = 512;

// Opens the module, fills its audio inputs with a moving gain-like signal,
// applies the settings and then times whole blocks.
template <typename Module>
void timeModule(benchmark::State& state, ModuleRig<Module>& rig, std::vector<zmpi::MpEvent> settings)
{
    // One event list for the first block: graph start, then a streaming event for each input, then
    // the caller's settings, all at time 0.
    std::vector<zmpi::MpEvent> events{graphStart()};
    for (auto& [id, buffer] : rig.buffers)
    {
        // The rig's buffers include those of the outputs, which the module writes itself.
        if (rig.module->getPin(id)->getDirection() != MP_IN)
            continue;
        // The signal stays between 0.25 and 0.95. The pin id shifts the phase, so the inputs
        // differ. It is written once, and every later block reads the same 512 samples again.
        for (int32_t n = 0; n < kBlock; ++n)
            buffer[static_cast<size_t>(n)] = 0.6f + 0.35f * static_cast<float>(std::sin(n * 0.05 + id));
        events.push_back(streamingEvent(0, id, true));
    }
    events.insert(events.end(), settings.begin(), settings.end());
    // The events are consumed here, before the timing, so the timed blocks carry none.
    rig.process(kBlock, std::move(events));

    for (auto _ : state)
    {
        rig.process(kBlock);
        benchmark::ClobberMemory();
        // The rig logs the module's host calls. Without this the logs would grow for as long as
        // the benchmark runs; both are emptied together so that their entries still match.
        if (rig.host.calls.size() > 4096)
        {
            rig.host.calls.clear();
            rig.callTimes.clear();
        }
    }
    // Items are frames, however many inputs the module has.
    state.SetItemsProcessed(state.iterations() * kBlock);
}

template <typename Module>
void timeModule(benchmark::State& state, std::vector<zmpi::MpEvent> settings)
{
    // Uses the rig's default pins. A module that needs its pins listed builds its own rig and
    // calls the other overload.
    ModuleRig<Module> rig(48000.0f, kBlock);
    timeModule(state, rig, std::move(settings));
}

void BM_LoudnessMeter(benchmark::State& state)
{
    timeModule<Ebu128LoudnessMeter>(state, {boolEvent(0, 3, false)});
}
BENCHMARK(BM_LoudnessMeter);

void BM_ReleaseSmoother(benchmark::State& state)
{
    // The flag goes to pin 0, so the two runs differ in that setting alone.
    const bool automatic = state.range(0) != 0;
    timeModule<PN_PDR>(state, {boolEvent(0, 0, automatic), floatEvent(0, 2, 0.4f)});
}
BENCHMARK(BM_ReleaseSmoother)->ArgName("auto")->Arg(0)->Arg(1);

void BM_PeakHistory(benchmark::State& state)
{
    // Pin 0 is the blob output and pins 1 to 4 are audio inputs, which the shared setup then fills
    // and marks as streaming.
    ModuleRig<VolumetraGraph> rig(
        48000.0f, kBlock,
        {{0, MP_OUT, DT_BLOB}, {1, MP_IN, DT_AUDIO}, {2, MP_IN, DT_AUDIO}, {3, MP_IN, DT_AUDIO}, {4, MP_IN, DT_AUDIO}});
    timeModule(state, rig, {});
}
BENCHMARK(BM_PeakHistory);

void BM_Peak(benchmark::State& state)
{
    timeModule<Peak>(state, {});
}
BENCHMARK(BM_Peak);

void BM_HardKnee(benchmark::State& state)
{
    // Pin 0 gets 0.95, the upper limit of the test signal.
    timeModule<HardKnee>(state, {floatEvent(0, 0, 0.95f)});
}
BENCHMARK(BM_HardKnee);

// Time in ms: the default 1.45 and a long hold.
void BM_PeakHold(benchmark::State& state)
{
    // Benchmark arguments are integers, hence hundredths: 145 gives 1.45 ms, and 100000 gives 1000
    // ms, which is 48000 samples or nearly 94 blocks.
    timeModule<PeakHold>(state, {floatEvent(0, 0, static_cast<float>(state.range(0)) * 0.01f)});
}
BENCHMARK(BM_PeakHold)->ArgName("centi_ms")->Arg(145)->Arg(100000);

void BM_SmootherGausian(benchmark::State& state)
{
    // The same pair of times as for PeakHold, so the two can be compared.
    timeModule<SmootherGausian>(state, {floatEvent(0, 0, static_cast<float>(state.range(0)) * 0.01f)});
}
BENCHMARK(BM_SmootherGausian)->ArgName("centi_ms")->Arg(145)->Arg(100000);

void BM_Integrator(benchmark::State& state)
{
    timeModule<Integrator>(state, {});
}
BENCHMARK(BM_Integrator);

void BM_Ms2Factor(benchmark::State& state)
{
    timeModule<Ms2Factor>(state, {});
}
BENCHMARK(BM_Ms2Factor);

void BM_Factor2Ms(benchmark::State& state)
{
    timeModule<Factor2Ms>(state, {});
}
BENCHMARK(BM_Factor2Ms);

void BM_PeakMeterHold(benchmark::State& state)
{
    timeModule<PeakMeterHold>(state, {floatEvent(0, 0, 2.0f)});
}
BENCHMARK(BM_PeakMeterHold);
} // namespace
