#pragma once
// The audio master of one built graph: it owns the graph, keeps the sample
// clock, cuts each host block on a fixed grid of engine blocks, runs the awake
// modules on every piece, and services requests from other threads at the
// start of the next host block.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <vector>

#include "engine/audio_master_base.h"
#include "engine/event_processor.h"
#include "engine/hover_scope.h"
#include "engine/snapshot_outbox.h"
#include "engine/snapshot_sink.h"
#include "sdk/queue/inter_thread_que.h"

class DawPresetView;
class FileWorker;
class IDspPatchManager;
class ISpecialIoModuleAudioIn;
class ISpecialIoModuleAudioOut;
class MidiBuffer3;
struct my_VstTimeInfo;

class ZvAudioMaster : public EventProcessor, public zmpi::hosting::interThreadQueUser, public AudioMasterBase
{
public:
    enum MasterState : int32_t
    {
        MS_OPENING = 0,
        MS_RUNNING = 1,
        MS_RESTART_REQUESTED = 2,
        MS_SHUTDOWN_REQUESTED = 3,
        MS_STOPPED = 4,
    };

    static constexpr int kOwnHandle = -4;
    static constexpr int kFirstTemporaryHandle = -20;

    // `diagnosticMarker`: the contents of the diagnostic marker beside the
    // plug-in bundle, which the shell reads (readDiagnosticMarker); none when
    // there is no marker. A marker puts the shell in cancellation mode.
    ZvAudioMaster(float sampleRate, IZvShellDsp* shell, int latencyCompensation,
                  const std::optional<std::string>& diagnosticMarker = std::nullopt);
    ~ZvAudioMaster() override;

    // IZvAudioMaster
    float SampleRate() override { return sampleRate_; }
    int BlockSize() override { return blockSize_; }
    int64_t SampleClock() override { return sampleClock_; }
    int getBlockPosition() override { return static_cast<int>(sampleClock_ - blockStartClock_); }
    int64_t NextGlobalStartClock() override { return nextGlobalStartClock_; }
    int64_t BlockStartClock() override { return blockStartClock_; }
    int latencyCompensationMax() override { return latencyCompensationMax_; }
    bool SilenceOptimisation() override { return silenceOptimisation_; }
    void setSilenceOptimisation(bool on) { silenceOptimisation_ = on; }
    void RegisterDspMsgHandle(dsp_msg_target* object, int handle) override;
    void UnRegisterDspMsgHandle(int handle) override;
    void AssignTemporaryHandle(dsp_msg_target* object) override;
    dsp_msg_target* HandleToObject(int handle) override;
    IZvShellDsp* getShell() override { return shell_; }
    void ugCreateSharedLookup(const std::wstring& name, LookupTable** table, int sampleRate, size_t size,
                              bool integerTable, bool create, SharedLookupScope scope) override;
    void ServiceGuiQue() override;
    void RegisterPatchAutomator(IZvPatchAutomator* automator) override;
    int64_t CalculateOversampledTimestamp(IZvContainer*, int64_t time) override { return time; }
    int CallVstHost(int, int, int, void*, float) override { return -1; }
    void onFadeOutComplete() override;
    void SetModuleLatency(int handle, int latency) override;
    void ReserveModuleLatency(int handle) override;
    int RegisterIoModule(ISpecialIoModule* module) override;

    using AudioMasterBase::Wake;
    using EventProcessor::Wake;

    // EventProcessor
    void HandleEvent(ZorvaneEvent* e) override;
    void OnUiMsg(int messageId, zmpi::hosting::my_input_stream& stream) override;

    // interThreadQueUser
    bool onQueMessageReady(int handle, int msgId, zmpi::hosting::my_input_stream& stream) override;

    int Open();
    void Close();
    bool isOpen() const { return open_; }
    int32_t state() const { return state_.load(std::memory_order_acquire); }
    void setState(int32_t s) { state_.store(s, std::memory_order_release); }

    void DoProcess_plugin(int sampleFrames, const float* const* inputs, float* const* outputs, int numInputs,
                          int numOutputs);
    void DoProcess_editor(int sampleFrames, const float* const* inputs, float* const* outputs, int numInputs,
                          int numOutputs);
    void processModules_editor(int bufferOffset, int sampleFrames);
    void HandleInterrupt();
    void PostProcess(int sampleFrames);
    // One block's processing time in nanoseconds (editor loop). Every 16th
    // block sends the last 16 as a 'cput' record and then the hover readout
    // of a watched non-audio pin. Audio thread.
    void UpdateCpu(int64_t elapsed);

