#pragma once
// The engine shell as the audio master and the modules see it: queues to and
// from the controller, file names, latency and parameter reports.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sdk/core/raw_view.h"

class ISpecialIoModule;
class ZvAudioMaster;

namespace zmpi::hosting
{
class IWriteableQue;
class QueClient;
} // namespace zmpi::hosting

class IZvShellDsp
{
public:
    virtual zmpi::hosting::IWriteableQue* MessageQueToGui() = 0;
    virtual void ServiceDspRingBuffers() = 0;
    virtual void ServiceDspWaiters2(int sampleFrames) = 0;
    virtual void RequestQue(zmpi::hosting::QueClient* client, bool noWait) = 0;
    virtual void NeedTempo() = 0;
    virtual std::wstring ResolveFilename(const std::wstring& name, const std::wstring& extension) = 0;
    virtual std::wstring getDefaultPath(const std::wstring& extension) = 0;
    virtual void DoAsyncRestart() = 0;
    virtual void OnSaveStateDspStalled() = 0;
    virtual void OnFadeOutComplete() = 0;
    virtual int ZvMessageBox(const wchar_t* text, const wchar_t* caption, int flags) = 0;
    virtual std::unordered_map<int32_t, int32_t>& GetModuleLatencies() = 0;
    // Pin default changes keyed by module handle << 32 | plug index; null when none.
    virtual const std::unordered_map<int64_t, std::string>* getExtraPinDefaultChanges() { return nullptr; }
    virtual int RegisterIoModule(ISpecialIoModule* module) = 0;
    virtual void onSetParameter(int handle, int field, RawView value, int voice) = 0;
    virtual void EnableIgnoreProgramChange() = 0;
    virtual bool isEditor() = 0;
    virtual void SetCancellationMode() = 0;
    virtual void Clear() = 0;
    // The id of the plug-in the shell runs in, written into preset states;
    // -1 when the shell knows of no plug-in.
    virtual int32_t pluginId() { return -1; }
    // The key of this instance's shared lookup tables: never 0 and never
    // another shell's, also not one's that ended (a new shell may take its
    // address, and tables live until the process ends). Any thread.
    virtual uint64_t sharedLookupOwner() const = 0;

protected:
    ~IZvShellDsp() = default;
};

// Run states of the shell.
enum class ShellRunState : int32_t
{
    Idle = 0,
    Rebuilt = 1,
    Running = 3,
    FadedOut = 4,
    Stopped = 5,
};

// The shell's own state, shared by every concrete shell: the run state, the
// current graph and the module latencies, which outlive every rebuild.
class ZvShellDsp : public IZvShellDsp
{
public:
    ZvShellDsp();
    virtual ~ZvShellDsp();
    ZvShellDsp(const ZvShellDsp&) = delete;
    ZvShellDsp& operator=(const ZvShellDsp&) = delete;

    void OnFadeOutComplete() override;
    std::unordered_map<int32_t, int32_t>& GetModuleLatencies() override { return moduleLatencies_; }
    void Clear() override { moduleLatencies_.clear(); }

    ShellRunState runState() const { return runState_.load(std::memory_order_acquire); }
    uint64_t sharedLookupOwner() const override { return sharedLookupOwner_; }

protected:
    std::atomic<ShellRunState> runState_{ShellRunState::Idle};
    std::unique_ptr<ZvAudioMaster> audioMaster_;
    std::thread rebuildThread_;
    std::vector<std::pair<int32_t, std::string>> savedPresetStates_;
    std::unordered_map<int32_t, int32_t> moduleLatencies_;

private:
    const uint64_t sharedLookupOwner_;
};
