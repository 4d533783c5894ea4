#pragma once
// Waveshapers that bend an audio signal through a 513-point transfer curve:
// table index i stands for the input i / 512 - 0.5 (engine units, 1.0 =
// 10 V), and the output is the linearly interpolated table value; inputs
// below -0.5 hold the first value, +0.5 and above the last. The curve comes
// from a text pin:
//   "ZV Waveshaper3 XP" (ZvWaveshaper3Xp): a list of up to 11 points
//   "(x,y)" in volts, joined by straight lines;
//   "ZV Waveshaper2 XP" (ZvWaveshaper2Xp) and "ZV Waveshaper2B"
//   (Waveshaper2b): a formula in x (volts, -5 ... +5) whose value, in volts,
//   is the output.
// The table lives in shared memory named after the module's handle, so
// polyphonic clones share it. In real time a new text's curve is computed by
// a worker thread and takes effect a few milliseconds later (until the first
// one arrives the output is 0); while the engine renders offline it is
// computed at once, before the output it shapes, so that every render is the
// same.
//
// Real-time contract: onSetPins and the sub-process run on the audio thread
// and never allocate or block while the engine renders in real time.

#include "modules/sdk/curve_job.h"
#include "sdk/zmpi/mp_base.h"
#include "sdk/zmpi/mp_shared_ptr.h"

#include <cstdint>

class ZvWaveshaperBase : public MpBase2
{
public:
    static constexpr int32_t kTableBytes = 2056;  // room for 514 floats

    // The curve of an input value from a table of 513 points.
    static float shape(const float* table, float input);

    int32_t open() override;
    void onSetPins() override;
    void subProcess(int32_t sampleFrames);

    StringInPin text;
    AudioInPin signalIn;
    AudioOutPin signalOut;

    const float* table() const { return table_; }
    CurveJob& curve() { return job_; }

protected:
    // `followsInputAlways`: the output's stream state is set from the
    // input's at every pin change, else only when the input's changed.
    ZvWaveshaperBase(CurveJob::Fill fill, bool followsInputAlways);

private:
    void collectCurve();

    bool offline();

    CurveJob job_;
    zmpi_sdk::mp_shared_ptr<zmpi::IHostRenderMode> renderMode_;
    float* table_ = own_;
    float own_[kTableBytes / sizeof(float)] = {};  // when the host has no shared memory
    bool followsInputAlways_;
};

class ZvWaveshaper3Xp final : public ZvWaveshaperBase
{
public:
    ZvWaveshaper3Xp();
    // The point list's curve; false when the text holds no point.
    static bool FillLookupTable(const wchar_t* text, size_t length, bool tooLong, float* table);
};

class ZvWaveshaper2Xp final : public ZvWaveshaperBase
{
public:
    ZvWaveshaper2Xp();
};

class Waveshaper2b final : public ZvWaveshaperBase
{
public:
    Waveshaper2b();
};

// The formula's curve: 0 wherever it fails.
bool fillFormulaTable(const wchar_t* text, size_t length, bool tooLong, float* table);
