#pragma once
// What every audio master shares, the top-level one and an oversampler's inner
// one: the execution list with its sleep bits, the pin-buffer pool, the
// bypass registrations, the CPU bookkeeping lists and the event-record pool.

#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "engine/event_processor.h"
#include "engine/module_container.h"
#include "engine/snapshot_sink.h"
#include "engine/zv_audio_master_interface.h"

class AudioMasterBase : public IZvAudioMaster
{
public:
    // Records made before the first block, so that a graph in steady state
    // never has to grow the pool inside the block loop.
    static constexpr int kInitialEventPoolSize = 1024;

    AudioMasterBase();
    ~AudioMasterBase() override;
    AudioMasterBase(const AudioMasterBase&) = delete;
    AudioMasterBase& operator=(const AudioMasterBase&) = delete;

    bool isInCancellationMode() override { return snapshotTimestamp >= 0; }
    void InsertBlockDev(EventProcessor* p) override;
    void SuspendModule(ZvModule* m) override;
    void Wake(EventProcessor* p) override;
    void RegisterModuleDebugger(UgDebugInfo* probe) override;
    void AddCpuParent(ZvModule* module) override;

    void RegisterPin(ZvPlug* plug) override;
    void UnRegisterPin(ZvPlug* plug) override;
    void RegisterConstantPin(ZvPlug* plug, float value) override;
    void RegisterConstantPin(ZvPlug* plug, const char* text) override;
    float getConstantPinVal(ZvPlug* plug) override;
    void RegisterBypassableModule(ZvModule* module) override;
    EventPool* eventPool() override { return &events_; }

    // Carves every registered and constant plug's buffer out of one pool, in
    // execution order; one shared, pre-filled buffer per constant value.
    void AssignPinBuffers();
    void CleanupBypassableModules();

    // Collects the CPU figures of one measurement period and sends every
    // probe's report (editor loop only). Audio thread; never allocates.
    virtual void CpuFunc();

    // One record per module of the execution list that has audio outputs:
    // its id (the object's address), handle, voice, output count and, per
    // output, its connections and block-size samples; a line per record in
    // the names file when there is one. An oversampler's graph follows its
    // record. Into files: off the audio thread.
    void WriteCancellationData(int blockSize, std::FILE* snapshot, std::FILE* names);
    // The same into sinks. Names come from `cache` when it is filled (the
    // block loop: then nothing allocates), are converted and remembered
    // while it fills, and converted without one.
    void WriteCancellationData(int blockSize, SnapshotSink& snapshot, SnapshotSink* names, SnapshotNames* cache);

    // One pass over the execution list.
    void processModules_plugin(int bufferOffset, int sampleFrames);
    void SortAll() { moduleList.SortAll(structureOnly); }

    // The graph's top container; owned and deleted with the audio master.
    void setTopContainer(ZvModule* container);
    ZvModule* topContainer() const { return topContainer_; }
    IZvContainer* topContainerFace() const { return topContainerFace_; }

    EventProcessor* currentModule() const { return currentModule_; }
    const std::vector<float>& pinPool() const { return pinPool_; }

    ModuleContainer moduleList;
    std::vector<EventProcessor*> structureOnly;
    std::vector<UgDebugInfo*> debugProbes;
    std::vector<ZvModule*> cpuParents;
    int32_t cpuPeriod = 1;
    int64_t snapshotTimestamp = -1;

protected:
    // Calls `run` for each awake entry present when the pass began, as the
    // current module. Entries appended during the pass wait for the next one;
    // sleep bits are read afresh because modules wake and suspend each other.
    template <class Run> void forEachAwake(Run&& run)
    {
        passEnd_ = moduleList.size();
        for (int i = 0; i < passEnd_; ++i)
        {
            if (moduleList.isAsleep(i))
                continue;
            EventProcessor* p = moduleList.at(i);
            currentModule_ = p;
            run(p);
        }
    }

    // Deletes the top container and with it the graph; derived destructors
    // call it while their own members still exist.
    void destroyGraph();

    EventProcessor* currentModule_ = nullptr;
    int passEnd_ = 0;

private:
    struct ConstantKeyHash
    {
        size_t operator()(float v) const;
    };
    struct ConstantKeyEqual
    {
        bool operator()(float a, float b) const;
    };

    // Declared first: destroyed after everything that may still hold records.
    EventPool events_{kInitialEventPoolSize};
    ZvModule* topContainer_ = nullptr;
    IZvContainer* topContainerFace_ = nullptr;
    std::vector<ZvPlug*> registeredPins_;
    std::unordered_map<float, std::vector<ZvPlug*>, ConstantKeyHash, ConstantKeyEqual> constantPins_;
    std::vector<float> pinPool_;
    std::vector<ZvModule*> bypassableModules_;
};
