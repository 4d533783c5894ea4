// Built-in modules in the engine's block loop at 48 kHz with 512-sample host
// blocks: a chain of 32 "Float Adder2", each adding a streaming signal to
// the previous sum, and 32 "VoltsToFloat2" level meters reading one signal.
// Reported in nanoseconds per sample per module, which tracks the engine's
// per-module overhead together with the modules' own work.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/module_factory.h"
#include "engine/zv_audio_master.h"
#include "modules/builtin/ug_adder2.h"
#include "modules/builtin/ug_volts_to_float.h"
#include "modules/framework/ug_base.h"
#include "tools/bench/quiet_shell.h"
#include "tools/test_support/framework_rig.h"

namespace
{
constexpr float kSampleRate = 48000.0f;
constexpr int kHostBlock = 512;
constexpr int kModules = 32;

// A streaming signal: a fixed pseudo-random block, written again every block.
class Noise : public ug_base
{
public:
    ug_base* Create() override { return new Noise; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override
    {
        ListPin(pins, nullptr, L"Out", DR_OUT, DT_AUDIO, L"", L"", 0, L"", &out_);
    }
    int Open() override
    {
        ug_base::Open();
        uint32_t seed = 1;
        noise_.resize(static_cast<size_t>(audioMaster->BlockSize()));
        for (float& v : noise_)
        {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        }
        SET_PROCESS_FUNC(&Noise::process);
        GetPlug(0)->TransmitState(0, ST_RUN);
        return 0;
    }
    void process(int start, int count)
    {
        for (int i = 0; i < count; ++i)
            out_[start + i] = noise_[static_cast<size_t>(start + i)];
    }

private:
    float* out_ = nullptr;
    std::vector<float> noise_;
};

// Builds a module of the chain after those already in it in the execution
// order: its plugs from its description (or its own pin list) and buffers.
template <class T = ug_base> T* addToChain(framework_test::MinimalContainer& chain, ug_base* m)
{
    chain.adopt(m);
    m->sortOrder = static_cast<int32_t>(chain.modules.size());
    if (m->moduleInfo)
        m->AddFixedPlugs();
    else
    {
        std::vector<InterfaceObject*> pins;
        m->ListInterface2(pins);
        for (InterfaceObject* pin : pins)
        {
            m->AddPlug(new UPlug(m, *pin));
            delete pin;
        }
    }
    m->SetupDynamicPlugs();
    return static_cast<T*>(m);
}

template <class T = ug_base> T* addToChain(framework_test::MinimalContainer& chain, const wchar_t* id)
{
    return addToChain<T>(chain, static_cast<ug_base*>(CModuleFactory::Instance()->GetById(id)->BuildSynthOb()));
}

struct Engine
{
    Engine() : master(std::make_unique<ZvAudioMaster>(kSampleRate, &shell, 0))
    {
        master->setBlockSize(ZvAudioMaster::CalcBlockSize(kHostBlock));
        chain = new framework_test::MinimalContainer;
        chain->SetAudioMaster(master.get());
        chain->sortOrder = 0;
        master->setTopContainer(chain);
    }
    ~Engine() { master->Close(); }

    void run(benchmark::State& state)
    {
        std::vector<float> left(kHostBlock), right(kHostBlock);
        float* outputs[] = {left.data(), right.data()};
        for (auto _ : state)
        {
            master->DoProcess_plugin(kHostBlock, nullptr, outputs, 0, 2);
            benchmark::ClobberMemory();
        }
        state.counters["ns_per_module_sample"] =
            benchmark::Counter(static_cast<double>(kHostBlock) * kModules * 1e-9,
                               benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }

    QuietShell shell;
    std::unique_ptr<ZvAudioMaster> master;
    framework_test::MinimalContainer* chain; // owned by the master
};

void BM_FloatAdder2Chain(benchmark::State& state)
{
    Engine engine;
    Noise* first = addToChain<Noise>(*engine.chain, new Noise);
    Noise* second = addToChain<Noise>(*engine.chain, new Noise);
    UPlug* previous = first->GetPlug(0);
    for (int i = 0; i < kModules; ++i)
    {
        auto* adder = addToChain<ug_adder2>(*engine.chain, L"Float Adder2");
        adder->NewConnection(previous);
        adder->NewConnection(second->GetPlug(0));
        previous = adder->GetPlug(ug_adder2::Out);
    }
    engine.master->Open();
    engine.run(state);
}
BENCHMARK(BM_FloatAdder2Chain);

void BM_LevelMeters(benchmark::State& state)
{
    Engine engine;
    Noise* signal = addToChain<Noise>(*engine.chain, new Noise);
    std::vector<ug_base*> meters;
    for (int i = 0; i < kModules; ++i)
    {
        ug_base* meter = addToChain(*engine.chain, L"VoltsToFloat2");
        meter->connect(signal->GetPlug(0), meter->GetPlug(ug_volts_to_float::VoltsIn));
        meters.push_back(meter);
    }
    engine.master->Open();
    // The RMS detector of "dB VU", the costliest one.
    const int32_t response = static_cast<int32_t>(state.range(0));
    for (ug_base* meter : meters)
        meter->SetPinValue(0, ug_volts_to_float::Response, DT_ENUM, &response, 4);
    engine.run(state);
}
BENCHMARK(BM_LevelMeters)->Arg(ug_volts_to_float::DbVu)->Arg(ug_volts_to_float::DbPeak);
} // namespace
