#pragma once
// The engine shell: the object through which the plug-in drives the engine.
// It decides when the graph is rebuilt, carries parameter state from an old
// graph to its replacement, runs the run-state machine per host block and
// restarts on a thread of its own.
//
// Threads: construction, prepareToPlay, getLatencySamples, setPresetUnsafe,
// ClearDelaysUnsafe and destruction on the host's main thread; process on
// the audio thread; the rebuild worker (started at prepare) closes and
// replaces the master after a restart's fade-out, builds the new graph,
// restores the old one's state into it, opens it and reports its latency,
// and closes the master after a stop's fade-out. process hands either to the
// worker and takes the ready graph back through atomics alone; a new build
// waits for the worker to finish, and destruction joins it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/snapshot_outbox.h"
#include "engine/zv_shell_dsp.h"
#include "sdk/queue/queued_users.h"

class DawPresetView;
class IProcessorMessageQues;
class IShellServices;
class TiXmlDocument;

class SynthRuntime : public ZvShellDsp
{
public:
    using PresetStates = std::vector<std::pair<int32_t, std::string>>;
    // Builds the graph of the patch into a new audio master; false when the
    // patch gives no playable graph. May throw (a feedback loop, for one).
    using GraphBuilder = std::function<bool(ZvAudioMaster&, TiXmlDocument&, const PresetStates&)>;
    // The patch description's text, scrambled or plain.
    using PatchSource = std::function<std::string()>;

    SynthRuntime(GraphBuilder builder, PatchSource patch);
    ~SynthRuntime() override;

    // Main thread; allocates. Rebuilds when there is no graph yet, the rate
    // or the engine block size changed, or rendering turned offline.
    void prepareToPlay(IShellServices* services, int sampleRate, int hostBlockSize, bool realtime);
    // Audio thread; never allocates or locks while realtime, a restart
    // included. Offline a restart's faded-out block builds and opens the new
    // graph itself. Flush-to-zero for its duration.
    void process(int sampleFrames, const float* const* inputs, float* const* outputs, int numInputs,
                 int numOutputs, int64_t inputSilentBits, int64_t& outputSilentBits);

    // Audio thread, before the block's host automation reaches the graph:
    // a preset handed over since the last block becomes the graph's now, so
    // that what the host changed after it stays on top of it. Never
    // allocates or locks; `process` takes what is left.
    void takePendingPreset();

    int getLatencySamples();
    // Any thread; the preset must stay valid until the next block has begun
    // and ended. A block takes the pending preset with a sequentially
    // consistent exchange, after the processor counted it as begun.
    void setPresetUnsafe(const DawPresetView* preset);
    void ClearDelaysUnsafe();
    void DoAsyncRestartCleanState();
    void OpenGenerator();
    void checkLatency();

    void setQueues(IProcessorMessageQues* queues) { queues_ = queues; }
    // Main thread: waits for the rebuild worker to finish what it was handed
    // and reports to the services no more. The processor calls it first when
    // it goes, so that a restart's latency report never reaches it half
    // destroyed.
    void detachServices();
    // A wait for the rebuild worker (at prepare, detach and destruction)
    // that lasts longer than `slowRebuildAfter` is reported once through
    // `onSlowRebuild`, on the waiting thread, and goes on: what the worker
    // holds cannot be let go before it ends. By default the report goes to
    // standard error and the log.
    std::chrono::milliseconds slowRebuildAfter{10000};
    std::function<void(const std::string&)> onSlowRebuild;
    // Audio thread, in the block that swaps in a graph a restart built.
    std::function<void()> onRestartProcessor = [] {};
    bool needsTempo() const { return needTempo_; }
    ZvAudioMaster* audioMaster() const { return audioMaster_.get(); }
    // Audio thread, before `process`: the master the block may reach, or
    // null while the shell is idle, when the rebuild worker may be building,
    // closing or replacing it, and once stopped, when it is closed. A rebuilt
    // master is open already: what the block sends it stays.
    ZvAudioMaster* masterForBlock() const
    {
        const ShellRunState state = runState();
        return state == ShellRunState::Idle || state == ShellRunState::Stopped ? nullptr : audioMaster_.get();
    }
    // The build of the current graph failed: every block is silence.
    bool buildFailed() const { return buildFailed_.load(std::memory_order_acquire); }
    // Why it failed, the first thing that went wrong (the patch's text, its
    // nesting, a module the registry does not know, a feedback loop ...);
    // empty after a build that succeeded. Main thread, while no rebuild runs.
    const std::string& buildError() const { return buildError_; }

