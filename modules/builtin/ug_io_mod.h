#pragma once
// "IO Mod": inside a container, the connector to the container's pins seen
// from outside. Its plugs are the ones the patch or the framework add, each
// tied to a plug of the container; it processes nothing.

#include "modules/framework/ug_base.h"

class ug_io_mod : public ug_base
{
public:
    ug_io_mod();
    static ZvModule* CreateObject() { return new ug_io_mod; }
    ug_base* Create() override { return new ug_io_mod; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    int Open() override;
};
