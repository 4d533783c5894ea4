#include "runtime/synth_runtime.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>

#include <tinyxml.h>

#include "bundle/bundle_info.h"
#include "engine/host_controls.h"
#include "engine/module_factory.h"
#include "engine/processor_message_ques.h"
#include "engine/shell_services.h"
#include "engine/zv_audio_master.h"
#include "engine/zv_exception.h"
#include "runtime/patch_document.h"
#include "sdk/core/scoped_flush_to_zero.h"
#include "sdk/files/file_helpers.h"
#include "sdk/logger/logger.h"
#include "sdk/queue/inter_thread_que.h"
#include "sdk/text/conversion.h"

namespace
{
constexpr int kRenderModeRealtime = 0;
constexpr int kRenderModeOffline = 2;

int latencyCompensationSetting()
{
    // 1 allows 50 ms of compensation, 2 a whole second.
    return BundleInfo::instance().getPluginInfo().latencyCompensation;
}
} // namespace

SynthRuntime::SynthRuntime(GraphBuilder builder, PatchSource patch)
    : builder_(std::move(builder)), patchSource_(std::move(patch)), document_(std::make_shared<TiXmlDocument>())
{
}

SynthRuntime::~SynthRuntime()
{
    waitForRebuild();
    stopWorker();
    if (audioMaster_ && audioMaster_->isOpen())
        audioMaster_->Close();
    audioMaster_.reset();
    // One frozen just before the close is still written.
    serviceSnapshot();
}

void SynthRuntime::startWorker()
{
    if (rebuildThread_.joinable())
        return;
    try
    {
        rebuildThread_ = std::thread([this] { workerLoop(); });
    }
    catch (const std::system_error&)
    {
        // No worker: a realtime restart leaves the engine silent until the
        // next prepare.
    }
}

void SynthRuntime::stopWorker()
{
    if (!rebuildThread_.joinable())
        return;
    stopping_.store(true, std::memory_order_release);
    wake_.fetch_add(1, std::memory_order_release);
    wake_.notify_one();
    rebuildThread_.join();
}

void SynthRuntime::workerLoop()
{
    uint32_t seen = 0;
    for (;;)
    {
        wake_.wait(seen, std::memory_order_acquire);
        seen = wake_.load(std::memory_order_acquire);
        while (pendingHandOvers_.load(std::memory_order_acquire) > 0)
        {
            // Only a restart's fade-out leaves this state; any other one stops.
            if (audioMaster_->state() == ZvAudioMaster::MS_RESTART_REQUESTED)
                replaceMaster();
            else
                closeStopped();
            pendingHandOvers_.fetch_sub(1, std::memory_order_acq_rel);
            pendingHandOvers_.notify_all();
        }
        if (stopping_.load(std::memory_order_acquire))
            return;
    }
}

void SynthRuntime::waitForRebuild()
{
    // Polled rather than waited on: an atomic wait has no time-out, and a
    // wait that lasts must not stay silent.
    const auto started = std::chrono::steady_clock::now();
    bool reported = false;
    while (pendingHandOvers_.load(std::memory_order_acquire) > 0)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (reported || std::chrono::steady_clock::now() - started < slowRebuildAfter)
            continue;
        reported = true;
        const std::string what = "Volumetra: still waiting for the engine's rebuild worker after " +
                                 std::to_string(slowRebuildAfter.count()) + " ms (" +
                                 std::to_string(pendingHandOvers_.load(std::memory_order_acquire)) +
                                 " restart or stop not finished)";
        if (onSlowRebuild)
            onSlowRebuild(what);
        else
        {
            std::fprintf(stderr, "%s\n", what.c_str());
            zv_logger::log(what + "\n");
        }
    }
}

void SynthRuntime::detachServices()
{
    waitForRebuild();
    services_ = nullptr;
}

void SynthRuntime::closeStopped()
{
    audioMaster_->Close();
    audioMaster_->setState(ZvAudioMaster::MS_STOPPED);
    runState_.store(ShellRunState::Stopped, std::memory_order_release);
}

void SynthRuntime::handOver()
{
    pendingHandOvers_.fetch_add(1, std::memory_order_acq_rel);
    wake_.fetch_add(1, std::memory_order_release);
    wake_.notify_one();
}

void SynthRuntime::replaceMaster()
{
    try
    {
        audioMaster_->Close();
        savedPresetStates_.clear();
        if (!cleanRestart_)
            audioMaster_->getPresetsState(savedPresetStates_, true);
        cleanRestart_ = false;
        audioMaster_ = newMaster();
    }
    catch (...)
    {
        // Out of memory or the like: silent until the next prepare.
        buildFailed_.store(true, std::memory_order_release);
        return;
    }
    rebuildDsp();
}

