// The voices of a container: cloning a voice-cloning container's polyphonic
// modules into voices, the nested-cloning build error, and suspension and
// refresh of a voice's modules.

#include <gtest/gtest.h>

#include "container_rig.h"
#include "engine/zv_exception.h"
#include "modules/framework/ug_flags.h"

using namespace builtin_test;

namespace
{
constexpr int32_t kCloningSource = MF_VOICE_SOURCE | MF_CLONES_VOICES | MF_POLYPHONIC;

// A polyphonic container with a cloning note source feeding a polyphonic
// module, and one monophonic module beside them (voice 0 also holds the
// helper modules the container builds).
struct VoiceRig : ContainerRig
{
    VoiceRig()
    {
        voices = container(10, nullptr, "", "Polyphonic=\"1\"");
        mono = addOwn<Pass>(L"Pass", 11, voices);
        source = addOwn<Pass>(L"Pass", 12, voices);
        // Added again with its flags: the container reads them as it takes a module.
        ug_container::RemoveUG(voices->voices.front(), source);
        source->flags |= kCloningSource;
        voices->AddUG(source);
        poly = addOwn<Pass>(L"Pass", 13, voices);
        poly->flags |= MF_POLYPHONIC;
        wire(source, Pass::Out, poly, Pass::In);
    }
    ug_container* voices = nullptr;
    Pass* mono = nullptr;
    Pass* source = nullptr;
    Pass* poly = nullptr;
};
} // namespace

TEST(Voices, CloningMakesPolyphonyPlusReserveVoices)
{
    struct Case
    {
        const char* name;
        int polyphony;
        int reserve;
        size_t voices;
    };
    const Case cases[] = {
        {"the builder's defaults", 6, 3, 10},
        {"eight and three", 8, 3, 12},
    };
    for (const Case& c : cases)
    {
        VoiceRig r;
        ASSERT_TRUE(r.voices->clonesVoices) << c.name;
        r.voices->setVoiceCount(c.polyphony);
        r.voices->setVoiceReserveCount(c.reserve);
        r.voices->CloneVoices();
        ASSERT_EQ(r.voices->voices.size(), c.voices) << c.name;
        const auto& zero = r.voices->voices[0]->modules;
        EXPECT_NE(std::find(zero.begin(), zero.end(), r.mono), zero.end()) << c.name;
        for (ZvModule* m : zero)
            EXPECT_EQ(m->flags & MF_POLYPHONIC, 0) << c.name;
        EXPECT_EQ(r.voices->voices[1]->modules, (std::vector<ZvModule*>{r.source, r.poly})) << c.name;
        for (size_t n = 1; n < c.voices; ++n)
        {
            const Voice& v = *r.voices->voices[n];
            EXPECT_EQ(v.voiceNumber, static_cast<int>(n));
            ASSERT_EQ(v.modules.size(), 2u) << c.name << " voice " << n;
            for (ZvModule* m : v.modules)
                EXPECT_EQ(m->voiceNumber, static_cast<int>(n)) << c.name;
        }
    }
}

TEST(Voices, ClonesAreWiredWithinTheirVoice)
{
    VoiceRig r;
    r.voices->setVoiceCount(2);
    r.voices->setVoiceReserveCount(0);
    r.voices->CloneVoices();
    ASSERT_EQ(r.voices->voices.size(), 3u);
    auto* source2 = static_cast<ug_base*>(r.voices->voices[2]->modules[0]);
    auto* poly2 = static_cast<ug_base*>(r.voices->voices[2]->modules[1]);
    EXPECT_EQ(source2->CloneOf(), r.source);
    EXPECT_EQ(poly2->CloneOf(), r.poly);
    const UPlug* in = poly2->GetPlug(Pass::In);
    std::vector<const ug_base*> feeders;
    for (size_t i = 0; i < in->connections.size(); ++i)
        feeders.push_back(in->connection(i)->Owner());
    EXPECT_NE(std::find(feeders.begin(), feeders.end(), source2), feeders.end()) << "its own voice's source";
    EXPECT_EQ(std::find(feeders.begin(), feeders.end(), r.source), feeders.end()) << "never voice 1's source";
}

TEST(Voices, ANestedVoiceCloningSourceIsABuildError)
{
    VoiceRig r;
    ug_container* inner = r.container(20, r.voices, "", "Polyphonic=\"1\"");
    auto* source = r.addOwn<Pass>(L"Pass", 21, inner);
    ug_container::RemoveUG(inner->voices.front(), source);
    source->flags |= kCloningSource;
    try
    {
        inner->AddUG(source);
        FAIL() << "no build error";
    }
    catch (const ZvException& e)
    {
        EXPECT_EQ(e.code, 2);
    }
}

TEST(Voices, SuspendingAVoiceSuspendsItsModulesAndRefreshWakesThem)
{
    VoiceRig r;
    r.voices->setVoiceCount(1);
    r.voices->setVoiceReserveCount(0);
    r.voices->CloneVoices();
    r.voices->VoiceAllocationNoteOn(0, 60, -1);
    r.voices->VoiceAllocationNoteOff(10, 60);
    r.voices->suspendVoice(20, 1);
    EXPECT_NE(r.source->flags & MF_SUSPENDED, 0);
    EXPECT_NE(r.poly->flags & MF_SUSPENDED, 0);
    EXPECT_EQ(r.mono->flags & MF_SUSPENDED, 0) << "voice 0 is never suspended";
    r.voices->refreshVoice(1);
    EXPECT_EQ(r.source->flags & MF_SUSPENDED, 0);
    EXPECT_EQ(r.voices->voices[1]->voiceState, Voice::kAwake);
    EXPECT_EQ(r.voices->voices[1]->noteNum, -1);
}
