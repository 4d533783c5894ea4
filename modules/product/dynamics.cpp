#include "modules/product/dynamics.h"

#include "modules/product/dsp/vt_lanes.h"
#include "modules/product/module_entry.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cfloat>
#include <cmath>
#include <emmintrin.h>

namespace
{
constexpr double ln1000 = 6.907755278982137;  // -60 dB as a natural log

// The box lengths for a smoothing time in samples: 0.4 and 0.6 of it.
constexpr int32_t boxLength(double fraction, double samples)
{
    const auto n = static_cast<int32_t>(fraction * samples + 0.5);
    return n > 1 ? n : 1;
}

// The ring for two boxes: the next power of two above their sum.
constexpr uint32_t ringFor(int32_t lengthA, int32_t lengthB)
{
    uint32_t f = 2;
    while (f <= static_cast<uint32_t>(lengthA + lengthB))
        f *= 2;
    return f;
}

template <float (*Convert)(float, double)>
void convertSamples(const MpPluginBase& module, const AudioInPin& input, const AudioOutPin& output, int32_t count)
{
    const double fs = product::hostSampleRate(module);
    const float* in = input.getBuffer() + module.blockPosition;
    float* out = output.getBuffer() + module.blockPosition;
    for (int32_t i = 0; i < count; ++i)
        out[i] = Convert(in[i], fs);
}
} // namespace

// ---------------------------------------------------------------- Peak

Peak::Peak()
{
    initializePin(0, left);
    initializePin(1, right);
    initializePin(2, peak);
}

void Peak::onSetPins()
{
    peak.setStreaming(left.isStreaming() || right.isStreaming());
    setSubProcess(&Peak::subProcess);
}

namespace
{
// Four samples at a time; every lane computes what the scalar line beside
// it computes, NaNs and signed zeros included.
using vt_lanes::absolute;
using vt_lanes::LaneBits;
using vt_lanes::Lanes;
using vt_lanes::load;
using vt_lanes::store;
} // namespace

void fillGain(float* out, int32_t count, float value)
{
    // A settled stage repeats one value over a whole block at x4; sixteen
    // at a time rather than the one a store that std::fill takes here.
    const Lanes v = {value, value, value, value};
    int32_t i = 0;
    for (; i + 16 <= count; i += 16)
    {
        store(out + i, v);
        store(out + i + 4, v);
        store(out + i + 8, v);
        store(out + i + 12, v);
    }
    for (; i + 4 <= count; i += 4)
        store(out + i, v);
    for (; i < count; ++i)
        out[i] = value;
}

void Peak::subProcess(int32_t sampleFrames)
{
    const float* l = left.getBuffer() + blockPosition;
    const float* r = right.getBuffer() + blockPosition;
    float* out = peak.getBuffer() + blockPosition;
    // std::max(a, b): b only when a < b. Eight samples a turn, so that the
    // loop's own steps count half as often.
    const auto larger = [](Lanes a, Lanes b) { return a < b ? b : a; };
    int32_t i = 0;
    for (; i + 8 <= sampleFrames; i += 8)
    {
        store(out + i, larger(absolute(load(l + i)), absolute(load(r + i))));
        store(out + i + 4, larger(absolute(load(l + i + 4)), absolute(load(r + i + 4))));
    }
    for (; i + 4 <= sampleFrames; i += 4)
        store(out + i, larger(absolute(load(l + i)), absolute(load(r + i))));
    for (; i < sampleFrames; ++i)
        out[i] = std::max(std::fabs(l[i]), std::fabs(r[i]));
}

// ---------------------------------------------------------------- HardKnee

HardKnee::HardKnee()
{
    initializePin(0, thresh);
    initializePin(1, input);
    initializePin(2, gainOut);
}

void HardKnee::onSetPins()
{
    // A threshold below 0 would turn the gain negative or infinite.
    threshold_ = thresh.value < 0.0f ? 0.0f : thresh.value;
    gainOut.setStreaming(input.isStreaming());
    setSubProcess(&HardKnee::subProcess);
}

void HardKnee::subProcess(int32_t sampleFrames)
{
    const float* in = input.getBuffer() + blockPosition;
    float* out = gainOut.getBuffer() + blockPosition;
    const float t = threshold_;
    const Lanes threshold = {t, t, t, t}, one = {1.0f, 1.0f, 1.0f, 1.0f};
    // Eight samples a turn, so that the loop's own steps count half as often.
    const auto gain = [&](Lanes x) { return threshold < x ? threshold / x : one; };
    int32_t i = 0;
    for (; i + 8 <= sampleFrames; i += 8)
    {
        store(out + i, gain(load(in + i)));
        store(out + i + 4, gain(load(in + i + 4)));
    }
    for (; i + 4 <= sampleFrames; i += 4)
        store(out + i, gain(load(in + i)));
    for (; i < sampleFrames; ++i)
        out[i] = t < in[i] ? t / in[i] : 1.0f;
}