    // IZvShellDsp
    zmpi::hosting::IWriteableQue* MessageQueToGui() override;
    void ServiceDspRingBuffers() override;
    void ServiceDspWaiters2(int sampleFrames) override;
    void RequestQue(zmpi::hosting::QueClient* client, bool noWait) override;
    void NeedTempo() override { needTempo_ = true; }
    std::wstring ResolveFilename(const std::wstring& name, const std::wstring& extension) override;
    std::wstring getDefaultPath(const std::wstring& extension) override;
    void DoAsyncRestart() override;
    void OnSaveStateDspStalled() override;
    int ZvMessageBox(const wchar_t*, const wchar_t*, int) override { return 0; }
    int RegisterIoModule(ISpecialIoModule*) override { return 1; }
    void onSetParameter(int handle, int field, RawView value, int voice) override;
    void EnableIgnoreProgramChange() override;
    bool isEditor() override { return false; }
    void SetCancellationMode() override {}

    // The folder that relative file names resolve into; the bundle's
    // resource folder unless set.
    void setResourceFolder(std::wstring folder) { resourceFolder_ = std::move(folder); }
    // The diagnostic marker read at every build and the folder its snapshots
    // go into; beside the bundle and in the user's folder unless set.
    void setDiagnosticPaths(std::string markerPath, std::filesystem::path snapshotFolder);
    // Writes a diagnostic snapshot that the block loop froze into its
    // folder; true when there was one. Message thread (the state manager's
    // timer); does file I/O and touches no master.
    bool serviceSnapshot() { return snapshots_.writePending(); }

private:
    std::unique_ptr<ZvAudioMaster> newMaster();
    void startWorker();
    void stopWorker();
    void workerLoop();
    // Main thread: until the worker has finished every handed-over restart
    // and stop; a long wait is reported (onSlowRebuild).
    void waitForRebuild();
    // Audio thread: wakes the worker for the fade-out that just ended,
    // through atomics alone.
    void handOver();
    // Closes the master after a fade-out that ends in a stop.
    void closeStopped();
    // Closes the old master, keeps its state unless the restart is clean,
    // and builds a new one. Never on the audio thread while realtime.
    void replaceMaster();
    // Builds the patch into the current master with the saved states; a
    // failure marks the build failed. Never throws.
    bool buildGraph();
    // A restart's build: builds, restores the saved states, opens the graph
    // and reports its latency, then stores 1 in the run state; a failure
    // leaves the state idle and marks the build failed. Never throws.
    void rebuildDsp();
    void setRenderModeControl();
    void applyRequests();
    void handleFadedOut();
    bool loadPatch();

    GraphBuilder builder_;
    PatchSource patchSource_;
    IShellServices* services_ = nullptr;
    bool cleanRestart_ = false;
    zmpi::hosting::QueuedUsers waiters_;
    IProcessorMessageQues* queues_ = nullptr;
    bool needTempo_ = false;
    std::atomic<int> lastLatency_{0};
    std::mutex mutex_;
    bool realtime_ = true;
    // Shared with every instance of the process that builds the same patch;
    // only read.
    std::shared_ptr<TiXmlDocument> document_;
    int sampleRate_ = 0;
    int hostBlockSize_ = 0;
    std::wstring resourceFolder_;
    std::string diagnosticMarkerPath_;
    std::filesystem::path snapshotFolder_;
    bool diagnosticsSet_ = false;
    // Outlives every master: a posted snapshot survives a restart.
    SnapshotOutbox snapshots_;
    std::atomic<bool> buildFailed_{false};
    std::string patchError_; // why the patch's text cannot be used
    std::string buildError_;
    // Restarts and stops handed to the worker and not yet done; the
    // worker's wake word.
    std::atomic<int> pendingHandOvers_{0};
    std::atomic<uint32_t> wake_{0};
    std::atomic<bool> stopping_{false};

    // Requests from other threads, applied on the audio thread at the start
    // of the next block, so that none of them reaches a destroyed master.
    std::atomic<const DawPresetView*> pendingPreset_{nullptr};
    std::atomic<bool> clearDelaysRequested_{false};
};
