#pragma once
// The maximiser's signal chain on plain stereo buffers, host-free:
// drive -> spectral contour -> variable-knee clipper -> look-ahead limiter
// (sample peak, or true peak from VtTruePeakDetector) -> dither ->
// level-matched monitoring -> final ceiling -> bypass, with the gains the
// meters and the waveform show.
//
// The gain reduction is shared between clipper and limiter by where the
// clipper's threshold sits: at the ceiling for CLIP <--> LIMIT 0, at the
// ceiling plus the drive for 100, so that a full-scale input is then left to
// the limiter alone.
//
// Real-time contract: prepare() allocates (open, message thread); every
// other member runs on the audio thread and never allocates.

#include "modules/product/dsp/k_weighting.h"
#include "modules/product/dsp/vt_band_limit.h"
#include "modules/product/dsp/vt_programme_analyser.h"
#include "modules/product/dsp/vt_true_peak_detector.h"
#include "sdk/dsp/biquad.h"
#include "sdk/dsp/butterworth.h"

#include <array>
#include <cstdint>
#include <vector>

struct VtMaximiserSettings
{
    float loudnessDb = 0.0f;   // 0 to 30
    float ceilingDb = 0.0f;    // -12 to 0
    float clipLimit = 50.0f;   // 0 all clipping, 100 all limiting
    float hardness = 50.0f;    // 0 soft knee, 100 hard
    float releaseMs = 20.0f;   // 1 to 1000
    float contour = 0.0f;      // 0 to 100
    bool truePeak = false;
    // With true-peak limiting, the stage after the chain detects the true
    // peaks; the chain only band-limits its limiter's input.
    bool externalTruePeak = false;
    bool automatic = false;
    bool dither = false;
    bool unity = false;
    bool bypass = false;
};

class VtMaximiser
{
public:
    static constexpr int channels = 2;
    // Samples processed in one pass of the stages.
    static constexpr int chunk = 64;
    // Input to output, whatever the settings: the limiter's look-ahead and
    // the true-peak interpolator's lag.
    static constexpr float latencyMs = 1.6f;
    // True-peak detection keeps this far below the ceiling, for the
    // difference between the interpolator and a measuring one.
    static constexpr float truePeakMarginDb = 0.25f;
    // Dither and quantisation to 24 bits.
    static constexpr int ditherBits = 24;

    // Sizes every buffer for the rate; clears all state. Allocates.
    void prepare(double sampleRate);
    // Clears the signal state, keeps the settings.
    void reset();

    // Samples from input to output, whatever the settings.
    int latency() const { return delay_; }
    // The same for a rate, before prepare(): latencyMs from about 27 kHz up.
    static int latencyAt(double sampleRate);

    // New settings; drive and bypass glide, the ceiling and the rest apply
    // from the next chunk.
    void setSettings(const VtMaximiserSettings& s);
    const VtMaximiserSettings& settings() const { return settings_; }
    // Release, balance, hardness and contour in use (the automatic mode's
    // while it is on, the knobs' otherwise).
    VtAutomaticSettings inUse() const;

    // Processes n samples; out may be the same buffers as in. gains, when
    // not null, receives the limiter's gain [0] and the clipper's gain [1]
    // per sample; dry, when not null, the input delayed as the output is.
    void process(const float* const* in, float* const* out, int n, float* const* gains = nullptr,
                 float* const* dry = nullptr);

    // Smallest product of limiter and clipper gain since the last call, then
    // starts again at 1.
    float takeSmallestGain();

    // Ratio the level matching applies now (1 when off).
    float unityGain() const { return unityGain_; }

private:
    // A piece of the current chunk of the grid.
    void processChunk(const float* const* in, float* const* out, int n, float* const* gains, float* const* dry);
    // What is decided once per chunk, at its first and after its last sample.
    void startChunk();
    void endChunk();
    void updateChunkSettings();
    void contourChunk(int n);
    void clipChunk(int n, float* clipGain);
    void limitChunk(int n, float* limiterGain);
    void unityChunk(const float* const* dry, int n);
    // n samples into a line at the write position; n samples that many
    // behind it out of one.
    void writeLine(std::vector<float>& line, const float* from, int n) const;
    void readLine(const std::vector<float>& line, int delay, float* to, int n) const;

    double sampleRate_ = 48000.0;
    VtMaximiserSettings settings_;
    VtAutomaticSettings manual_;
    VtProgrammeAnalyser analyser_;
    bool automaticWas_ = false;

    // Sample peaks are read this far back, so that the limiter's smoothing
    // spans the rest of the latency; the shortest smoothing it takes.
    static constexpr int samplePeakLag = 16;
    static constexpr int minimumSpan = 8;

    // Lengths: smoothing span K, hold window H = K + 2, delay D = lag + K,
    // the lag being the detection's (samplePeakLag, or the true-peak
    // detector's).
    void useLag(int lag, float gain);
    int span_ = 72;
    int boxA_ = 29;
    int boxB_ = 44;
    int hold_ = 73;
    int delay_ = 79;

    // Per-chunk working signal, and where the grid's current chunk stands.
    std::array<std::array<float, chunk>, channels> work_{};
    int chunkPosition_ = 0;

    // Drive.
    float drive_ = 1.0f;
    float driveTarget_ = 1.0f;
    float driveCoefficient_ = 0.0f;

