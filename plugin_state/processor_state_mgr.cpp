/*
 * Keeps the plug-in state in working_, a preset that value records from two byte rings are folded
 * into, and hands out copies of it as shared const presets. writeStateRecord puts a record in a
 * ring and serviceQueue, holding mutex_, takes it apart again. getPreset folds both rings and
 * makes a new snapshot when changed_ is set; loading a preset replaces working_ and current_
 * together and empties the rings. retained_ references the presets given out, so that
 * freeUnheldPresets can drop them on the timer. init comes first, since it fills the table that
 * records and presets are read against.
 */
#include "plugin_state/processor_state_mgr.h"

#include "engine/host_controls.h"
#include "sdk/logger/logger.h"
#include "sdk/text/conversion.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
int32_t readInt(zmpi::hosting::lock_free_fifo& queue)
{
    int32_t value = 0;
    queue.popString(sizeof(value), &value);
    return value;
}

void logLine(const char* text)
{
    if (zv_logger::is_log_enabled())
    {
        zv_logger::log(text);
        zv_logger::log("\n");
    }
}

paramValue& valueFor(DawPreset& preset, int handle)
{
    return preset.params[handle];  // a new one is empty, float, no MIDI
}
} // namespace

bool writeStateRecord(zmpi::hosting::IWriteableQue& queue, int32_t handle, int32_t field, const void* value,
                      int32_t size, int32_t voice)
{
    // The sum is taken in 64 bits so a huge size cannot wrap past the test. A 4-byte value needs
    // 24 + 4 = 28 bytes, and with >= the ring must have at least 29 free.
    if (size < 0 || (size > 0 && !value) || static_cast<int64_t>(size) + kStateRecordHeader >= queue.freeSpace())
        return false;
    // The third word is size + 16, four more than the bytes that follow it: a 4-byte value gives
    // 20, followed by voice, field, size and value in 16. serviceQueue takes the 4 off again when
    // it skips a record.
    const int32_t header[6] = {handle, kStateRecordId, size + 16, voice, field, size};
    queue.pushString(sizeof(header), reinterpret_cast<const unsigned char*>(header));
    if (size > 0)
        queue.pushString(size, static_cast<const unsigned char*>(value));
    queue.Send();
    return true;
}

// ---------------------------------------------------------------------------

void ProcessorStateMgr::setPreset(std::shared_ptr<DawPreset> preset)
{
    preset->ignoreProgramChangeActive = ignoreProgramChange.load();
    onPresetChanged(preset);
}

void ProcessorStateMgr::init(const std::map<int, paramInfo>& table)
{
    std::lock_guard lock(mutex_);
    for (const auto& [handle, info] : table)
        parameterTable[handle] = info;
}

void ProcessorStateMgr::init(tinyxml2::XMLNode* parameters)
{
    std::map<int, paramInfo> table;
    ::init(table, parameters);
    // Virtual, so for ProcessorStateMgrVst3 this runs its own init, which also fills working_ and
    // starts the timer.
    init(table);
}

bool ProcessorStateMgr::setPresetFromXml(const std::string& xml)
{
    auto preset = std::make_shared<DawPreset>(parameterTable, xml, 0);
    if (!acceptsPluginIdOf(*preset))
        return false;
    retainPreset(preset);
    setPreset(preset);
    return true;
}

// Takes mutex_, which is not recursive: code that already holds it calls retainLocked instead.
PresetPtr ProcessorStateMgr::retainPreset(PresetPtr preset)
{
    std::lock_guard lock(mutex_);
    retainLocked(preset);
    return preset;
}

void ProcessorStateMgr::retainLocked(const PresetPtr& preset)
{
    // Once each: a second entry would keep the count above one for good.
    if (std::find(retained_.begin(), retained_.end(), preset) == retained_.end())
        retained_.push_back(preset);
}

bool ProcessorStateMgr::acceptsPluginIdOf(const DawPreset& preset) const
{
    if (preset.isOf(pluginId_))
        return true;
    char line[128];
    std::snprintf(line, sizeof(line), "ProcessorStateMgr: state of plug-in %08x refused, state kept",
                  static_cast<unsigned>(*preset.readPluginId));
    logLine(line);
    return false;
}

// ---------------------------------------------------------------------------

ProcessorStateMgrVst3::ProcessorStateMgrVst3(uint32_t pluginId) : ProcessorStateMgr(pluginId)
{
    working_.name = "Init";
    working_.isInitPreset = true;
    working_.resetUndo = true;
}

ProcessorStateMgrVst3::~ProcessorStateMgrVst3()
{
    // A tick uses the rings, the mutex and the presets, so ticks have to end before these members
    // are destroyed.
    StopTimer();
}

