#pragma once
// The filters an oversampler runs at its rate boundary, free of any host:
// the 16-tap polyphase up-sampler of the input stage, the windowed-sinc FIR
// and the elliptic IIR cascades of the output stage, the kernel tables they
// read, the latency each stage adds, the factor a sample rate allows and the
// conversion of time stamps between the outer and the inner clock.
//
// Every output is the window's dot product as MirroredRing::dot sums it;
// the faster loops (all phases of a window from one read, several windows
// at once on AVX, the four phases of a window that wraps side by side with
// its split kept, a resting gain's sums kept per place in the ring) give
// the same bits. Cost at x4 FIR-14: 512 multiply-adds per outer sample and
// gain while the gain moves, next to none while it rests; 16 per inner
// sample and audio pin up.
//
// Real-time contract: kernel filling and the filters' init() allocate and run
// while a module opens; process calls run on the audio thread and never
// allocate. Kernel tables are shared and never owned by a filter.

#include <cstdint>
#include <vector>

namespace Oversampling
{
// --- clocks and rates -------------------------------------------------------

// Inner time of an outer time stamp.
constexpr int64_t toInnerTime(int64_t outerTime, int factor, int64_t clockOffset)
{
    return outerTime * factor + clockOffset;
}

// Outer time of an inner time stamp, truncated toward zero.
constexpr int64_t toOuterTime(int64_t innerTime, int factor, int64_t clockOffset)
{
    return (innerTime - clockOffset) / factor;
}

// Inner latency as the host sees it: rounded to the nearest outer sample.
constexpr int reportedOuterLatency(int innerLatency, int factor)
{
    return (innerLatency + factor / 2) / factor;
}

// Inner delay to compensate outside: truncated, so nothing is over-delayed.
constexpr int compensatedOuterDelay(int innerLatency, int factor)
{
    return innerLatency / factor;
}

// The factor a container runs at for a requested one: halved while the inner
// rate would pass requested x 50 kHz; 0 when below 2 (no oversampler).
int factorForRate(int requested, int sampleRate);

// --- latency ----------------------------------------------------------------

// Settings up to this one select an IIR cascade, above it a FIR.
constexpr int kLastIirSetting = 10;

// The input stage lags by this many outer samples.
constexpr int kInputLagOuter = 13;

// Inner samples the input stage delays by.
constexpr int inputStageLatency(int factor)
{
    return kInputLagOuter * factor;
}

// FIR length for a filter setting above kLastIirSetting (a multiple of 4).
int firTaps(int setting, int factor);

// FIR cut-off in cycles per inner sample.
double firCutoff(int setting, int factor);

struct OutputLatency
{
    int selfLatency = 0;  // inner samples the output stage adds
    int flushLength = 0;  // inner samples a stopping FIR pin keeps streaming
    int predelay = 0;     // FIR samples that align the total to an outer sample
};

// What the output stage adds behind an input stage of `inputLatency`.
OutputLatency outputStageLatency(int setting, int factor, int inputLatency);

// --- kernels ----------------------------------------------------------------

constexpr int kUpsamplerTaps = 16;

// Fill `factor` rows of kUpsamplerTaps coefficients each: row j makes the
// inner sample j / factor of an outer sample after the window's 8th sample.
// Every row sums to 1; sinc row 0 is the unit impulse.
void fillUpsamplingSinc(float* table, int factor);
void fillUpsamplingGaussian(float* table, int factor);

// Fill `taps` coefficients of the down-sampling FIR. The sinc kernel is not
// normalised (its sum is close to 1); the Gaussian one sums to 1.
void fillDownsamplingSinc(float* table, int taps, int setting, int factor);
void fillDownsamplingGaussian(float* table, int taps, int setting, int factor);

// --- IIR coefficients -------------------------------------------------------

struct IirSection
{
    float a1, a2, b0, b1, b2;
};

constexpr int kMaxIirSections = 5;

// The sections a setting runs at a factor (section 1 first); settings that
// ask for more sections than their set holds get all of the set.
int iirSections(int setting, int factor, IirSection* out);

// --- filters ----------------------------------------------------------------

// A ring of floats whose first four entries mirror its last four; reading a
// window past the end continues at entry 4.
class MirroredRing
{
public:
    void init(int length, int writeIndex, int readIndex);
    // Append `count` samples at the write index.
    void write(const float* samples, int count);
    // Dot product of `taps` kernel entries with the window at the read index:
    // products summed in groups of four floats, the part before the wrap
    // first. Every faster path below gives exactly this result.
    float dot(const float* kernel, int taps) const;
    // History entry `index`, for the filters' own loops over windows.
    const float* at(int index) const { return history_.data() + index; }
    int length() const { return length_; }
    void advanceRead(int count) { readIndex_ = wrap(readIndex_ + count); }
    void advanceWrite(int count) { writeIndex_ = wrap(writeIndex_ + count); }
    int readIndex() const { return readIndex_; }
    int writeIndex() const { return writeIndex_; }

private:
    int wrap(int index) const
    {
        while (index >= length_)
            index -= length_ - 4;
        return index;
    }

