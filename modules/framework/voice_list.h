#pragma once
// The voices of a container, each an ordered list of the modules it owns.
// Voice 0 always exists and holds every module added before voices are
// cloned. Note allocation and the cloning of per-voice copies belong to the
// voice allocator; here are the steps the container's build passes take voice
// by voice.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/voice_allocator.h"
#include "engine/zv_module.h"

class IZvAudioMaster;
class ug_base;
class ug_container;

class VoiceList : public VoiceAllocator
{
public:
    VoiceList();
    ~VoiceList() override;
    VoiceList(const VoiceList&) = delete;
    VoiceList& operator=(const VoiceList&) = delete;

    // The module joins the last voice.
    void AddUG(Voice* voice, ug_base* module);
    // Takes the module out of the voice's list; the caller owns it then.
    static void RemoveUG(Voice* voice, ug_base* module);
    // Every module of every voice, in voice and list order.
    void ExportUgs(std::vector<ug_base*>& out) const;
    static std::vector<ug_base*> modulesOf(const Voice* voice);
    void ReRouteContainers();
    // Sorts each voice's modules into execution order.
    void SortAll3();
    // Opens every voice's modules; with `setVoiceNumbers` each polyphonic
    // module first takes its voice's number.
    void OpenAll(IZvAudioMaster* master, bool setVoiceNumbers);
    void CloseAll();
    // The first module of the voice flagged as I/O module.
    static ug_base* findIoMod(const Voice* voice);
    // Upstream marking from every module a polyphonic signal reaches, then
    // the voice mutes and adders when `insertAdders`.
    static void PolyphonicSetup(const Voice* voice, bool insertAdders);
    static void SetUnusedPlugs2(const Voice* voice);
    // Copies of the voice's polyphonic modules, one voice each; the voice
    // allocator does this for a polyphonic container.
    virtual void CloneVoices() {}
    // Wakes the voice when it is suspended, free for a new note.
    virtual void refreshVoice(int voiceIndex)
    {
        if (Voice* v = voice(voiceIndex))
            refresh(*v);
    }
    // Set by a module carrying the voice-cloning flag: the container clones
    // its polyphonic modules into voices.
    bool clonesVoices = false;

    Voice* voice(int index) const
    {
        return index >= 0 && index < static_cast<int>(voices.size()) ? voices[static_cast<size_t>(index)] : nullptr;
    }
};
