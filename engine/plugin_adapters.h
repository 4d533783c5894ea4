#pragma once
// Plug-in modules run in the graph inside an adapter module of the module
// framework: ug_plugin3 for the classic interface, ug_zmpi for the newer one.
// The framework, which builds on the engine core, installs the factory of
// those adapters; until it does, plug-in modules build nothing.

class Module_Info3_internal;
class ZvModule;
namespace zmpi
{
class IMpPlugin2;
namespace api
{
class IProcessor;
}
} // namespace zmpi

class IPluginAdapterFactory
{
public:
    // A classic adapter in its default state.
    virtual ZvModule* newClassicAdapter() = 0;
    // Hands the adapter its plug-in: the adapter keeps the pointer with a
    // reference of its own and calls the plug-in's setHost with its host face.
    virtual void attachClassicPlugin(ZvModule* adapter, zmpi::IMpPlugin2* plugin) = 0;
    // An adapter around a processor of the newer interface; it takes its own
    // reference.
    virtual ZvModule* newProcessorAdapter(Module_Info3_internal* description, zmpi::api::IProcessor* processor) = 0;

protected:
    ~IPluginAdapterFactory() = default;
};

// Any thread; returns the factory it replaces. Null removes it.
IPluginAdapterFactory* setPluginAdapterFactory(IPluginAdapterFactory* factory) noexcept;
IPluginAdapterFactory* pluginAdapterFactory() noexcept;
