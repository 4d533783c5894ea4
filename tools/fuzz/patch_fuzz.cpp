// libFuzzer entry: any bytes as a patch description (what "--patch" hands
// the engine shell), built and run for a few blocks of a loud signal.
// - A patch the shell refuses says why, and its blocks are silence.
// - A patch it builds runs: every output sample is finite.
// Nesting, unknown modules and sizes are bounded before anything is built
// (the sanitizers and -malloc_limit_mb check).

#include "engine/message_box.h"
#include "engine/module_factory.h"
#include "runtime/patch_graph_builder.h"
#include "runtime/synth_runtime.h"
#include "tools/fuzz/fuzz_support.h"
#include "tools/test_support/engine_rig.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
using vt_fuzz::require;

void quiet(const std::wstring&, const std::wstring&, int32_t) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        setMessageBoxHook(&quiet);
        CModuleFactory::Instance()->initialise_zorvane_modules(true);
        return true;
    }();
    (void)ready;
    const std::string text(reinterpret_cast<const char*>(data), size);
    SynthRuntime shell(BuildDspGraph, [&text] { return text; });
    shell.setDiagnosticPaths({}, {});
    engine_test::FakeServices services;
    // Offline: the build runs here, not on a worker.
    shell.prepareToPlay(&services, 44100, 64, false);
    if (shell.buildFailed())
        require(!shell.buildError().empty(), "a refused patch says why");

    std::vector<float> inL(64), inR(64), outL(64), outR(64);
    const float* ins[] = {inL.data(), inR.data()};
    float* outs[] = {outL.data(), outR.data()};
    for (int block = 0; block < 8; ++block)
    {
        for (int i = 0; i < 64; ++i)
        {
            inL[i] = 1.5f * std::sin(0.05f * static_cast<float>(block * 64 + i));
            inR[i] = -inL[i];
        }
        int64_t silent = 0;
        shell.process(64, ins, outs, 2, 2, 0, silent);
        for (int i = 0; i < 64; ++i)
        {
            require(std::isfinite(outL[i]) && std::isfinite(outR[i]), "every output sample is finite");
            if (shell.buildFailed())
                require(outL[i] == 0.0f && outR[i] == 0.0f, "a refused patch plays silence");
        }
    }
    return 0;
}
