// "VoltsToFloat2" as the engine inserts it (the signal's value passed on) and
// as a level meter: readings sent every update interval when they changed,
// detectors that follow the signal between them, and sleep once the input
// holds and the reading stays.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "modules/builtin/builtin_rig.h"
#include "modules/builtin/ug_volts_to_float.h"
#include "tools/test_support/case_names.h"

using namespace builtin_test;

namespace
{
// MeterRig leaves the update rate at its default, so readings in its tests fall at multiples of
// this interval: 0, 4785, 9570, 14355 and so on. 48000 / 10.03 is 4785.6, cut to 4785.
constexpr int kInterval = 4785; // 48 kHz at 10 Hz: 48000 / 10.03, rounded down

// One value the meter sent, with its sample time. Comparison is exact in both fields, so a reading
// that is one sample late, or a float that is off by one bit, fails the expectations that compare
// whole lists.
struct Sent
{
    int64_t time;
    float value;
    friend bool operator==(const Sent&, const Sent&) = default;
    friend void PrintTo(const Sent& s, std::ostream* os) { *os << "{t " << s.time << " value " << s.value << "}"; }
};

// A chain of optional source, meter and probe. The constructor builds and wires it but does not
// open it, so a test can still fill the source's wave before it calls open() and stream().
struct MeterRig : Rig
{
    // A meter whose "Volts In" reads the source, or its default when the
    // source is left out.
    MeterRig(const char* response, bool withSource, const char* inputVolts = "0",
             const wchar_t* id = L"VoltsToFloat2")
    {
        if (withSource)
            src = source();
        // Plug 1 is the response. Plug 0, the input, gets a default only when no source is wired
        // to it, so inputVolts has no effect when withSource is true.
        std::string xml = std::string("<Module><Plugs>") + R"(<Plug Idx="1" Default=")" + response + R"(" />)";
        if (!withSource)
            xml += std::string(R"(<Plug Idx="0" Default=")") + inputVolts + R"(" />)";
        xml += "</Plugs></Module>";
        meter = static_cast<ug_volts_to_float*>(add(id, xml.c_str()));
        probe = Rig::probe();
        if (src)
            wire(src, 0, meter, ug_volts_to_float::VoltsIn);
        wire(meter, ug_volts_to_float::FloatOut, probe, 1);
    }
    std::vector<Sent> sent() const
    {
        std::vector<Sent> out;
        for (const Probe::Seen& s : probe->seen)
        {
            // The probe may log what arrives on its other plugs as well. The meter is wired to
            // plug 1, so other entries are left out.
            if (s.plug == 1)
                out.push_back({s.time, s.value});
        }
        return out;
    }
    Source* src = nullptr;
    ug_volts_to_float* meter = nullptr;
    Probe* probe = nullptr;
};

TEST(VoltsToFloat, AHeldInputIsSentAtOnceAndTheMeterSleepsAfterAQuietInterval)
{
    MeterRig rig("4", false, "5");
    rig.open();
    // The extra block carries the run past sample 4785, where the second reading finds 5 V again,
    // sends nothing and lets the meter sleep.
    rig.process(kInterval + 96);
    EXPECT_EQ(rig.sent(), (std::vector<Sent>{{0, 5.0f}}));
    EXPECT_TRUE(rig.meter->sleeping);
}

TEST(VoltsToFloat, AStreamingInputIsSampledEveryIntervalAndSentOnlyWhenItChanged)
{
    MeterRig rig("4", true);
    // The source repeats the last value of its wave. Readings see 0 at 0 and 4785, 5e-9 (5e-8 V)
    // at 9570, and 0.1 (1 V) at 14355, so just the first and the fourth are sent. The run stops
    // before the reading due at 19140.
    rig.src->wave.assign(5000, 0.0f);
    rig.src->wave.resize(12000, 5e-9f); // a change too small to send
    rig.src->wave.push_back(0.1f);
    rig.open();
    rig.src->stream();
    rig.process(4 * kInterval);
    EXPECT_EQ(rig.sent(), (std::vector<Sent>{{0, 0.0f}, {3 * kInterval, 1.0f}}));
    EXPECT_FALSE(rig.meter->sleeping) << "awake while the input streams";

    // The input stops: one more quiet interval, then sleep; a new stream wakes it.
    rig.src->hold();
    rig.process(2 * kInterval);
    EXPECT_TRUE(rig.meter->sleeping);
    rig.src->wave.push_back(0.2f);
    // The clock is noted before the stream starts again. The 2 V reading is expected one full
    // interval after this time, not at the moment of waking.
    const int64_t woken = rig.master.SampleClock();
    rig.src->stream();
    rig.process(2 * kInterval);
    EXPECT_FALSE(rig.meter->sleeping);
    EXPECT_EQ(rig.sent().back(), (Sent{woken + kInterval, 2.0f}));
}

// One response with the reading it gives for no input. The name labels the case in the test list
// and in failure messages.
struct SilenceCase
{
    const char* name;
    const char* response;
    float reading;
    friend void PrintTo(const SilenceCase& c, std::ostream* os) { *os << c.name; }
};

class VoltsToFloatSilence : public testing::TestWithParam<SilenceCase>
{
};

TEST_P(VoltsToFloatSilence, ReadsTheFloorOfEachResponse)
{
    MeterRig rig(GetParam().response, false);
    rig.open();
    // One block is enough, since the first reading is made at time 0. The comparison below is
    // exact, so each floor has to be the stated constant and not merely near it.
    rig.process(96);
    ASSERT_FALSE(rig.sent().empty());
    EXPECT_EQ(rig.sent().back(), (Sent{0, GetParam().reading}));
}

// Headroom is the peak reading with its sign turned, so silence reads 160 where Peak reads -160.
// The last two cases go outside the list of responses: 8 behaves like a volts response and -1 like
// a decibel one.
INSTANTIATE_TEST_SUITE_P(Cases, VoltsToFloatSilence,
                         testing::Values(SilenceCase{"dB VU", "0", -157.0f}, SilenceCase{"dB PPM", "1", -157.0f},
                                         SilenceCase{"dB Peak", "2", -160.0f},
                                         SilenceCase{"dB HeadRoom", "3", 160.0f},
                                         SilenceCase{"Volts DC fast", "4", 0.0f},
                                         SilenceCase{"Volts DC average", "5", 0.0f},
                                         SilenceCase{"Volts RMS", "6", 0.0f}, SilenceCase{"Clip detect", "7", 0.0f},
                                         SilenceCase{"above the list reads volts", "8", 0.0f},
                                         SilenceCase{"below the list reads decibels", "-1", -157.0f}),
                         caseName<SilenceCase>);

// One response with the level it shows for the sine. The tolerance differs because the detectors
// settle and ripple differently.
struct SineCase
{
    const char* name;
    const char* response;
    float reading;
    float tolerance;
    friend void PrintTo(const SineCase& c, std::ostream* os) { *os << c.name; }
};

class VoltsToFloatSine : public testing::TestWithParam<SineCase>
{
};

TEST_P(VoltsToFloatSine, AFullScaleSineReadsItsLevel)
{
    const SineCase& c = GetParam();
    MeterRig rig(c.response, true);
    // 1000 Hz at 48 kHz is 48 samples a period, so the wave holds 1000 whole periods. Only the
    // last reading sent is checked, which gives the slower detectors most of a second to settle.
    for (int t = 0; t < 48000; ++t)
        rig.src->wave.push_back(static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * t / 48000.0)));
    rig.open();
    rig.src->stream();
    rig.process(48000);
    ASSERT_FALSE(rig.sent().empty());
    EXPECT_NEAR(rig.sent().back().value, c.reading, c.tolerance);
}

