#pragma once
// "Lookahead2" passes audio through and declares a latency of "ms": the
// engine delays the parallel paths by it, so what follows sees this signal
// ahead of them, and the plug-in reports it to the host.
// "ZV: Cancellation Helper" has no pins and does nothing.

#include "modules/framework/ug_base.h"

class ug_lookahead2 : public ug_base
{
public:
    enum Pin
    {
        Ms,
        SignalIn,
        SignalOut,
    };

    static ZvModule* CreateObject() { return new ug_lookahead2; }
    ug_base* Create() override { return new ug_lookahead2; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    // Message thread: fixes the latency for the graph.
    int Open() override;
    // Audio thread; never allocates. A time whose samples differ from the
    // latency in use goes to the engine, whose latency check rebuilds the
    // graph with it.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;

    int msToSamples(float ms) const;
    // The design-time value of "ms" (its default setter or parameter), else
    // the pin's own value.
    float getLookaheadMs() const;
    // The latency for a graph being built: what the engine recorded at run
    // time, else the design-time time. Only while nothing is set yet.
    void fixLatency();
    // The latency fixLatency sets, also when asked before it ran.
    int getReportedSelfLatency() const override;
    // Fixes the latency first: the parallel paths wait for it. While the
    // graph is built; allocates.
    int calcDelayCompensation() override;

    void sub_process(int start, int count);
    void sub_process_static(int start, int count);

private:
    int latencyForGraph() const;

    float* in_ = nullptr;
    float* out_ = nullptr;
    float ms_ = 0.0f;
    bool latencyFixed_ = false;
};

class ug_cancellation_helper : public ug_base
{
public:
    static ZvModule* CreateObject() { return new ug_cancellation_helper; }
    ug_base* Create() override { return new ug_cancellation_helper; }
    // Never listed as a block device: it never runs.
    int Open() override { return 0; }
};
