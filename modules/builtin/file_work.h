#pragma once
// How the wave file modules reach the one file worker of their engine, and
// how they wait for it while the engine renders offline, so that an offline
// render never depends on how fast the worker was.

#include "engine/file_worker.h"
#include "modules/framework/ug_base.h"

// The worker of the module's engine; the process's own for a module outside
// one. Not on the audio thread while it renders in real time.
FileWorker& fileWorkerOf(const ug_base& module);

// The module's engine renders offline. Audio thread; never blocks.
bool rendersOffline(const ug_base& module);

inline constexpr int kFileWorkRounds = 50000; // of 100 us: 5 s
// One round of waiting for the worker: 100 us.
void pauseForFileWork();

// Offline only: blocks the audio thread until `done()` holds, for at most a
// few seconds (a file that stalls longer is given up on); true when it holds.
template <class Done> bool waitForFileWork(Done done)
{
    for (int rounds = 0; !done(); ++rounds)
    {
        if (rounds >= kFileWorkRounds)
            return false;
        pauseForFileWork();
    }
    return true;
}