// Amplitude 1.0 is 10 V: RMS 1/sqrt 2, that is -3.01 dB, shown 3 dB up.
INSTANTIATE_TEST_SUITE_P(Cases, VoltsToFloatSine,
                         testing::Values(SineCase{"dB VU", "0", 0.0f, 0.05f}, SineCase{"dB PPM", "1", 0.0f, 0.2f},
                                         SineCase{"dB Peak", "2", 0.0f, 0.1f},
                                         SineCase{"dB HeadRoom", "3", 0.0f, 0.1f},
                                         SineCase{"Volts RMS", "6", 7.0710678f, 0.05f},
                                         SineCase{"Volts DC average", "5", 0.0f, 0.05f}),
                         caseName<SineCase>);

TEST(VoltsToFloat, ClipDetectReportsEachIntervalThatHeldAClip)
{
    MeterRig rig("7", true);
    rig.src->wave.assign(20000, 0.0f);
    // Sample 2000 lies in the interval that ends at 4785, and sample 11000 in the one from 9570 to
    // 14355, so the 10 V readings come at those ends. A negative full-scale sample and a NaN both
    // count as clips, and each report is cleared by the next interval.
    rig.src->wave[2000] = -1.0f;
    rig.src->wave[11000] = std::numeric_limits<float>::quiet_NaN();
    rig.open();
    rig.src->stream();
    rig.process(5 * kInterval);
    EXPECT_EQ(rig.sent(), (std::vector<Sent>{{0, 0.0f},
                                             {kInterval, 10.0f},
                                             {2 * kInterval, 0.0f},
                                             {3 * kInterval, 10.0f},
                                             {4 * kInterval, 0.0f}}));
}

