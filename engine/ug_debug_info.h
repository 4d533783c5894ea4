#pragma once
// A module's probe: CPU figures collected for one module and its voice
// clones, and their report toward the GUI. The measuring and reporting
// belong to the editor's block loop; the plug-in's loop never takes them.
//
// Real-time contract: Process and CpuToGui run on the audio thread and never
// allocate; a report the queue has no room for is dropped whole.

#include <cstdint>

class ZvModule;

class UgDebugInfo
{
public:
    // A clone chain reports at most this many instances.
    static constexpr int kMaxInstances = 128;
    // Instance states in a 'cpu\0' record.
    static constexpr uint8_t kSuspended = 1;
    static constexpr uint8_t kAsleep = 2;
    static constexpr uint8_t kAwake = 3;

    explicit UgDebugInfo(ZvModule* module) : module(module) {}
    virtual ~UgDebugInfo() = default;
    UgDebugInfo(const UgDebugInfo&) = delete;
    UgDebugInfo& operator=(const UgDebugInfo&) = delete;

    // Runs the probed module over the span (the editor loop calls this in
    // place of the module's own processing). Audio thread.
    void Process(int bufferOffset, int sampleFrames);
    // Sends the figures and the state of every instance of the clone chain,
    // then starts the figures afresh. Audio thread; never allocates.
    void CpuToGui();

    // Factors that turn total and peak into the figures sent; nothing sets
    // them in the plug-in, so its figures are 0.
    static float totalScale;
    static float peakScale;

    ZvModule* module;
    float total = 0.0f; // nanoseconds
    float peak = 0.0f;  // nanoseconds
};