    // Contour: low and high bands by Butterworth low and high pass, the mid
    // band the rest, so that the bands sum to the input at unit gains.
    Dsp::Biquad lowDesign_, highDesign_;
    std::array<Dsp::DirectFormII, channels> lowState_{}, highState_{};
    bool wideBandSplit_ = false; // the four-lane loop, decided in prepare()
    std::array<float, 3> bandEnvelope_{};
    float fullEnvelope_ = 0.0f;
    // The gains ramp over a chunk from bandGainFrom_ to bandGain_, which the
    // chunks before it decided; the chunk's peaks decide the next ones.
    std::array<float, 3> bandGain_{1.0f, 1.0f, 1.0f};
    std::array<float, 3> bandGainFrom_{1.0f, 1.0f, 1.0f};
    std::array<float, 3> chunkPeaks_{};
    float chunkFullPeak_ = 0.0f;
    bool contourActive_ = false;
    float envelopeRelease_ = 0.0f;
    float gainAttack_ = 0.0f;
    float gainRelease_ = 0.0f;

    // Clipper.
    float clipThreshold_ = 1.0f;
    float kneeStart_ = 1.0f;

    // Limiter. With true-peak limiting, a low pass just below the Nyquist
    // frequency (eighth-order Butterworth at 0.42 of the rate: -80 dB from
    // 0.475 on) first takes away what no interpolator reads alike there (a
    // clipper, an onset leaves it); it runs always, so that switching is
    // seamless.
    VtBandLimit bandLimit_;
    float ceiling_ = 1.0f;
    float ceilingTarget_ = 1.0f;
    std::array<std::vector<float>, channels> audioDelay_;
    uint32_t audioMask_ = 0;
    uint32_t audioWrite_ = 0;
    // The limiter's input from samplePeakLag samples back, for its sample
    // peaks.
    std::array<std::array<float, chunk + samplePeakLag>, channels> detectorInput_{};
    std::array<VtTruePeakDetector, channels> truePeak_;
    std::array<std::array<float, chunk>, channels> peaks_{};
    bool detecting_ = false;
    // Sliding minimum over the hold window: a ring of (index, value).
    std::vector<int64_t> minIndex_;
    std::vector<float> minValue_;
    uint32_t minMask_ = 0;
    uint32_t minHead_ = 0;
    uint32_t minTail_ = 0;
    int64_t sampleIndex_ = 0;
    // Program-dependent release: the gain recovers quickly up to a slow
    // envelope of the reduction, and with the envelope beyond it.
    float releaseGain_ = 1.0f;
    float slowGain_ = 1.0f;
    float releaseCoefficient_ = 0.0f;
    float slowRiseCoefficient_ = 0.0f;
    float slowFallCoefficient_ = 0.0f;
    // Two moving averages (a trapezoid) of spans boxA and boxB.
    std::vector<float> boxRingA_, boxRingB_;
    int boxPosA_ = 0, boxPosB_ = 0;
    double boxSumA_ = 0.0, boxSumB_ = 0.0;
    int resumCountdown_ = 0;
    float smallestGain_ = 1.0f;

    // Dither.
    uint32_t random_ = 0x12345678u;

    // Level matching: K-weighted energy of input and output over 3 s.
    struct Weighting
    {
        SecondOrderIIRFilter shelf = makePreFilter();
        SecondOrderIIRFilter highPass = makeRlbFilter();
        // Fresh filters for the rate.
        void restart(float sampleRate)
        {
            *this = Weighting{};
            shelf.setSampleRate(sampleRate);
            highPass.setSampleRate(sampleRate);
        }
        // The K-weighted energy of one stereo frame.
        double energy(float left, float right)
        {
            const double l = highPass.process(0, shelf.process(0, left));
            const double r = highPass.process(1, shelf.process(1, right));
            return l * l + r * r;
        }
        // The energies of n frames of x through a and of y through b, as
        // energy() gives them, both channels and both signals side by side.
        static void energies(Weighting& a, const std::array<std::array<float, chunk>, channels>& x, float* toA,
                             Weighting& b, const std::array<std::array<float, chunk>, channels>& y, double* toB,
                             int n);
    };
    Weighting inWeighting_, outWeighting_;
    static constexpr int unityBlocks = 30;
    std::array<double, unityBlocks> inEnergy_{}, outEnergy_{};
    double inBlock_ = 0.0, outBlock_ = 0.0;
    int unityCount_ = 0;
    int unityBlockLength_ = 4800;
    int unityHead_ = 0;
    float unityGain_ = 1.0f; // at the chunk's end
    float unityFrom_ = 1.0f; // at its start
    float unityTarget_ = 1.0f;
    float unityCoefficient_ = 0.0f;
    bool unityWas_ = false;

    // Bypass: the input delayed as the processed signal is.
    std::array<std::vector<float>, channels> dryDelay_;
    std::array<std::array<float, chunk>, channels> dry_{};
    float bypassMix_ = 0.0f;
    float bypassStep_ = 0.0f;
    // Consecutive silent samples of the delayed input.
    int64_t silentRun_ = 0;
    // Nothing processed since the last reset: settings apply at once.
    bool fresh_ = true;
    int64_t silenceLength_ = 960;
};
