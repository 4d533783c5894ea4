#include "tools/test_support/framework_rig.h"

namespace framework_test
{
MinimalContainer::~MinimalContainer()
{
    for (ug_base* m : modules)
        delete m;
}

void MinimalContainer::adoptModule(ug_base* m)
{
    m->parentContainer = this;
    m->parameterContainer = this;
    m->cpuParent = this;
    m->SetAudioMaster(audioMaster);
    modules.push_back(m);
}

int MinimalContainer::Open()
{
    ug_base::Open();
    for (ug_base* m : modules)
    {
        m->SetAudioMaster(audioMaster);
        m->Open();
    }
    return 0;
}

void MinimalContainer::Close()
{
    for (ug_base* m : modules)
        m->Close();
    ug_base::Close();
}
} // namespace framework_test
