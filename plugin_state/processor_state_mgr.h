#pragma once
// The plug-in's persistent state, kept as a DawPreset that is always current
// enough to be saved, whichever thread changed a value.
//
// Values arrive through two byte rings: one from the engine (audio thread)
// and one from the controller (message thread). Their records are
//   int32 handle, int32 'ppc\0', int32 n + 16, int32 voice, int32 field,
//   int32 n, then n value bytes
// and are folded into the working preset under the mutex. Presets handed out
// are shared: a holder keeps the one it has alive, and the manager frees the
// ones nobody else holds on its message-thread timer, so the audio thread
// never frees one.

#include "plugin_state/preset/daw_preset.h"
#include "plugin_state/preset/parameter_description.h"
#include "sdk/queue/lock_free_fifo.h"
#include "sdk/timer/timer_client.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tinyxml2
{
class XMLNode;
}

using PresetPtr = std::shared_ptr<const DawPreset>;

// Record fields.
constexpr int32_t kStateFieldValue = 0;
constexpr int32_t kStateFieldAutomation = 11;
constexpr int32_t kStateFieldAutomationSysex = 12;
constexpr int32_t kStateRecordId = 0x70706300;  // 'ppc\0'
constexpr int kStateRecordHeader = 24;

// Writes one record when it fits; false when the ring had no room for it
// (the record is dropped whole, never split). No allocation, no lock.
bool writeStateRecord(zmpi::hosting::IWriteableQue& queue, int32_t handle, int32_t field, const void* value,
                      int32_t size, int32_t voice);

class ProcessorStateMgr
{
public:
    virtual void setPreset(std::shared_ptr<DawPreset> preset);
    // The table of the persistent parameters presets are read against.
    virtual void init(const std::map<int, paramInfo>& table);
    // The same, read from a description's "Parameters" element.
    void init(tinyxml2::XMLNode* parameters);
    // False (state kept) when the text is another plug-in's state.
    virtual bool setPresetFromXml(const std::string& xml);

    // Keeps the preset alive for as long as a holder or the manager needs it.
    PresetPtr retainPreset(PresetPtr preset);

    std::map<int, paramInfo> parameterTable;  // read-only after init
    std::atomic<bool> ignoreProgramChange{false};
    std::function<void(const PresetPtr&)> onPresetChanged;
    // Called on every timer tick, on the message thread.
    std::function<void()> onTick;

protected:
    explicit ProcessorStateMgr(uint32_t pluginId) : pluginId_(pluginId) {}
    ~ProcessorStateMgr() = default;

    // Whether xml is this plug-in's own state or carries no id; logs a refusal.
    bool acceptsPluginIdOf(const DawPreset& preset) const;
    void retainLocked(const PresetPtr& preset);

    std::mutex mutex_;
    std::vector<PresetPtr> retained_;
    uint32_t pluginId_;
};

class ProcessorStateMgrVst3 : public ProcessorStateMgr, public zv_sdk::TimerClient
{
public:
    static constexpr int kQueueBytes = 5242880;
    static constexpr int kTimerMs = 177;

    explicit ProcessorStateMgrVst3(uint32_t pluginId);
    ~ProcessorStateMgrVst3() override;

    void setPreset(std::shared_ptr<DawPreset> preset) override;
    using ProcessorStateMgr::init;
    void init(const std::map<int, paramInfo>& table) override;
    bool setPresetFromXml(const std::string& xml) override;
    bool OnTimer() override;

    // Audio thread: records a value the engine set. Never blocks, never allocates.
    void SetParameterFromProcessor(int32_t handle, int32_t field, const void* value, int32_t size, int32_t voice);

    // Audio thread, after each block: what the controller sent so far has
    // reached the engine and comes back through the engine's reports. Only a
    // position is noted here; the reading side (the timer, a fold) drops up
    // to it under the mutex.
    void dropQueueFromController();

    // Folds both queues; an up-to-date snapshot (the same one while nothing changed).
    PresetPtr getPreset();

    void setPresetRespectingIpc(std::shared_ptr<DawPreset> preset);

    // Presets kept alive now (the current one among them).
    size_t retainedCount();

    zmpi::hosting::lock_free_fifo queueFromEngine{kQueueBytes};
    zmpi::hosting::lock_free_fifo queueFromController{kQueueBytes};

private:
    void serviceQueue(zmpi::hosting::lock_free_fifo& queue);
    void applyPendingDrop();
    void dropBothQueues();
    void adoptLocked(const PresetPtr& preset);
    void freeUnheldPresets();

    DawPreset working_;
    PresetPtr current_;
    std::atomic<bool> changed_{true};
    std::atomic<int> controllerDropTo_{-1};
};
