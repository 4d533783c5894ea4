#include "engine/persistance_factory.h"

#include "engine/dsp_patch_parameter.h"

PersistanceFactory* PersistanceFactory::Instance()
{
    static PersistanceFactory factory;
    return &factory;
}

PersistanceFactory::~PersistanceFactory()
{
    for (auto& [id, registrar] : registrars)
        delete registrar;
}

bool PersistanceFactory::ZVRegisterClass(int typeId, PersistanceRegister_base* registrar)
{
    if (!registrar || registrars.count(typeId))
        return false;
    registrars.emplace(typeId, registrar);
    return true;
}

dsp_patch_parameter_base* PersistanceFactory::CreateObject(int typeId)
{
    const auto it = registrars.find(typeId);
    return it == registrars.end() ? nullptr : it->second->CreateObject();
}

namespace
{
// Registered here, beside the factory, so that whoever uses the factory links
// the registrations too. Each class registers twice under its id; the second
// attempt finds the id taken and changes nothing.
template <typename Class>
bool registerParameterClass()
{
    constexpr int id = DatatypeToId<Class>::DataTypeId();
    auto* registrar = new PersistanceRegister<Class, id>();
    PersistanceFactory* factory = PersistanceFactory::Instance();
    const bool added = factory->ZVRegisterClass(id, registrar);
    factory->ZVRegisterClass(id, registrar);
    if (!added)
        delete registrar;
    return added;
}

const bool registered[] = {
    registerParameterClass<dsp_parameter_text8>(),  registerParameterClass<dsp_parameter_filename>(),
    registerParameterClass<dsp_parameter_enum>(),   registerParameterClass<dsp_parameter_float>(),
    registerParameterClass<dsp_parameter_bool>(),   registerParameterClass<dsp_parameter_int>(),
    registerParameterClass<dsp_parameter_blob>(),   registerParameterClass<dsp_parameter_text>(),
};
} // namespace