std::unique_ptr<ZvAudioMaster> SynthRuntime::newMaster()
{
    // The marker lies beside the bundle, under its name.
    if (!diagnosticsSet_)
        diagnosticMarkerPath_ = ZvAudioMaster::diagnosticMarkerPath(BundleInfo::instance().getPluginPath());
    const std::optional<std::string> marker = ZvAudioMaster::readDiagnosticMarker(diagnosticMarkerPath_);
    auto master = std::make_unique<ZvAudioMaster>(static_cast<float>(sampleRate_), this, latencyCompensationSetting(),
                                                  marker);
    master->setBlockSize(ZvAudioMaster::CalcBlockSize(hostBlockSize_));
    master->setSnapshotOutbox(&snapshots_);
    // Buffers are made only for a snapshot that a marker's time arms.
    if (master->isInCancellationMode())
    {
        // Snapshots go into the user's folder, looked up only when a marker
        // asks for them: the user database is slow to read.
        if (!diagnosticsSet_)
        {
            const BundleInfo& bundle = BundleInfo::instance();
            const std::string pluginPath = bundle.getPluginPath();
            const std::string home = bundle.getUserDocumentFolder();
            setDiagnosticPaths(diagnosticMarkerPath_, home.empty() || pluginPath.empty()
                                                          ? std::filesystem::path()
                                                          : std::filesystem::path(home) / "cancellation" /
                                                                std::filesystem::path(pluginPath).stem());
        }
        master->setSnapshotFolder(snapshotFolder_);
    }
    return master;
}

void SynthRuntime::setDiagnosticPaths(std::string markerPath, std::filesystem::path snapshotFolder)
{
    diagnosticMarkerPath_ = std::move(markerPath);
    snapshotFolder_ = std::move(snapshotFolder);
    diagnosticsSet_ = true;
}

bool SynthRuntime::loadPatch()
{
    if (document_->RootElement())
        return true;
    std::string text = patchSource_ ? patchSource_() : std::string();
    // The stored patch is scrambled; plain XML is taken as it is.
    if (!text.empty() && text[0] != '<')
        Scramble(text);
    document_ = sharedPatchDocument(text, patchError_);
    return patchError_.empty();
}

bool SynthRuntime::buildGraph()
{
    bool built = false;
    std::string error;
    try
    {
        built = builder_ && builder_(*audioMaster_, *document_, savedPresetStates_);
        if (!built)
            error = "the patch gives no graph for the host's audio";
    }
    // A feedback loop, an unknown module or any other engine exception: the
    // engine stays silent instead of ending the process.
    catch (const ZvException& e)
    {
        error = e.message.empty() ? "engine build error " + std::to_string(e.code) : WStringToUtf8(e.message);
    }
    catch (const std::exception& e)
    {
        error = e.what();
    }
    catch (...)
    {
        error = "the build failed";
    }
    // What went wrong first: a patch that did not parse builds nothing.
    buildError_ = built ? std::string() : patchError_.empty() ? error : patchError_;
    buildFailed_.store(!built, std::memory_order_release);
    return built;
}

void SynthRuntime::rebuildDsp()
{
    if (!buildGraph())
        return;
    try
    {
        audioMaster_->setPresetsState(savedPresetStates_);
        savedPresetStates_.clear();
        // Opening allocates and may lock (pin buffers, shared tables, the
        // oversamplers' stages): done here, so that the block that swaps
        // the graph in only switches the state.
        OpenGenerator();
    }
    catch (...)
    {
        buildFailed_.store(true, std::memory_order_release);
        return;
    }
    runState_.store(ShellRunState::Rebuilt, std::memory_order_release);
}

