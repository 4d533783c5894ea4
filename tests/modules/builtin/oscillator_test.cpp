// The shared band-limited wave tables and "Oscillator": table layout and
// thresholds, the band limit of the sawtooth, silence above the highest
// usable pitch, hard sync and the pulse width.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include "modules/builtin/builtin_rig.h"
#include "modules/builtin/ug_oscillator2.h"

using namespace builtin_test;

namespace
{
constexpr double kPi = std::numbers::pi;

// The amplitude of the component at `cycles` cycles per `n` samples from `first`.
double amplitudeAt(const std::vector<float>& x, size_t first, size_t n, double cycles)
{
    std::complex<double> sum = 0.0;
    for (size_t k = 0; k < n; ++k)
        sum += static_cast<double>(x[first + k]) * std::polar(1.0, -2.0 * kPi * cycles * k / n);
    return 2.0 * std::abs(sum) / n;
}

std::string plugs(const std::string& inner)
{
    return "<Module><Plugs>" + inner + "</Plugs></Module>";
}

// An oscillator whose output a probe records; `xml` sets its pin defaults.
struct OscRig
{
    // Leaves the rig unopened, so a test can still wire sources or set the handle before it calls
    // open.
    explicit OscRig(const std::string& xml = "<Module />")
    {
        osc = static_cast<ug_oscillator2*>(rig.add(L"Oscillator", xml.c_str()));
        probe = rig.probe();
        Rig::wire(osc, ug_oscillator2::AudioOut, probe, 0);
    }
    // Inputs left unset take their pin defaults, as the patch builder leaves them.
    void open()
    {
        // Has to follow the wiring, because it deals with the inputs that have no connection by
        // then.
        osc->SetUnusedPlugs2();
        rig.open();
    }
    // A block is 96 samples, so run(5) covers 480.
    void run(int blocks)
    {
        for (int i = 0; i < blocks; ++i)
            rig.process(96);
    }
    Rig rig;
    ug_oscillator2* osc = nullptr;
    Probe* probe = nullptr;
};

std::vector<SharedOscWaveTable> familyOf(ug_base* module, osc_waveform2 w, bool smooth)
{
    std::vector<SharedOscWaveTable> family;
    // The wave tables are shared between modules, so the lock is held for the whole fill.
    std::lock_guard<std::mutex> lock(oscillatorTableLock());
    ug_oscillator2::FillWaveTable(module, module->getSampleRate(), family, w, smooth);
    return family;
}

TEST(OscillatorTables, FamiliesHoldTheirHarmonicBandsAndSwitchingThresholds)
{
    OscRig r;
    // Opening the oscillator builds the tables first. The -1 checked as sampleRate below depends
    // on that.
    r.open();
    struct Family
    {
        const char* name;
        osc_waveform2 waveform;
        bool smooth;
        std::vector<int> highestHarmonic; // of table 0 first
    };
    const std::vector<Family> families = {
        {"smoothed saw", OWS_SAW, true, {256, 210, 148, 104, 73, 51, 36, 25, 17, 12, 8, 5, 3, 2, 1}},
        {"plain saw", OWS_SAW, false, {256, 210, 148, 104, 73, 51, 36, 25, 17, 12, 8, 5, 3, 2, 1}},
        {"triangle", OWS_TRIANGLE, false, {255, 231, 163, 115, 81, 57, 39, 27, 19, 13, 9, 5, 3, 1}},
        {"sine", OWS_SINE, true, {1}},
    };
    for (const Family& f : families)
    {
        SCOPED_TRACE(f.name);
        const std::vector<SharedOscWaveTable> tables = familyOf(r.osc, f.waveform, f.smooth);
        ASSERT_EQ(tables.size(), f.highestHarmonic.size());
        for (size_t t = 0; t < tables.size(); ++t)
        {
            SCOPED_TRACE(t);
            EXPECT_EQ(tables[t].sampleRate, -1) << "already built by the oscillator's open";
            const float* w = tables[t].words();
            // The highest increment at which the table may be used: the more harmonics it holds,
            // the lower the limit. For 36 harmonics it is 53144178 after truncation.
            const auto limit = static_cast<uint32_t>(1913190429.2305396 / f.highestHarmonic[t]);
            EXPECT_EQ(tableWord(w, 1), limit);
            if (t == 0)
            {
                EXPECT_EQ(tableWord(w, 0), 0u);
                EXPECT_EQ(tableWord(w, 2), 0u);
            }
            else
            {
                // Word 2 is where this table takes over, the limit of the one before. Word 0 lies
                // a semitone lower, and that gap gives the hysteresis tested further down.
                EXPECT_EQ(tableWord(w, 2), tableWord(tables[t - 1].words(), 1));
                const double previousLimit = 1913190429.2305396 / f.highestHarmonic[t - 1];
                EXPECT_EQ(tableWord(w, 0), static_cast<uint32_t>(previousLimit * 0.9438743126816934))
                    << "a semitone below";
            }
            // Three header words come before the 512 samples of the cycle. The two samples after
            // the cycle repeat its first two, so reading slightly past the end needs no wrap.
            EXPECT_NEAR(w[3 + 512], w[3], 1e-6);
            EXPECT_NEAR(w[3 + 513], w[3 + 1], 1e-6);
        }
        EXPECT_EQ(tableWord(tables.back().words(), 1), 1913190429u) << "the fundamental-only table";
    }
}

TEST(OscillatorTables, SpectraAndTheirRollOff)
{
    OscRig r;
    r.open();
    const auto smooth = familyOf(r.osc, OWS_SAW, true);
    const auto plain = familyOf(r.osc, OWS_SAW, false);
    const auto sine = familyOf(r.osc, OWS_SINE, true);
    const auto triangle = familyOf(r.osc, OWS_TRIANGLE, false);
    // A quarter cycle in: sample 128.
    EXPECT_FLOAT_EQ(smooth.back().samples()[128], -0.32f) << "the fundamental keeps its amplitude";
    EXPECT_FLOAT_EQ(sine[0].samples()[128], 0.5f);
    // 256 plain harmonics approach the ideal ramp -0.32 (pi - x) / 2.
    for (int m : {64, 128, 256, 384})
    {
        // At m = 128, x is pi / 2 and the ramp is at about -0.251; at 384 it is at +0.251. The
        // points stay clear of the jump at 0, where a finite sum strays from the ramp.
        const double x = 2.0 * kPi * m / 512;
        EXPECT_NEAR(plain[0].samples()[m], -0.32 * (kPi - x) / 2.0, 3e-3) << m;
    }
    // The triangle's peak: 0.405 pi^2 / 8.
    EXPECT_NEAR(triangle[0].samples()[128], 0.405 * kPi * kPi / 8.0, 2e-3);
    // The roll-off removes the ripple beside the saw's jump.
    float plainPeak = 0.0f, smoothPeak = 0.0f;
    for (int m = 0; m < 512; ++m)
    {
        plainPeak = std::max(plainPeak, std::abs(plain[0].samples()[m]));
        smoothPeak = std::max(smoothPeak, std::abs(smooth[0].samples()[m]));
    }
    // The ideal ramp peaks at 0.32 pi / 2, about 0.503. Cutting the series off sharply must
    // overshoot that by more than 5 %, while the rolled-off table must stay below it.
    EXPECT_GT(plainPeak, 0.32 * kPi / 2.0 * 1.05) << "Gibbs overshoot";
    EXPECT_LT(smoothPeak, 0.32 * kPi / 2.0);
}

TEST(OscillatorTables, VoltsToHertz)
{
    OscRig r; // 48 kHz
    r.open();
    ULookup* table = nullptr;
    {
        // The inner block releases the lock before the checks. The call sets the table pointer,
        // which starts as null.
        std::lock_guard<std::mutex> lock(oscillatorTableLock());
        ug_oscillator2::InitVoltToHzTable(r.osc, table);
    }
    ASSERT_NE(table, nullptr);
    const float* hz = table->GetBlock();
    // The table has 48 entries per volt and starts at -10 V, so 5 V is entry 15 x 48 = 720 and 4 V
    // is 672.
    EXPECT_FLOAT_EQ(hz[720], 440.0f) << "5 V";
    EXPECT_FLOAT_EQ(hz[672], 220.0f) << "4 V";
    EXPECT_FLOAT_EQ(hz[0], static_cast<float>(440.0 / 32768.0)) << "-10 V";
    // Entry 1003 would be about 26.20 kHz and entry 1004 about 26.58 kHz. The cap of 0.55 x 48000
    // = 26400 Hz therefore takes hold exactly between them.
    EXPECT_LT(hz[1003], 26400.0f);
    EXPECT_FLOAT_EQ(hz[1004], 26400.0f) << "held at 0.55 of the rate";
    EXPECT_FLOAT_EQ(hz[1057], 26400.0f);
}

TEST(Oscillator, DefaultIsABandLimitedRisingSawAt440Hz)
{
    OscRig r;
    r.open();
    // 3840 samples, which covers the 960 skipped and the 2400 analysed.
    r.run(40);
    const std::vector<float>& y = r.probe->samples;
    // 11 cycles of 440 Hz fill 1200 samples at 48 kHz; skip the opening fade.
    const size_t first = 960;
    // Holds 22 whole cycles of 440 Hz, so harmonic h sits at 22 x h cycles and does not leak into
    // the others.
    const size_t n = 2400;
    EXPECT_NEAR(amplitudeAt(y, first, n, 22.0), 0.32, 2e-3) << "fundamental";
    // The second harmonic of a saw has half the fundamental's amplitude. The bracket is the
    // roll-off for a table of 36 harmonics, here about 0.998.
    EXPECT_NEAR(amplitudeAt(y, first, n, 44.0), 0.16 * (0.54 + 0.46 * std::cos(kPi / 36)), 2e-3);
    EXPECT_GT(amplitudeAt(y, first, n, 22.0 * 36), 1e-4) << "harmonic 36 still there";
    // Harmonic 54 is 23760 Hz, the last one below half the sample rate.
    for (int h = 37; h <= 54; ++h)
        EXPECT_LT(amplitudeAt(y, first, n, 22.0 * h), 1e-4) << "harmonic " << h;

    int rising = 0;
    // The condition k + 1 < first + n keeps the comparison inside the window. With 22 jumps in
    // 2400 samples, well over nine tenths of the steps must go up.
    for (size_t k = first; k + 1 < first + n; ++k)
        rising += y[k + 1] > y[k];
    EXPECT_GT(rising, static_cast<int>(n * 9 / 10)) << "rises except at the jump";
    EXPECT_EQ(r.osc->targetTable, r.osc->family->at(6).words()) << "the table of 36 harmonics";
}

TEST(Oscillator, SilentAbovePointFourFourFiveFourOfTheSampleRate)
{
    struct Case
    {
        const char* name;
        const char* waveform;
        const char* pitch;
        bool silent;
    };
    // 11 V asks for 26.4 kHz; 10.5 V for 19.9 kHz, below 0.4454 x 48 kHz = 21.4 kHz.
    const std::vector<Case> cases = {
        {"saw at 11 V", "1", "11", true},         {"sine at 11 V", "0", "11", true},
        {"triangle at 11 V", "3", "11", true},    {"pulse at 11 V", "4", "11", true},
        {"saw at 10.5 V sounds", "1", "10.5", false}, {"sine at 10.5 V sounds", "0", "10.5", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Plug 0 is the pitch in volts and plug 2 the waveform.
        OscRig r(plugs(std::string(R"(<Plug Idx="0" Default=")") + c.pitch + R"(" /><Plug Idx="2" Default=")" +
                       c.waveform + R"(" />)"));
        r.open();
        r.run(3);
        float peak = 0.0f;
        // The first 20 samples are skipped to leave out the opening fade. After them a silent case
        // must be exactly 0.
        for (size_t k = 20; k < r.probe->samples.size(); ++k)
            peak = std::max(peak, std::abs(r.probe->samples[k]));
        if (c.silent)
            EXPECT_EQ(peak, 0.0f);
        else
            EXPECT_GT(peak, 0.3f);
    }
}

TEST(Oscillator, PitchAtTheBottomHoldsThePhase)
{
    // Two ways to an increment of 0: the lowest octave pitch of -10 V, and a mere -3 V once plug 6
    // is set to 1.
    for (const char* xml : {R"(<Plug Idx="0" Default="-10" />)",
                            R"(<Plug Idx="0" Default="-3" /><Plug Idx="6" Default="1" />)"})
    {
        OscRig r(plugs(xml));
        r.open();
        r.run(2);
        EXPECT_EQ(r.osc->increment, 0u) << xml;
        // Sample 191 is the last one recorded. A phase that crept on would make it differ from
        // sample 100.
        EXPECT_EQ(r.probe->samples[100], r.probe->samples[191]) << xml;
    }
}

// A sine that a sync signal restarts at sample 480, the start of a block:
// the signal goes from -3 V to +1 V there, so a quarter of a sample has
// passed since its zero crossing. At 720 it falls again, which changes nothing.
struct SyncRig : OscRig
{
    // The base constructor leaves the rig unopened, so the sync source can be wired here before
    // open. Ten blocks then cover samples 0 to 959.
    explicit SyncRig(bool fade)
        : OscRig(plugs(std::string(R"(<Plug Idx="2" Default="0" /><Plug Idx="9" Default=")") + (fade ? "1" : "0") +
                       R"(" />)"))
    {
        sync = rig.source();
        // The source runs first.
        sync->sortOrder = -1;
        Rig::wire(sync, 0, osc, ug_oscillator2::Sync);
        // Samples 0 to 479 are at -3 V, 480 to 719 at +1 V, and the last entry is -1 V. The rise
        // crosses zero 0.3 / 0.4 = 0.75 of the way from sample 479 to 480, leaving 0.25 of a
        // sample.
        sync->wave.assign(480, -0.3f);
        sync->wave.resize(720, 0.1f);
        sync->wave.push_back(-0.1f);
        open();
        sync->stream();
        run(10);
    }
    Source* sync = nullptr;
};

// 0.5 sin at 440 Hz, `samples` after a phase of 0.
double sine440(double samples)
{
    return 0.5 * std::sin(2.0 * kPi * 440.0 * samples / 48000.0);
}

TEST(Oscillator, HardSyncRestartsTheCycleWithItsSubSampleOffset)
{
    const SyncRig r(false);
    const std::vector<float>& y = r.probe->samples;
    // Starts at 100, past the opening fade.
    for (int k = 100; k < 480; ++k)
        ASSERT_NEAR(y[k], sine440(k), 1e-4) << k;
    for (int k = 480; k < 960; ++k)
        ASSERT_NEAR(y[k], sine440(k - 480 + 0.25), 1e-4) << k << ": restarted, and a falling edge does nothing";
}

TEST(Oscillator, HardSyncBlendsFromTheContinuedPhaseOverFourSamples)
{
    const SyncRig r(true);
    const std::vector<float>& y = r.probe->samples;
    // The share of the old phase in samples 480 to 483; the restarted cycle makes up the rest.
    const double oldWeight[] = {0.8, 0.6, 0.4, 0.2};
    for (int j = 0; j < 4; ++j)
    {
        // The old cycle runs on as if there had been no sync, at 480 + j, while the new one starts
        // a quarter of a sample in. From 484 on it stands alone.
        const double expected = oldWeight[j] * sine440(480 + j) + (1.0 - oldWeight[j]) * sine440(j + 0.25);
        EXPECT_NEAR(y[480 + j], expected, 1e-4) << j;
    }
    for (int k = 484; k < 960; ++k)
        ASSERT_NEAR(y[k], sine440(k - 480 + 0.25), 1e-4) << k;
}

TEST(Oscillator, PulseWidthSetsTheHighPartOfTheCycle)
{
    struct Case
    {
        const char* width;
        double high;
    };
    // The high part shrinks as the width rises: 5 V takes a quarter of the cycle off the 0.5 at 0
    // V, and -5 V adds a quarter.
    for (const Case& c : {Case{"0", 0.5}, Case{"5", 0.25}, Case{"-5", 0.75}})
    {
        OscRig r(plugs(std::string(R"(<Plug Idx="2" Default="4" /><Plug Idx="1" Default=")") + c.width + R"(" />)"));
        r.open();
        r.run(40);
        int above = 0;
        double sum = 0.0;
        // 22 whole cycles again, so a part cycle cannot disturb the count or the mean.
        for (size_t k = 960; k < 960 + 2400; ++k)
        {
            above += r.probe->samples[k] > 0.0f;
            sum += r.probe->samples[k];
        }
        EXPECT_NEAR(above / 2400.0, c.high, 0.03) << c.width << " V";
        // The mean must be zero even when the high and low parts differ in length, so the levels
        // have to shift with the width.
        EXPECT_NEAR(sum / 2400.0, 0.0, 2e-3) << c.width << " V: no DC";
    }

    // Widths beyond +-9.9 V are held there: 10 V and 50 V sound alike.
    OscRig at10(plugs(R"(<Plug Idx="2" Default="4" /><Plug Idx="1" Default="10" />)"));
    OscRig at50(plugs(R"(<Plug Idx="2" Default="4" /><Plug Idx="1" Default="50" />)"));
    at10.open();
    at50.open();
    at10.run(5);
    at50.run(5);
    EXPECT_EQ(at10.probe->samples, at50.probe->samples);
    // Guards the comparison above, which two silent outputs would also pass.
    EXPECT_GT(*std::max_element(at10.probe->samples.begin(), at10.probe->samples.end()), 0.0f);
}

TEST(Oscillator, NoiseDependsOnlyOnTheHandle)
{
    auto noise = [](int handle) {
        OscRig r(plugs(R"(<Plug Idx="2" Default="5" />)"));
        // Set before open, so that the handle is in place when the oscillator starts.
        r.osc->setHandle(handle);
        r.open();
        r.run(2);
        return r.probe->samples;
    };
    const std::vector<float> a = noise(7);
    // The same handle must give the identical sequence from a fresh rig, sample for sample.
    EXPECT_EQ(a, noise(7));
    EXPECT_NE(a, noise(8));
    for (float v : a)
        ASSERT_TRUE(v >= -0.5f && v < 0.5f) << v;
}
} // namespace

namespace
{
double voltsFor(double hz)
{
    // The inverse of the octave law, in volts/10: 440 Hz gives 0.5 and 880 Hz gives 0.6.
    return 0.1 * (5.0 + std::log2(hz / 440.0));
}

TEST(Oscillator, TablesSwitchWithASemitoneOfHysteresis)
{
    OscRig r;
    Source* pitch = r.rig.source();
    pitch->sortOrder = -1;
    Rig::wire(pitch, 0, r.osc, ug_oscillator2::Pitch);
    pitch->wave = {static_cast<float>(voltsFor(440.0))};
    r.open();
    pitch->hold();
    r.run(2);
    const auto& saw = *r.osc->family;
    // At 48 kHz table 6 (36 harmonics) serves 419 Hz (where 51 harmonics stop
    // fitting) to 594 Hz, and is left downwards only below 396 Hz.
    struct Step
    {
        double hz;
        size_t table;
        const char* why;
    };
    // The steps run on one oscillator and their order matters: 410 Hz keeps table 6 when reached
    // from 440 Hz, but table 5 when reached from 380 Hz.
    const std::vector<Step> steps = {
        {440.0, 6, "start"},
        {410.0, 6, "below the selection threshold, within a semitone: kept"},
        {380.0, 5, "a semitone below: more harmonics"},
        {410.0, 5, "back up, still under table 5's limit: kept"},
        {600.0, 7, "above table 6's limit: fewer harmonics"},
    };
    for (const Step& s : steps)
    {
        // The wave is indexed by the sample clock, so clock + 1 copies put the new value at the
        // current sample.
        pitch->wave.assign(static_cast<size_t>(r.rig.master.SampleClock()) + 1, static_cast<float>(voltsFor(s.hz)));
        pitch->hold();
        // Two blocks give the cross-fade time to finish, so currentTable must have caught up with
        // targetTable.
        r.run(2);
        EXPECT_EQ(r.osc->targetTable, saw[s.table].words()) << s.hz << " Hz: " << s.why;
        EXPECT_EQ(r.osc->currentTable, saw[s.table].words()) << "the fade is over";
    }
}

TEST(Oscillator, PhaseModulationShiftsTheReadingAndDepthAloneDoesNot)
{
    OscRig r(plugs(R"(<Plug Idx="2" Default="0" />)"));
    Source* mod = r.rig.source();
    Source* depth = r.rig.source();
    // Both sources run ahead of the oscillator, so it sees their values in the same block.
    mod->sortOrder = depth->sortOrder = -1;
    Rig::wire(mod, 0, r.osc, ug_oscillator2::PhaseMod);
    Rig::wire(depth, 0, r.osc, ug_oscillator2::PmDepth);
    mod->wave.assign(960, 0.5f);  // 5 V, then 0 V from sample 960
    mod->wave.push_back(0.0f);
    depth->wave.assign(480, 0.5f); // 5 V, then 2 V from sample 480
    depth->wave.push_back(0.2f);
    r.open();
    mod->hold();
    depth->hold();
    r.run(5);
    // Five blocks are 480 samples, so this hold falls just where the depth drops to 2 V. The
    // output must not move, as the modulation itself stays at 5 V until 960.
    depth->hold(); // the depth changes at 480
    r.run(5);
    mod->hold(); // the modulation changes at 960
    r.run(5);
    const std::vector<float>& y = r.probe->samples;
    // 5 V at 5 V depth: a quarter cycle earlier, -0.5 cos.
    for (int k = 0; k < 960; ++k)
        ASSERT_NEAR(y[k], -0.5 * std::cos(2.0 * kPi * 440.0 * k / 48000.0), 1e-4) << k;
    // Modulation 0 at depth 2 V: the plain sine again.
    for (int k = 960; k < 1440; ++k)
        ASSERT_NEAR(y[k], sine440(k), 1e-4) << k;
}
} // namespace

namespace
{
TEST(Oscillator, AWaveformChangeTakesEffectAtItsSample)
{
    OscRig r; // a saw
    r.open();
    r.run(2);
    const int32_t sine = ug_oscillator2::Sine;
    // Two blocks have run, so sample 250 lies inside the next one, 192 to 287. The change must
    // split that block instead of waiting for its edge.
    r.osc->SetPinValue(250, ug_oscillator2::Waveform, DT_ENUM, &sine, sizeof(sine));
    r.run(3);
    const std::vector<float>& y = r.probe->samples;
    // The last sample before the change must still differ clearly from the sine, so a switch that
    // came early would fail.
    EXPECT_GT(std::abs(y[249] - sine440(249)), 0.05) << "still the saw";
    // The sine family has one table, so its blend from table 0 changes nothing.
    for (int k = 250; k < 480; ++k)
        ASSERT_NEAR(y[k], sine440(k), 1e-4) << k;
}
} // namespace
