#pragma once
// The shell of an engine that runs without a controller (tools and
// benchmarks): the queue toward the GUI is there for the owner to read or
// empty, file names stay as they are, and every other service does nothing.

#include "engine/zv_shell_dsp.h"
#include "sdk/queue/inter_thread_que.h"

class DetachedShell : public ZvShellDsp
{
public:
    explicit DetachedShell(int guiQueueSize) : guiQueue(guiQueueSize) {}

    zmpi::hosting::IWriteableQue* MessageQueToGui() override { return &guiQueue; }
    void ServiceDspRingBuffers() override {}
    void ServiceDspWaiters2(int) override {}
    void RequestQue(zmpi::hosting::QueClient*, bool) override {}
    void NeedTempo() override {}
    std::wstring ResolveFilename(const std::wstring& name, const std::wstring&) override { return name; }
    std::wstring getDefaultPath(const std::wstring&) override { return {}; }
    void DoAsyncRestart() override {}
    void OnSaveStateDspStalled() override {}
    int ZvMessageBox(const wchar_t*, const wchar_t*, int) override { return 0; }
    int RegisterIoModule(ISpecialIoModule*) override { return 1; }
    void onSetParameter(int, int, RawView, int) override {}
    void EnableIgnoreProgramChange() override {}
    bool isEditor() override { return false; }
    void SetCancellationMode() override {}

    zmpi::hosting::interThreadQue guiQueue;
};
