#include "engine/zv_shell_dsp.h"

#include "engine/zv_audio_master.h"

ZvShellDsp::ZvShellDsp() = default;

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