void SynthRuntime::prepareToPlay(IShellServices* services, int sampleRate, int hostBlockSize, bool realtime)
{
    // A rebuild or a stop's close still running owns the master; it
    // finishes first.
    waitForRebuild();
    startWorker();

    services_ = services;
    sampleRate_ = sampleRate;
    hostBlockSize_ = hostBlockSize;
    waiters_.period = static_cast<int32_t>(std::lround(static_cast<float>(sampleRate) * 0.016666668f));

    const bool rebuild = !audioMaster_ || buildFailed() ||
                         audioMaster_->SampleRate() != static_cast<float>(sampleRate) ||
                         audioMaster_->BlockSize() != ZvAudioMaster::CalcBlockSize(hostBlockSize) ||
                         (!realtime && realtime_);
    if (rebuild)
    {
        CModuleFactory::Instance()->RegisterExternalPluginsXmlOnce(nullptr);
        loadPatch();

        std::lock_guard<std::mutex> lock(mutex_);
        PresetStates states;
        if (audioMaster_)
        {
            if (!buildFailed())
            {
                ServiceDspRingBuffers();
                if (const DawPresetView* preset = pendingPreset_.exchange(nullptr, std::memory_order_acq_rel))
                    audioMaster_->setPendingPreset(preset);
                audioMaster_->HandleInterrupt();
                audioMaster_->getPresetsState(states, true);
            }
            if (audioMaster_->isOpen())
                audioMaster_->Close();
            waiters_.ClearWaiters();
            audioMaster_.reset();
        }
        runState_.store(ShellRunState::Idle, std::memory_order_release);
        audioMaster_ = newMaster();
        savedPresetStates_ = std::move(states);
        const bool built = buildGraph();
        savedPresetStates_.clear();
        if (built)
            OpenGenerator();
    }

    realtime_ = realtime;
    if (buildFailed())
    {
        runState_.store(ShellRunState::Idle, std::memory_order_release);
        return;
    }
    setRenderModeControl();
    runState_.store(ShellRunState::Running, std::memory_order_release);
}

void SynthRuntime::setRenderModeControl()
{
    audioMaster_->SetHostControl(HC_PROCESSOR_OFFLINE_RENDER_MODE, realtime_ ? kRenderModeRealtime : kRenderModeOffline);
}

void SynthRuntime::checkLatency()
{
    if (!audioMaster_)
        return;
    const int latency = audioMaster_->getLatencySamples();
    if (latency != lastLatency_.load(std::memory_order_relaxed))
    {
        lastLatency_.store(latency, std::memory_order_release);
        if (services_)
            services_->latencyChanged(latency);
    }
}

void SynthRuntime::OpenGenerator()
{
    audioMaster_->Open();
    setRenderModeControl();
    checkLatency();
}

void SynthRuntime::applyRequests()
{
    if (const DawPresetView* preset = pendingPreset_.exchange(nullptr, std::memory_order_seq_cst))
        audioMaster_->setPendingPreset(preset);
    if (clearDelaysRequested_.exchange(false, std::memory_order_acq_rel))
        audioMaster_->ClearDelaysUnsafe();
}

void SynthRuntime::takePendingPreset()
{
    // Only a running graph: a rebuilt one goes live in `process`, which
    // takes the preset then.
    if (runState_.load(std::memory_order_acquire) != ShellRunState::Running)
        return;
    if (const DawPresetView* preset = pendingPreset_.exchange(nullptr, std::memory_order_seq_cst))
        audioMaster_->applyPreset(preset);
}

void SynthRuntime::process(int sampleFrames, const float* const* inputs, float* const* outputs, int numInputs,
                           int numOutputs, int64_t inputSilentBits, int64_t& outputSilentBits)
{
    const ScopedFlushToZero flushToZero;
    const auto silence = [&] {
        if (sampleFrames <= 0 || !outputs)
            return;
        for (int i = 0; i < numOutputs; ++i)
            if (outputs[i])
                std::fill(outputs[i], outputs[i] + sampleFrames, 0.0f);
    };

    ShellRunState state = runState_.load(std::memory_order_acquire);
    if (state == ShellRunState::Rebuilt)
    {
        // The worker (or, offline, the faded-out block) built, restored and
        // opened the graph and reported its latency: it only goes live.
        runState_.store(ShellRunState::Running, std::memory_order_release);
        onRestartProcessor();
        state = ShellRunState::Running;
    }

    switch (state)
    {
    case ShellRunState::Running:
    {
        applyRequests();
        for (int i = 0; i < numInputs && i < 64; ++i)
            audioMaster_->setInputSilent(i, ((inputSilentBits >> i) & 1) != 0);
        audioMaster_->DoProcess_plugin(sampleFrames, inputs, outputs, numInputs, numOutputs);
        outputSilentBits = audioMaster_->getSilenceFlags(0, numOutputs);
        break;
    }
    case ShellRunState::FadedOut:
        // In-place buffers still hold the host's input: never pass it out.
        silence();
        handleFadedOut();
        break;
    default: silence(); break;
    }
}

