#pragma once
// What a mastering engineer reads off a file: integrated loudness and
// loudness range (EBU R 128 through libebur128), sample peak, and true peak
// at 4x (BS.1770, libebur128) and at 16x (OversampledPeak); and the
// renderer's readouts of its input and output, measured by our own meters.

#include <ebur128.h>

#include <memory>
#include <string>

#include "tools/audio/loudness_meter.h"
#include "tools/audio/oversampled_peak.h"

namespace vt_measure
{
// Levels in dB; silence is -infinity.
struct Measurement
{
    double integratedLufs = 0.0;
    double loudnessRange = 0.0; // LU
    double samplePeakDb = 0.0;  // dBFS
    double truePeak4xDb = 0.0;  // dBTP
    double truePeak16xDb = 0.0; // dBTP
};

class Meter
{
public:
    // Mono is measured as a left channel, stereo as left and right. Without
    // `sixteenTimes` the 16x reading, which takes most of the time, is the
    // 4x one. Throws std::runtime_error when libebur128 refuses the format.
    Meter(int channels, unsigned sampleRate, bool sixteenTimes = true);
    ~Meter();
    Meter(const Meter&) = delete;
    Meter& operator=(const Meter&) = delete;

    void add(const float* interleaved, int frames);
    // Ends the measurement; add() may not follow.
    Measurement result();

private:
    struct Release
    {
        void operator()(ebur128_state* s) const;
    };
    int channels_;
    std::unique_ptr<ebur128_state, Release> state_;
    OversampledPeak oversampled_;
    bool sixteenTimes_;
    double samplePeak_ = 0.0;
};

// What the renderer shows of a signal, its input's and its output's: the
// loudness of LoudnessMeter and the true peak at 16x, without libebur128,
// which stays the independent reference of the tests.
struct Readout
{
    double integratedLufs = 0.0;
    double loudnessRange = 0.0;    // LU
    double shortTermMaxLufs = 0.0;
    double truePeakDb = 0.0;       // dBTP
};

class ReadoutMeter
{
public:
    // 1 or 2 channels.
    ReadoutMeter(int channels, double sampleRate);

    void add(const float* interleaved, int frames);
    // Ends the measurement; add() may not follow.
    Readout result();

private:
    LoudnessMeter loudness_;
    OversampledPeak peak_;
};

double toDb(double linear);

// The whole file. Throws std::runtime_error with the reader's text.
Measurement measureFile(const std::string& path);
} // namespace vt_measure
