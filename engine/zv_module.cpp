/*
 * Implements the shared base of plugs, voices and modules: a voice owns its modules and a module
 * its plugs, while opening and sleeping are reported to the audio master.
 */
#include "engine/zv_module.h"

#include "engine/zv_audio_master_interface.h"

void ZvPlug::AssignBuffer(float* b)
{
    // Goes one connection deep; plugs connected beyond those keep their buffer.
    buffer = b;
    for (ZvPlug* other : connections)
        other->buffer = b;
}

Voice::~Voice()
{
    for (ZvModule* m : modules)
        delete m;
}

ZvModule::~ZvModule()
{
    for (ZvPlug* p : plugs)
        delete p;
}

int ZvModule::Open()
{
    if (audioMaster)
        audioMaster->InsertBlockDev(this);
    flags |= UGF_OPEN;
    if (ZorvaneEvent* e = allocateEvent())
    {
        e->timeStamp = 0;
        e->eventType = UET_GRAPH_START;
        AddEvent(e, -1);
    }
    return 0;
}

void ZvModule::Close()
{
    flags &= ~UGF_OPEN;
}

void ZvModule::HandleEvent(ZorvaneEvent* e)
{
    if (e->eventType == UET_RUN_FUNCTION2)
        CallDelayed(e);
}

IDspPatchManager* ZvModule::get_patch_manager()
{
    return parentContainer ? parentContainer->get_patch_manager() : nullptr;
}

void ZvModule::AddPlug(ZvPlug* p)
{
    p->plugIndex = static_cast<int16_t>(plugs.size());
    plugs.push_back(p);
}

void ZvModule::SleepMode()
{
    // Pending events keep the module awake, and a sleeping one is not suspended twice.
    if (eventsPending() || sleeping)
        return;
    if (audioMaster)
        audioMaster->SuspendModule(this);
    sleeping = true;
}
