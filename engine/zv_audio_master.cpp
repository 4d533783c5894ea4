// The audio master's lifetime, its handles and shared tables; the blocks,
// latency, GUI queue, CPU readout, snapshots, tempo, presets and host side
// are in zv_audio_master_*.cpp by topic.

#include "engine/zv_audio_master.h"

#include <algorithm>

#include "engine/file_worker.h"
#include "engine/lookup_table.h"
#include "engine/special_io_module.h"
#include "engine/zv_module.h"
#include "engine/zv_shell_dsp.h"

// The shell may be null, and the members here that use it test for that. The latency limit is a
// sample count taken from the rate: at 48000 Hz, mode 1 allows 2400 samples, mode 2 allows 48000
// and other modes allow none.
ZvAudioMaster::ZvAudioMaster(float sampleRate, IZvShellDsp* shell, int latencyCompensation,
                             const std::optional<std::string>& diagnosticMarker)
    : sampleRate_(sampleRate), shell_(shell)
{
    // The marker's presence is enough for cancellation mode; its contents only supply the snapshot
    // time, which is -1 if they do not parse.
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

ZvAudioMaster::~ZvAudioMaster()
{
    // Every record goes back to the pool before the pool goes.
    DeleteEvents();
    destroyGraph();
}

// The map holds plain pointers and owns nothing, so an object must be unregistered before it is
// destroyed or HandleToObject would return a dangling pointer.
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
    // Counts down from -20, so the next object gets -21; a number is not handed out again after
    // its object is unregistered.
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
    // Only a one-module scope with a shell gets an owner; other requests pass 0 and so share one
    // key space.
    const uint64_t owner = scope == SLS_ONE_MODULE && shell_ ? shell_->sharedLookupOwner() : 0;
    // The caller's pointer is overwritten whatever the outcome, a size mismatch included.
    const SharedLookupResult result =
        findOrCreateSharedLookup(name, sampleRate, size, integerTable, create, owner);
    *table = result.table;
    if (result.sizeMismatch)
        ugmessage(L"MODULE ERROR: Shared Memory allocation: Existing table wrong size for new allocation. "
                  L"Mem ID: " +
                      name,
                  0);
}

void ZvAudioMaster::RegisterPatchAutomator(IZvPatchAutomator* automator)
{
    patchAutomators_.push_back(automator);
    if (shell_)
        shell_->NeedTempo();
}

int ZvAudioMaster::RegisterIoModule(ISpecialIoModule* module)
{
    // One module may be both output and input, hence two separate casts. A later registration
    // replaces the earlier pointer, and a null module still reaches the shell.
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
    // Other event types are ignored.
    if (e->eventType == UET_RUN_FUNCTION2)
        CallDelayed(e);
}

// Prepares the graph to run. Clocks are zeroed, modules put to sleep and pin buffers assigned
// before the top container opens, so modules see a clock of 0 while opening. Sorting, the snapshot
// and the reserves follow, because they depend on the opened graph.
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
    // With 100 modules listed this reserves 264 places.
    moduleList.reserve(2 * listed + 64);
    EventPool* pool = eventPool();
    // Records already in use, plus 32 per listed module, plus the initial size; the maximum keeps
    // the request from falling below the present capacity.
    pool->reserve(std::max(pool->capacity(),
                           (pool->capacity() - pool->freeCount()) + 32 * static_cast<int>(listed) +
                               kInitialEventPoolSize));
    pool->reserveDataHeadroom();

    // Set last, with release order, so a thread that reads the running state through state() also
    // sees the setup above.
    setState(MS_RUNNING);
    return 0;
}

void ZvAudioMaster::Close()
{
    if (ZvModule* top = topContainer())
        top->Close();
    // Cleared after the modules have closed, so isOpen() still answers true while they do.
    open_ = false;
}

FileWorker& ZvAudioMaster::fileWorker()
{
    // Creation takes no lock, so first calls must not overlap. The reference stays valid until the
    // master is destroyed.
    if (!fileWorker_)
        fileWorker_ = std::make_unique<FileWorker>();
    return *fileWorker_;
}

std::wstring ZvAudioMaster::GetMidiPath()
{
    // Without a shell the path is empty.
    return shell_ ? shell_->getDefaultPath(L"mid") : std::wstring();
}

std::wstring ZvAudioMaster::GetAudioPath()
{
    return shell_ ? shell_->getDefaultPath(L"wav") : std::wstring();
}
