// The built-in signal modules at 48 kHz, each in its busiest case (every
// input that may stream streams), in ns per sample: items are samples.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/detached_shell.h"
#include "engine/module_factory.h"
#include "engine/zv_audio_master.h"
#include "modules/framework/ug_base.h"

namespace
{
constexpr float kSampleRate = 48000.0f;
// Also the length of the audio buffers, so a module may not be run for more samples than this at
// once.
constexpr int kBlock = 96;

// One registered module outside a graph: its audio plugs read and write
// buffers of one block, the streaming inputs are marked running, and every
// input change is handed to it once before the block loop.
class Bench
{
public:
    // A value written into a plug's own variable before the module opens. Meant for plugs that are
    // not audio, since those are the ones given a variable in add().
    struct Control
    {
        int plug;
        float value; // float pins; enum pins take the integer part
    };

    // The master takes the shell's address, so `shell` must stay declared before `master`. Members
    // go in reverse order, which destroys the modules before the master and shell they use.
    Bench() : shell(1 << 12), master(kSampleRate, &shell, 2) { master.setBlockSize(kBlock); }

    // Builds a module and brings it to the state the block loop needs. The id must be registered,
    // as the lookup is used unchecked. `streaming` and `controls` name plugs by index; `copies`
    // adds that many further plugs made from the description at position 2. The Bench owns the
    // returned module.
    ug_base* add(const wchar_t* id, const std::vector<int>& streaming, const std::vector<Control>& controls = {},
                 int copies = 0)
    {
        Module_Info* info = CModuleFactory::Instance()->GetById(id);
        auto* m = static_cast<ug_base*>(info->BuildSynthOb());
        modules.emplace_back(m);
        m->SetAudioMaster(&master);
        m->AddFixedPlugs();
        // Before the loop below, so that the added plugs get buffers too.
        for (int i = 0; i < copies; ++i)
            m->AddPlug(new UPlug(m, *info->getPinDescriptionByPosition(2)));
        for (int i = 0; i < m->plugCount(); ++i)
        {
            UPlug* p = m->GetPlug(i);
            if (p->datatype != DT_AUDIO)
            {
                p->CreateBuffer();
                continue;
            }
            // Growing the outer vector moves the inner ones but not their samples, so the plug
            // pointers taken earlier stay valid.
            auto& b = buffers.emplace_back(kBlock);
            // Between 0.1 and 0.5, so a divisor is never zero. The plug index shifts the phase, so
            // two inputs are not the same signal.
            for (int t = 0; t < kBlock; ++t)
                b[t] = 0.3f + 0.2f * std::sin(0.1f * static_cast<float>(t + 7 * i));
            p->buffer = b.data();
        }
        for (const Control& c : controls)
        {
            UPlug* p = m->GetPlug(c.plug);
            if (p->datatype == DT_ENUM)
            {
                // Enum variables are 16 bits wide, so copying the float's bytes would give a wrong
                // value: 5.0f has to become the integer 5.
                const auto v = static_cast<int16_t>(c.value);
                std::memcpy(p->io_variable, &v, sizeof(v));
            }
            else if (p->datatype == DT_BOOL)
            {
                *static_cast<bool*>(p->io_variable) = c.value != 0.0f;
            }
            else
            {
                std::memcpy(p->io_variable, &c.value, sizeof(c.value));
            }
        }
        m->Open();
        // The module reads its audio through the pointer that bufferPointer refers to, so setting
        // the plug's buffer alone is not enough. Plugs without such a pointer are skipped.
        for (int i = 0; i < m->plugCount(); ++i)
        {
            UPlug* p = m->GetPlug(i);
            if (p->bufferPointer)
                *p->bufferPointer = p->buffer;
        }
        // The states are all set before the first notification, as a module may look at its other
        // plugs when one of them changes.
        for (int plug : streaming)
            m->GetPlug(plug)->state = ST_RUN;
        // Streaming inputs are announced as running, the rest as a single change at time 0.
        // Outputs are not announced.
        for (int i = 0; i < m->plugCount(); ++i)
        {
            UPlug* p = m->GetPlug(i);
            if (!p->isOutput())
                m->onSetPin(0, p, p->state == ST_RUN ? ST_RUN : ST_ONE_OFF);
        }
        return m;
    }

    // Feeds an output of one module to an input of the next.
    static void chain(ug_base* from, int output, ug_base* to, int input)
    {
        // Call it after both modules are added, with `from` added first, because run() processes
        // them in that order. The input's own test signal is no longer read.
        UPlug* in = to->GetPlug(input);
        in->buffer = from->GetPlug(output)->buffer;
        if (in->bufferPointer)
            *in->bufferPointer = in->buffer;
    }

