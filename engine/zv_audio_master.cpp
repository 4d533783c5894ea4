#include "engine/zv_audio_master.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <tinyxml2.h>

#include "engine/daw_preset_view.h"
#include "engine/dsp_patch_manager_interface.h"
#include "engine/dsp_patch_parameter_base.h"
#include "engine/file_worker.h"
#include "engine/host_controls.h"
#include "engine/lookup_table.h"
#include "engine/special_io_module.h"
#include "engine/ug_debug_info.h"
#include "engine/vst_time_info.h"
#include "engine/zv_module.h"
#include "engine/zv_shell_dsp.h"
#include "sdk/queue/streams.h"

using zmpi::hosting::my_msg_que_output_stream;

namespace
{
constexpr int32_t kRecordHeader = 12;
constexpr int32_t idWatchdog = my_msg_que_output_stream::packId("wdog");
constexpr int32_t idHoverScope = my_msg_que_output_stream::packId("hvsc");
constexpr int32_t idEnableIgnoreProgramChange = my_msg_que_output_stream::packId("EIPC");

// Stores a 32-bit host-control value and passes a change on as from the GUI.
void setHostControlValue(IDspPatchManager* manager, int hostControl, int32_t value)
{
    if (!manager)
        return;
    if (dsp_patch_parameter_base* parameter = manager->GetHostControl(hostControl, -1))
    {
        if (parameter->SetValueRaw2(&value, sizeof(value), 0, 0))
            parameter->OnValueChangedFromGUI(0, false);
    }
}
} // namespace

ZvAudioMaster::ZvAudioMaster(float sampleRate, IZvShellDsp* shell, int latencyCompensation,
                             const std::optional<std::string>& diagnosticMarker)
    : sampleRate_(sampleRate), shell_(shell)
{
    if (diagnosticMarker)
    {
        snapshotTimestamp = snapshotTimeOf(*diagnosticMarker);
        if (shell_)
            shell_->SetCancellationMode();
    }
    RegisterDspMsgHandle(this, kOwnHandle);
    switch (latencyCompensation)
    {
    case 1:
        latencyCompensationMax_ = static_cast<int>(sampleRate * 0.05f);
        break;
    case 2:
        latencyCompensationMax_ = static_cast<int>(sampleRate);
        break;
    default:
        latencyCompensationMax_ = 0;
        break;
    }
}

std::string ZvAudioMaster::diagnosticMarkerPath(const std::string& pluginPath)
{
    if (pluginPath.empty())
        return {};
    std::filesystem::path marker(pluginPath);
    if (!marker.has_filename())
        marker = marker.parent_path();
    return marker.replace_extension("xml").string();
}

