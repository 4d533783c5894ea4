// The block loop over a chain of trivial pass-through modules: what the
// engine itself costs per module and sample, apart from any signal work.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/zv_audio_master.h"
#include "engine/zv_module.h"
#include "engine/zv_shell_dsp.h"
#include "sdk/queue/inter_thread_que.h"
#include "tools/bench/quiet_shell.h"

namespace
{

constexpr float kSampleRate = 48000.0f;
constexpr int kHostBlock = 512;

class PassThrough : public ZvModule
{
public:
    PassThrough()
    {
        // The order of these two calls fixes the indices used everywhere else: plugs[0] is the
        // input and plugs[1] the output, both in DoProcess and in the benchmark's wiring.
        AddPlug(new ZvPlug(this, DR_IN, DT_AUDIO));
        AddPlug(new ZvPlug(this, DR_OUT, DT_AUDIO));
    }
    void DoProcess(int offset, int frames) override
    {
        // Input and output are read and written at the same offset, so a block cut into several
        // pieces still lands sample for sample.
        std::memcpy(plugs[1]->buffer + offset, plugs[0]->buffer + offset, sizeof(float) * static_cast<size_t>(frames));
        m_clock += frames;
    }
};

class Chain : public ZvModule, public IZvContainer
{
public:
    ~Chain() override
    {
        // The chain owns its modules: the benchmark pushes them in as raw pointers from new and
        // never deletes them itself.
        for (ZvModule* m : modules)
            delete m;
    }
    int Open() override
    {
        ZvModule::Open();
        for (ZvModule* m : modules)
        {
            // Each module gets the chain's own master before its Open runs, so the chain must have
            // been given its master before it is opened.
            m->SetAudioMaster(audioMaster);
            m->Open();
        }
        return 0;
    }
    void DoProcess(int, int frames) override
    {
        // Graph start and nothing else ever arrives here.
        while (ZorvaneEvent* e = firstEvent())
        {
            // Unlinking has to come before the release: it moves firstEvent on to the next entry,
            // which is what ends the loop, and keeps the list from pointing at a released event.
            unlinkEvent(e);
            ZorvaneEvent::release(e);
        }
        m_clock += frames;
    }
    ZvModule* containerModule() override { return this; }
    IDspPatchManager* get_patch_manager() override { return nullptr; }
    // The chain runs at its parent's rate, so a timestamp passes through unchanged.
    int64_t CalculateOversampledTimestamp(IZvContainer*, int64_t time) override { return time; }

    std::vector<ZvModule*> modules;
};

void BM_BlockLoopPassThroughChain(benchmark::State& state)
{
    const int moduleCount = static_cast<int>(state.range(0));
    QuietShell shell;
    auto master = std::make_unique<ZvAudioMaster>(kSampleRate, &shell, 0);
    master->setBlockSize(ZvAudioMaster::CalcBlockSize(kHostBlock));
    auto* chain = new Chain;
    chain->SetAudioMaster(master.get());
    chain->sortOrder = 0;
    master->setTopContainer(chain);

    // Output plug of the module built last. It is null just for the first module, which gets a
    // constant 0.5 in place of a connection; the read after the loop needs a chain of at least one
    // module.
    ZvPlug* previous = nullptr;
    for (int i = 0; i < moduleCount; ++i)
    {
        auto* m = new PassThrough;
        // The container holds 0, so 64 modules take 1 to 64 and the sort order follows the signal
        // from source to end.
        m->sortOrder = i + 1;
        m->parentContainer = chain;
        chain->modules.push_back(m);
        if (previous)
            previous->connections.push_back(m->plugs[0]);
        else
            master->RegisterConstantPin(m->plugs[0], 0.5f);
        master->RegisterPin(m->plugs[1]);
        previous = m->plugs[1];
    }
    // Opened once the chain is complete, because Chain::Open reaches just the modules already in
    // the list.
    master->Open();

    std::vector<float> left(kHostBlock), right(kHostBlock);
    float* outputs[] = {left.data(), right.data()};
    for (auto _ : state)
    {
        master->DoProcess_plugin(kHostBlock, nullptr, outputs, 0, 2);
        benchmark::DoNotOptimize(previous->buffer[0]);
    }

    // One iteration is 512 / 48000 = 10.67 ms of audio, so an iteration that takes 10.67 us reads
    // as a factor of 1000. With 64 modules it covers 32768 module-samples, and 32.768 us per
    // iteration reads as 1 ns.
    const double samples = static_cast<double>(kHostBlock);
    // Seconds of audio per second of processing.
    state.counters["realtime_factor"] =
        benchmark::Counter(samples / kSampleRate, benchmark::Counter::kIsIterationInvariantRate);
    // Nanoseconds per module and sample.
    state.counters["ns_per_module_sample"] =
        benchmark::Counter(samples * moduleCount * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    master->Close();
}

BENCHMARK(BM_BlockLoopPassThroughChain)->Arg(64);

} // namespace