TEST(VoltsToFloat, ANaNInTheDetectorIsClearedAtTheNextReading)
{
    MeterRig rig("5", true);
    rig.src->wave.assign(5000, 0.5f);
    // The NaN at sample 5000 falls between the readings at 4785 and 9570. The first still shows
    // the average of clean 0.5 samples, 5 V * (1 - 1/e) = 3.16 V, and the second meets the spoiled
    // level.
    rig.src->wave.push_back(std::numeric_limits<float>::quiet_NaN());
    rig.src->wave.push_back(0.5f);
    rig.open();
    rig.src->stream();
    // The extra sample takes in time 14355 itself, so the fourth reading is part of the run. It
    // matches the first average because the level has climbed from 0 for one interval again.
    rig.process(3 * kInterval + 1);
    const auto sent = rig.sent();
    ASSERT_EQ(sent.size(), 4u);
    // An average over 100 ms reaches 1 - 1/e of the input in an interval.
    const float afterOneInterval = 5.0f * (1.0f - std::exp(-1.0f));
    EXPECT_NEAR(sent[1].value, afterOneInterval, 0.05f);
    EXPECT_EQ(sent[2], (Sent{2 * kInterval, 0.0f})) << "the NaN level starts again from 0";
    EXPECT_NEAR(sent[3].value, afterOneInterval, 0.05f);
}

TEST(VoltsToFloat, UpdateRateSetsTheInterval)
{
    struct Case
    {
        const char* rate;
        int interval;
    };
    // 48000 / (rate + 0.03), rounded down; a negative rate still leaves a sample between readings.
    for (const Case c : {Case{"10", 4785}, Case{"60", 799}, Case{"1", 46601}, Case{"-5", 1}})
    {
        Rig rig;
        const std::string xml = std::string(R"(<Module><Plugs><Plug Idx="0" Default="0" /><Plug Idx="2" Default=")") +
                                c.rate + R"(" /></Plugs></Module>)";
        auto* meter = static_cast<ug_volts_to_float*>(rig.add(L"VoltsToFloat2", xml.c_str()));
        rig.open();
        rig.process(96);
        // A rate of 60 gives 48000 / 60.03 = 799.6, cut to 799. A rate of -5 gives a negative
        // quotient, about -9658, which is raised to 1.
        EXPECT_EQ(meter->interval(), c.interval) << c.rate;
    }
}

// The flags are compared as a whole, so the two module ids may differ in nothing but
// MF_VOICE_AGGREGATOR.
TEST(VoltsToFloat, OnlyTheInsertedConverterPassesPolyphonyOn)
{
    Rig rig;
    EXPECT_EQ(rig.add(L"VoltsToFloat")->flags, MF_VOICE_AGGREGATOR | MF_SILENCES_VOICES);
    EXPECT_EQ(rig.add(L"VoltsToFloat2")->flags, MF_SILENCES_VOICES);
}
} // namespace
