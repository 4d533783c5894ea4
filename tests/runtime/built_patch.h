#pragma once
// A patch text built by the graph builder into an audio master of its own
// (44.1 kHz, 96-sample blocks, no shell), and its modules by handle.

#include <string>
#include <vector>

#include <tinyxml.h>

#include "engine/module_factory.h"
#include "engine/zv_audio_master.h"
#include "modules/framework/ug_container.h"
#include "runtime/patch_graph_builder.h"

namespace runtime_test
{
struct BuiltPatch
{
    explicit BuiltPatch(const std::string& patch)
    {
        CModuleFactory::Instance()->initialise_zorvane_modules(true);
        document.Parse(patch.c_str());
        master.setBlockSize(kBlock);
        built = !document.Error() && BuildDspGraph(master, document, {});
    }
    ug_base* module(int handle) { return dynamic_cast<ug_base*>(master.HandleToObject(handle)); }
    // The first module of the type in the top container, by execution voice.
    template <typename Module>
    Module* builtIn()
    {
        std::vector<ug_base*> modules;
        if (auto* top = dynamic_cast<ug_container*>(master.topContainer()))
            top->ExportUgs(modules);
        for (ug_base* m : modules)
            if (auto* found = dynamic_cast<Module*>(m))
                return found;
        return nullptr;
    }
    void process(int blocks = 1)
    {
        std::vector<float> out(kBlock);
        float* outs[] = {out.data(), out.data()};
        for (int i = 0; i < blocks; ++i)
            master.DoProcess_plugin(kBlock, nullptr, outs, 0, 2);
    }

    static constexpr int kBlock = 96;
    TiXmlDocument document;
    ZvAudioMaster master{44100.0f, nullptr, 0};
    bool built = false;
};
} // namespace runtime_test
