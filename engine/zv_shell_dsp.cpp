#include "engine/zv_shell_dsp.h"

#include "engine/zv_audio_master.h"

namespace
{
// Counted, never reused: 64 bits do not run out.
std::atomic<uint64_t> nextSharedLookupOwner{1};
} // namespace

ZvShellDsp::ZvShellDsp() : sharedLookupOwner_(nextSharedLookupOwner.fetch_add(1, std::memory_order_relaxed)) {}

ZvShellDsp::~ZvShellDsp()
{
    // A rebuild still running would otherwise end the process.
    if (rebuildThread_.joinable())
        rebuildThread_.join();
}

void ZvShellDsp::OnFadeOutComplete()
{
    runState_.store(ShellRunState::FadedOut, std::memory_order_release);
}
