/*
 * Counts samples as it is processed and, when the span holding the target arrives, asks the audio
 * master for a snapshot. Registration at load makes it creatable by id, and open installs the
 * process method that does the counting.
 */
#include "modules/framework/snapshot_timer.h"

#include "engine/module_factory.h"
#include "engine/zv_audio_master.h"
#include "modules/framework/ug_base.h"
#include "modules/link_anchors.h"

const char* const snapshotTimerXml = R"(<?xml version="1.0" encoding="utf-8" ?>
<PluginList>
  <Plugin id="ZV Snapshot Timer" name="Snapshot Timer" alwaysExport="true" category="Debug">
    <Audio />
  </Plugin>
</PluginList>
)";

int32_t SnapshotTimer::open(zmpi::api::IUnknown* hostUnknown)
{
    setSubProcess(&SnapshotTimer::subProcess);
    setSleep(false);
    return Processor::open(hostUnknown);
}

void SnapshotTimer::subProcess(int32_t sampleFrames)
{
    // The span is half open: at count 128 with 64 frames, targets 128 to 191 match and 192 waits
    // for the next call. The initial -1 matches nothing.
    if (targetTime >= sampleCount && targetTime < sampleCount + sampleFrames)
    {
        // The module that hosts this processor knows the audio master
        // outside every oversampler.
        auto* module = dynamic_cast<ug_base*>(host.get());
        if (ZvAudioMaster* master = module ? module->AudioMaster2() : nullptr)
            master->requestSnapshot();
    }
    sampleCount += sampleFrames;
}

zmpi::api::IUnknown* createSnapshotTimer()
{
    return zmpi::makeZeroFilledProcessor<SnapshotTimer>();
}

namespace
{
// At load, before any patch is built.
[[maybe_unused]] const bool registered =
    zmpi::RegisterPluginWithXml(zmpi::api::PluginSubtype::Audio, snapshotTimerXml, &createSnapshotTimer) == 0;
} // namespace

// A reference to this empty function pulls the object file, and so the registration above, out of
// a static library.
void zv_static_library_init_SnapshotTimer() {}