    std::vector<float> history_;
    int length_ = 0; // the history's size, kept apart for the calls' index sums
    int writeIndex_ = 0;
    int readIndex_ = 0;
};

// Whether this processor runs the 8-float vector paths (checked once;
// filters ask while opening, so the audio thread never initialises it).
bool hasWideVectors();

// True when `row` of `taps` is 1 at `tap` and 0 elsewhere.
bool isUnitImpulse(const float* row, int taps, int tap);

// The 16-tap interpolation of UpsamplingInterpolator3<16>: each window is
// loaded once for all its phases, eight windows side by side where AVX
// runs; a unit-impulse row 0 copies its sample, a -0 as the +0 the sum
// gives (audio thread).
// `spread` is null or holds the four rows of a x4 kernel, each tap repeated
// eight times (spreadRows); `columns` is null or holds them tap by tap
// (columnRows), for the windows that wrap.
void upsample16(MirroredRing& ring, const float* kernel, const float* spread, const float* columns, bool identityRow0,
                bool wide, int count, float* out, int phase, int factor);

// Floats spreadRows writes: four rows of 16 taps, eight copies of each.
constexpr int kSpreadFloats = 4 * kUpsamplerTaps * 8;

// Each tap of the first four rows of `kernel` eight times over.
void spreadRows(const float* kernel, float* spread);

// Floats columnRows writes: the four rows' 16 taps.
constexpr int kColumnFloats = 4 * kUpsamplerTaps;

// The first four rows of `kernel` tap by tap: tap k of rows 0 to 3 at 4 k.
void columnRows(const float* kernel, float* columns);

// The input stage's interpolator: outer samples in, `factor` inner samples
// per outer sample out, lagging the newest outer sample by 13.
template <int Taps>
class UpsamplingInterpolator3
{
public:
    // While opening; allocates. `kernel` holds `factor` rows of Taps; a
    // call writes at most `blockSize` outer samples.
    void init(const float* kernel, int blockSize)
    {
        kernel_ = kernel;
        spreadMade_ = false;
        columnsMade_ = false;
        identityRow0_ = kernel && isUnitImpulse(kernel, Taps, Taps / 2 - 1);
        wide_ = hasWideVectors();
        ring_.init(ringLength(blockSize), Taps + 4, 0);
    }
    // The writer runs Taps + 4 samples ahead of the window and then adds a
    // call's samples, all of them held at once beside the 4 mirrored ones;
    // with less room, blocks of a few samples overwrote the window.
    static constexpr int ringLength(int blockSize) { return blockSize + Taps + 8; }
    // Append outer samples (audio thread).
    void write(const float* outer, int count) { ring_.write(outer, count); }
    // Make `count` inner samples from `phase` on (audio thread).
    void process_pt2(int count, float* out, int phase, int factor)
    {
        if constexpr (Taps == kUpsamplerTaps)
        {
            // The x4 taps tap by tap and spread over eight lanes, made the
            // first time they are needed (the factor comes with the call).
            if (factor == 4 && !columnsMade_ && kernel_)
            {
                columnRows(kernel_, columns_);
                columnsMade_ = true;
            }
            if (wide_ && factor == 4 && !spreadMade_ && kernel_)
            {
                spreadRows(kernel_, spread_);
                spreadMade_ = true;
            }
            upsample16(ring_, kernel_, spreadMade_ ? spread_ : nullptr, columnsMade_ ? columns_ : nullptr,
                       identityRow0_, wide_, count, out, phase, factor);
        }
        else
        {
            for (int i = 0; i < count; ++i)
            {
                *out++ = ring_.dot(kernel_ + phase * Taps, Taps);
                if (++phase == factor)
                {
                    phase = 0;
                    ring_.advanceRead(1);
                }
            }
        }
    }

private:
    const float* kernel_ = nullptr;
    bool identityRow0_ = false; // phase 0 is the window's eighth sample itself
    bool wide_ = false;         // the AVX loops, decided while opening
    bool spreadMade_ = false;
    bool columnsMade_ = false;
    MirroredRing ring_;
    float spread_[kSpreadFloats] = {};
    float columns_[kColumnFloats] = {};
};

// The output stage's FIR: inner samples in, only the outer samples that
// survive decimation computed; a window of one repeated value (a gain at
// rest) takes the sum it had at that place in the ring.
class SincFilter
{
public:
    // While opening; allocates.
    void init(const float* kernel, int taps, int predelay, int blockSize);
    // Append inner samples, then make `outerCount` outer samples (audio thread).
    void process(const float* inner, int innerCount, float* outer, int outerCount, int factor);
    // An idle pin keeps its clock without filtering (audio thread).
    void skip(int innerCount, int outerCount, int factor);
    float ProcessIISingle_pt2() const { return ring_.dot(kernel_, taps_); }

private:
    // Notes where the run of equal samples that ends the history began.
    void noteRun(const float* inner, int count);
    // Outputs from `from` on whose windows rest on the value their place
    // kept a sum for; returns the first that does not.
    int takeRestingSums(float* outer, int from, int outerCount, int factor);

