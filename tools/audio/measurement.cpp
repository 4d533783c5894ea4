/*
 * Feeds sample blocks to two independent sets of meters and collects their readings. Meter drives
 * libebur128 beside a plain sample peak and, on request, the 16x peak; ReadoutMeter pairs
 * LoudnessMeter with the 16x peak. Both are used the same way: construct, add() any number of
 * blocks, then result() once, because it flushes the oversampler with silence. measureFile() runs
 * that sequence over a WAV file.
 */
#include "tools/audio/measurement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "tools/audio/wav_stream.h"

namespace vt_measure
{
void Meter::Release::operator()(ebur128_state* s) const
{
    // ebur128_destroy takes the address of the pointer and clears it; here that is only the local
    // copy, which is enough as the unique_ptr is done with it.
    ebur128_destroy(&s);
}

// The count is tested before the cast, which would turn a negative one into a huge unsigned
// number. Without the 16x reading the oversampler gets zero channels, so its add() and finish()
// have nothing to loop over.
Meter::Meter(int channels, unsigned sampleRate, bool sixteenTimes)
    : channels_(channels),
      state_(channels > 0 ? ebur128_init(static_cast<unsigned>(channels), sampleRate,
                                         EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK)
                          : nullptr),
      oversampled_(sixteenTimes ? channels : 0),
      sixteenTimes_(sixteenTimes)
{
    if (!state_)
        throw std::runtime_error("cannot measure " + std::to_string(channels) + " channels at " +
                                 std::to_string(sampleRate) + " Hz");
}

Meter::~Meter() = default;

void Meter::add(const float* interleaved, int frames)
{
    if (frames <= 0)
        return;
    // libebur128 goes first, so when it refuses a block neither of the peaks has taken it.
    if (ebur128_add_frames_float(state_.get(), interleaved, static_cast<size_t>(frames)) != EBUR128_SUCCESS)
        throw std::runtime_error("libebur128 could not take the samples");
    oversampled_.add(interleaved, frames);
    for (size_t i = 0; i < static_cast<size_t>(frames) * static_cast<size_t>(channels_); ++i)
        samplePeak_ = std::max(samplePeak_, static_cast<double>(std::abs(interleaved[i])));
}

double toDb(double linear)
{
    // A factor of 20, as the argument is an amplitude and not a power: 0.5 gives about -6.02 dB.
    return linear > 0.0 ? 20.0 * std::log10(linear) : -std::numeric_limits<double>::infinity();
}

Measurement Meter::result()
{
    // The oversampler's filters look ahead, so the points around the last samples exist only after
    // this; peak() below must not be read earlier.
    oversampled_.finish();
    Measurement m;
    ebur128_loudness_global(state_.get(), &m.integratedLufs);
    ebur128_loudness_range(state_.get(), &m.loudnessRange);
    // A true peak is never below the sample peak, whatever the filter's
    // ripple makes of a sample.
    double truePeak = samplePeak_;
    for (int c = 0; c < channels_; ++c)
    {
        double p = 0.0;
        if (ebur128_true_peak(state_.get(), static_cast<unsigned>(c), &p) == EBUR128_SUCCESS)
            truePeak = std::max(truePeak, p);
    }
    m.samplePeakDb = toDb(samplePeak_);
    m.truePeak4xDb = toDb(truePeak);
    m.truePeak16xDb = sixteenTimes_ ? toDb(std::max(samplePeak_, oversampled_.peak())) : m.truePeak4xDb;
    return m;
}

ReadoutMeter::ReadoutMeter(int channels, double sampleRate) : loudness_(channels, sampleRate), peak_(channels)
{
}

void ReadoutMeter::add(const float* interleaved, int frames)
{
    if (frames <= 0)
        return;
    loudness_.add(interleaved, frames);
    peak_.add(interleaved, frames);
}

Readout ReadoutMeter::result()
{
    // Only the peak needs a flush. The loudness is read as it stands, without the samples of an
    // unfinished 100 ms step.
    peak_.finish();
    Readout r;
    r.integratedLufs = loudness_.integrated();
    r.loudnessRange = loudness_.range();
    r.shortTermMaxLufs = loudness_.shortTermMax();
    r.truePeakDb = toDb(peak_.peak());
    return r;
}

Measurement measureFile(const std::string& path)
{
    vt_render::WavStreamReader in(path);
    Meter meter(in.channels(), in.sampleRate());
    constexpr int kBlock = 8192;
    std::vector<float> block(static_cast<size_t>(kBlock) * static_cast<size_t>(in.channels()));
    // The buffer holds 8192 frames of all channels, and n counts frames, not floats. The last
    // block may be shorter; a count of zero or less ends the loop.
    for (int n; (n = in.read(block.data(), kBlock)) > 0;)
        meter.add(block.data(), n);
    return meter.result();
}
} // namespace vt_measure
