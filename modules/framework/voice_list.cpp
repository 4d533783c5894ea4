/*
 * Runs the build, open and close steps of a container over its voices, handing each step to the
 * modules themselves. Most passes walk a copy of a voice's module list taken by modulesOf, so a
 * step may add modules without upsetting the walk. The copy holds plain pointers, so a step must
 * not delete a module still to be visited.
 */
#include "modules/framework/voice_list.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "modules/framework/ug_base.h"

VoiceList::VoiceList()
{
    voices.push_back(new Voice(0));
}

VoiceList::~VoiceList()
{
    for (Voice* v : voices)
        delete v;
}

void VoiceList::AddUG(Voice* voice, ug_base* module)
{
    // A null voice or module is ignored; a module added twice would be listed and visited twice.
    if (voice && module)
        voice->modules.push_back(module);
}

void VoiceList::RemoveUG(Voice* voice, ug_base* module)
{
    if (!voice)
        return;
    auto& list = voice->modules;
    // Drops every entry for the module and keeps the order of the rest; the module itself is not
    // deleted.
    list.erase(std::remove(list.begin(), list.end(), module), list.end());
}

std::vector<ug_base*> VoiceList::modulesOf(const Voice* voice)
{
    std::vector<ug_base*> list;
    if (!voice)
        return list;
    list.reserve(voice->modules.size());
    for (ZvModule* m : voice->modules)
        list.push_back(static_cast<ug_base*>(m));
    return list;
}

void VoiceList::ExportUgs(std::vector<ug_base*>& out) const
{
    // Appends to what `out` already holds.
    for (const Voice* v : voices)
    {
        for (ZvModule* m : v->modules)
            out.push_back(static_cast<ug_base*>(m));
    }
}

// The passes below add modules to the lists they walk: each walks the modules
// that were there when it began.
void VoiceList::ReRouteContainers()
{
    // The voice list is copied too, so a voice added during the walk cannot invalidate the loop.
    for (const Voice* v : std::vector<Voice*>(voices))
    {
        for (ug_base* m : modulesOf(v))
            m->ReRoutePlugs();
    }
}

void VoiceList::SortAll3()
{
    for (Voice* v : voices)
    {
        // Modules with equal sortOrder keep their relative order: orders 2, 1, 2 become 1, 2, 2
        // with the first 2 still ahead.
        std::stable_sort(v->modules.begin(), v->modules.end(),
                         [](const ZvModule* a, const ZvModule* b) { return a->sortOrder < b->sortOrder; });
    }
}

void VoiceList::OpenAll(IZvAudioMaster* master, bool setVoiceNumbers)
{
    // Without silence optimisation no module may sleep: an event no block
    // ever reaches keeps each one pending.
    const bool keepAwake = master && !master->SilenceOptimisation();
    for (Voice* v : voices)
    {
        for (ug_base* m : modulesOf(v))
        {
            // A module that already has an audio master keeps it.
            if (master && !m->AudioMaster())
                m->SetAudioMaster(master);
            if (setVoiceNumbers && (m->flags & MF_POLYPHONIC))
                m->SetPPVoiceNumber(v->voiceNumber);
            m->Open();
            if (!keepAwake)
                continue;
            if (ZorvaneEvent* e = m->allocateEvent())
            {
                e->timeStamp = INT64_MAX;
                e->eventType = UET_VOICE_KEEP_AWAKE;
                m->AddEvent(e);
            }
        }
        v->opened = true;
    }
}

void VoiceList::CloseAll()
{
    for (Voice* v : voices)
    {
        // Voices that OpenAll has not marked opened are skipped, so a repeated call closes nothing
        // twice.
        if (!v->opened)
            continue;
        for (ug_base* m : modulesOf(v))
            m->Close();
        v->opened = false;
    }
}

ug_base* VoiceList::findIoMod(const Voice* voice)
{
    for (ug_base* m : modulesOf(voice))
    {
        if (m->flags & MF_IO_MODULE)
            return m;
    }
    return nullptr;
}

void VoiceList::PolyphonicSetup(const Voice* voice, bool insertAdders)
{
    const std::vector<ug_base*> modules = modulesOf(voice);
    for (ug_base* m : modules)
    {
        if (m->PPGetActiveFlag())
            m->PPSetUpstream();
    }
    if (!insertAdders)
        return;
    // Starts once the upstream marking is finished, and walks the same copy, so modules inserted
    // here are not visited themselves.
    for (ug_base* m : modules)
        m->InsertVoiceAdders();
}

void VoiceList::SetUnusedPlugs2(const Voice* voice)
{
    for (ug_base* m : modulesOf(voice))
        m->SetUnusedPlugs2();
}
