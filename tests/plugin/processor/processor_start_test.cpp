// The first samples of a bounce through the processor with the embedded
// patch, the object the wrappers host: with TPL on, a signal that starts on
// its first sample comes out at the gain it needs from that sample on, under
// the ceiling, however the host started the processor.

#include "plugin/processor/volumetra_processor.h"

#include "bundle/bundle_info.h"
#include "support/juce_suite.h"
#include "tools/audio/measurement.h"
#include "tools/test_support/bounce.h"
#include "tools/test_support/signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

namespace
{
constexpr int kBlock = 512;
// The CEILING of the presets below.
constexpr double kCeilingDb = -1.0;

// How the host starts the processor before the bounce.
enum class Start
{
    atOnce,
    afterSilence,
    preparedAgain,
    preparedAgainOffline,
};

struct StartCase
{
    const char* name;
    Start start;
};

// The processor that ran silent for a while is the reference: nothing of
// its start is left when the bounce begins.
constexpr StartCase kStarts[] = {
    {"prepared and bounced at once", Start::atOnce},
    {"bounced after the transport ran silent", Start::afterSilence},
    {"prepared again as before", Start::preparedAgain},
    {"prepared again for an offline bounce, which rebuilds the engine", Start::preparedAgainOffline},
};

double db(double ratio)
{
    return 20.0 * std::log10(ratio);
}

float ceilingGain()
{
    return std::pow(10.0f, static_cast<float>(kCeilingDb) / 20.0f);
}

class ProcessorStart : public vt_test::JuceSuiteWithOwnHome,
                       public ::testing::WithParamInterface<std::tuple<int, const char*>>
{
protected:
    // The bounce of `in` (on both sides) through a processor that has the
    // preset as the host's state and was started as `how` says; its left
    // side.
    static std::vector<float> bounced(Start how, const std::vector<float>& in)
    {
        const auto [rate, preset] = GetParam();
        VolumetraProcessor p;
        const std::string state = BundleInfo::instance().getResource((std::string(preset) + ".xmlpreset").c_str());
        EXPECT_FALSE(state.empty()) << preset;
        p.setStateInformation(state.data(), static_cast<int>(state.size()));
        p.prepareToPlay(rate, kBlock);
        if (how != Start::atOnce)
            vt_test::playSilence(p, rate / 4, kBlock);
        if (how == Start::preparedAgain || how == Start::preparedAgainOffline)
        {
            p.setNonRealtime(how == Start::preparedAgainOffline);
            p.prepareToPlay(rate, kBlock);
        }
        return vt_test::bounce(p, in, kBlock)[0];
    }

    static float largest(const std::vector<float>& x, size_t from, size_t to)
    {
        float m = 0.0f;
        for (size_t i = from; i < to; ++i)
            m = std::max(m, std::fabs(x[i]));
        return m;
    }

    static double rms(const std::vector<float>& x, size_t from, size_t to)
    {
        double e = 0.0;
        for (size_t i = from; i < to; ++i)
            e += static_cast<double>(x[i]) * x[i];
        return std::sqrt(e / static_cast<double>(to - from));
    }
};

// A 1 kHz sine at -6 dBFS from its first sample, 30 ms of it: its first
// millisecond (one period) has the steady sine's level, its first crest the
// steady crest, both within 0.1 dB; the first 2 ms stay under the ceiling
// (true peak at 16x within 0.005 dB of it); and the first millisecond is
// what the reference gives.
TEST_P(ProcessorStart, TheFirstMillisecondComesOutAtTheSteadyGainUnderTheCeiling)
{
    const int rate = std::get<0>(GetParam());
    const auto in = vt_test::tone(rate, 1000.0, -6.0, 0.03);
    const auto period = static_cast<size_t>(rate / 1000);
    const size_t end = in.size();
    const auto reference = bounced(Start::afterSilence, in);
    for (const auto& s : kStarts)
    {
        SCOPED_TRACE(s.name);
        const auto out = s.start == Start::afterSilence ? reference : bounced(s.start, in);
        ASSERT_EQ(out.size(), in.size());
        EXPECT_NEAR(db(rms(out, 0, period) / rms(out, end - period, end)), 0.0, 0.1);
        EXPECT_NEAR(db(largest(out, 0, period / 2) / largest(out, end - 10 * period, end)), 0.0, 0.1);

        vt_measure::Meter meter(1, static_cast<unsigned>(rate));
        meter.add(out.data(), static_cast<int>(2 * period));
        EXPECT_LE(meter.result().truePeak16xDb, kCeilingDb + 0.005);
        EXPECT_LE(largest(out, 0, end), ceilingGain());

        if (s.start == Start::afterSilence)
            continue;
        for (size_t i = 0; i < period; ++i)
            ASSERT_NEAR(out[i], reference[i], 1.0e-6f) << "sample " << i;
    }
}

// A file of one frame: the frame comes out as the reference gives it, at
// least at half its level and under the ceiling.
TEST_P(ProcessorStart, AOneFrameInputComesOutAsTheReferenceGivesIt)
{
    const std::vector<float> in{0.5f};
    const auto reference = bounced(Start::afterSilence, in);
    ASSERT_EQ(reference.size(), 1u);
    EXPECT_GE(std::fabs(reference[0]), 0.25f);
    EXPECT_LE(std::fabs(reference[0]), ceilingGain());
    for (const auto& s : kStarts)
    {
        if (s.start == Start::afterSilence)
            continue;
        SCOPED_TRACE(s.name);
        const auto out = bounced(s.start, in);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_NEAR(out[0], reference[0], 1.0e-6f);
    }
}

constexpr int kRates[] = {44100, 48000, 88200, 96000, 176400, 192000};
// A true-peak preset and the automatic one, which runs with TPL on.
const char* const kPresets[] = {"Fast Limiter TP", "AI Mastering Maximizer"};

INSTANTIATE_TEST_SUITE_P(Bounce, ProcessorStart,
                         ::testing::Combine(::testing::ValuesIn(kRates), ::testing::ValuesIn(kPresets)),
                         [](const auto& info) {
                             std::string name =
                                 std::to_string(std::get<0>(info.param)) + "_" + std::get<1>(info.param);
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });
} // namespace