// ---------------------------------------------------------------- InputRun

namespace
{
bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

bool InputRun::continuedBy(const float* in, int32_t count) const
{
    if (value != value)
        return false;
    int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const LaneBits all = {bits, bits, bits, bits};
    int32_t i = 0;
    // Whole groups of 16 compared at once: a resting gain is read through.
    for (; i + 16 <= count; i += 16)
    {
        LaneBits v[4];
        std::memcpy(v, in + i, sizeof v);
        const LaneBits differ = (v[0] ^ all) | (v[1] ^ all) | (v[2] ^ all) | (v[3] ^ all);
        if ((differ[0] | differ[1] | differ[2] | differ[3]) != 0)
            return false;
    }
    for (; i < count; ++i)
        if (!sameBits(in[i], value))
            return false;
    return true;
}

void InputRun::note(const float* in, int32_t count)
{
    if (count <= 0)
        return;
    const float last = in[count - 1];
    int32_t start = count - 1;
    while (start > 0 && sameBits(in[start - 1], last))
        --start;
    if (start == 0 && sameBits(last, value))
    {
        length += count;
        return;
    }
    value = last;
    length = count - start;
}

// ---------------------------------------------------------------- PeakHold

PeakHold::PeakHold()
{
    initializePin(0, timeMs);
    initializePin(1, gainIn);
    initializePin(2, gainOut);
}

int32_t PeakHold::open()
{
    // Room for the longest window, so that no time allocates while audio
    // runs.
    window_.reserve(2 * static_cast<size_t>(maxWindow));
    return MpPluginBase::open();
}

void PeakHold::onSetPins()
{
    if (timeMs.updated)
    {
        const float samples = timeMs.value * 0.001f * product::hostSampleRate(*this) + 0.5f;
        // Negative and NaN times pass the input through; long ones are held
        // for the longest window.
        const int32_t n =
            samples >= 2.0f ? static_cast<int32_t>(std::min(samples, static_cast<float>(maxWindow))) : 1;
        length_ = n;
        held_ = 1;
        while (held_ <= n / 2)
            held_ *= 2;
        // Ones before the first input: nothing is held yet.
        window_.assign(2 * static_cast<size_t>(held_), 1.0f); // within the room made at open
        position_ = 0;
        prefix_ = 1.0f;
        run_ = {1.0f, 2 * int64_t{held_}};
    }
    // Any change may move the output until it settles again.
    if (!gainOut.isStreaming())
        gainOut.setStreaming(true);
    setSubProcess(&PeakHold::subProcess);
}

void PeakHold::subProcess(int32_t sampleFrames)
{
    const float* in = gainIn.getBuffer() + blockPosition;
    float* out = gainOut.getBuffer() + blockPosition;
    const int32_t w = held_;
    if (length_ < 2)
    {
        std::copy(in, in + sampleFrames, out);
        return;
    }

    // The last 2 x held inputs one value: block, minima and prefix hold
    // only it, and so does every output while it lasts.
    if (run_.length >= 2 * int64_t{w} && run_.continuedBy(in, sampleFrames))
    {
        fillGain(out, sampleFrames, run_.value);
        position_ = static_cast<int32_t>((position_ + int64_t{sampleFrames}) % w);
        prefix_ = run_.value;
        run_.length += sampleFrames;
        // Settled on a static input: the output holds, so the module may
        // sleep. The whole window holds the value, so whatever position it
        // wakes at gives the same outputs.
        if (!gainIn.isStreaming() && gainOut.isStreaming())
            gainOut.setStreaming(false, blockPosition);
        return;
    }

    float* block = window_.data();
    float* suffix = block + w;
    int32_t p = position_;
    float prefix = prefix_;
    for (int32_t k = 0; k < sampleFrames; ++k)
    {
        const float x = in[k];
        block[p] = x;
        prefix = p == 0 ? x : std::min(prefix, x);
        // The window: the rest of the block before, then this one so far.
        out[k] = p + 1 < w ? std::min(prefix, suffix[p + 1]) : prefix;
        if (++p == w)
        {
            suffix[w - 1] = block[w - 1];
            for (int32_t i = w - 2; i >= 0; --i)
                suffix[i] = std::min(block[i], suffix[i + 1]);
            p = 0;
        }
    }
    position_ = p;
    prefix_ = prefix;
    run_.note(in, sampleFrames);
}

// ---------------------------------------------------------------- SmootherGausian

const size_t SmootherGausian::largestRing =
    ringFor(boxLength(0.4, maxSmoothingSamples), boxLength(0.6, maxSmoothingSamples));

SmootherGausian::SmootherGausian()
{
    initializePin(0, smoothingMs);
    initializePin(1, input);
    initializePin(2, gainOut);
}

int32_t SmootherGausian::open()
{
    // Room for the ring of the longest smoothing, so that no time allocates
    // while audio runs.
    ring_.reserve(largestRing);
    return MpPluginBase::open();
}

void SmootherGausian::onSetPins()
{
    if (smoothingMs.updated)
    {
        double t = smoothingMs.value * 0.001f * product::hostSampleRate(*this);
        // NaN and negative times give the shortest boxes, long ones the
        // longest the integer sums hold.
        if (!(t > 0.0))
            t = 0.0;
        t = std::min(t, double{maxSmoothingSamples});
        setLengths(boxLength(0.4, t), boxLength(0.6, t));
    }
    // Any change may move the output until it settles again.
    if (!gainOut.isStreaming())
        gainOut.setStreaming(true);
    setSubProcess(&SmootherGausian::subProcess);
}

void SmootherGausian::setLengths(int32_t lengthA, int32_t lengthB)
{
    lengthA_ = lengthA;
    lengthB_ = lengthB;
    const uint32_t f = ringFor(lengthA, lengthB);
    ring_.assign(f, 0); // within the room made at open
    mask_ = f - 1;
    write_ = 0;
    y1_ = 0;
    y2_ = 0;
    scale_ = 1.0f / (static_cast<float>(lengthB) * (static_cast<float>(lengthA) * inputScale));
    run_ = {0.0f, static_cast<int64_t>(f)}; // the ring as if zeros had come in
}

namespace
{
// Inputs clamped to the largest whose scaled value fits 32 bits (NaN as 0),
// scaled and rounded half away from zero; four lanes at a time, each as the
// scalar line after them computes it. The half is added with the value's
// sign: -0 takes -0.5 where the scalar line adds 0.5, and both truncate to
// 0.
void quantise(const float* in, int32_t* to, int32_t n)
{
    constexpr float limit = 127.99999237060547f;
    const Lanes low = {-limit, -limit, -limit, -limit}, high = {limit, limit, limit, limit}, zero = {};
    const __m128d sign = _mm_set1_pd(-0.0), half = _mm_set1_pd(0.5);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        Lanes x = load(in + i);
        x = x == x ? x : zero;
        x = x < low ? low : x;
        x = high < x ? high : x;
        const __m128 f = x * SmootherGausian::inputScale;
        const __m128d first = _mm_cvtps_pd(f), second = _mm_cvtps_pd(_mm_movehl_ps(f, f));
        const __m128i a = _mm_cvttpd_epi32(_mm_add_pd(first, _mm_or_pd(_mm_and_pd(first, sign), half)));
        const __m128i b = _mm_cvttpd_epi32(_mm_add_pd(second, _mm_or_pd(_mm_and_pd(second, sign), half)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_unpacklo_epi64(a, b));
    }
    for (; i < n; ++i)
    {
        float x = in[i];
        x = x == x ? std::clamp(x, -limit, limit) : 0.0f;
        const double v = static_cast<double>(x * SmootherGausian::inputScale);
        to[i] = static_cast<int32_t>(v < 0.0 ? v - 0.5 : v + 0.5);
    }
}
} // namespace

void SmootherGausian::subProcess(int32_t sampleFrames)
{
    const float* in = input.getBuffer() + blockPosition;
    float* out = gainOut.getBuffer() + blockPosition;
    // A ring full of one value with the sums settled: the second difference
    // is 0 and the output stays where it is while the value lasts.
    if (y1_ == y2_ && run_.length >= static_cast<int64_t>(mask_) + 1 && run_.continuedBy(in, sampleFrames))
    {
        fillGain(out, sampleFrames, static_cast<float>(y1_) * scale_);
        write_ = (write_ + static_cast<uint32_t>(sampleFrames)) & mask_;
        run_.length += sampleFrames;
        // Settled on a static input: the output holds, so the module may
        // sleep. The ring holds one value throughout, so whatever position
        // it wakes at gives the same sums.
        if (!input.isStreaming() && gainOut.isStreaming())
            gainOut.setStreaming(false, blockPosition);
        return;
    }
    int32_t* ring = ring_.data();
    const uint32_t size = mask_ + 1;
    const auto lengthAB = static_cast<uint32_t>(lengthA_ + lengthB_);
    // Pieces the ring takes whole before the boxes read it: no longer than
    // what it holds beyond the two boxes, so that nothing still to be read
    // is overwritten.
    const int32_t piece = static_cast<int32_t>(std::min<uint32_t>(64, size - lengthAB));
    int64_t y1 = y1_;
    int64_t y2 = y2_;
    uint32_t j = write_;
    for (int32_t done = 0; done < sampleFrames;)
    {
        const int32_t n = std::min(piece, sampleFrames - done);
        const auto count = static_cast<uint32_t>(n);
        // The new samples go straight into the ring where the piece does not
        // wrap, and the boxes read it in place where theirs do not.
        std::array<int32_t, 64> q, a, b, ab;
        const uint32_t first = std::min(count, size - j);
        int32_t* const pq = first == count ? ring + j : q.data();
        quantise(in + done, pq, n);
        if (pq == q.data())
        {
            std::copy_n(q.data(), first, ring + j);
            std::copy_n(q.data() + first, count - first, ring);
        }
        const auto read = [&](uint32_t back, int32_t* scratch) -> const int32_t* {
            const uint32_t at = (j - back) & mask_;
            const uint32_t head = std::min(count, size - at);
            if (head == count)
                return ring + at;
            std::copy_n(ring + at, head, scratch);
            std::copy_n(ring, count - head, scratch + head);
            return scratch;
        };
        const int32_t* const pa = read(static_cast<uint32_t>(lengthA_), a.data());
        const int32_t* const pb = read(static_cast<uint32_t>(lengthB_), b.data());
        const int32_t* const pab = read(lengthAB, ab.data());
        for (int32_t i = 0; i < n; ++i)
        {
            const auto k = static_cast<size_t>(i);
            // Second difference of the two boxes; 64-bit so it cannot
            // overflow.
            const int64_t d = int64_t{pq[k]} - pa[k] - pb[k] + pab[k];
            // Unsigned steps: intermediate 2 x y1 may exceed the signed
            // range while the result does not.
            const auto y = static_cast<int64_t>(2u * static_cast<uint64_t>(y1) - static_cast<uint64_t>(y2) +
                                                static_cast<uint64_t>(d));
            y2 = y1;
            y1 = y;
            out[done + i] = static_cast<float>(y) * scale_;
        }
        j = (j + count) & mask_;
        done += n;
    }

    write_ = j;
    y1_ = y1;
    y2_ = y2;
    run_.note(in, sampleFrames);
}

// ---------------------------------------------------------------- Integrator

Integrator::Integrator()
{
    initializePin(0, input);
    initializePin(1, output);
}

void Integrator::onSetPins()
{
    setSubProcess(&Integrator::subProcess);
}

void Integrator::subProcess(int32_t sampleFrames)
{
    const float* in = input.getBuffer() + blockPosition;
    float* out = output.getBuffer() + blockPosition;
    float total = total_;
    for (int32_t i = 0; i < sampleFrames; ++i)
    {
        // NaN adds nothing and the total stays finite, since it is never
        // reset.
        const float x = in[i] == in[i] ? in[i] : 0.0f;
        total = std::clamp(total + x, -FLT_MAX, FLT_MAX);
        out[i] = total;
    }
    total_ = total;
}

// ---------------------------------------------------------------- Ms2Factor

Ms2Factor::Ms2Factor()
{
    initializePin(0, input);
    initializePin(1, output);
}

float Ms2Factor::convert(float volts, double sampleRate)
{
    // Zero, negative and NaN times are the shortest time: coefficient 0.
    if (!(volts > 0.0f))
        return 0.0f;
    // volts x 0.1 x fs samples = volts x 100 ms.
    return static_cast<float>(0.1 * std::exp(-ln1000 / (sampleRate * volts * 0.1)));
}

void Ms2Factor::onSetPins()
{
    output.setStreaming(input.isStreaming());
    setSubProcess(&Ms2Factor::subProcess);
}

void Ms2Factor::subProcess(int32_t sampleFrames)
{
    convertSamples<&Ms2Factor::convert>(*this, input, output, sampleFrames);
}

// ---------------------------------------------------------------- Factor2Ms

Factor2Ms::Factor2Ms()
{
    initializePin(0, input);
    initializePin(1, output);
}

float Factor2Ms::convert(float factor, double sampleRate)
{
    // Coefficients at or below 0 are time 0; 0.1 and above (no decay) the
    // longest finite time.
    constexpr float largest = 0.099999994f;
    if (!(factor > 0.0f))
        return 0.0f;
    factor = std::min(factor, largest);
    const double ln = std::log(10.0f * factor);
    return static_cast<float>(-ln1000 / (sampleRate * ln * 0.1));
}

void Factor2Ms::onSetPins()
{
    output.setStreaming(input.isStreaming());
    setSubProcess(&Factor2Ms::subProcess);
}

void Factor2Ms::subProcess(int32_t sampleFrames)
{
    convertSamples<&Factor2Ms::convert>(*this, input, output, sampleFrames);
}
