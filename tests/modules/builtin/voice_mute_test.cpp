// "ZV Voice Mute" through the engine's classic-module adapter: a voice
// switched off fades out along a raised-cosine table shared by every
// instance at the sample rate, then stays silent; switched on again it is
// passed at full level at once.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>
#include <vector>

#include "engine/lookup_table.h"
#include "modules/builtin/builtin_rig.h"
#include "tools/test_support/case_names.h"

using namespace builtin_test;

namespace
{
using P = Probe::Seen;

// Chains a source, the mute and a probe. The mute takes audio on pin 0 and the voice's activity on
// pin 1, gives audio on pin 2 and has its legacy mode on pin 3.
struct MuteRig : Rig
{
    // The legacy mode is passed as text because it becomes the default of pin 3 in the module's
    // XML, so it is fixed before the module opens.
    explicit MuteRig(const char* legacy = "0", float sampleRate = 48000.0f) : Rig(96, sampleRate)
    {
        src = source();
        const std::string xml = std::string(R"(<Module><Plugs><Plug Idx="3" Default=")") + legacy + R"(" /></Plugs></Module>)";
        mute = add(L"ZV Voice Mute", xml.c_str());
        probe = Rig::probe();
        wire(src, 0, mute, 0);
        wire(mute, 2, probe, 0);
        // A constant input of 1.0 makes every recorded sample equal to the gain the mute applied.
        src->wave = {1.0f};
    }
    // Values above 0 mean the voice is on, 0 means it was released and a negative value that it
    // was taken for another note. The time is an absolute frame count.
    void voiceActive(int64_t time, float value) { mute->SetPinValue(time, 1, DT_FLOAT, &value, 4); }
    // Opens with the input streaming and the voice on.
    void start()
    {
        open();
        src->stream();
        // The mute fades only a voice that has been on before, so tests of a fade need this first
        // value.
        voiceActive(0, 1.0f);
    }
    // The probe records from frame 0, so the absolute time is the index. It is not range checked:
    // t must lie within the frames already processed.
    float at(int64_t t) const { return probe->samples[static_cast<size_t>(t)]; }

    Source* src = nullptr;
    ug_base* mute = nullptr;
    Probe* probe = nullptr;
};

// The gain k frames into a fade of n: the rise 0.5 - 0.5 cos(i pi / n) read
// backwards from i = n - 1.
double fadeGain(int n, int k)
{
    // For n = 240 the first gain uses i = 239 and is about 0.99996; the last uses i = 0 and is
    // exactly 0, since cos(0) is 1.
    return 0.5 - 0.5 * std::cos((n - 1 - k) * std::numbers::pi / n);
}

// Pairs a switch-off value with the fade length it selects, counted in frames at the rig's default
// 48000 Hz: 960 frames are 20 ms and 240 are 5 ms.
struct FadeCase
{
    const char* name;
    float off;
    int frames;
    // googletest finds this by argument-dependent lookup and prints the case's name instead of its
    // raw bytes.
    friend void PrintTo(const FadeCase& c, std::ostream* os) { *os << c.name; }
};

class VoiceMuteFade : public testing::TestWithParam<FadeCase>
{
};

TEST_P(VoiceMuteFade, FadesAlongTheTableToExactSilenceAndStopsStreaming)
{
    const FadeCase& c = GetParam();
    MuteRig rig;
    ASSERT_NE(rig.mute, nullptr);
    rig.start();
    // 150 is not a multiple of the 96-frame block, so the fade is not helped by a switch that
    // falls on a block boundary.
    rig.process(150);
    constexpr int64_t t0 = 150;
    rig.voiceActive(t0, c.off);
    // Two blocks beyond the fade leave a tail in which the silence can be checked.
    rig.process(c.frames + 2 * 96);

    EXPECT_EQ(rig.at(t0 - 1), 1.0f);
    EXPECT_LT(rig.at(t0), 1.0f) << "the first faded frame is just under full level";
    EXPECT_GT(rig.at(t0), 0.999f);
    for (int k = 0; k < c.frames; ++k)
        ASSERT_NEAR(rig.at(t0 + k), fadeGain(c.frames, k), 1e-6) << k;
    EXPECT_EQ(rig.at(t0 + c.frames - 1), 0.0f) << "the last gain is exactly 0";
    for (size_t t = t0 + c.frames; t < rig.probe->samples.size(); ++t)
        ASSERT_EQ(rig.probe->samples[t], 0.0f) << t;
    // The output is reported as stopped on the frame of the exact zero, not one later: 150 + 959 =
    // 1109 for the slow fade and 150 + 239 = 389 for the fast one.
    EXPECT_EQ(rig.probe->audioSeen(),
              (std::vector<P>{{0, 0, ST_RUN, 0.0f}, {t0 + c.frames - 1, 0, ST_ONE_OFF, 0.0f}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, VoiceMuteFade,
                         testing::Values(FadeCase{"released voice over 20 ms", 0.0f, 960},
                                         FadeCase{"voice taken for a new note over 5 ms", -1.0f, 240}),
                         caseName<FadeCase>);

TEST(VoiceMute, NoFadeUntilTheVoiceHasOnceBeenActive)
{
    MuteRig rig;
    rig.open();
    rig.src->stream();
    rig.voiceActive(0, 0.0f);
    rig.process(96);
    rig.voiceActive(96, -1.0f);
    rig.process(3 * 96);
    // Neither the release nor the taking of the voice may touch a single one of the 384 frames,
    // because no positive value ever came before them.
    EXPECT_EQ(rig.probe->samples, std::vector<float>(4 * 96, 1.0f));
}

TEST(VoiceMute, RepeatedStatesChangeNothingAndALaterStopDoesNotRestartTheFade)
{
    MuteRig rig;
    rig.start();
    rig.process(96);
    // Any value above 0 counts as on, so going from 1.0 to 0.5 is no change of state and must not
    // alter the gain.
    rig.voiceActive(96, 0.5f); // still on
    rig.process(96);
    EXPECT_EQ(rig.probe->samples, std::vector<float>(2 * 96, 1.0f));

    rig.voiceActive(192, 0.0f);
    rig.process(100);
    // Frame 292 is 100 frames into the 960-frame fade. Taking -1 at its word would switch to the
    // 240-frame curve; the loop below proves that one slow curve runs unbroken from frame 192.
    rig.voiceActive(292, -1.0f); // the slow fade goes on
    rig.process(960 + 96);
    for (int k = 0; k < 960; ++k)
        ASSERT_NEAR(rig.at(192 + k), fadeGain(960, k), 1e-6) << k;
    EXPECT_EQ(rig.at(192 + 960), 0.0f);
}

TEST(VoiceMute, AVoiceSwitchedOnDuringAFadeIsPassedAtFullLevelAtOnce)
{
    MuteRig rig;
    rig.start();
    rig.process(96);
    rig.voiceActive(96, 0.0f);
    rig.process(100);
    rig.voiceActive(196, 1.0f);
    rig.process(96);
    // Frame 195 is the hundredth of the fade, with a gain near 0.97, so the return to exactly 1.0
    // one frame later is a real jump.
    EXPECT_LT(rig.at(195), 1.0f);
    EXPECT_EQ(rig.at(196), 1.0f) << "no fade-in";
    EXPECT_EQ(rig.at(196 + 95), 1.0f);
}

TEST(VoiceMute, InLegacyModeASwitchedOnVoiceIsSilentForThreeFramesFirst)
{
    MuteRig rig("1");
    rig.start();
    rig.process(96);
    rig.voiceActive(96, 0.0f);
    // 1004 frames are longer than the 960-frame fade, so the voice is fully silent before it is
    // switched on again at frame 1100.
    rig.process(1000 + 4);
    constexpr int64_t on = 96 + 1000 + 4;
    rig.voiceActive(on, 1.0f);
    // This call covers two of the three silent frames, so the mute has to carry the remaining one
    // over into the next call.
    rig.process(2); // the silence spans two calls
    rig.process(96);
    EXPECT_EQ(rig.at(on - 1), 0.0f);
    EXPECT_EQ(rig.at(on), 0.0f);
    EXPECT_EQ(rig.at(on + 1), 0.0f);
    EXPECT_EQ(rig.at(on + 2), 0.0f);
    EXPECT_EQ(rig.at(on + 3), 1.0f);
    EXPECT_EQ(rig.at(on + 50), 1.0f);
}

TEST(VoiceMute, TheTablesFollowTheSampleRate)
{
    struct Case
    {
        float rate;
        int fast;
        int slow;
    };
    // Each size is the fade length in whole frames plus one: 5 ms at 44100 Hz is 220.5 frames and
    // gives 221 entries, 20 ms is 882 and gives 883.
    for (const Case c : {Case{44100.0f, 221, 883}, Case{48000.0f, 241, 961}})
    {
        MuteRig rig("0", c.rate);
        rig.start();
        rig.process(96);
        for (const auto& [name, entries] : {std::pair{L"VoiceMute:FadeCurveFast", c.fast},
                                            std::pair{L"VoiceMute:FadeCurveSlow", c.slow}})
        {
            LookupTable* table = nullptr;
            // Asking with the same name and sample rate as the mute hands back the table it
            // already filled, so the size and contents checked below are the mute's own.
            rig.master.ugCreateSharedLookup(name, &table, static_cast<int>(c.rate), 0, false, false, SLS_ONE_MODULE);
            ASSERT_NE(table, nullptr) << c.rate;
            EXPECT_EQ(table->size, entries) << c.rate;
            // The table rises from 0 to 1. The fade reads it backwards starting one entry before
            // the last, which is why its first frame is already just under full level.
            EXPECT_EQ(static_cast<ULookup*>(table)->GetBlock()[0], 0.0f);
            EXPECT_EQ(static_cast<ULookup*>(table)->GetBlock()[entries - 1], 1.0f);
        }
    }
}
} // namespace
