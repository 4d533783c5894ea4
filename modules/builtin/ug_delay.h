#pragma once
// Delay lines: "Delay" and "Delay2" (a modulated line with feedback and
// optional interpolation; the modulation runs -5..+5 V or 0..10 V), and
// "Compensated Delay" (a fixed delay in milliseconds that it also reports as
// plug-in latency).

#include "modules/builtin/dsp/delay_line.h"
#include "modules/framework/ug_base.h"

class ug_delay : public ug_base
{
public:
    enum Pin
    {
        SignalIn,
        Modulation,
        SignalOut,
        DelayTime,
        InterpolateOutput,
        Feedback,
    };

    static ZvModule* CreateObject() { return new ug_delay; }
    ug_base* Create() override { return new ug_delay; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    // Message thread; allocates the line for the longest delay the patch
    // can ask of it: the design-time delay time when only a default value
    // feeds that pin, else the longest there is (10 s).
    int Open() override;
    // Audio thread; never allocates: a new delay time reuses the line.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;

    // Takes the delay time bound now, at most the line allocated: the line
    // is emptied and rewound.
    void CreateBuffer();
    // The length the line is allocated for at open.
    int32_t longestNeeded() const;

    template <delay_line::Modulation M, bool Interpolate, delay_line::Feedback F>
    void subProcess(int start, int count)
    {
        line_.process<M, Interpolate, F>(in_ + start, modulation_ + start, feedback_ + start, out_ + start, count);
    }
    void sub_process_static(int start, int count);

    const delay_line::ModulatedDelayLine& line() const { return line_; }

protected:
    explicit ug_delay(float centre) : centre_(centre) {}
    ug_delay() : ug_delay(0.5f) {}
    void listPins(std::vector<InterfaceObject*>& pins, const wchar_t* modulationDefault,
                  const wchar_t* modulationRange, const wchar_t* modulationComment, const wchar_t* timeDefault);

private:
    process_func_ptr chooseVariant() const;
    void armSilenceCountdown();

    float delayTime_ = 0.0f; // seconds
    float centre_;
    bool interpolate_ = false;
    delay_line::ModulatedDelayLine line_;
    float* in_ = nullptr;
    float* out_ = nullptr;
    float* modulation_ = nullptr;
    float* feedback_ = nullptr;
    process_func_ptr saved_ = nullptr;
};

class ug_delay2 : public ug_delay
{
public:
    ug_delay2() : ug_delay(1.0f) {}
    static ZvModule* CreateObject() { return new ug_delay2; }
    ug_base* Create() override { return new ug_delay2; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
};

class ug_compensated_delay : public ug_base
{
public:
    enum Pin
    {
        LatencyMs,
        SignalIn,
        SignalOut,
    };

    static ZvModule* CreateObject() { return new ug_compensated_delay; }
    ug_base* Create() override { return new ug_compensated_delay; }
    ug_base* Clone(CUGLookupList& lookup) override;
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    // Message thread; the ring is made for the latency the module applies.
    int Open() override;
    // Audio thread; never allocates. A new latency does not resize the
    // ring: it is reported to the engine, whose latency check rebuilds the
    // graph with it, so the reported latency is always the one applied.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;
    // The delay applied, in samples, for the latency reported to the host.
    int getReportedSelfLatency() const override;
    // Fixes the latency for the graph and keeps it out of the engine's own
    // compensation: parallel paths are not delayed to match it. While the
    // graph is built; allocates.
    int calcDelayCompensation() override;

    int msToSamples(float ms) const;
    float readMsPinDefault() const;
    void prepareBuffer(int samples) { ring_.prepare(samples); }
    int ringSize() const { return ring_.size(); }

    void sub_process(int start, int count);
    void sub_process_static(int start, int count);

private:
    // The latency once set for the graph: what the engine recorded at run
    // time, else the design-time value of "Latency (ms)".
    int latencyForGraph();

    float latencyMs_ = 0.0f;
    int cachedLatency_ = -1;
    delay_line::FixedDelay ring_;
    float* in_ = nullptr;
    float* out_ = nullptr;
};