void SynthRuntime::handleFadedOut()
{
    waiters_.ClearWaiters();
    if (audioMaster_->state() != ZvAudioMaster::MS_RESTART_REQUESTED)
    {
        // Modules' close may free memory or wait for their threads: the
        // worker does it while realtime, and the blocks are silent meanwhile.
        if (!realtime_ || !rebuildThread_.joinable())
        {
            closeStopped();
            return;
        }
        runState_.store(ShellRunState::Idle, std::memory_order_release);
        handOver();
        return;
    }

    // Nothing else reaches the old master now: requests wait in the shell.
    runState_.store(ShellRunState::Idle, std::memory_order_release);
    if (!realtime_)
    {
        replaceMaster();
        return;
    }
    if (!rebuildThread_.joinable())
    {
        buildFailed_.store(true, std::memory_order_release);
        return;
    }
    // The old master's close and destruction, the new master and its build
    // allocate and read files: the worker does them, woken without a lock.
    handOver();
}

int SynthRuntime::getLatencySamples()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lastLatency_.load(std::memory_order_acquire);
}

void SynthRuntime::setPresetUnsafe(const DawPresetView* preset)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Sequentially consistent, as the block's exchange: whoever handed the
    // preset over can tell which blocks may still have taken the one before.
    pendingPreset_.exchange(preset, std::memory_order_seq_cst);
}

void SynthRuntime::ClearDelaysUnsafe()
{
    std::lock_guard<std::mutex> lock(mutex_);
    clearDelaysRequested_.store(true, std::memory_order_release);
}

void SynthRuntime::DoAsyncRestart()
{
    if (runState_.load(std::memory_order_acquire) == ShellRunState::Running && audioMaster_ &&
        audioMaster_->isOpen())
        audioMaster_->TriggerRestart();
}

void SynthRuntime::DoAsyncRestartCleanState()
{
    if (runState_.load(std::memory_order_acquire) == ShellRunState::Running && audioMaster_ &&
        audioMaster_->isOpen())
    {
        cleanRestart_ = true;
        audioMaster_->TriggerRestart();
    }
}

zmpi::hosting::IWriteableQue* SynthRuntime::MessageQueToGui()
{
    return queues_ ? queues_->MessageQueToGui() : nullptr;
}

void SynthRuntime::ServiceDspRingBuffers()
{
    // Before the first build there is no receiver: the messages wait.
    if (queues_ && audioMaster_ && !buildFailed())
        if (zmpi::hosting::interThreadQue* queue = queues_->MessageQueToDsp())
            queue->pollMessage(audioMaster_.get());
}

void SynthRuntime::ServiceDspWaiters2(int sampleFrames)
{
    if (!queues_)
        return;
    waiters_.ServiceWaitersIncremental(queues_->MessageQueToGui(), sampleFrames);
    queues_->Service();
}

void SynthRuntime::RequestQue(zmpi::hosting::QueClient* client, bool)
{
    waiters_.Request(client);
}

std::wstring SynthRuntime::getDefaultPath(const std::wstring&)
{
    return resourceFolder_.empty() ? BundleInfo::instance().getResourceFolder() : resourceFolder_;
}

std::wstring SynthRuntime::ResolveFilename(const std::wstring& name, const std::wstring& extension)
{
    const std::wstring own = GetExtension(name);
    std::wstring effective = extension.empty() && !own.empty() ? own : extension;
    std::wstring result = name;
    if (own.empty())
    {
        if (extension.empty())
            return name;
        result += L"." + extension;
    }

    // A name joined to the resource folder stays inside it: "." and ".."
    // are resolved within the name, and an absolute name is taken as
    // relative to the folder.
    const std::wstring folder = getDefaultPath(effective);
    std::filesystem::path asGiven(result);
    if (asGiven.is_absolute())
    {
        // Already inside the folder: only the part below it counts.
        const auto below = asGiven.lexically_normal().lexically_relative(std::filesystem::path(folder).lexically_normal());
        if (!below.empty() && *below.begin() != "..")
            asGiven = below;
    }
    std::filesystem::path inside;
    for (const auto& part : asGiven.relative_path())
    {
        if (part == "." || part.empty())
            continue;
        if (part == "..")
        {
            if (!inside.empty())
                inside = inside.parent_path();
            continue;
        }
        inside /= part;
    }
    return combine_path_and_file_imp(folder, inside.wstring());
}

void SynthRuntime::OnSaveStateDspStalled()
{
    if (services_)
        services_->flushPendingParameterUpdates();
    ServiceDspRingBuffers();
}

void SynthRuntime::onSetParameter(int handle, int field, RawView value, int voice)
{
    if (services_)
        services_->onSetParameter(handle, field, value, voice);
}

void SynthRuntime::EnableIgnoreProgramChange()
{
    if (services_)
        services_->EnableIgnoreProgramChange();
}
