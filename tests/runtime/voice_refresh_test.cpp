// The voice refresh round of a polyphonic container, as a patch builds it:
// its parameter setter runs the round's timer.

#include <gtest/gtest.h>

#include <vector>

#include "modules/framework/ug_container.h"
#include "modules/framework/ug_patch_param_setter.h"
#include "tests/runtime/built_patch.h"

using runtime_test::BuiltPatch;

namespace
{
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

TEST(VoiceRefresh, APolyphonicContainersSetterRefreshesAVoiceEightBlocksInAndEveryFourAfter)
{
    constexpr int kBlock = BuiltPatch::kBlock;
    // Made polyphonic by its attribute alone: no voice source inside.
    BuiltPatch g("<Document><DSP><Container Id=\"1\"><Modules>"
                 "<Module Type=\"Container\" Id=\"2\" ExpandInline=\"0\"><Modules>"
                 "<Module Type=\"Container\" Id=\"3\" Polyphonic=\"1\" ExpandInline=\"0\"><Modules>"
                 "<Module Type=\"Level Adj\" Id=\"4\"/></Modules></Module>"
                 "</Modules></Module></Modules></Container></DSP></Document>");
    ASSERT_TRUE(g.built);
    auto* voices = dynamic_cast<ug_container*>(g.module(3));
    ASSERT_NE(voices, nullptr);
    ASSERT_TRUE(voices->isPolyphonic());
    auto* setter = dynamic_cast<ug_patch_param_setter*>(voices->GetParameterSetter());
    ASSERT_NE(setter, nullptr) << "its voice controls come through a setter";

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
} // namespace
