// The engine shell's own cost per sample around a graph that does nothing
// and around a built patch of 64 modules,
// and the loudness meter on silence that follows a signal next to the meter
// on signal: with flush-to-zero, as the shell processes, the two cost the
// same; without it, the decaying filter states take the subnormal path.

#include "modules/product/ebu128_loudness_meter.h"
#include "engine/module_factory.h"
#include "runtime/patch_graph_builder.h"
#include "runtime/synth_runtime.h"
#include "sdk/core/scoped_flush_to_zero.h"
#include "tools/test_support/classic_module_rig.h"
#include "tools/test_support/engine_rig.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <tinyxml.h>

namespace
{
using namespace zmpi_test;

constexpr int32_t kBlock = 512;

// range(0): 1 after a signal the input falls silent; range(1): flush-to-zero.
void BM_LoudnessMeterAfterSignal(benchmark::State& state)
{
    const bool silence = state.range(0) != 0;
    std::optional<ScopedFlushToZero> flushToZero;
    if (state.range(1) != 0)
        flushToZero.emplace();
    ModuleRig<Ebu128LoudnessMeter> rig(48000.0f, kBlock);
    std::vector<zmpi::MpEvent> events{graphStart(), boolEvent(0, 3, false)};
    std::vector<float*> inputs;
    for (auto& [id, buffer] : rig.buffers)
    {
        if (rig.module->getPin(id)->getDirection() != MP_IN)
            continue;
        for (int32_t n = 0; n < kBlock; ++n)
            buffer[static_cast<size_t>(n)] = 0.5f * static_cast<float>(std::sin(n * 0.0577 + id));
        inputs.push_back(buffer.data());
        events.push_back(streamingEvent(0, id, true));
    }
    rig.process(kBlock, std::move(events));
    for (int i = 0; i < 200; ++i)
        rig.process(kBlock);
    if (silence)
    {
        for (float* b : inputs)
            std::fill(b, b + kBlock, 0.0f);
        // Long enough for the filter states to decay towards subnormals.
        for (int i = 0; i < 2000; ++i)
            rig.process(kBlock);
    }
    for (auto _ : state)
    {
        rig.process(kBlock);
        benchmark::ClobberMemory();
        if (rig.host.calls.size() > 4096)
        {
            rig.host.calls.clear();
            rig.callTimes.clear();
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_LoudnessMeterAfterSignal)
    ->ArgNames({"silence", "ftz"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0});

// The shell around a graph of no modules: run-state dispatch, requests,
// flush-to-zero and the block loop alone. Items are samples.
void BM_ShellProcessEmptyGraph(benchmark::State& state)
{
    const auto builder = [](ZvAudioMaster& master, TiXmlDocument&, const SynthRuntime::PresetStates&) {
        struct Quiet : engine_test::FakeContainer
        {
            void DoProcess(int, int) override {}
        };
        auto* top = new Quiet;
        top->SetAudioMaster(&master);
        master.setTopContainer(top);
        return true;
    };
    SynthRuntime shell(builder, [] { return std::string("<Document/>"); });
    shell.prepareToPlay(nullptr, 48000, kBlock, true);
    std::vector<float> left(kBlock), right(kBlock);
    float* outs[] = {left.data(), right.data()};
    const float* ins[] = {left.data(), right.data()};
    for (auto _ : state)
    {
        int64_t silent = 0;
        shell.process(kBlock, ins, outs, 2, 2, 0, silent);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ShellProcessEmptyGraph);

// A patch whose main container runs a chain of `count` unity-gain Level Adj
// modules on one channel.
std::string chainPatch(int count)
{
    std::string modules = R"(<Module Type="IO Mod" Id="3"><Plugs>
        <Plug Direction="1" Datatype="5" TiedTo="2" TiedToPinIdx="3"/>
        <Plug Direction="0" Datatype="5" TiedTo="2" TiedToPinIdx="4"/></Plugs></Module>)";
    std::string lines;
    int from = 3, fromPin = 0;
    for (int i = 0; i < count; ++i)
    {
        const int id = 10 + i;
        modules += "<Module Type=\"Level Adj\" Id=\"" + std::to_string(id) +
                   "\"><Plugs><Plug Idx=\"1\" Default=\"10\"/></Plugs></Module>";
        lines += "<Line From=\"" + std::to_string(from) + "\" FromPin=\"" + std::to_string(fromPin) + "\" To=\"" +
                 std::to_string(id) + "\" ToPin=\"0\"/>";
        from = id;
        fromPin = 2;
    }
    lines += "<Line From=\"" + std::to_string(from) + "\" FromPin=\"" + std::to_string(fromPin) +
             "\" To=\"3\" ToPin=\"1\"/>";
    return R"(<Document><DSP><Container Id="1"><Modules><Module Type="Container" Id="2" ExpandInline="0">
        <Plugs><Plug Direction="0" Datatype="5"/><Plug Direction="1" Datatype="5"/></Plugs><Modules>)" +
           modules + "</Modules><Lines>" + lines + "</Lines></Module></Modules></Container></DSP></Document>";
}

// The shell around the built patch: range(0) modules in the chain (0: the
// input wired straight to the output). Items are samples.
void BM_ShellProcessChain(benchmark::State& state)
{
    CModuleFactory::Instance()->initialise_zorvane_modules(true);
    const std::string patch = chainPatch(static_cast<int>(state.range(0)));
    SynthRuntime shell(BuildDspGraph, [patch] { return patch; });
    shell.prepareToPlay(nullptr, 48000, kBlock, true);
    if (shell.buildFailed())
    {
        state.SkipWithError("the patch did not build");
        return;
    }
    std::vector<float> in(kBlock, 0.25f), out(kBlock);
    float* outs[] = {out.data()};
    const float* ins[] = {in.data()};
    for (auto _ : state)
    {
        int64_t silent = 0;
        shell.process(kBlock, ins, outs, 1, 1, 0, silent);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_ShellProcessChain)->ArgName("modules")->Arg(0)->Arg(64);
} // namespace