void ProcessorStateMgrVst3::init(const std::map<int, paramInfo>& table)
{
    std::lock_guard lock(mutex_);
    for (const auto& [handle, entry] : table)
        parameterTable[handle] = entry;
    for (const auto& [handle, info] : parameterTable)
    {
        paramValue& value = valueFor(working_, handle);
        value.dataType = info.ValueType;
        value.MIDI = info.MIDI;
        value.MIDI_SYSEX = info.MIDI_SYSEX;
        value.rawValues.insert(value.rawValues.end(), info.defaultRaw.begin(), info.defaultRaw.end());
        if (info.HostControl == HC_PROGRAM_NAME && !info.defaultRaw.empty())
        {
            const std::string& raw = info.defaultRaw.front();
            const std::wstring wide(reinterpret_cast<const wchar_t*>(raw.data()), raw.size() / sizeof(wchar_t));
            working_.name = WStringToUtf8(wide);
        }
    }
    StartTimer(kTimerMs);
}

void ProcessorStateMgrVst3::SetParameterFromProcessor(int32_t handle, int32_t field, const void* value, int32_t size,
                                                      int32_t voice)
{
    // Read without the mutex, so the audio thread does not block here; this relies on the table
    // not changing after init. Handles outside the table are not persistent and are left out of
    // the state.
    if (parameterTable.find(handle) == parameterTable.end())
        return;
    writeStateRecord(queueFromEngine, handle, field, value, size, voice);
}

void ProcessorStateMgrVst3::dropQueueFromController()
{
    controllerDropTo_.store(queueFromController.publishedPosition(), std::memory_order_release);
}

void ProcessorStateMgrVst3::applyPendingDrop()
{
    // Taken and reset to -1 in one step, so a position is used once and one stored meanwhile is
    // not lost. Call with mutex_ held.
    const int position = controllerDropTo_.exchange(-1, std::memory_order_acq_rel);
    if (position >= 0)
        queueFromController.discardUpTo(position);
}

void ProcessorStateMgrVst3::serviceQueue(zmpi::hosting::lock_free_fifo& queue)
{
    std::lock_guard lock(mutex_);
    // Done before any record is read: otherwise values the engine has already taken would be
    // folded again over what it reported since.
    if (&queue == &queueFromController)
        applyPendingDrop();
    if (queue.readyBytes() <= 0)
        return;
    changed_.store(true);

    std::string bytes;
    while (queue.readyBytes() >= 12)
    {
        const int32_t handle = readInt(queue);
        const int32_t id = readInt(queue);
        const int32_t rest = readInt(queue);  // bytes after this word
        if (id != kStateRecordId)
        {
            // Not ours: skip it by its own size when that is sound, else give up on the rest.
            const int32_t skip = rest - 4;
            if (skip < 0 || skip > queue.readyBytes())
                break;
            queue.discard(skip);
            continue;
        }
        if (queue.readyBytes() < 12)
            break;
        readInt(queue);  // voice: no persistent parameter is polyphonic, voice 0 takes it
        const int32_t field = readInt(queue);
        const int32_t size = readInt(queue);
        // Checked before the buffer is resized, so a damaged size neither allocates a huge buffer
        // nor reads past what the ring holds.
        if (size < 0 || size > queue.readyBytes())
            break;
        bytes.resize(static_cast<size_t>(size));
        queue.popString(size, bytes.data());

        // The record is fully consumed by now, so leaving it out still puts the next read at a
        // record start.
        const auto info = parameterTable.find(handle);
        if (info == parameterTable.end() || info->second.HostControl == HC_PROGRAM_NAME ||
            info->second.HostControl == HC_PROGRAM_CATEGORY)
            continue;
        switch (field)
        {
        case kStateFieldValue:
        {
            paramValue& value = valueFor(working_, handle);
            if (!value.rawValues.empty())
                value.rawValues.front() = bytes;
            break;
        }
        case kStateFieldAutomation:
        {
            // Starts at zero because a payload under four bytes fills only part of it; bytes
            // beyond four are ignored.
            int32_t midi = 0;
            std::memcpy(&midi, bytes.data(), std::min<size_t>(bytes.size(), sizeof(midi)));
            valueFor(working_, handle).MIDI = midi;
            break;
        }
        case kStateFieldAutomationSysex:
            valueFor(working_, handle).MIDI_SYSEX =
                std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
            break;
        default:
            break;
        }
    }
    // Whatever is left cannot be a whole record.
    if (const int left = queue.readyBytes(); left > 0 && left < 12)
        queue.discard(left);
}

bool ProcessorStateMgrVst3::OnTimer()
{
    {
        // The controller's copies the engine has taken since: without this
        // they pile up until the host saves or loads, and the queue fills.
        std::lock_guard lock(mutex_);
        applyPendingDrop();
    }
    // The locked block above ends first, because serviceQueue takes mutex_ itself and one thread
    // must not take it twice.
    serviceQueue(queueFromEngine);
    freeUnheldPresets();
    if (onTick)
        onTick();
    return true;
}

