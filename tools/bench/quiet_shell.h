#pragma once
// The shell of a benchmarked engine: the queue toward the GUI, which the
// controller's timer would drain, is simply emptied.

#include "engine/detached_shell.h"

class QuietShell : public DetachedShell
{
public:
    QuietShell() : DetachedShell(1 << 20) {}
    void ServiceDspWaiters2(int) override
    {
        if (guiQueue.readyBytes() > 0)
            guiQueue.Reset();
    }
};