std::optional<std::string> ZvAudioMaster::readDiagnosticMarker(const std::string& markerPath)
{
    std::error_code error;
    if (markerPath.empty() || !std::filesystem::exists(markerPath, error))
        return std::nullopt;
    std::ifstream file(markerPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

int64_t ZvAudioMaster::snapshotTimeOf(const std::string& markerContents)
{
    tinyxml2::XMLDocument doc;
    if (doc.Parse(markerContents.data(), markerContents.size()) != tinyxml2::XML_SUCCESS)
        return -1;
    const auto* root = doc.RootElement();
    return root ? root->Int64Attribute("SnapshotTimestamp", -1) : -1;
}

ZvAudioMaster::~ZvAudioMaster()
{
    // Every record goes back to the pool before the pool goes.
    DeleteEvents();
    destroyGraph();
}

void ZvAudioMaster::RegisterDspMsgHandle(dsp_msg_target* object, int handle)
{
    handles_.emplace(handle, object); // a taken handle keeps its first object
    object->handle = handle;
}

void ZvAudioMaster::UnRegisterDspMsgHandle(int handle)
{
    handles_.erase(handle);
}

void ZvAudioMaster::AssignTemporaryHandle(dsp_msg_target* object)
{
    RegisterDspMsgHandle(object, nextTemporaryHandle_--);
}

dsp_msg_target* ZvAudioMaster::HandleToObject(int handle)
{
    const auto it = handles_.find(handle);
    return it == handles_.end() ? nullptr : it->second;
}

void ZvAudioMaster::ugCreateSharedLookup(const std::wstring& name, LookupTable** table, int sampleRate,
                                         size_t size, bool integerTable, bool create, SharedLookupScope scope)
{
    const void* owner = scope == SLS_ONE_MODULE ? static_cast<const void*>(shell_) : nullptr;
    const SharedLookupResult result =
        findOrCreateSharedLookup(name, sampleRate, size, integerTable, create, owner);
    *table = result.table;
    if (result.sizeMismatch)
        ugmessage(L"MODULE ERROR: Shared Memory allocation: Existing table wrong size for new allocation. "
                  L"Mem ID: " +
                      name,
                  0);
}

void ZvAudioMaster::ServiceGuiQue()
{
    if (shell_)
        shell_->ServiceDspRingBuffers();
}

void ZvAudioMaster::RegisterPatchAutomator(IZvPatchAutomator* automator)
{
    patchAutomators_.push_back(automator);
    if (shell_)
        shell_->NeedTempo();
}

void ZvAudioMaster::onFadeOutComplete()
{
    if (shell_)
        shell_->OnFadeOutComplete();
}

void ZvAudioMaster::SetModuleLatency(int handle, int latency)
{
    if (!shell_)
        return;
    auto& latencies = shell_->GetModuleLatencies();
    const auto it = latencies.find(handle);
    if (it != latencies.end())
    {
        if (it->second == latency)
            return;
        it->second = latency;
    }
    else
    {
        if (latency == 0)
            return;
        if (auto entry = spareLatencyEntries_.extract(handle))
        {
            entry.mapped() = latency;
            latencies.insert(std::move(entry));
        }
        else
        {
            latencies.emplace(handle, latency);
        }
    }
    latencyCheckRequested_.exchange(true, std::memory_order_acq_rel);
    interruptPending_.store(true, std::memory_order_release);
}

void ZvAudioMaster::ReserveModuleLatency(int handle)
{
    if (!shell_)
        return;
    auto& latencies = shell_->GetModuleLatencies();
    if (latencies.count(handle) || !spareLatencyEntries_.emplace(handle, 0).second)
        return;
    latencies.reserve(latencies.size() + spareLatencyEntries_.size());
}

int ZvAudioMaster::RegisterIoModule(ISpecialIoModule* module)
{
    if (module)
    {
        if (auto* out = dynamic_cast<ISpecialIoModuleAudioOut*>(module))
            audioOut_ = out;
        if (auto* in = dynamic_cast<ISpecialIoModuleAudioIn*>(module))
            audioIn_ = in;
    }
    return shell_ ? shell_->RegisterIoModule(module) : 0;
}

void ZvAudioMaster::HandleEvent(ZorvaneEvent* e)
{
    if (e->eventType == UET_RUN_FUNCTION2)
        CallDelayed(e);
}

void ZvAudioMaster::OnUiMsg(int messageId, zmpi::hosting::my_input_stream& stream)
{
    if (messageId == idHoverScope)
    {
        int32_t moduleHandle = 0;
        int32_t collectorValue = 0;
        int32_t pinIndex = -1;
        stream >> moduleHandle >> collectorValue >> pinIndex;
        hoverPlug_ = nullptr;
        hoverCollector_.reset();
        if (pinIndex < 0)
            return;
        auto* module = dynamic_cast<ZvModule*>(HandleToObject(moduleHandle));
        if (module)
            hoverPlug_ = module->plug(pinIndex);
        if (hoverPlug_ && hoverPlug_->datatype == DT_AUDIO)
            hoverCollector_.emplace(collectorValue, static_cast<int>(sampleRate_), hoverPlug_->buffer,
                                    shell_ ? shell_->MessageQueToGui() : nullptr);
        return;
    }
    if (messageId == idEnableIgnoreProgramChange)
    {
        if (mainPatchManager_)
            mainPatchManager_->OnUiMsg(messageId, stream);
        if (shell_)
            shell_->EnableIgnoreProgramChange();
    }
}

bool ZvAudioMaster::onQueMessageReady(int handle, int msgId, zmpi::hosting::my_input_stream& stream)
{
    dsp_msg_target* target = HandleToObject(handle);
    if (!target)
        return false;
    target->OnUiMsg(msgId, stream);
    return true;
}

int ZvAudioMaster::Open()
{
    setState(MS_OPENING);
    // Serviced with the first later request: nothing has played yet.
    clearTailsRequested_.store(true, std::memory_order_release);
    open_ = true;
    audioMaster = this;
    m_clock = 0;
    currentModule_ = nullptr;
    sampleClock_ = 0;
    blockStartClock_ = 0;
    nextGlobalStartClock_ = 0;
    moduleList.setAllAsleep();
    AssignPinBuffers();
    if (ZvModule* top = topContainer())
    {
        top->SetAudioMaster(this);
        top->Open();
    }
    SortAll();
    armSnapshot();

    // Head room, so that neither waking nor posting allocates in the block loop.
    const size_t listed = static_cast<size_t>(moduleList.size());
    moduleList.reserve(2 * listed + 64);
    EventPool* pool = eventPool();
    pool->reserve(std::max(pool->capacity(),
                           (pool->capacity() - pool->freeCount()) + 32 * static_cast<int>(listed) +
                               kInitialEventPoolSize));
    pool->reserveDataHeadroom();

    setState(MS_RUNNING);
    return 0;
}

void ZvAudioMaster::Close()
{
    if (ZvModule* top = topContainer())
        top->Close();
    open_ = false;
}

template <bool Editor>
void ZvAudioMaster::runBlock(int sampleFrames, const float* const* inputs, float* const* outputs,
                             int numInputs, int numOutputs)
{
    if (audioOut_)
        audioOut_->setIoBuffers(outputs, numOutputs);
    else if (!Editor && outputs && sampleFrames > 0)
    {
        for (int i = 0; i < numOutputs; ++i)
        {
            if (outputs[i])
                std::fill(outputs[i], outputs[i] + sampleFrames, 0.0f);
        }
    }
    if (audioIn_)
        audioIn_->setIoBuffers(inputs, numInputs);

    EventPool* pool = eventPool();
    pool->setGrowthAllowed(false);

    using clock = std::chrono::steady_clock;
    clock::time_point blockStart;
    if constexpr (Editor)
        blockStart = clock::now();

    if (interruptPending_.load(std::memory_order_acquire))
        HandleInterrupt();

    hostBlockStartClock_ = sampleClock_;
    const int64_t blockSize = blockSize_ > 0 ? blockSize_ : 1;
    int64_t boundary = blockStartClock_ + blockSize;
    int remaining = sampleFrames;
    while (remaining > 0)
    {
        int64_t n = boundary - sampleClock_;
        if (n == 0)
        {
            blockStartClock_ = boundary;
            boundary += blockSize;
            n = blockSize;
        }
        n = std::min<int64_t>(n, remaining);
        if (n <= 0)
            break;
        if constexpr (Editor)
        {
            if (sampleClock_ == blockStartClock_ && sampleClock_ == nextCpuMeasureClock_)
            {
                CpuFunc();
                nextCpuMeasureClock_ = sampleClock_ + blockSize * cpuPeriod;
            }
        }
        nextGlobalStartClock_ = sampleClock_ + n;
        const int offset = static_cast<int>(sampleClock_ - blockStartClock_);
        if constexpr (Editor)
            processModules_editor(offset, static_cast<int>(n));
        else
            processModules_plugin(offset, static_cast<int>(n));
        currentModule_ = nullptr;
        sampleClock_ += n;
        remaining -= static_cast<int>(n);
    }

    PostProcess(sampleFrames);
    if constexpr (Editor)
        UpdateCpu(std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - blockStart).count());
    pool->setGrowthAllowed(true);
}

void ZvAudioMaster::DoProcess_plugin(int sampleFrames, const float* const* inputs, float* const* outputs,
                                     int numInputs, int numOutputs)
{
    runBlock<false>(sampleFrames, inputs, outputs, numInputs, numOutputs);
}

void ZvAudioMaster::DoProcess_editor(int sampleFrames, const float* const* inputs, float* const* outputs,
                                     int numInputs, int numOutputs)
{
    runBlock<true>(sampleFrames, inputs, outputs, numInputs, numOutputs);
}

void ZvAudioMaster::processModules_editor(int bufferOffset, int sampleFrames)
{
    using clock = std::chrono::steady_clock;
    forEachAwake([=](EventProcessor* p) {
        const auto start = clock::now();
        if (p->debugProbe)
            p->debugProbe->Process(bufferOffset, sampleFrames);
        else
            p->DoProcess(bufferOffset, sampleFrames);
        p->UpdateCpu(std::chrono::duration_cast<std::chrono::nanoseconds>(clock::now() - start).count());
    });
    if (hoverCollector_)
        hoverCollector_->process(bufferOffset, sampleFrames);
}

void ZvAudioMaster::UpdateCpu(int64_t elapsed)
{
    cpuRing_[cpuRingPosition_++] = static_cast<uint16_t>(elapsed & 0xFFFF);
    if (cpuRingPosition_ < kCpuRingSize)
        return;
    cpuRingPosition_ = 0;

    zmpi::hosting::IWriteableQue* queue = shell_ ? shell_->MessageQueToGui() : nullptr;
    constexpr int32_t payload = 2 * kCpuRingSize;
    if (!queue || queue->freeSpace() <= kRecordHeader + payload)
        return;
    {
        my_msg_que_output_stream stream(queue, kOwnHandle, "cput");
        stream << payload;
        for (const uint16_t t : cpuRing_)
            stream << t;
        queue->Send();
    }
    if (hoverPlug_ && hoverPlug_->datatype != DT_AUDIO)
        sendHoverReadout(*hoverPlug_, queue);
}

void ZvAudioMaster::HandleInterrupt()
{
    interruptPending_.store(false, std::memory_order_release);

    if (const DawPresetView* preset = pendingPreset_.exchange(nullptr, std::memory_order_acq_rel))
    {
        if (mainPatchManager_)
            mainPatchManager_->setPreset(preset);
    }

    if (fadeRequested_.exchange(false, std::memory_order_acq_rel))
    {
        if (audioOut_)
            audioOut_->startFade(true);
        else
            onFadeOutComplete();
    }

    if (latencyCheckRequested_.exchange(false, std::memory_order_acq_rel) && shell_)
    {
        for (const auto& [handle, latency] : shell_->GetModuleLatencies())
        {
            auto* module = dynamic_cast<ZvModule*>(HandleToObject(handle));
            if (module && module->getReportedSelfLatency() != latency)
            {
                shell_->DoAsyncRestart();
                break;
            }
        }
    }

    if (clearTailsRequested_.exchange(false, std::memory_order_acq_rel) && sampleClock_ != 0)
    {
        const int32_t value = clearTailsCounter_++;
        for (IZvPatchAutomator* automator : patchAutomators_)
        {
            IZvContainer* container = automator->automatorContainer();
            setHostControlValue(container ? container->get_patch_manager() : nullptr, HC_CLEAR_TAILS, value);
        }
    }

    if (snapshotRequested_.exchange(false, std::memory_order_acq_rel))
        CancellationFreeze3();
}

void ZvAudioMaster::armSnapshot()
{
    armedSnapshot_.reset();
    if (snapshotFolder_.empty())
        return;
    const auto size = static_cast<int32_t>(BlockSize());
    MemorySnapshotSink records;
    MemorySnapshotSink names;
    records.write(&size, sizeof(size));
    snapshotNames_.startFilling();
    WriteCancellationData(BlockSize(), records, &names, &snapshotNames_);
    snapshotNames_.finish();
    // Head room for modules that join the list after the dry run.
    auto roomFor = [](size_t measured) { return 2 * measured + 4096; };
    auto frozen = std::make_unique<FrozenSnapshot>();
    frozen->folder = snapshotFolder_;
    frozen->records.assign(roomFor(records.size()), 0);
    frozen->names.assign(roomFor(names.size()), 0);
    armedSnapshot_ = std::move(frozen);
}

void ZvAudioMaster::CancellationFreeze3()
{
    FrozenSnapshot* frozen = armedSnapshot_.get();
    if (!frozen)
        return;
    const int blockSize = BlockSize();
    const auto size = static_cast<int32_t>(blockSize);
    MemorySnapshotSink records(frozen->records.data(), frozen->records.size());
    MemorySnapshotSink names(frozen->names.data(), frozen->names.size());
    records.write(&size, sizeof(size));
    WriteCancellationData(blockSize, records, &names, &snapshotNames_);
    frozen->recordsSize = records.size();
    frozen->namesSize = names.size();
    if (records.overflowed() || names.overflowed() || !outbox_->post(armedSnapshot_))
        droppedSnapshots_.fetch_add(1, std::memory_order_relaxed);
}

void ZvAudioMaster::PostProcess(int sampleFrames)
{
    if (shell_)
        shell_->ServiceDspWaiters2(sampleFrames);

    watchdogCountdown_ -= sampleFrames;
    if (watchdogCountdown_ < 0)
    {
        watchdogCountdown_ = static_cast<int32_t>(sampleRate_) / 2;
        if (zmpi::hosting::IWriteableQue* queue = guiQueueWithRoom(0))
        {
            my_msg_que_output_stream stream(queue, kOwnHandle, "wdog");
            stream << int32_t{0};
            queue->Send();
        }
    }
}

zmpi::hosting::IWriteableQue* ZvAudioMaster::guiQueueWithRoom(int payloadSize)
{
    zmpi::hosting::IWriteableQue* queue = shell_ ? shell_->MessageQueToGui() : nullptr;
    if (!queue || payloadSize < 0 || queue->freeSpace() < kRecordHeader + payloadSize)
    {
        ++droppedGuiRecords_;
        return nullptr;
    }
    return queue;
}

void ZvAudioMaster::TriggerRestart()
{
    int32_t expected = MS_RUNNING;
    if (!state_.compare_exchange_strong(expected, MS_RESTART_REQUESTED, std::memory_order_acq_rel))
        return;
    fadeRequested_.exchange(true, std::memory_order_acq_rel);
    interruptPending_.store(true, std::memory_order_release);
}

void ZvAudioMaster::TriggerShutdown()
{
    int32_t current = state_.load(std::memory_order_acquire);
    do
    {
        if (current == MS_STOPPED)
            return;
    } while (!state_.compare_exchange_weak(current, MS_SHUTDOWN_REQUESTED, std::memory_order_acq_rel));
    fadeRequested_.exchange(true, std::memory_order_acq_rel);
    interruptPending_.store(true, std::memory_order_release);
}

void ZvAudioMaster::end_run()
{
    if (!shell_ || !shell_->isEditor())
        return;
    if (audioOut_)
    {
        TriggerShutdown();
        return;
    }
    setState(MS_SHUTDOWN_REQUESTED);
    shell_->OnFadeOutComplete();
}

void ZvAudioMaster::ClearDelaysUnsafe()
{
    clearTailsRequested_.store(true, std::memory_order_release);
    interruptPending_.store(true, std::memory_order_release);
}

void ZvAudioMaster::setPendingPreset(const DawPresetView* preset)
{
    pendingPreset_.store(preset, std::memory_order_release);
    interruptPending_.store(true, std::memory_order_release);
}

void ZvAudioMaster::requestSnapshot()
{
    snapshotRequested_.exchange(true, std::memory_order_acq_rel);
    interruptPending_.store(true, std::memory_order_release);
}

int ZvAudioMaster::getLatencySamples()
{
    return audioOut_ ? audioOut_->getOverallPluginLatencySamples() : 0;
}

int ZvAudioMaster::CalcBlockSize(int hostBlockSize)
{
    const int h = hostBlockSize;
    const int optimum = getOptimumBlockSize();
    if (h < optimum)
        return h;

    const int q = h / optimum;
    int smallestAbove = h;
    for (int n = q; n >= 1; --n)
    {
        if (h % n == 0)
        {
            smallestAbove = h / n;
            break;
        }
    }

    int d = 2 * optimum - smallestAbove;
    if (d < 31)
        d = 30;
    const int c = h / d;
    for (int m = q + 1; m < c; ++m)
    {
        if (h % m == 0)
            return h / m;
    }
    return smallestAbove;
}

void ZvAudioMaster::setBufferSize(int hostBlockSize)
{
    blockSize_ = CalcBlockSize(hostBlockSize);
    const int blocks = blockSize_ > 0 ? blockSize_ * 25 : 25;
    const int period = static_cast<int>((sampleRate_ + blocks / 2) / blocks);
    cpuPeriod = std::max(1, period);
}

bool ZvAudioMaster::shouldReport(int64_t& lastReportClock) const
{
    const int64_t oneSecond = std::max<int64_t>(1, static_cast<int64_t>(sampleRate_));
    if (lastReportClock >= 0 && sampleClock_ - lastReportClock < oneSecond)
        return false;
    lastReportClock = sampleClock_;
    return true;
}

void ZvAudioMaster::UpdateTempo(my_VstTimeInfo* timeInfo)
{
    if (!timeInfo)
        return;
    if ((timeInfo->flags & my_VstTimeInfo::kVstTempoValid) == 0)
        timeInfo->tempo = 120.0;
    if ((timeInfo->flags & my_VstTimeInfo::kVstTimeSigValid) == 0)
    {
        timeInfo->timeSigNumerator = 4;
        timeInfo->timeSigDenominator = 4;
    }

    // A host's bad tempo or signature would reach every tempo-driven module:
    // the engine stays on the last valid one and says so at most once a second,
    // as its other diagnostics, through the queue to the GUI (audio thread:
    // no stream I/O here).
    if (timeInfo->tempo > 0.0)
        lastValidTempo_ = timeInfo->tempo;
    else
    {
        timeInfo->tempo = lastValidTempo_;
        if (shouldReport(lastTempoReport_))
            ugmessage(L"ERROR: DAW Tempo Invalid");
    }

    if (timeInfo->timeSigNumerator >= 1 && timeInfo->timeSigDenominator >= 1)
    {
        lastValidNumerator_ = timeInfo->timeSigNumerator;
        lastValidDenominator_ = timeInfo->timeSigDenominator;
    }
    else
    {
        timeInfo->timeSigNumerator = lastValidNumerator_;
        timeInfo->timeSigDenominator = lastValidDenominator_;
        if (shouldReport(lastTimeSignatureReport_))
            ugmessage(L"ERROR: DAW time signature Invalid");
    }

    for (IZvPatchAutomator* automator : patchAutomators_)
        automator->UpdateTempo(timeInfo);
}

void ZvAudioMaster::MidiIn(int sampleOffset, const unsigned char* message, int size)
{
    if (audioIn_)
        audioIn_->sendMidi(sampleClock_ + sampleOffset, zmpi::midi::message_view(message, size));
}

int64_t ZvAudioMaster::mainContainerTime(int sampleOffset)
{
    int64_t time = sampleClock_ + sampleOffset;
    if (IZvContainer* container = mainPatchManager_->Container())
        time = container->CalculateOversampledTimestamp(topContainerFace(), time);
    return time;
}

void ZvAudioMaster::setParameterNormalizedDaw(int sampleOffset, int handle, float normalised, int flags)
{
    if (mainPatchManager_)
        mainPatchManager_->setParameterNormalizedDaw(mainContainerTime(sampleOffset), handle, normalised, flags);
}

void ZvAudioMaster::setParameterNormalizedDsp(int sampleOffset, int index, float normalised, int flags)
{
    if (mainPatchManager_)
        mainPatchManager_->setParameterNormalized(mainContainerTime(sampleOffset), index, normalised, flags);
}

int ZvAudioMaster::getNumInputs()
{
    return audioIn_ ? audioIn_->getAudioInputCount() : 0;
}

int ZvAudioMaster::getNumOutputs()
{
    return audioOut_ ? audioOut_->getAudioOutputCount() : 0;
}

bool ZvAudioMaster::wantsMidi()
{
    return audioIn_ && audioIn_->wantsMidi();
}

bool ZvAudioMaster::sendsMidi()
{
    return audioOut_ && audioOut_->sendsMidi();
}

MidiBuffer3* ZvAudioMaster::getMidiOutputBuffer()
{
    return audioOut_ ? audioOut_->getMidiOutputBuffer() : nullptr;
}

void ZvAudioMaster::setInputSilent(int input, bool silent)
{
    if (audioIn_)
        audioIn_->setInputSilent(input, silent);
}

int64_t ZvAudioMaster::getSilenceFlags(int first, int count)
{
    return audioOut_ ? audioOut_->getSilenceFlags(first, count) : 0;
}

void ZvAudioMaster::setMpeMode(int mode)
{
    if (audioIn_)
        audioIn_->setMpeMode(mode);
}

void ZvAudioMaster::ugmessage(std::initializer_list<std::wstring_view> pieces, int flags)
{
    static_assert(sizeof(wchar_t) == 4, "wide text travels as 32-bit characters");
    int64_t count = 0;
    for (const std::wstring_view piece : pieces)
        count += static_cast<int64_t>(piece.size());
    const int64_t payload = 4 * count + 8;
    if (payload > INT32_MAX - kRecordHeader)
    {
        ++droppedGuiRecords_;
        return;
    }
    if (zmpi::hosting::IWriteableQue* queue = guiQueueWithRoom(static_cast<int>(payload)))
    {
        // The encoding of one wide string: its count, then its characters.
        my_msg_que_output_stream stream(queue, kOwnHandle, "mbox");
        stream << static_cast<int32_t>(payload) << static_cast<int32_t>(count);
        for (const std::wstring_view piece : pieces)
        {
            if (!piece.empty())
                stream.Write(piece.data(), static_cast<unsigned>(piece.size()) * 4u);
        }
        stream << static_cast<int32_t>(flags);
        queue->Send();
    }
}

void ZvAudioMaster::UpdateUI()
{
    if (zmpi::hosting::IWriteableQue* queue = guiQueueWithRoom(0))
    {
        my_msg_que_output_stream stream(queue, kOwnHandle, "refr");
        stream << int32_t{0};
        queue->Send();
    }
}

void ZvAudioMaster::getPresetsState(std::vector<std::pair<int32_t, std::string>>& out, bool forRestart)
{
    for (IZvPatchAutomator* automator : patchAutomators_)
    {
        IZvContainer* container = automator->automatorContainer();
        if (!container)
            continue;
        ZvModule* module = container->containerModule();
        out.emplace_back(module ? module->handle : -1, std::string());
        if (IDspPatchManager* manager = container->get_patch_manager())
            manager->getPresetState(out.back().second, forRestart);
    }
}

void ZvAudioMaster::setPresetsState(const std::vector<std::pair<int32_t, std::string>>& states)
{
    for (const auto& [handle, text] : states)
    {
        auto* container = dynamic_cast<IZvContainer*>(HandleToObject(handle));
        if (!container)
            continue;
        if (IDspPatchManager* manager = container->get_patch_manager())
            manager->setPresetState(text, false);
    }
}

void ZvAudioMaster::SetHostControl(int hostControl, int value)
{
    if (hostControl == HC_PROCESSOR_OFFLINE_RENDER_MODE)
        offline_.store(value == 2, std::memory_order_release);
    for (IZvPatchAutomator* automator : patchAutomators_)
    {
        IZvContainer* container = automator->automatorContainer();
        setHostControlValue(container ? container->get_patch_manager() : nullptr, hostControl, value);
    }
}

FileWorker& ZvAudioMaster::fileWorker()
{
    if (!fileWorker_)
        fileWorker_ = std::make_unique<FileWorker>();
    return *fileWorker_;
}

std::wstring ZvAudioMaster::GetMidiPath()
{
    return shell_ ? shell_->getDefaultPath(L"mid") : std::wstring();
}

std::wstring ZvAudioMaster::GetAudioPath()
{
    return shell_ ? shell_->getDefaultPath(L"wav") : std::wstring();
}
