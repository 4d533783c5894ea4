// Cutting each host block on the grid of engine blocks, the requests other
// threads leave for the start of the next host block, and the run states.

#include "engine/zv_audio_master.h"

#include <algorithm>
#include <chrono>

#include "engine/dsp_patch_manager_interface.h"
#include "engine/host_controls.h"
#include "engine/special_io_module.h"
#include "engine/zv_module.h"
#include "engine/zv_shell_dsp.h"
#include "sdk/queue/streams.h"

using zmpi::hosting::my_msg_que_output_stream;

// Runs the engine for one host block: runBlock takes waiting requests, cuts the host's samples at
// engine block boundaries, runs the modules on each piece and then does the after-block work.
// Requests are atomic flags, with interruptPending_ set after them, and HandleInterrupt collects
// them before the first piece. Restart and shutdown change state_ and ask for a fade, whose end is
// passed to the shell here.
void ZvAudioMaster::onFadeOutComplete()
{
    if (shell_)
        shell_->OnFadeOutComplete();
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
    // Growth stays off until the end of the call, so event records must come from what the pool
    // already holds.
    pool->setGrowthAllowed(false);

    using clock = std::chrono::steady_clock;
    clock::time_point blockStart;
    if constexpr (Editor)
        blockStart = clock::now();

    if (interruptPending_.load(std::memory_order_acquire))
        HandleInterrupt();

    hostBlockStartClock_ = sampleClock_;
    const int64_t blockSize = blockSize_ > 0 ? blockSize_ : 1;
    // The grid carries on across host blocks. With blockSize 64 and both clocks at 0, a host block
    // of 100 is cut into 64 and 36, and the next one of 100 into 28, 64 and 8.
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
        // Position inside the engine block, not the host block: the piece of 28 above starts at
        // offset 36.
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

void ZvAudioMaster::HandleInterrupt()
{
    // Cleared before the requests are read: one that arrives meanwhile sets it again and is taken
    // now or at the next host block. Clearing it last could lose that request.
    interruptPending_.store(false, std::memory_order_release);

    if (const DawPresetView* preset = pendingPreset_.exchange(nullptr, std::memory_order_acq_rel))
        applyPreset(preset);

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

    // The exchange comes first, so a request made at clock 0 is used up without effect. The
    // counter gives successive requests different values.
    if (clearTailsRequested_.exchange(false, std::memory_order_acq_rel) && sampleClock_ != 0)
    {
        setAutomatorsHostControl(HC_CLEAR_TAILS, clearTailsCounter_++);
    }

    if (snapshotRequested_.exchange(false, std::memory_order_acq_rel))
        CancellationFreeze3();
}

void ZvAudioMaster::PostProcess(int sampleFrames)
{
    if (shell_)
        shell_->ServiceDspWaiters2(sampleFrames);

    watchdogCountdown_ -= sampleFrames;
    // Half a second in samples: at 48000 the countdown restarts from 24000 and, with host blocks
    // of 512, falls below zero on the 47th.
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

void ZvAudioMaster::TriggerRestart()
{
    // Only a running engine accepts a restart, so a repeated request, or one during a shutdown,
    // changes nothing.
    int32_t expected = MS_RUNNING;
    if (!state_.compare_exchange_strong(expected, MS_RESTART_REQUESTED, std::memory_order_acq_rel))
        return;
    fadeRequested_.exchange(true, std::memory_order_acq_rel);
    interruptPending_.store(true, std::memory_order_release);
}

void ZvAudioMaster::TriggerShutdown()
{
    int32_t current = state_.load(std::memory_order_acquire);
    // Shutdown replaces any state but MS_STOPPED, even a requested restart. A failed exchange
    // reloads current for the next test.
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
    // Without an output module there is no fade to wait for, so the shell is told directly.
    setState(MS_SHUTDOWN_REQUESTED);
    shell_->OnFadeOutComplete();
}

void ZvAudioMaster::ClearDelaysUnsafe()
{
    clearTailsRequested_.store(true, std::memory_order_release);
    interruptPending_.store(true, std::memory_order_release);
}

int ZvAudioMaster::CalcBlockSize(int hostBlockSize)
{
    const int h = hostBlockSize;
    const int optimum = getOptimumBlockSize();
    if (h < optimum)
        return h;

    // Finds the smallest whole division of h that is not below the optimum; n = 1 always divides.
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

    // d lies as far below the optimum as smallestAbove lies above it, but not under 30. With an
    // optimum of 96, 441 first gives 147, so d is 45 and c is 9; m = 7 then gives 63, which is
    // nearer. For 512, 128 stays, as m stops before 8.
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
    // Engine blocks between CPU measures, rounded for about 25 a second: 48000 Hz and blocks of
    // 128 give 15. Very long blocks round to 0, hence the minimum of 1.
    const int period = static_cast<int>((sampleRate_ + blocks / 2) / blocks);
    cpuPeriod = std::max(1, period);
}