    const float* kernel_ = nullptr;
    int taps_ = 0;
    bool wide_ = false; // the AVX loops, decided while opening
    MirroredRing ring_;
    // A window of one value repeated (a gain resting at 1) has one sum for
    // each place in the ring; it is kept, per place, for as long as the
    // value lasts. Counts are samples since init.
    int64_t written_ = 0;
    int64_t windowStart_ = 0;
    int64_t runStart_ = 0;
    float runValue_ = 0.0f;
    uint64_t generation_ = 1;  // never wraps: a kept sum is never taken for a later run's
    std::vector<float> restingSum_;          // per read index
    std::vector<uint64_t> restingGeneration_; // the run each entry belongs to
};

// The output stage's IIR: a cascade of direct-form-II biquads at the inner
// rate, keeping the output at phase 0 of every `factor` inner samples.
class CascadeFilter2
{
public:
    void init(const IirSection* sections, int count);
    // Filter `innerCount` samples from `phase`; writes one outer sample per
    // phase 0 met (audio thread).
    void process(const float* inner, int innerCount, float* outer, int phase, int factor);

private:
    struct Section
    {
        IirSection c;
        float w1, w2;
    };
    Section sections_[kMaxIirSections] = {};
    int count_ = 0;
};

// --- stream phases of a stage pin --------------------------------------------

// A pin that stops streaming keeps running until its filter has let go of
// the signal (draining), then holds the settled value for a block (filling),
// then costs nothing (idle).
enum PinStreamPhase : int32_t
{
    PIN_STREAMING = 0,
    PIN_DRAINING = 1,
    PIN_FILLING = 2,
    PIN_IDLE = 3,
};

struct PinStream
{
    int32_t countdown = -1;
    int32_t phase = PIN_STREAMING;
};

// A one-off stream state that a call has made due, `at` samples into it (in
// the units each function names).
struct StreamChange
{
    bool oneOff = false;
    int at = 0;
};

// One input-stage pin for one call of `count` inner samples from `phase`:
// `outer` from the stage position, `inner` from the buffer offset; `at` in
// inner samples (audio thread).
StreamChange upsamplePin(UpsamplingInterpolator3<kUpsamplerTaps>& interpolator, PinStream& pin, const float* outer,
                         float* inner, int count, int phase, int factor, int blockSize);

// One output-stage pin through the IIR; `at` in outer samples (audio thread).
StreamChange downsampleIirPin(CascadeFilter2& filter, PinStream& pin, const float* inner, float* outer, int count,
                              int phase, int factor, int blockSize);

// One output-stage pin through the FIR; `at` in inner samples (audio thread).
StreamChange downsampleFirPin(SincFilter& filter, PinStream& pin, const float* inner, float* outer, int count,
                              int phase, int factor, int blockSize);
} // namespace Oversampling
