/*
 * Finds the file worker and the offline state through the module's audio master; without a master,
 * the shared worker serves and rendering counts as not offline.
 */
#include "modules/builtin/file_work.h"

#include <chrono>
#include <thread>

#include "engine/zv_audio_master.h"

FileWorker& fileWorkerOf(const ug_base& module)
{
    ZvAudioMaster* master = module.AudioMaster2();
    return master ? master->fileWorker() : FileWorker::shared();
}

bool rendersOffline(const ug_base& module)
{
    const ZvAudioMaster* master = module.AudioMaster2();
    return master && master->isOfflineRendering();
}

void pauseForFileWork()
{
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}
