#pragma once
// A container run at a whole multiple of the host rate. The oversampler is a
// module of the outer graph whose plugs mirror the inner container's, and the
// audio master of everything inside: it answers the clock and rate questions
// itself (the outer rate times the factor, its own inner clock) and forwards
// the rest to the outer master. Its input stage up-samples what comes in, its
// output stage filters and decimates what leaves; both live in the inner
// container.
//
// Real-time contract: building (Setup1, Setup2, routePatchCableOut,
// ReRoutePlugs, Clone) and Open run on the build thread and allocate;
// DoProcess, the relays and the inner-master answers run on the audio thread
// and never allocate.

#include <cstdint>
#include <vector>

#include "engine/audio_master_base.h"
#include "modules/framework/container_services.h"
#include "modules/framework/ug_base.h"
#include "modules/framework/ug_oversampler_io.h"

class DspPatchManagerProxy;

class ug_oversampler : public ug_base,
                       public AudioMasterBase,
                       public IInnerAudioMaster,
                       public IOversamplerStageOwner,
                       public IOversamplerCables,
                       public IZvOversampler
{
public:
    // Inner-container plugs below this index have no stage partner.
    static constexpr int kFirstMirroredPlug = 3;

    ug_oversampler();
    ~ug_oversampler() override;

    ug_base* Create() override { return new ug_oversampler; }
    ug_base* Clone(CUGLookupList& lookup) override;

    // Building (build thread). The inner container is owned from here on;
    // the builder sets it up with innerMaster() before Setup1.
    void setInnerContainer(ug_container* container);
    ug_container* innerContainer() const { return inner_; }
    IZvAudioMaster* innerMaster() { return static_cast<AudioMasterBase*>(this); }
    void Setup1(int factor, int filterSetting, bool pad);
    // Routes the container's plugs through the stages, then finishes the
    // inner container (PostBuildStuff).
    void Setup2(bool setUnusedPlugs);
    void CreatePatchManagerProxy();
    UPlug* routePatchCableOut(UPlug* innerPlug) override;
    void ReRoutePlugs() override;

    // Module side.
    int Open() override;
    void Close() override;
    void Resume() override;
    void Wake() override;
    // Audio thread; never allocates.
    void DoProcess(int bufferOffset, int sampleFrames) override;
    void onSetPin(int64_t, UPlug*, state_type) override {}
    float OnCpuMeasure(float measurement) override;
    int calcDelayCompensation() override;
    int calcReportedLatency() override;
    void SetPPVoiceNumber(int voiceNumber) override;
    void IterateContainersDepthFirst(std::function<void(ug_container*)>& visit) override;

    // What left the inner graph, sent on an oversampler plug at the outer
    // time. Audio thread; never allocates.
    void RelayOutGoingEvent(UPlug* plug, ZorvaneEvent* e) override;
    void RelayOutGoingState(int64_t innerTime, UPlug* plug, state_type state) override;

    // The inner master, as the inner modules see it: the outer rate times
    // the factor, and blocks of the outer master's size, so that an outer
    // block runs `factor` inner blocks.
    float SampleRate() override;
    int BlockSize() override;
    int64_t SampleClock() override { return innerClock; }
    int getBlockPosition() override;
    int64_t NextGlobalStartClock() override { return nextBlockStartClock; }
    int64_t BlockStartClock() override { return blockStartClock; }
    int latencyCompensationMax() override;
    bool SilenceOptimisation() override;
    void InsertBlockDev(EventProcessor* p) override;
    using AudioMasterBase::Wake;
    void RegisterDspMsgHandle(dsp_msg_target* object, int handle) override;
    void UnRegisterDspMsgHandle(int handle) override;
    void AssignTemporaryHandle(dsp_msg_target* object) override;
    dsp_msg_target* HandleToObject(int handle) override;
    IZvShellDsp* getShell() override;
    void ugCreateSharedLookup(const std::wstring& name, LookupTable** table, int sampleRate, size_t size,
                              bool integerTable, bool create, SharedLookupScope scope) override;
    void ServiceGuiQue() override {}
    void RegisterPatchAutomator(IZvPatchAutomator* automator) override;
    int64_t CalculateOversampledTimestamp(IZvContainer* container, int64_t time) override;
    int CallVstHost(int opcode, int index, int value, void* ptr, float opt) override;
    void onFadeOutComplete() override;
    void SetModuleLatency(int handle, int latency) override;
    void ReserveModuleLatency(int handle) override;
    // Inner I/O modules are never the host's.
    int RegisterIoModule(ISpecialIoModule*) override { return 1; }
    void setMpeMode(int mode) override;
    // Pin buffers, bypass registrations and event records are the outer
    // master's: one pool for the whole graph, filled when it opens.
    void RegisterPin(ZvPlug* plug) override;
    void UnRegisterPin(ZvPlug* plug) override;
    void RegisterConstantPin(ZvPlug* plug, float value) override;
    void RegisterConstantPin(ZvPlug* plug, const char* text) override;
    float getConstantPinVal(ZvPlug* plug) override;
    void RegisterBypassableModule(ZvModule* module) override;
    EventPool* eventPool() override;

    // IInnerAudioMaster
    ug_base* ownerModule() override { return this; }

    // IZvOversampler (the patch-manager proxy's view)
    int oversamplingFactor() override { return factor; }
    int64_t oversamplingClockOffset() override { return clockOffset; }
    IDspPatchManager* oversamplerPatchManager() override { return get_patch_manager(); }
    AudioMasterBase* innerAudioMaster() override { return this; }

    int32_t factor = 0;
    int32_t filterSetting = 0;
    int64_t innerClock = 0;
    int64_t blockStartClock = 0;
    int64_t nextBlockStartClock = 0;
    int64_t chunkEndClock = 0;
    int64_t clockOffset = 0;
    ug_oversampler_out* outputStage = nullptr; // owned by the inner container
    ug_oversampler_in* inputStage = nullptr;   // owned by the inner container
    // Per oversampler plug, the stage plug standing for it inside; null for
    // plugs without a partner.
    std::vector<UPlug*> proxies;
    DspPatchManagerProxy* patchManagerProxy = nullptr; // owned by the inner container
    int32_t innerBlockPosition = 0;

private:
    // Runs the inner graph over `outerFrames` outer samples, in chunks cut
    // where inner blocks end.
    void runInner(int outerFrames);
    void setStagePositions(int position);
    void recomputeClockOffset();
    // Gives a stage its owner, factor and audio master and adds it inside.
    void attachStage(ug_oversampler_io* stage);
    // The clone's plug mapping and stages (Clone's Setup1b).
    void Setup1b(int factor, int filterSetting, bool pad, const ug_oversampler& original);
    // A stage plug of the inner container's plug `index` (from 3 on) and
    // the running number of its direction.
    void mirrorPlug(int index, int& inputs, int& outputs, bool withPartner);

    IZvAudioMaster* outer() const { return audioMaster; }

    ug_container* inner_ = nullptr; // the inner master's top container
    // The outer master's block size, read at open: the inner modules ask for
    // the block size at every call, and a master keeps its block size for
    // its whole life.
    int blockSize_ = 0;
    bool timedProcessing_ = false;  // the shell runs inside the editor
};
