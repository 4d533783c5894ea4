// The embedded patch, the maximiser, run by the engine shell as the plug-in
// runs it: its builds and latency, the factory presets against the peak
// targets, what each host parameter does to the output, and the meter feeds
// the editor reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "tools/audio/latency.h"
#include "tools/audio/measurement.h"
#include "tools/audio/test_signals.h"
#include "tools/test_support/patch_rig.h"
#include "tools/test_support/true_peak_signals.h"

using vt_test::PatchRig;
namespace handle = vt_test::handle;

namespace
{
vt_measure::Measurement measure(const std::vector<float>& interleaved, int rate)
{
    vt_measure::Meter meter(2, static_cast<unsigned>(rate));
    meter.add(interleaved.data(), static_cast<int>(interleaved.size() / 2));
    return meter.result();
}

// The first `seconds` of a signal, faded out over 20 ms and followed by
// 100 ms of silence, so that neither the processing nor a measurement sees
// the cut as a step.
vt_render::TestSignal excerpt(vt_render::TestSignal s, double seconds)
{
    const size_t frames = std::min(s.samples.size() / 2, static_cast<size_t>(seconds * s.sampleRate));
    const size_t fade = static_cast<size_t>(0.02 * s.sampleRate);
    s.samples.resize(2 * frames);
    for (size_t i = 0; i < fade && i < frames; ++i)
    {
        const float g = static_cast<float>(i) / static_cast<float>(fade);
        s.samples[2 * (frames - 1 - i)] *= g;
        s.samples[2 * (frames - 1 - i) + 1] *= g;
    }
    s.samples.resize(2 * (frames + static_cast<size_t>(0.1 * s.sampleRate)), 0.0f);
    return s;
}

std::vector<float> delayed(const std::vector<float>& interleaved, int frames)
{
    std::vector<float> out(interleaved.size(), 0.0f);
    std::copy(interleaved.begin(), interleaved.end() - 2 * frames, out.begin() + 2 * frames);
    return out;
}

TEST(VolumetraPatch, BuildsAtEachRateWithTheLatencyAnImpulseShows)
{
    // 4 ms of look-ahead as "Lookahead2" rounds it, and 78 samples for each
    // of the two x4 containers on the path where the rate lets them
    // oversample (up to 96 kHz). Under about 27 kHz the maximiser and the
    // true-peak stage need more than 4 ms, and the latency says so.
    const struct
    {
        int rate;
        int latency;
    } rates[] = {{8000, 32 + 57 + 156},  {11025, 44 + 47 + 156}, {16000, 64 + 33 + 156},
                 {22050, 88 + 15 + 156}, {44100, 176 + 156},     {48000, 192 + 156},
                 {88200, 353 + 156},     {96000, 384 + 156},     {176400, 706},
                 {192000, 768}};
    for (const auto& r : rates)
    {
        SCOPED_TRACE(r.rate);
        PatchRig rig(r.rate);
        ASSERT_TRUE(rig.built());
        auto impulse = vt_render::impulse(0.5);
        const auto out = rig.render(impulse.samples);
        EXPECT_EQ(rig.latency(), r.latency);
        EXPECT_EQ(vt_measure::correlationLag(impulse.samples, out, 2, 2000), r.latency);
    }
}

// --- Factory presets ---

const char* const kPresets[] = {
    "AI Mastering Maximizer", "Contoured Clipper TP", "Contoured Clipper", "Fast Limiter TP", "Fast Limiter",
    "Fifty Fifty",            "Full Reset",           "Hard Clipper TP",   "Hard Clipper",    "Medium Clipper TP",
    "Medium Clipper",         "Medium Limiter TP",    "Medium Limiter",    "Slow Limiter TP", "Slow Limiter",
    "Smart Dither",           "Soft Clipper TP",      "Soft Clipper",
};

class FactoryPreset : public ::testing::TestWithParam<const char*>
{
};

// Every preset with LOUDNESS +12 dB into CEILING -1 dBFS, over four seconds
// of each measurement signal (the measurement at 16x is what takes the
// time): sample peaks under the ceiling always, true peaks at 16x within
// 0.05 dB of it with TPL on, and the reported latency is the measured one.
// (The BS.1770 reading at 4x is too coarse to hold to: its interpolator
// reads some fast transients about 0.1 dB high, as it reads others low.)
TEST_P(FactoryPreset, KeepsThePeaksUnderTheCeilingAndItsLatency)
{
    constexpr double ceiling = -1.0;
    for (const auto& full : vt_render::allTestSignals())
    {
        const auto signal = full.name == "impulse.wav" ? full : excerpt(full, 4.0);
        SCOPED_TRACE(signal.name);
        PatchRig rig(signal.sampleRate);
        ASSERT_TRUE(rig.built());
        ASSERT_TRUE(rig.applyPreset(GetParam()));
        const bool truePeak = rig.value(handle::truePeak) != "0";
        rig.set(handle::loudness, 12.0);
        rig.set(handle::ceiling, ceiling);
        const auto out = rig.render(signal.samples);
        const auto m = measure(out, signal.sampleRate);
        EXPECT_LE(m.samplePeakDb, ceiling + 1.0e-4);
        if (truePeak)
        {
            EXPECT_LE(m.truePeak16xDb, ceiling + 0.05);
        }
        if (signal.name == "impulse.wav")
        {
            EXPECT_EQ(vt_measure::correlationLag(signal.samples, out, 2, 2000), rig.latency());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(VolumetraPatch, FactoryPreset, ::testing::ValuesIn(kPresets),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST(VolumetraPatch, AnUnknownPresetIsRefused)
{
    PatchRig rig(48000);
    EXPECT_FALSE(rig.applyPreset("No Such Preset"));
}

// --- The ceiling at every rate ---

constexpr int kRates[] = {44100, 48000, 88200, 96000, 176400, 192000};

// The linear ceiling the patch holds for CEILING `db`, as it computes it.
float ceilingGain(double db)
{
    return std::pow(10.0f, static_cast<float>(db) / 20.0f);
}

double samplePeak(const std::vector<float>& out)
{
    float m = 0.0f;
    for (float x : out)
        m = std::max(m, std::fabs(x));
    return m;
}

double truePeakDb(const std::vector<float>& out, int rate)
{
    vt_measure::Meter meter(2, static_cast<unsigned>(rate));
    meter.add(out.data(), static_cast<int>(out.size() / 2));
    return meter.result().truePeak16xDb;
}

// Each true-peak preset, and AI with TPL on, at a LOUDNESS and CEILING of
// its own, so that together they span both ranges.
struct CeilingCase
{
    const char* preset;
    double loudness;
    double ceiling;
    bool automatic;
};

constexpr CeilingCase kCeilingCases[] = {
    {"Contoured Clipper TP", 30.0, -12.0, false}, {"Fast Limiter TP", 0.0, 0.0, false},
    {"Hard Clipper TP", 24.0, -0.1, false},       {"Medium Clipper TP", 12.0, -1.0, false},
    {"Medium Limiter TP", 18.0, -6.0, false},     {"Slow Limiter TP", 6.0, -3.0, false},
    {"Soft Clipper TP", 9.0, -9.0, false},        {"AI Mastering Maximizer", 15.0, -1.0, true},
};

void PrintTo(const CeilingCase& c, std::ostream* os)
{
    *os << c.preset << ", LOUDNESS " << c.loudness << ", CEILING " << c.ceiling << (c.automatic ? ", AI" : "");
}

class TruePeakAtTheCeiling : public ::testing::TestWithParam<std::tuple<int, CeilingCase>>
{
};

// The signals that find what a true-peak limiter lets through (squares,
// tones and two-tones up to 0.45 of the rate, a sweep, noise bursts with
// hard onsets, clipped noise, the demo mix), a tenth of a second each:
// measured at 16x, the output's true peak stays within 0.05 dB of the
// ceiling, its samples under it.
TEST_P(TruePeakAtTheCeiling, OnSignalsThatStressIt)
{
    const auto [rate, c] = GetParam();
    auto segments = vt_test::stressSegments(rate, 0.1);
    segments.push_back(vt_test::demoMixAt(rate, 9.0, 0.3));
    const auto in = vt_test::joined(segments, rate, 0.03);

    PatchRig rig(rate);
    ASSERT_TRUE(rig.applyPreset(c.preset));
    rig.set(handle::truePeak, 1);
    if (c.automatic)
        rig.set(handle::ai, 1);
    rig.set(handle::loudness, c.loudness);
    rig.set(handle::ceiling, c.ceiling);
    const auto out = rig.render(in);
    EXPECT_LE(truePeakDb(out, rate), c.ceiling + 0.05);
    EXPECT_LE(samplePeak(out), ceilingGain(c.ceiling));
}

INSTANTIATE_TEST_SUITE_P(VolumetraPatch, TruePeakAtTheCeiling,
                         ::testing::Combine(::testing::ValuesIn(kRates), ::testing::ValuesIn(kCeilingCases)),
                         [](const auto& info) {
                             std::string name =
                                 std::to_string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).preset;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

class HeadroomAtTheCeiling : public ::testing::TestWithParam<int>
{
};

// Dense material driven into the ceiling comes out at it: with TPL on its
// true peak within 0.15 dB under it, with TPL off its sample peak within
// 0.02 dB, and never over.
TEST_P(HeadroomAtTheCeiling, DenseMaterialReachesIt)
{
    const int rate = GetParam();
    constexpr double ceiling = -1.0;
    for (auto material : {vt_test::pinkNoiseAt(rate, 1.0), vt_test::demoMixAt(rate, 4.0, 1.0)})
    {
        const auto in = vt_test::joined({vt_test::faded(material, rate, 0.02)}, rate, 0.1);
        for (double loudness : {6.0, 18.0})
        {
            for (bool truePeak : {false, true})
            {
                SCOPED_TRACE(::testing::Message()
                             << material.name << ", LOUDNESS " << loudness << ", TPL " << truePeak);
                PatchRig rig(rate);
                rig.set(handle::loudness, loudness);
                rig.set(handle::ceiling, ceiling);
                rig.set(handle::truePeak, truePeak ? 1 : 0);
                const auto out = rig.render(in);
                const double peak = samplePeak(out);
                EXPECT_LE(peak, ceilingGain(ceiling));
                if (truePeak)
                {
                    const double tp = truePeakDb(out, rate);
                    EXPECT_GE(tp, ceiling - 0.15);
                    EXPECT_LE(tp, ceiling + 0.05);
                }
                else
                    EXPECT_GE(20.0 * std::log10(peak), ceiling - 0.02);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(VolumetraPatch, HeadroomAtTheCeiling, ::testing::ValuesIn(kRates));

// The last stage's true-peak guard catches what the x4 gains miss without
// being heard: on the demo mix its output differs from the output without it
// by less than -40 dB (RMS of the difference to the output's).
TEST(VolumetraPatch, TheTruePeakGuardStaysInaudible)
{
    std::string unguarded = PatchRig::embeddedPatch();
    const std::string stage = R"(<Module Type="VT True Peak Stage" Id="16"/>)";
    const auto at = unguarded.find(stage);
    ASSERT_NE(at, std::string::npos);
    unguarded.replace(
        at, stage.size(),
        R"(<Module Type="VT True Peak Stage" Id="16"><Plugs><Plug Idx="21" Default="0"/></Plugs></Module>)");

    constexpr int rate = 44100;
    const auto demo = vt_test::joined({vt_test::faded(vt_test::demoMixAt(rate, 0.0, 6.0), rate, 0.02)}, rate, 0.1);
    for (const char* preset : {"Fast Limiter TP", "Hard Clipper TP", "AI Mastering Maximizer"})
    {
        SCOPED_TRACE(preset);
        std::vector<float> out[2];
        for (int k = 0; k < 2; ++k)
        {
            auto rig = k == 0 ? std::make_unique<PatchRig>(rate) : std::make_unique<PatchRig>(rate, unguarded);
            ASSERT_TRUE(rig->built());
            ASSERT_TRUE(rig->applyPreset(preset));
            rig->set(handle::loudness, 12.0);
            rig->set(handle::ceiling, -1.0);
            out[k] = rig->render(demo);
        }
        double signal = 0.0, difference = 0.0;
        for (size_t i = 0; i < out[0].size(); ++i)
        {
            signal += static_cast<double>(out[0][i]) * out[0][i];
            difference += (static_cast<double>(out[0][i]) - out[1][i]) * (static_cast<double>(out[0][i]) - out[1][i]);
        }
        ASSERT_GT(difference, 0.0) << "the guard had work to do";
        EXPECT_LT(10.0 * std::log10(difference / signal), -40.0);
    }
}

// --- Host parameters ---

// The waveform's gains (compressor = limiter, clipper) over a render, read
// from the blobs of "Scrolling Waveform".
struct Gains
{
    float smallestLimiter = 1.0f;
    float smallestClipper = 1.0f;
    double meanClipper = 0.0;
};

Gains gainsOf(const std::vector<PatchRig::Update>& updates)
{
    Gains g;
    int frames = 0;
    for (const auto& u : updates)
    {
        if (u.handle != handle::scrollingWaveform || u.value.size() < 8)
            continue;
        std::vector<float> f(u.value.size() / 4);
        std::memcpy(f.data(), u.value.data(), f.size() * 4);
        for (size_t k = 2; k + 4 <= f.size(); k += 4)
        {
            g.smallestLimiter = std::min(g.smallestLimiter, f[k + 1]);
            g.smallestClipper = std::min(g.smallestClipper, f[k + 2]);
            g.meanClipper += f[k + 2];
            ++frames;
        }
    }
    if (frames > 0)
        g.meanClipper /= frames;
    return g;
}

struct Result
{
    std::vector<float> out;
    vt_measure::Measurement measured;
    Gains gains;
};

struct Setting
{
    int handle;
    double value;
};

Result run(const vt_render::TestSignal& signal, std::initializer_list<Setting> settings)
{
    PatchRig rig(signal.sampleRate);
    rig.set(handle::loudness, 6.0);
    rig.set(handle::ceiling, -1.0);
    for (const auto& s : settings)
        rig.set(s.handle, s.value);
    rig.recording = true;
    Result r;
    r.out = rig.render(signal.samples);
    r.measured = measure(r.out, signal.sampleRate);
    r.gains = gainsOf(rig.updates);
    return r;
}

// Each control moves the output the documented way: three seconds of a
// signal with and without the setting.
class EachControl : public ::testing::Test
{
protected:
    const vt_render::TestSignal pink = excerpt(vt_render::pinkTremolo(), 3.0);
    const vt_render::TestSignal kicks = excerpt(vt_render::kickPattern(), 3.0);
};

TEST_F(EachControl, MoreLoudnessIsLouder)
{
    const auto a = run(pink, {{handle::loudness, 3.0}});
    const auto b = run(pink, {{handle::loudness, 12.0}});
    EXPECT_GT(b.measured.integratedLufs, a.measured.integratedLufs + 3.0);
}

TEST_F(EachControl, ALowerCeilingGivesALowerPeak)
{
    const auto a = run(pink, {{handle::ceiling, -1.0}});
    const auto b = run(pink, {{handle::ceiling, -6.0}});
    EXPECT_LE(b.measured.samplePeakDb, -6.0 + 1.0e-4);
    EXPECT_LT(b.measured.samplePeakDb, a.measured.samplePeakDb - 4.0);
}

TEST_F(EachControl, TplTakesTheTruePeakUnderTheCeiling)
{
    const auto demo = excerpt(vt_render::demoMixSignal(), 3.0);
    const auto off = run(demo, {{handle::loudness, 12.0}, {handle::clipLimit, 10.0}});
    const auto on = run(demo, {{handle::loudness, 12.0}, {handle::clipLimit, 10.0}, {handle::truePeak, 1}});
    EXPECT_GT(off.measured.truePeak16xDb, -1.0);
    EXPECT_LE(on.measured.truePeak16xDb, -0.9);
    EXPECT_LT(on.measured.truePeak16xDb, off.measured.truePeak16xDb);
}

TEST_F(EachControl, ClipLimitHandsTheReductionFromClipperToLimiter)
{
    const auto clip = run(kicks, {{handle::loudness, 12.0}, {handle::clipLimit, 0.0}});
    const auto limit = run(kicks, {{handle::loudness, 12.0}, {handle::clipLimit, 100.0}});
    EXPECT_LT(clip.gains.smallestClipper, 0.5f);
    EXPECT_GT(clip.gains.smallestLimiter, 0.95f);
    EXPECT_LT(limit.gains.smallestLimiter, 0.5f);
    EXPECT_GT(limit.gains.smallestClipper, 0.95f);
}

TEST_F(EachControl, ASofterKneeStartsClippingLower)
{
    const auto soft = run(pink, {{handle::clipLimit, 0.0}, {handle::hardness, 0.0}});
    const auto hard = run(pink, {{handle::clipLimit, 0.0}, {handle::hardness, 100.0}});
    EXPECT_LT(soft.gains.meanClipper, hard.gains.meanClipper - 0.01);
}

TEST_F(EachControl, ALongerReleaseHoldsTheReductionLonger)
{
    const auto fast = run(kicks, {{handle::loudness, 12.0}, {handle::clipLimit, 100.0}, {handle::release, 5.0}});
    const auto slow =
        run(kicks, {{handle::loudness, 12.0}, {handle::clipLimit, 100.0}, {handle::release, 1000.0}});
    EXPECT_LT(slow.measured.integratedLufs, fast.measured.integratedLufs - 1.0);
}

TEST_F(EachControl, ContourTakesTheLoudestBandDownBeforeTheClipper)
{
    const auto flat = run(kicks, {{handle::loudness, 18.0}, {handle::clipLimit, 0.0}});
    const auto contoured =
        run(kicks, {{handle::loudness, 18.0}, {handle::clipLimit, 0.0}, {handle::contour, 100.0}});
    EXPECT_GT(contoured.gains.meanClipper, flat.gains.meanClipper + 0.01);
}

TEST_F(EachControl, UnityBringsTheOutputBackToTheInputsLoudness)
{
    // Six seconds, measured over the last three, once its 3-second window
    // has settled: the input's and, as late as the latency, the output's.
    const auto longer = excerpt(vt_render::pinkTremolo(), 6.0);
    const int rate = longer.sampleRate;
    const int latency = PatchRig(rate).latency();
    const auto lastThree = [rate](const std::vector<float>& x, int delay) {
        const auto from = x.begin() + 2 * (3 * rate + delay);
        return measure(std::vector<float>(from, from + 2 * 3 * rate), rate).integratedLufs;
    };
    const double in = lastThree(longer.samples, 0);
    const auto loud = run(longer, {{handle::loudness, 12.0}});
    const auto matched = run(longer, {{handle::loudness, 12.0}, {handle::unity, 1}});
    EXPECT_GT(lastThree(loud.out, latency), in + 5.0);
    EXPECT_NEAR(lastThree(matched.out, latency), in, 0.25);
}

TEST_F(EachControl, BypassGivesTheInputDelayedByTheLatencyBitForBit)
{
    const auto r = run(pink, {{handle::loudness, 12.0}, {handle::truePeak, 1}, {handle::bypass, 1}});
    PatchRig rig(pink.sampleRate);
    EXPECT_EQ(r.out, delayed(pink.samples, rig.latency()));
}

TEST(VolumetraPatch, AdcDithersTheSignalAndLeavesSilenceExactlyZero)
{
    // Signal, then two seconds of digital silence.
    auto signal = excerpt(vt_render::pinkTremolo(), 2.0);
    const size_t sound = signal.samples.size();
    signal.samples.resize(2 * sound, 0.0f);

    const auto plain = run(signal, {});
    const auto dithered = run(signal, {{handle::adc, 1}});
    EXPECT_NE(plain.out, dithered.out);
    const float lsb = std::ldexp(1.0f, -23);
    size_t offGrid = 0;
    for (size_t i = 0; i < sound; ++i)
        offGrid += std::fmod(std::fabs(dithered.out[i]), lsb) != 0.0f;
    EXPECT_EQ(offGrid, 0u) << "24-bit samples";
    // The tail of the processing ends within 50 ms; after that, zeros.
    const size_t quiet = sound + 2 * static_cast<size_t>(0.05 * signal.sampleRate);
    for (size_t i = quiet; i < dithered.out.size(); ++i)
        ASSERT_EQ(dithered.out[i], 0.0f) << i;
}

// --- Meter feeds ---

std::vector<PatchRig::Update> updatesOf(const std::vector<PatchRig::Update>& all, int h)
{
    std::vector<PatchRig::Update> out;
    std::copy_if(all.begin(), all.end(), std::back_inserter(out), [h](const auto& u) { return u.handle == h; });
    return out;
}

float largest(const std::vector<PatchRig::Update>& updates)
{
    float m = -1000.0f;
    for (const auto& u : updates)
        m = std::max(m, u.asFloat());
    return m;
}

TEST(VolumetraPatch, MetersReadoutsAndTheWaveformArriveWithTheirLayoutAndRate)
{
    const auto signal = excerpt(vt_render::kickPattern(), 4.0); // 48 kHz
    const double seconds = 4.0;
    PatchRig rig(signal.sampleRate);
    rig.set(handle::loudness, 12.0);
    rig.set(handle::ceiling, -1.0);
    rig.recording = true;
    const auto out = rig.render(signal.samples);
    const auto in = measure(signal.samples, signal.sampleRate);
    const auto measured = measure(out, signal.sampleRate);

    // Peak levels in dBFS, about 30 times a second (only changes are sent:
    // the output's often stays at the ceiling).
    for (int h : {handle::inPeakL, handle::inPeakR, handle::outPeakL, handle::outPeakR})
    {
        SCOPED_TRACE(h);
        const double rate = static_cast<double>(updatesOf(rig.updates, h).size()) / seconds;
        EXPECT_LE(rate, 31.0);
        EXPECT_GE(rate, h == handle::inPeakL || h == handle::inPeakR ? 28.0 : 15.0);
    }
    EXPECT_NEAR(std::max(largest(updatesOf(rig.updates, handle::inPeakL)),
                         largest(updatesOf(rig.updates, handle::inPeakR))),
                in.samplePeakDb, 0.01);
    EXPECT_NEAR(std::max(largest(updatesOf(rig.updates, handle::outPeakL)),
                         largest(updatesOf(rig.updates, handle::outPeakR))),
                measured.samplePeakDb, 0.01);

    // Gain reduction in dB, meter and readout alike.
    const auto gr = updatesOf(rig.updates, handle::grMeter);
    const auto readout = updatesOf(rig.updates, handle::grReadout);
    ASSERT_EQ(gr.size(), readout.size());
    EXPECT_GT(largest(gr), 3.0f);
    for (size_t i = 0; i < gr.size(); ++i)
    {
        EXPECT_GE(gr[i].asFloat(), 0.0f);
        EXPECT_EQ(gr[i].asFloat(), readout[i].asFloat());
    }

    // Loudness readouts every 50 ms at most; the integrated one ends on the
    // output's integrated loudness.
    const auto momentary = updatesOf(rig.updates, handle::momentaryReadout);
    EXPECT_NEAR(static_cast<double>(momentary.size()) / seconds, 20.0, 2.0);
    EXPECT_FALSE(updatesOf(rig.updates, handle::shortTermReadout).empty());
    const auto integrated = updatesOf(rig.updates, handle::integratedReadout);
    ASSERT_FALSE(integrated.empty());
    EXPECT_NEAR(integrated.back().asFloat(), measured.integratedLufs, 0.5);

    // The waveform: a block counter, 4 floats per frame, five frames of about
    // 10 ms (input and output peaks, limiter and clipper gains), about 20
    // blobs a second.
    auto blobs = updatesOf(rig.updates, handle::scrollingWaveform);
    // The parameter's empty start value comes first.
    blobs.erase(std::remove_if(blobs.begin(), blobs.end(), [](const auto& u) { return u.value.empty(); }),
                blobs.end());
    EXPECT_NEAR(static_cast<double>(blobs.size()) / seconds, 20.0, 1.0);
    for (size_t b = 0; b < blobs.size(); ++b)
    {
        ASSERT_EQ(blobs[b].value.size(), 88u);
        std::vector<float> f(22);
        std::memcpy(f.data(), blobs[b].value.data(), 88);
        EXPECT_EQ(f[0], static_cast<float>(b));
        EXPECT_EQ(f[1], 4.0f);
        for (size_t k = 2; k < f.size(); k += 4)
        {
            EXPECT_LE(f[k], 1.0f);
            EXPECT_LE(f[k + 3], std::pow(10.0f, -1.0f / 20.0f) + 1.0e-6f);
            for (size_t j = 1; j <= 2; ++j)
            {
                EXPECT_GE(f[k + j], 0.0f);
                EXPECT_LE(f[k + j], b == 0 && k == 2 ? 1.1f : 1.0f);
            }
        }
    }
}

// The scope of the output: captures of 400 samples, left in "Capture Data A"
// and right in "Capture Data B", each starting where the left rises through
// zero, with a tenth of a second between them.
TEST(VolumetraPatch, TheScopeCapturesBothOutputSidesFromARisingZeroCrossing)
{
    constexpr int rate = 48000;
    PatchRig rig(rate);
    std::vector<float> in(2 * rate);
    for (size_t i = 0; i < in.size() / 2; ++i)
    {
        const double phase = 2.0 * M_PI * 100.0 * static_cast<double>(i) / rate;
        in[2 * i] = static_cast<float>(0.5 * std::sin(phase));
        in[2 * i + 1] = -in[2 * i];
    }
    rig.recording = true;
    rig.render(in);

    auto blobsOf = [&](int h) {
        auto u = updatesOf(rig.updates, h);
        u.erase(std::remove_if(u.begin(), u.end(), [](const auto& x) { return x.value.empty(); }), u.end());
        return u;
    };
    const auto a = blobsOf(handle::captureDataA);
    const auto b = blobsOf(handle::captureDataB);
    // One capture per 400 samples, 4800 of pause and at most a period of
    // waiting for the crossing: 8 or 9 in a second.
    EXPECT_GE(a.size(), 8u);
    EXPECT_LE(a.size(), 9u);
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k)
    {
        ASSERT_EQ(a[k].value.size(), 1600u);
        ASSERT_EQ(b[k].value.size(), 1600u);
        std::vector<float> left(400), right(400);
        std::memcpy(left.data(), a[k].value.data(), 1600);
        std::memcpy(right.data(), b[k].value.data(), 1600);
        if (k == 0)
            continue; // the first capture may start on the graph's first block
        // A 100 Hz sine rises by 0.5 * 2 pi * 100 / 48000 per sample at zero.
        EXPECT_GT(left[0], 0.0f) << "capture " << k;
        EXPECT_LT(left[0], 0.0066f);
        EXPECT_GT(left[1], left[0]);
        for (size_t i = 0; i < 399; ++i)
            EXPECT_NEAR(right[i], -left[i], 1.0e-6f) << i;
    }
}

TEST(VolumetraPatch, ClipLampsLightAtFullScaleAndGoOutByTheirResets)
{
    // A full-scale tone driven into CEILING 0: both sides clip in and out.
    PatchRig rig(48000);
    rig.set(handle::loudness, 6.0);
    rig.set(handle::clipLimit, 100.0);
    rig.recording = true;
    std::vector<float> tone(2 * 48000);
    for (size_t n = 0; n < tone.size() / 2; ++n)
        tone[2 * n] = tone[2 * n + 1] = static_cast<float>(std::sin(2.0 * 3.14159265358979 * 100.5 * n / 48000.0));
    rig.render(tone);
    for (int h : {handle::clipInL, handle::clipInR, handle::clipOutL, handle::clipOutR})
    {
        const auto u = updatesOf(rig.updates, h);
        ASSERT_FALSE(u.empty()) << h;
        EXPECT_TRUE(u.back().asBool()) << h;
    }

    // The input reset's press puts the input lamps out; the output ones stay.
    rig.updates.clear();
    rig.set(handle::resetClipInL, 1.0);
    rig.set(handle::resetClipInR, 1.0);
    std::vector<float> quiet(2 * 4800, 0.0f);
    rig.render(quiet);
    rig.set(handle::resetClipInL, 0.0);
    rig.set(handle::resetClipInR, 0.0);
    rig.render(quiet);
    for (int h : {handle::clipInL, handle::clipInR})
    {
        const auto u = updatesOf(rig.updates, h);
        ASSERT_EQ(u.size(), 1u) << h;
        EXPECT_FALSE(u.back().asBool()) << h;
    }
    EXPECT_TRUE(updatesOf(rig.updates, handle::clipOutL).empty());

    // The next clip lights them again.
    rig.updates.clear();
    rig.render(tone);
    EXPECT_TRUE(updatesOf(rig.updates, handle::clipInL).back().asBool());
}

TEST(VolumetraPatch, HoldKeepsThePeakReadingsAndResetRestartsTheLoudness)
{
    const auto signal = excerpt(vt_render::kickPattern(), 3.0);
    std::vector<float> silence(2 * 48000, 0.0f);
    PatchRig rig(signal.sampleRate);
    rig.set(handle::loudness, 6.0);
    rig.render(signal.samples);

    // Held, the readings stay at their peak through a second of silence.
    rig.set(handle::hold, 1.0);
    rig.recording = true;
    rig.render(silence);
    const int64_t start = rig.updates.empty() ? 0 : rig.updates.front().sample;
    for (const auto& u : updatesOf(rig.updates, handle::inPeakL))
    {
        // The press reaches the module with the next parameter service.
        if (u.sample > start + signal.sampleRate / 10)
            ADD_FAILURE() << "a held reading moved to " << u.asFloat() << " at " << u.sample;
    }
    rig.set(handle::hold, 0.0);
    rig.render(silence);
    EXPECT_LT(updatesOf(rig.updates, handle::inPeakL).back().asFloat(), -15.0f) << "falls once released";

    // RESET clears the integrated loudness, which then measures anew.
    rig.updates.clear();
    rig.set(handle::lufsReset, 10.0);
    rig.render(silence);
    rig.set(handle::lufsReset, 0.0);
    rig.render(signal.samples);
    const auto integrated = updatesOf(rig.updates, handle::integratedReadout);
    ASSERT_GE(integrated.size(), 2u);
    EXPECT_EQ(integrated.front().asFloat(), -300.0f);
    EXPECT_GT(integrated.back().asFloat(), -30.0f);
}

// --- Changes while loud material plays ---

// One of the states a change switches between: a factory preset (or none)
// and then the settings.
struct State
{
    const char* preset;
    std::vector<Setting> settings;
};

struct ChangeCase
{
    const char* name;
    std::vector<Setting> base;
    std::vector<State> states;
};

void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

// A host's rate and block size.
struct Host
{
    int rate;
    int block;
};

class ChangesWhileLoud : public ::testing::TestWithParam<std::tuple<Host, ChangeCase>>
{
};

// Loud material (pink noise and the demo mix, driven hard) runs while the
// case switches from state to state, dozens of times, each at another
// offset into the host block. For as long as a change takes to pass through
// (the latency, two blocks and 20 ms) the output may sit at the higher of
// the two ceilings; never above it, and after that never above the new one.
TEST_P(ChangesWhileLoud, NeverTakeTheOutputAboveTheCeiling)
{
    const auto& [host, c] = GetParam();
    const int rate = host.rate;
    const int block = host.block;
    auto loud = [](vt_test::StressSegment s, float gain) {
        for (float& x : s.samples)
            x *= gain;
        return s;
    };
    const auto in = vt_test::joined({loud(vt_test::pinkNoiseAt(rate, 3.0), 2.0f),
                                     loud(vt_test::demoMixAt(rate, 9.0, 3.0), 1.4f)},
                                    rate, 0.0);
    const auto frames = static_cast<int64_t>(in.size() / 2);

    PatchRig rig(rate, block);
    ASSERT_TRUE(rig.built());
    const int64_t window = rig.latency() + 2 * block + rate / 50;
    auto enter = [&](const State& s) {
        if (s.preset)
        {
            EXPECT_TRUE(rig.applyPreset(s.preset));
        }
        for (const auto& b : c.base)
            rig.set(b.handle, b.value);
        for (const auto& v : s.settings)
            rig.set(v.handle, v.value);
        return ceilingGain(std::stod(rig.value(handle::ceiling)));
    };

    // Each ceiling with the frame up to which the output may still hold it.
    std::vector<std::pair<float, int64_t>> held;
    float ceiling = enter(c.states[0]);
    int64_t at = 0;
    int changes = 0;
    int over = 0;
    uint32_t random = 0x1234567u;
    while (at < frames)
    {
        // Mostly changes far apart, walking through every part of a block;
        // every third one comes soon after the one before, as automation
        // or a user's clicks bring them.
        random = random * 1664525u + 1013904223u;
        const int64_t spread = static_cast<int64_t>(random >> 8);
        const int64_t chunk = changes % 3 == 2 ? 1 + spread % block : window + 1 + spread % (3 * block);
        const int64_t n = std::min(chunk, frames - at);
        const std::vector<float> part(in.begin() + 2 * at, in.begin() + 2 * (at + n));
        const auto out = rig.render(part);
        for (int64_t i = 0; i < n; ++i)
        {
            float bound = ceiling;
            for (const auto& [level, until] : held)
            {
                if (at + i < until)
                    bound = std::max(bound, level);
            }
            bound *= 1.0f + 1e-5f;
            const float peak = std::max(std::fabs(out[2 * i]), std::fabs(out[2 * i + 1]));
            if (peak > bound && over++ == 0)
                ADD_FAILURE() << "at " << at + i << ", change " << changes << ": " << peak << " over " << bound;
        }
        at += n;
        ++changes;
        held.emplace_back(ceiling, at + window);
        ceiling = enter(c.states[static_cast<size_t>(changes) % c.states.size()]);
    }
    EXPECT_EQ(over, 0) << "samples over the ceiling";
}

const ChangeCase kChanges[] = {
    {"TplOffOnAtFullScale", {{handle::loudness, 12.0}, {handle::ceiling, 0.0}},
     {{nullptr, {{handle::truePeak, 0}}}, {nullptr, {{handle::truePeak, 1}}}}},
    {"TplOffOnDrivenHard", {{handle::loudness, 30.0}, {handle::ceiling, -1.0}, {handle::clipLimit, 100.0}},
     {{nullptr, {{handle::truePeak, 0}}}, {nullptr, {{handle::truePeak, 1}}}}},
    {"CeilingDownAndUpTplOff", {{handle::loudness, 12.0}},
     {{nullptr, {{handle::ceiling, 0.0}}}, {nullptr, {{handle::ceiling, -6.0}}}, {nullptr, {{handle::ceiling, -0.1}}}}},
    {"CeilingDownAndUpTplOn", {{handle::loudness, 12.0}, {handle::truePeak, 1}},
     {{nullptr, {{handle::ceiling, 0.0}}}, {nullptr, {{handle::ceiling, -12.0}}}, {nullptr, {{handle::ceiling, -1.0}}}}},
    {"LoudnessUpAndDown", {{handle::ceiling, 0.0}},
     {{nullptr, {{handle::loudness, 0.0}}}, {nullptr, {{handle::loudness, 30.0}}}, {nullptr, {{handle::loudness, 6.0}}}}},
    {"LoudnessUpWithTpl", {{handle::ceiling, 0.0}, {handle::truePeak, 1}},
     {{nullptr, {{handle::loudness, 0.0}}}, {nullptr, {{handle::loudness, 30.0}}}}},
    {"TplAndCeilingTogether", {{handle::loudness, 18.0}},
     {{nullptr, {{handle::truePeak, 0}, {handle::ceiling, -3.0}}}, {nullptr, {{handle::truePeak, 1}, {handle::ceiling, 0.0}}}}},
    {"AiOffOn", {{handle::loudness, 18.0}, {handle::ceiling, 0.0}, {handle::truePeak, 1}},
     {{nullptr, {{handle::ai, 0}}}, {nullptr, {{handle::ai, 1}}}}},
    {"ClipToLimit", {{handle::loudness, 24.0}, {handle::ceiling, 0.0}},
     {{nullptr, {{handle::clipLimit, 0.0}}}, {nullptr, {{handle::clipLimit, 100.0}, {handle::truePeak, 1}}}}},
    {"ContourHardnessRelease", {{handle::loudness, 24.0}, {handle::ceiling, 0.0}},
     {{nullptr, {{handle::contour, 0.0}, {handle::hardness, 100.0}, {handle::release, 1.0}}},
      {nullptr, {{handle::contour, 100.0}, {handle::hardness, 0.0}, {handle::release, 1000.0}}}}},
    {"UnityOffOn", {{handle::loudness, 24.0}, {handle::ceiling, 0.0}},
     {{nullptr, {{handle::unity, 0}}}, {nullptr, {{handle::unity, 1}}}}},
    {"AdcWithCeilingChanges", {{handle::loudness, 18.0}},
     {{nullptr, {{handle::adc, 0}, {handle::ceiling, -3.0}}},
      {nullptr, {{handle::adc, 1}, {handle::ceiling, -8.256}}},
      {nullptr, {{handle::adc, 1}, {handle::ceiling, -1.0}}},
      {nullptr, {{handle::adc, 0}, {handle::ceiling, -8.244}}},
      {nullptr, {{handle::adc, 1}, {handle::truePeak, 1}, {handle::ceiling, 0.0}}},
      {nullptr, {{handle::adc, 1}, {handle::truePeak, 0}, {handle::ceiling, -6.0}}}}},
    {"PresetToPreset", {},
     {{"Hard Clipper TP", {{handle::loudness, 24.0}}},
      {"Slow Limiter", {{handle::loudness, 30.0}}},
      {"AI Mastering Maximizer", {{handle::loudness, 12.0}}},
      {"Fast Limiter", {{handle::loudness, 18.0}, {handle::ceiling, 0.0}}},
      {"Soft Clipper TP", {{handle::loudness, 30.0}, {handle::ceiling, 0.0}}}}},
};

constexpr Host kHosts[] = {{48000, 512}, {44100, 16}, {96000, 2048}};

INSTANTIATE_TEST_SUITE_P(VolumetraPatch, ChangesWhileLoud,
                         ::testing::Combine(::testing::ValuesIn(kHosts), ::testing::ValuesIn(kChanges)),
                         [](const auto& info) {
                             const Host& h = std::get<0>(info.param);
                             return std::to_string(h.rate) + "_" + std::to_string(h.block) + "_" +
                                    std::get<1>(info.param).name;
                         });
} // namespace
