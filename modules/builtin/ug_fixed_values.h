#pragma once
// "Fixed Values" and its typed forms: constant sources with as many outputs
// as the patch gives them, each holding the value stored as its default.
// They send their values once as the graph starts and then sleep for good.

#include "modules/framework/ug_base.h"

// Volts.
class ug_fixed_values : public ug_base
{
public:
    static ZvModule* CreateObject() { return new ug_fixed_values; }
    ug_base* Create() override { return new ug_fixed_values; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    int Open() override;
    ug_base* Clone(CUGLookupList& lookup) override;
};

// Text, float, int and bool; every output has storage for its value.
class ug_fixed_values_base : public ug_base
{
public:
    explicit ug_fixed_values_base(EPlugDataType datatype) : datatype_(datatype) {}
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    int Open() override;
    ug_base* Clone(CUGLookupList& lookup) override;
    void SetupDynamicPlugs() override;

private:
    EPlugDataType datatype_;
};

template <EPlugDataType Datatype> class ug_fixed_values_typed : public ug_fixed_values_base
{
public:
    ug_fixed_values_typed() : ug_fixed_values_base(Datatype) {}
    static ZvModule* CreateObject() { return new ug_fixed_values_typed; }
    ug_base* Create() override { return new ug_fixed_values_typed; }
};

using ug_fixed_values_text = ug_fixed_values_typed<DT_TEXT>;
using ug_fixed_values_float = ug_fixed_values_typed<DT_FLOAT>;
using ug_fixed_values_int = ug_fixed_values_typed<DT_INT>;
using ug_fixed_values_bool = ug_fixed_values_typed<DT_BOOL>;
