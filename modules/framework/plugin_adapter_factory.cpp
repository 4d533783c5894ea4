/*
 * Gives the registry one shared factory that creates plug-in adapters, registered by a static
 * initialiser at load.
 */
#include "modules/framework/plugin_adapter_factory.h"

#include "modules/framework/ug_plugin3.h"
#include "modules/framework/ug_zmpi.h"
#include "modules/link_anchors.h"

namespace
{
class FrameworkAdapters final : public IPluginAdapterFactory
{
public:
    ZvModule* newClassicAdapter() override { return new ug_plugin3Classic; }

    void attachClassicPlugin(ZvModule* adapter, zmpi::IMpPlugin2* plugin) override
    {
        // An adapter of another type, or null, fails the cast and the plugin stays unattached.
        if (auto* classic = dynamic_cast<ug_plugin3Classic*>(adapter))
            classic->attach(plugin);
    }

    ZvModule* newProcessorAdapter(Module_Info3_internal* description, zmpi::api::IProcessor* processor) override
    {
        return new ug_zmpi(description, processor);
    }
};

FrameworkAdapters& adapters()
{
    // Built on first call, so static initialisers can use it in whatever order they run.
    static FrameworkAdapters factory;
    return factory;
}

// At load, before any patch is built.
[[maybe_unused]] const bool installed = (setPluginAdapterFactory(&adapters()), true);
} // namespace

IPluginAdapterFactory& frameworkPluginAdapters()
{
    return adapters();
}

// Empty, because referencing the symbol is enough to link this object and its initialiser.
void zv_static_library_init_plugin_adapters() {}
