#pragma once
// "ZV Default Setter": the source of the default values of a container's
// unconnected inputs. Each defaulted input gets an output plug of it (added
// while the graph is built); the setter sends every value at the first
// sample and then sleeps. An input it feeds counts as unconnected
// (UPlug::HasNonDefaultConnection).

#include "modules/framework/ug_base.h"

class ug_default_setter : public ug_base
{
public:
    ug_default_setter();
    static ZvModule* CreateObject() { return new ug_default_setter; }
    ug_base* Create() override { return new ug_default_setter; }
    // The copy holds the same values.
    ug_base* Clone(CUGLookupList& lookup) override;
    int Open() override;
};