    // Requests; safe from any thread.
    void TriggerRestart();
    void TriggerShutdown();
    void end_run();
    void ClearDelaysUnsafe();
    void setPendingPreset(const DawPresetView* preset);
    // Audio thread, between blocks: the preset's values become the graph's
    // now, as a pending preset's do at the start of the next block. Never
    // allocates.
    void applyPreset(const DawPresetView* preset);
    void requestSnapshot();

    // Where snapshots go: the user's folder / "cancellation" / the bundle's
    // name, which the shell hands over with the marker. Never a path from a
    // patch or preset.
    void setSnapshotFolder(std::filesystem::path folder) { snapshotFolder_ = std::move(folder); }
    const std::filesystem::path& snapshotFolder() const { return snapshotFolder_; }
    // Where a frozen snapshot is posted; the shell's, which outlives its
    // masters, or the master's own when none is set.
    void setSnapshotOutbox(SnapshotOutbox* outbox) { outbox_ = outbox ? outbox : &ownOutbox_; }
    // With a snapshot folder: sizes the snapshot's buffers by a dry run and
    // takes the modules' names (converting a name allocates). Open calls it.
    void armSnapshot();
    // Copies one diagnostic snapshot (the block size, then the module
    // records, and the names lines) into the armed buffers and posts them.
    // One that does not fit, or that finds the last one still unwritten, is
    // dropped whole and counted. Audio thread, from the interrupt step; no
    // allocation, no lock, no I/O.
    void CancellationFreeze3();
    // Writes a posted snapshot's files (see FrozenSnapshot::writeFiles); true
    // when there was one. Off the audio thread.
    bool writePendingSnapshot() { return outbox_->writePending(); }
    int64_t droppedSnapshots() const { return droppedSnapshots_.load(std::memory_order_relaxed); }

    int getLatencySamples();
    static int CalcBlockSize(int hostBlockSize);
    static int getOptimumBlockSize() { return 96; }
    void setBlockSize(int blockSize) { blockSize_ = blockSize; }
    void setBufferSize(int hostBlockSize);

    // Audio thread; never allocates. A tempo or signature the host got wrong
    // is replaced by the last valid one and reported to the GUI as a message.
    void UpdateTempo(my_VstTimeInfo* timeInfo);
    void MidiIn(int sampleOffset, const unsigned char* message, int size);
    void setParameterNormalizedDaw(int sampleOffset, int handle, float normalised, int flags);
    void setParameterNormalizedDsp(int sampleOffset, int index, float normalised, int flags);

    // I/O queries; without the I/O module they answer 0, false or null.
    int getNumInputs();
    int getNumOutputs();
    bool wantsMidi();
    bool sendsMidi();
    MidiBuffer3* getMidiOutputBuffer();
    void setInputSilent(int input, bool silent);
    int64_t getSilenceFlags(int first, int count);
    void setMpeMode(int mode) override;

    // A message box record toward the GUI, its text the pieces one after
    // the other; dropped whole when the queue lacks room. Audio thread too;
    // never allocates.
    void ugmessage(std::initializer_list<std::wstring_view> pieces, int flags = 0);
    void ugmessage(std::wstring_view text, int flags = 0) { ugmessage({text}, flags); }
    void UpdateUI();
    void getPresetsState(std::vector<std::pair<int32_t, std::string>>& out, bool forRestart);
    void setPresetsState(const std::vector<std::pair<int32_t, std::string>>& states);
    // Also keeps the render mode: "Processor/OfflineRenderMode" 2 is offline.
    void SetHostControl(int hostControl, int value);
    // The engine renders offline: modules then wait for file and curve work
    // instead of going on without it. Any thread.
    bool isOfflineRendering() const { return offline_.load(std::memory_order_acquire); }
    // The engine's one thread for file work, made by the first module that
    // asks. Not on the audio thread while it renders in real time.
    FileWorker& fileWorker();
    std::wstring GetMidiPath();
    std::wstring GetAudioPath();

    // Graph members set by the builder.
    void setMainPatchManager(IDspPatchManager* manager) { mainPatchManager_ = manager; }
    IDspPatchManager* mainPatchManager() const { return mainPatchManager_; }
    ISpecialIoModuleAudioOut* audioOutModule() const { return audioOut_; }
    ISpecialIoModuleAudioIn* audioInModule() const { return audioIn_; }
    ZvPlug* hoverScopePlug() const { return hoverPlug_; }
    const HoverScopeAudioCollector* hoverScopeCollector() const
    {
        return hoverCollector_ ? &*hoverCollector_ : nullptr;
    }

