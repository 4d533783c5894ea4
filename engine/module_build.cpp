// Building module instances from their descriptions.

#include "engine/module_info.h"
#include "engine/plugin_adapters.h"
#include "engine/zv_module.h"
#include "sdk/zmpi/api.h"
#include "sdk/zmpi/mp_interfaces.h"

namespace
{
// A new plug-in object of either interface family, asked for its faces
// through its own family's root.
class PluginObject
{
public:
    // Takes over one reference, which the destructor releases. At most one of the two pointers is
    // set, and the null one decides which root query() asks.
    explicit PluginObject(zmpi::IMpUnknown* classic) : classic_(classic) {}
    explicit PluginObject(zmpi::api::IUnknown* newer) : newer_(newer) {}
    ~PluginObject()
    {
        if (classic_ != nullptr)
            classic_->release();
        if (newer_ != nullptr)
            newer_->release();
    }
    // A copy would release the same reference a second time.
    PluginObject(const PluginObject&) = delete;
    PluginObject& operator=(const PluginObject&) = delete;

    bool exists() const { return classic_ != nullptr || newer_ != nullptr; }

    template <class Face>
    Face* query(const zmpi::api::Guid& iid)
    {
        // Requires exists(), since a null classic_ sends the call to newer_ unchecked. A returned
        // face has its own reference, which the caller must release.
        void* face = nullptr;
        const int32_t result =
            classic_ != nullptr ? classic_->queryInterface(iid, &face) : newer_->queryInterface(&iid, &face);
        return result == zmpi::MP_OK ? static_cast<Face*>(face) : nullptr;
    }

private:
    zmpi::IMpUnknown* classic_ = nullptr;
    zmpi::api::IUnknown* newer_ = nullptr;
};
} // namespace

ZvModule* Module_Info::BuildSynthOb()
{
    if (dspFactory == nullptr)
        return nullptr;
    ZvModule* module = dspFactory();
    if (module != nullptr)
    {
        module->moduleInfo = this;
        module->latency = latency;
    }
    return module;
}

void Module_Info::listPinsOfTemporaryInstance()
{
    if (dspFactory == nullptr)
        return;
    // Calls the factory directly, so an overriding BuildSynthOb plays no part here. SetupPlugs_pt2
    // deletes the instance.
    ZvModule* instance = dspFactory();
    if (instance == nullptr)
        return;
    instance->moduleInfo = this;
    instance->latency = latency;
    SetupPlugs_pt2(instance);
}

void Module_Info::SetupPlugs_pt2(ZvModule* instance)
{
    if (instance == nullptr)
        return;
    std::vector<InterfaceObject*> pins;
    instance->ListInterface2(pins);
    // The instance is owned here and goes before its pins are used, so ListInterface2 must not
    // hand out objects that die with it.
    delete instance;
    SetupPlugsFromList(pins);
}

void Module_Info::SetupPlugs()
{
    SetupPlugs_pt2(BuildSynthOb());
    dspPinsRegistered = true;
}

ZvModule* Module_Info3_internal::BuildSynthOb()
{
    // The processing part, subtype 0.
    const auto it = pluginConstructors.find(0);
    if (it == pluginConstructors.end())
        return nullptr;
    const Constructor& constructor = it->second;
    // A classic constructor takes precedence over a newer one. With neither, the null pointer
    // makes exists() false.
    PluginObject object = constructor.classic ? PluginObject(constructor.classic())
                                              : PluginObject(constructor.newer ? constructor.newer() : nullptr);
    if (!object.exists())
        return nullptr;

    IPluginAdapterFactory* adapters = pluginAdapterFactory();
    ZvModule* module = nullptr;

    // The classic face is asked for first, and the processor face only if that fails.
    if (auto* plugin = object.query<zmpi::IMpPlugin2>(zmpi::MP_IID_PLUGIN2))
    {
        module = adapters ? adapters->newClassicAdapter() : nullptr;
        if (module != nullptr)
        {
            // Filled in before the plug-in is attached, so that the attach call already finds them
            // set.
            module->moduleInfo = this;
            module->flags = instanceFlags;
            module->latency = latency;
            adapters->attachClassicPlugin(module, plugin);
        }
        // Gives back the reference from query(), even when no adapter was made; the object's own
        // reference goes when this method returns.
        plugin->release();
    }
    else if (auto* processor = object.query<zmpi::api::IProcessor>(zmpi::api::IProcessor::guid))
    {
        // This factory call receives the processor itself, so there is no separate attach step.
        module = adapters ? adapters->newProcessorAdapter(this, processor) : nullptr;
        if (module != nullptr)
        {
            module->moduleInfo = this;
            module->flags = instanceFlags;
            module->latency = latency;
        }
        processor->release();
    }

    // The adapter holds the only reference left.
    return module;
}
