// The product modules in the process-wide registry: filed at load under
// their ids, created through it, and described by the module database with
// the pins the modules register.

#include "engine/module_factory.h"
#include "modules/product/product_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace product_test;

// Opens a module made by the registry, with the host pins of the database
// entry, and returns it (one reference) with the pins it registered.
MpPluginBase* openFromRegistry(const std::wstring& id, ProductHost& host)
{
    zmpi::IMpUnknown* object = CModuleFactory::Instance()->Create(0, id);
    if (!object)
        return nullptr;
    void* face = nullptr;
    object->queryInterface(zmpi::MP_IID_PLUGIN2, &face);
    object->release();
    auto* plugin = static_cast<zmpi::IMpPlugin2*>(face);
    if (!plugin)
        return nullptr;
    plugin->setHost(static_cast<zmpi::IMpHost*>(&host));
    plugin->open();
    return dynamic_cast<MpPluginBase*>(plugin);
}

TEST(ProductRegistry, EveryModuleIsFiledAtLoadAndCreatedByIt)
{
    for (const auto& entry : allProductModules())
    {
        const auto name = testing::PrintToString(std::wstring(entry.id));
        ASSERT_NE(CModuleFactory::Instance()->GetById(entry.id), nullptr) << name;
        ProductHost host;
        MpPluginBase* module = openFromRegistry(entry.id, host);
        ASSERT_NE(module, nullptr) << name;
        EXPECT_EQ(static_cast<zmpi::IMpPlugin2*>(module)->release(), 0) << name;
    }
}

TEST(ProductRegistry, DatabaseEntriesMatchTheRegisteredPins)
{
    CModuleFactory* registry = CModuleFactory::Instance();
    registry->RegisterExternalPluginsXmlOnce(nullptr);
    ASSERT_TRUE(registry->databaseLoaded());

    // The converters and the integrator have no entry.
    const std::vector<std::wstring> withoutEntry = {L"ZV Integrator", L"ZV ms2factor", L"ZV factor2ms"};
    for (const auto& entry : allProductModules())
    {
        const std::wstring id = entry.id;
        const auto name = testing::PrintToString(id);
        const Module_Info* info = registry->GetById(id);
        ASSERT_NE(info, nullptr) << name;
        const auto& described = info->getDspPins();
        if (std::find(withoutEntry.begin(), withoutEntry.end(), id) != withoutEntry.end())
        {
            EXPECT_TRUE(described.empty()) << name;
            continue;
        }

        // The host hands the module the entry's pins, as the engine does.
        ProductHost host;
        host.hasPinList = true;
        for (int32_t i = 0; i < static_cast<int32_t>(described.size()); ++i)
        {
            const InterfaceObject* pin = info->getPinDescriptionById(i);
            ASSERT_NE(pin, nullptr) << name << " pin " << i;
            host.pinList.push_back({i, pin->GetDirection(), pin->GetDatatype()});
        }
        MpPluginBase* module = openFromRegistry(id, host);
        ASSERT_NE(module, nullptr) << name;

        int32_t registered = 0;
        while (module->getPin(registered))
            ++registered;
        EXPECT_EQ(registered, static_cast<int32_t>(described.size())) << name;
        for (const auto& pin : host.pinList)
        {
            const MpPinBase* own = module->getPin(pin.id);
            if (!own)
                continue;
            EXPECT_EQ(own->getDirection(), pin.direction) << name << " pin " << pin.id;
            EXPECT_EQ(own->getDatatype(), pin.datatype) << name << " pin " << pin.id;
        }
        static_cast<zmpi::IMpPlugin2*>(module)->release();
    }
}
} // namespace
