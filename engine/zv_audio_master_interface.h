#pragma once
// How modules, patch managers and oversamplers reach the audio master that
// schedules them.

#include <cstddef>
#include <cstdint>
#include <string>

class EventPool;
class EventProcessor;
class ISpecialIoModule;
class IZvContainer;
class IZvPatchAutomator;
class IZvShellDsp;
class LookupTable;
class UgDebugInfo;
class ZvModule;
class ZvPlug;
class dsp_msg_target;

// 0: one table per plug-in instance; any other value: one per process.
enum SharedLookupScope : int32_t
{
    SLS_ONE_MODULE = 0,
    SLS_ALL_MODULES = 1,
};

class IZvAudioMaster
{
public:
    virtual float SampleRate() = 0;
    virtual int BlockSize() = 0;
    virtual int64_t SampleClock() = 0;
    virtual int getBlockPosition() = 0;
    virtual int64_t NextGlobalStartClock() = 0;
    virtual int64_t BlockStartClock() = 0;
    virtual int latencyCompensationMax() = 0;
    virtual bool SilenceOptimisation() = 0;
    virtual bool isInCancellationMode() = 0;
    virtual void InsertBlockDev(EventProcessor* p) = 0;
    virtual void SuspendModule(ZvModule* m) = 0;
    virtual void Wake(EventProcessor* p) = 0;
    virtual void RegisterDspMsgHandle(dsp_msg_target* object, int handle) = 0;
    virtual void UnRegisterDspMsgHandle(int handle) = 0;
    virtual void AssignTemporaryHandle(dsp_msg_target* object) = 0;
    virtual dsp_msg_target* HandleToObject(int handle) = 0;
    virtual IZvShellDsp* getShell() = 0;
    virtual void ugCreateSharedLookup(const std::wstring& name, LookupTable** table, int sampleRate,
                                      size_t size, bool integerTable, bool create,
                                      SharedLookupScope scope) = 0;
    virtual void ServiceGuiQue() = 0;
    virtual void RegisterPatchAutomator(IZvPatchAutomator* automator) = 0;
    virtual int64_t CalculateOversampledTimestamp(IZvContainer* container, int64_t time) = 0;
    virtual int CallVstHost(int opcode, int index, int value, void* ptr, float opt) = 0;
    virtual void onFadeOutComplete() = 0;
    virtual void RegisterModuleDebugger(UgDebugInfo* probe) = 0;
    virtual void AddCpuParent(ZvModule* module) = 0;
    virtual void SetModuleLatency(int handle, int latency) = 0;
    // Sets aside room for a later SetModuleLatency of the module, so that a
    // report from the running graph allocates nothing. Allocates.
    virtual void ReserveModuleLatency(int /*handle*/) {}
    virtual int RegisterIoModule(ISpecialIoModule* module) = 0;
    // To the host audio-input module, when there is one.
    virtual void setMpeMode(int mode) = 0;

    // Pin buffers and bypass registration, used while a graph is built.
    virtual void RegisterPin(ZvPlug* plug) = 0;
    // Takes the plug out of whichever pool it was registered in.
    virtual void UnRegisterPin(ZvPlug* plug) = 0;
    virtual void RegisterConstantPin(ZvPlug* plug, float value) = 0;
    virtual void RegisterConstantPin(ZvPlug* plug, const char* text) = 0;
    virtual float getConstantPinVal(ZvPlug* plug) = 0;
    virtual void RegisterBypassableModule(ZvModule* module) = 0;

    // Where the graph's event records come from; null for plain new.
    virtual EventPool* eventPool() = 0;

    virtual ~IZvAudioMaster() = default;
};
