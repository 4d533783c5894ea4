#pragma once
// "ZV Snapshot Timer": the module the graph builder adds when the diagnostic
// marker arms a snapshot. It counts samples and, in the span that holds the
// target time, asks the top-level audio master for the snapshot, which is
// written at the start of the next block. It never sleeps.
//
// Real-time contract: subProcess runs on the audio thread and never
// allocates.

#include <cstdint>

#include "sdk/zmpi/processor.h"

class SnapshotTimer final : public zmpi::Processor
{
public:
    int32_t open(zmpi::api::IUnknown* host) override;
    void subProcess(int32_t sampleFrames);

    int64_t targetTime = -1;
    int64_t sampleCount = 0;
};

extern const char* const snapshotTimerXml;
zmpi::api::IUnknown* createSnapshotTimer();