PresetPtr ProcessorStateMgrVst3::getPreset()
{
    // The engine's ring goes first, so a controller value the engine has not taken yet wins over
    // the engine's older report.
    serviceQueue(queueFromEngine);
    serviceQueue(queueFromController);
    if (changed_.load())
    {
        std::lock_guard lock(mutex_);
        // A copy, so later folds into working_ do not alter a preset that others already hold.
        auto snapshot = std::make_shared<DawPreset>(working_);
        snapshot->calcHash();
        changed_.store(false);
        current_ = snapshot;
        retainLocked(current_);
    }
    std::lock_guard lock(mutex_);
    return current_;
}

bool ProcessorStateMgrVst3::setPresetFromXml(const std::string& xml)
{
    auto preset = std::make_shared<DawPreset>(parameterTable, xml, 0);
    if (!acceptsPluginIdOf(*preset))
        return false;
    preset->ignoreProgramChangeActive = ignoreProgramChange.load();
    setPresetRespectingIpc(preset);
    return true;
}

void ProcessorStateMgrVst3::dropBothQueues()
{
    // Call with mutex_ held. Each ring is emptied only up to its published position; the pending
    // controller position is cleared, as the discard after it covers that.
    queueFromEngine.discardUpTo(queueFromEngine.publishedPosition());
    controllerDropTo_.store(-1);
    queueFromController.discardUpTo(queueFromController.publishedPosition());
}

void ProcessorStateMgrVst3::adoptLocked(const PresetPtr& preset)
{
    // Folds change this copy, not the shared preset. current_ and retained_ then hold two
    // references, which keeps the current preset out of freeUnheldPresets' reach.
    working_ = *preset;
    current_ = preset;
    retainLocked(preset);
}

void ProcessorStateMgrVst3::setPresetRespectingIpc(std::shared_ptr<DawPreset> preset)
{
    logLine("ProcessorStateMgrVst3::setPresetRespectingIpc START");
    // Folded before working_ is consulted below, so that a kept parameter keeps its latest value
    // and not the one of the last snapshot.
    serviceQueue(queueFromEngine);
    serviceQueue(queueFromController);
    {
        std::lock_guard lock(mutex_);
        if (preset->ignoreProgramChangeActive)
        {
            for (auto& [handle, value] : preset->params)
            {
                const auto info = parameterTable.find(handle);
                const auto kept = working_.params.find(handle);
                if (info != parameterTable.end() && info->second.ignoreProgramChange && kept != working_.params.end())
                    value.rawValues = kept->second.rawValues;
            }
        }
        for (const auto& [handle, info] : parameterTable)
        {
            if (preset->params.count(handle))
                continue;
            paramValue& value = preset->params[handle];
            value.dataType = info.ValueType;
            // What the text leaves out takes its default, except that a
            // marked parameter keeps its current value here too: the
            // consumers keep it, and the saved state must say what runs.
            const auto kept = working_.params.find(handle);
            const bool keep = preset->ignoreProgramChangeActive && info.ignoreProgramChange && kept != working_.params.end();
            // For a left-out parameter with default 0 that now holds 5, keep gives 5 and no keep
            // gives 0.
            value.rawValues = keep ? kept->second.rawValues : info.defaultRaw;
        }
        adoptLocked(preset);
        // What is still in the rings belongs to the replaced state and would overwrite the new
        // values at the next fold.
        dropBothQueues();
    }
    // Outside the lock, so the callback can call back into the manager.
    onPresetChanged(preset);
    logLine("ProcessorStateMgrVst3::setPresetRespectingIpc END");
}

void ProcessorStateMgrVst3::setPreset(std::shared_ptr<DawPreset> preset)
{
    // The consumers read the flag: it is set before anyone can see the preset.
    preset->ignoreProgramChangeActive = ignoreProgramChange.load();
    {
        // Unlike setPresetRespectingIpc, nothing is folded or kept and no missing parameter is
        // filled in: the preset is taken as it comes.
        std::lock_guard lock(mutex_);
        dropBothQueues();
        adoptLocked(preset);
    }
    onPresetChanged(preset);
}

size_t ProcessorStateMgrVst3::retainedCount()
{
    std::lock_guard lock(mutex_);
    return retained_.size();
}

void ProcessorStateMgrVst3::freeUnheldPresets()
{
    // Declared outside the locked block, so the presets are destroyed after mutex_ is released and
    // other threads do not wait for that.
    std::vector<PresetPtr> unheld;
    {
        std::lock_guard lock(mutex_);
        // A count of one is the manager's own reference: no holder is left,
        // and none can appear, since new holders copy from a holder.
        auto last = std::stable_partition(retained_.begin(), retained_.end(),
                                          [](const PresetPtr& p) { return p.use_count() > 1; });
        unheld.assign(std::make_move_iterator(last), std::make_move_iterator(retained_.end()));
        retained_.erase(last, retained_.end());
    }
}
