// The voice refresh round of a polyphonic container, as a patch builds it:
// its parameter setter runs the round's timer, in the blocks of the master
// the container runs under.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/framework/container_services.h"
#include "modules/framework/ug_container.h"
#include "modules/framework/ug_patch_param_setter.h"
#include "tests/runtime/built_patch.h"
#include "tools/test_support/oversampled_patch.h"

using runtime_test::BuiltPatch;

namespace
{
constexpr int kBlock = BuiltPatch::kBlock;

std::vector<int64_t> refreshEventTimes(ug_patch_param_setter& setter)
{
    std::vector<int64_t> times;
    for (ZorvaneEvent* e = setter.firstEvent(); e && e != &setter.events; e = e->next)
    {
        if (e->eventType == UET_VOICE_REFRESH)
            times.push_back(e->timeStamp);
    }
    return times;
}

// Container 3 inside the main container holds `inner`; with a `factor` it
// runs oversampled by it.
std::string patchWithContainer3(const std::string& factor, const std::string& inner)
{
    const std::string parameters =
        factor.empty() ? std::string()
                       : R"(<Parameter Handle="20" DataType="21" HostControl="23" Module="3"><patch-list><s>)" +
                             factor + "</s></patch-list></Parameter>";
    return vt_test::mainContainerPatch(
        parameters, R"(<Module Type="Container" Id="3" ExpandInline="0"><Modules>)" + inner + "</Modules></Module>",
        "");
}

TEST(VoiceRefresh, TheSetterAPatchBringsRefreshesAVoiceEightBlocksInAndEveryFourAfter)
{
    // "MIDI to CV 2" is a voice source: it makes container 3 polyphonic,
    // and its MIDI reaches the voices through the container's setter.
    BuiltPatch g(patchWithContainer3("", R"(<Module Type="ZV MIDI to CV 2" Id="6"/>)"));
    ASSERT_TRUE(g.built);
    auto* voices = dynamic_cast<ug_container*>(g.module(3));
    ASSERT_NE(voices, nullptr);
    ASSERT_TRUE(voices->isPolyphonic());
    auto* setter = dynamic_cast<ug_patch_param_setter*>(voices->parameterSetter);
    ASSERT_NE(setter, nullptr) << "the patch brought the setter";

    g.master.Open();
    EXPECT_EQ(refreshEventTimes(*setter), std::vector<int64_t>{8 * kBlock});
    EXPECT_EQ(setter->refreshPeriod(), 4 * kBlock);
    EXPECT_FALSE(setter->sleeping) << "the timer keeps it awake";

    // Each refresh steps the round on by one: voice 0 first, then voice 1.
    EXPECT_EQ(voices->voiceRefreshIndex, -1);
    g.process(9);
    EXPECT_EQ(voices->voiceRefreshIndex, 0);
    EXPECT_EQ(refreshEventTimes(*setter), std::vector<int64_t>{12 * kBlock});
    g.process(4);
    EXPECT_EQ(voices->voiceRefreshIndex, 1);
}

TEST(VoiceRefresh, InsideAFourTimesContainerTheRoundCountsInnerBlocksOfTheOuterLength)
{
    // Inner blocks hold as many samples as outer ones at four times the
    // rate: eight of them pass in two outer blocks, four in one.
    BuiltPatch g(patchWithContainer3("4", R"(<Module Type="Container" Id="5" ExpandInline="0"><Modules>
        <Module Type="ZV MIDI to CV 2" Id="6"/></Modules></Module>)"));
    ASSERT_TRUE(g.built);
    auto* voices = dynamic_cast<ug_container*>(g.module(5));
    ASSERT_NE(voices, nullptr);
    ASSERT_NE(dynamic_cast<IInnerAudioMaster*>(voices->AudioMaster()), nullptr) << "built inside an oversampler";
    auto* setter = dynamic_cast<ug_patch_param_setter*>(voices->parameterSetter);
    ASSERT_NE(setter, nullptr);

    g.master.Open();
    EXPECT_EQ(setter->refreshPeriod(), 4 * kBlock);
    EXPECT_EQ(refreshEventTimes(*setter), std::vector<int64_t>{8 * kBlock});
    g.process(2);
    EXPECT_EQ(voices->voiceRefreshIndex, -1);
    for (int refreshes = 1; refreshes <= 3; ++refreshes)
    {
        g.process(1);
        EXPECT_EQ(voices->voiceRefreshIndex, refreshes - 1) << "outer block " << 2 + refreshes;
    }
}
} // namespace