    // Records toward the controller dropped for want of room in the queue.
    int64_t droppedGuiRecords() const { return droppedGuiRecords_; }
    int64_t hostBlockStartClock() const { return hostBlockStartClock_; }

    // The diagnostic marker lies beside the plug-in bundle: the bundle's path
    // with the extension "xml". Its root's "SnapshotTimestamp" arms a snapshot.
    static std::string diagnosticMarkerPath(const std::string& pluginPath);
    // The marker's contents; none when no marker exists, empty when it cannot
    // be read. Message thread; reads the file.
    static std::optional<std::string> readDiagnosticMarker(const std::string& markerPath);
    // The root's "SnapshotTimestamp"; -1 for text that does not parse or
    // lacks the attribute.
    static int64_t snapshotTimeOf(const std::string& markerContents);

private:

    template <bool Editor>
    void runBlock(int sampleFrames, const float* const* inputs, float* const* outputs, int numInputs,
                  int numOutputs);
    // Bytes a record to the GUI takes before its payload.
    static constexpr int32_t kRecordHeader = 12;
    // Room for a whole record of `payloadSize` bytes, else the record is dropped.
    zmpi::hosting::IWriteableQue* guiQueueWithRoom(int payloadSize);
    // Sets the host control in every patch automator's patch manager, as a
    // change from the GUI.
    void setAutomatorsHostControl(int hostControl, int32_t value);
    bool shouldReport(int64_t& lastReportClock) const;
    // The sample clock plus the offset, on the main patch manager's container clock.
    int64_t mainContainerTime(int sampleOffset);

    // Clocks, in samples.
    int64_t sampleClock_ = 0;
    int64_t blockStartClock_ = 0;
    int64_t nextGlobalStartClock_ = 0;
    int64_t hostBlockStartClock_ = 0;
    int64_t nextCpuMeasureClock_ = 0;

    int blockSize_ = 96;
    float sampleRate_;
    int latencyCompensationMax_ = 0;

    // Requests from other threads; the pending flag is raised after the
    // request it announces (release) and taken first (acquire).
    std::atomic<bool> interruptPending_{false};
    std::atomic<bool> fadeRequested_{false};
    std::atomic<bool> latencyCheckRequested_{false};
    std::atomic<bool> clearTailsRequested_{false};
    std::atomic<bool> snapshotRequested_{false};
    std::atomic<const DawPresetView*> pendingPreset_{nullptr};
    int32_t clearTailsCounter_ = 1;

    std::atomic<int32_t> state_{MS_STOPPED};
    std::atomic<bool> offline_{false};
    bool open_ = false;
    IZvShellDsp* shell_;
    int32_t watchdogCountdown_ = 0;
    bool silenceOptimisation_ = true;

    IDspPatchManager* mainPatchManager_ = nullptr;
    ISpecialIoModuleAudioOut* audioOut_ = nullptr;
    ISpecialIoModuleAudioIn* audioIn_ = nullptr;
    std::map<int32_t, dsp_msg_target*> handles_;
    int32_t nextTemporaryHandle_ = kFirstTemporaryHandle;
    std::vector<IZvPatchAutomator*> patchAutomators_;
    // Entries made while the graph opens, moved into the shell's latency
    // map when their module first reports.
    std::unordered_map<int32_t, int32_t> spareLatencyEntries_;
    ZvPlug* hoverPlug_ = nullptr;
    std::filesystem::path snapshotFolder_;
    // Made at arm, handed over by the freeze; one snapshot per master.
    std::unique_ptr<FrozenSnapshot> armedSnapshot_;
    SnapshotNames snapshotNames_;
    SnapshotOutbox ownOutbox_;
    SnapshotOutbox* outbox_ = &ownOutbox_;
    std::atomic<int64_t> droppedSnapshots_{0};
    // Held in place: installing one on the audio thread allocates nothing.
    std::optional<HoverScopeAudioCollector> hoverCollector_;
    static constexpr int kCpuRingSize = 16;
    uint16_t cpuRing_[kCpuRingSize] = {};
    int cpuRingPosition_ = 0;

    double lastValidTempo_ = 120.0;
    int32_t lastValidNumerator_ = 4;
    int32_t lastValidDenominator_ = 4;
    int64_t lastTempoReport_ = -1;
    int64_t lastTimeSignatureReport_ = -1;
    int64_t droppedGuiRecords_ = 0;
    // Destroyed after the graph (the destructor's body): it finishes what the
    // modules let go of, then joins its thread.
    std::unique_ptr<FileWorker> fileWorker_;
};
