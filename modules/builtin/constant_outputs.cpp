#include "modules/builtin/constant_outputs.h"

#include <algorithm>

void copyConstantOutputs(ug_base& copy, ug_base& original)
{
    IZvAudioMaster* master = copy.OutermostAudioMaster();
    const int count = std::min(copy.plugCount(), original.plugCount());
    for (int i = 0; i < count; ++i)
    {
        UPlug* to = copy.GetPlug(i);
        UPlug* from = original.GetPlug(i);
        if (!to->isOutput() || to->datatype != from->datatype)
            continue;
        if (to->datatype == DT_AUDIO)
        {
            if (!master)
                continue;
            master->UnRegisterPin(to);
            master->RegisterConstantPin(to, master->getConstantPinVal(from));
            to->io_variable = &to->buffer;
        }
        else
        {
            to->CreateBuffer();
            to->CloneBufferValue(*from);
        }
    }
}
