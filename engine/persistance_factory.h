#pragma once
// Creates processing-side parameters by the "DataType" id of their patch
// element. Each parameter class registers itself when the program starts.

#include <map>

class dsp_patch_parameter_base;

class PersistanceRegister_base
{
public:
    virtual ~PersistanceRegister_base() = default;
    virtual dsp_patch_parameter_base* CreateObject() = 0;
};

template <typename Class, int Id>
class PersistanceRegister : public PersistanceRegister_base
{
public:
    dsp_patch_parameter_base* CreateObject() override { return new Class(); }
};

class PersistanceFactory
{
public:
    static PersistanceFactory* Instance();

    ~PersistanceFactory();

    // False, changing nothing, when the id is taken; otherwise the factory
    // owns the registrar from now on.
    bool ZVRegisterClass(int typeId, PersistanceRegister_base* registrar);
    // Null for an id nobody registered.
    dsp_patch_parameter_base* CreateObject(int typeId);

private:
    PersistanceFactory() = default;

    std::map<int, PersistanceRegister_base*> registrars;
};