    void run(benchmark::State& state)
    {
        for (auto _ : state)
        {
            for (auto& m : modules)
            {
                // Each pass processes the same block from time 0, so the clock goes back to where
                // the setup left the inputs.
                m->m_clock = 0;
                m->DoProcess(0, kBlock);
            }
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(state.iterations() * kBlock);
        // The rate is samples per second; inverted, it is seconds per sample. 96 samples in 480 ns
        // give 5e-9, printed as "5n". With two modules in the Bench this is the cost of both.
        state.counters["ns/sample"] = benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                         benchmark::Counter::kIs1000);
    }

    DetachedShell shell;
    ZvAudioMaster master;
    std::vector<std::unique_ptr<ug_base>> modules;
    std::vector<std::vector<float>> buffers;
};

// A new Bench for each call, so no module state carries over when the library calls the function
// again with another iteration count.
void runOne(benchmark::State& state, const wchar_t* id, std::vector<int> streaming,
            std::vector<Bench::Control> controls = {}, int copies = 0)
{
    Bench b;
    b.add(id, streaming, controls, copies);
    b.run(state);
}

// In these lines the first list holds the streaming plugs and the second the plug and value pairs:
// here plugs 0 and 1 stream, plug 3 is 5 and plug 4 is -5.
void BM_Comparator(benchmark::State& s) { runOne(s, L"Comparator", {0, 1}, {{3, 5.0f}, {4, -5.0f}}); }
void BM_Subtract(benchmark::State& s) { runOne(s, L"Subtract", {0, 1}); }
void BM_Multiply(benchmark::State& s) { runOne(s, L"Multiply", {0, 1}); }
void BM_Divide(benchmark::State& s) { runOne(s, L"Divide", {0, 1}); }
void BM_LevelAdj(benchmark::State& s) { runOne(s, L"Level Adj", {0, 1}); }
void BM_Quantiser(benchmark::State& s) { runOne(s, L"Quantiser", {0, 1}); }
void BM_PeakFollower(benchmark::State& s) { runOne(s, L"Peak Follower", {0, 1, 2}); }
void BM_OnePoleLowPass(benchmark::State& s) { runOne(s, L"1 Pole LP", {0, 1}); }
void BM_OnePoleHighPass(benchmark::State& s) { runOne(s, L"1 Pole HP", {0, 1}); }
// The two copies give the switch its further plugs.
void BM_SwitchOneToMany(benchmark::State& s) { runOne(s, L"Switch (1->Many)", {1}, {}, 2); }
void BM_SwitchManyToOne(benchmark::State& s) { runOne(s, L"Switch (Many->1)", {2, 3}, {}, 2); }
void BM_Pan(benchmark::State& s) { runOne(s, L"Pan", {0, 1, 4}, {{5, 1.0f}}); }
void BM_CrossFade(benchmark::State& s) { runOne(s, L"X-Mix", {0, 1, 2}, {{4, 1.0f}}); }
void BM_Vca(benchmark::State& s) { runOne(s, L"VCA", {0, 1}, {{3, 1.0f}}); }
void BM_Delay(benchmark::State& s) { runOne(s, L"Delay", {0, 1, 5}, {{3, 0.25f}, {4, 1.0f}}); }
void BM_Delay2(benchmark::State& s) { runOne(s, L"Delay2", {0}, {{3, 0.005f}}); }
void BM_CompensatedDelay(benchmark::State& s) { runOne(s, L"Compensated Delay", {1}, {{0, 5.0f}}); }
void BM_Lookahead2(benchmark::State& s) { runOne(s, L"Lookahead2", {1}, {{0, 5.0f}}); }

// The limiter's pair: the signal ahead, then its gain.
void BM_Lookahead2ThenVca(benchmark::State& state)
{
    // The same settings as the single Lookahead2 and VCA benchmarks, so the cost of the pair can
    // be set against the sum of the two.
    Bench b;
    ug_base* ahead = b.add(L"Lookahead2", {1}, {{0, 5.0f}});
    ug_base* vca = b.add(L"VCA", {0, 1}, {{3, 1.0f}});
    // Plug 2 of the first module feeds plug 0 of the second, whose plug 1 keeps its generated
    // signal.
    Bench::chain(ahead, 2, vca, 0);
    b.run(state);
}

BENCHMARK(BM_Comparator);
BENCHMARK(BM_Subtract);
BENCHMARK(BM_Multiply);
BENCHMARK(BM_Divide);
BENCHMARK(BM_LevelAdj);
BENCHMARK(BM_Quantiser);
BENCHMARK(BM_PeakFollower);
BENCHMARK(BM_OnePoleLowPass);
BENCHMARK(BM_OnePoleHighPass);
BENCHMARK(BM_SwitchOneToMany);
BENCHMARK(BM_SwitchManyToOne);
BENCHMARK(BM_Pan);
BENCHMARK(BM_CrossFade);
BENCHMARK(BM_Vca);
BENCHMARK(BM_Delay);
BENCHMARK(BM_Delay2);
BENCHMARK(BM_CompensatedDelay);
BENCHMARK(BM_Lookahead2);
BENCHMARK(BM_Lookahead2ThenVca);
} // namespace
