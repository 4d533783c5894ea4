/*
 * Keeps one adapter factory pointer for the whole program in an atomic, so it can be swapped and
 * read from different threads.
 */
#include "engine/plugin_adapters.h"

#include <atomic>

namespace
{
std::atomic<IPluginAdapterFactory*>& installedFactory()
{
    static std::atomic<IPluginAdapterFactory*> factory{nullptr};
    return factory;
}
} // namespace

IPluginAdapterFactory* setPluginAdapterFactory(IPluginAdapterFactory* factory) noexcept
{
    return installedFactory().exchange(factory);
}

IPluginAdapterFactory* pluginAdapterFactory() noexcept
{
    return installedFactory().load();
}
