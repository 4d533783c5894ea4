/*
 * Carries the constants held by a module's outputs over to its clone, and sends them out when such
 * a module opens. Audio constants are kept by the audio master and other values in the plug's own
 * buffer, so both loops branch on the data type.
 */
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
            // The pin's existing registration is dropped first, so that it is not held twice.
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

ug_base* cloneHoldingConstants(ug_base& original, CUGLookupList& lookup)
{
    // The qualified call bypasses overrides, so a module's own Clone can call this function
    // without recursing.
    ug_base* copy = original.ug_base::Clone(lookup);
    if (copy)
        copyConstantOutputs(*copy, original);
    return copy;
}

int openSendingOnce(ug_base& module)
{
    const int result = module.ug_base::Open();
    // Set after the base Open, so that nothing chosen there replaces it.
    module.SET_PROCESS_FUNC(&ug_base::process_sleep);
    for (int i = 0; i < module.plugCount(); ++i)
    {
        UPlug* p = module.GetPlug(i);
        if (!p->isOutput())
            continue;
        if (p->datatype == DT_AUDIO)
            p->TransmitState(module.m_clock, ST_ONE_OFF);
        else
            module.SendPinsCurrentValue(module.m_clock, p);
    }
    return result;
}
