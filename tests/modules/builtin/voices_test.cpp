// The voices of a container: cloning a voice-cloning container's polyphonic
// modules into voices, the nested-cloning build error, and suspension and
// refresh of a voice's modules.

#include <gtest/gtest.h>

#include <cstring>

#include "container_rig.h"
#include "engine/zv_exception.h"
#include "modules/framework/ug_flags.h"
#include "tools/test_support/framework_rig.h"

using namespace builtin_test;

namespace
{
// The flags of a note source that makes its container clone voices. AddUG reads them, so they have
// to be set before the module is added.
constexpr int32_t kCloningSource = MF_VOICE_SOURCE | MF_CLONES_VOICES | MF_POLYPHONIC;

// A polyphonic container with a cloning note source feeding a polyphonic
// module, and one monophonic module beside them (voice 0 also holds the
// helper modules the container builds).
struct VoiceRig : ContainerRig
{
    // Builds the container but does not clone: until CloneVoices or the post-build steps run, all
    // modules still sit in voice 0.
    VoiceRig()
    {
        voices = container(10, nullptr, "", "Polyphonic=\"1\"");
        mono = addOwn<Pass>(L"Pass", 11, voices);
        source = addOwn<Pass>(L"Pass", 12, voices);
        // Added again with its flags: the container reads them as it takes a module.
        ug_container::RemoveUG(voices->voices.front(), source);
        // The source is out of the container at this point; setting the flags while it was still
        // inside would leave clonesVoices unset.
        source->flags |= kCloningSource;
        voices->AddUG(source);
        poly = addOwn<Pass>(L"Pass", 13, voices);
        poly->flags |= MF_POLYPHONIC;
        // This connection lies wholly inside a voice, so cloning has to repeat it between the
        // copies of each voice.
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
        // The expected list size is polyphony plus reserve plus one for voice 0: 6 + 3 + 1 = 10
        // and 8 + 3 + 1 = 12.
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
        // Both counts have to be set before CloneVoices, which makes the voices from them.
        r.voices->setVoiceReserveCount(c.reserve);
        r.voices->CloneVoices();
        ASSERT_EQ(r.voices->voices.size(), c.voices) << c.name;
        // Voice 0 keeps what is not polyphonic, so the monophonic module must still be here and no
        // polyphonic one may remain.
        const auto& zero = r.voices->voices[0]->modules;
        EXPECT_NE(std::find(zero.begin(), zero.end(), r.mono), zero.end()) << c.name;
        for (ZvModule* m : zero)
            EXPECT_EQ(m->flags & MF_POLYPHONIC, 0) << c.name;
        // Voice 1 receives the original modules, in the order they were added; the copies begin
        // with voice 2.
        EXPECT_EQ(r.voices->voices[1]->modules, (std::vector<ZvModule*>{r.source, r.poly})) << c.name;
        for (size_t n = 1; n < c.voices; ++n)
        {
            const Voice& v = *r.voices->voices[n];
            EXPECT_EQ(v.voiceNumber, static_cast<int>(n));
            ASSERT_EQ(v.modules.size(), 2u) << c.name << " voice " << n;
            // Modules carry their own voice number, and moving the originals into voice 1 must
            // update it just as it is set on the clones.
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
    // Two voices and no reserve give three entries, with voice 2 as the first one made of clones.
    ASSERT_EQ(r.voices->voices.size(), 3u);
    // The modules keep voice 1's order, so index 0 is the copy of the source and index 1 the copy
    // of the polyphonic module.
    auto* source2 = static_cast<ug_base*>(r.voices->voices[2]->modules[0]);
    auto* poly2 = static_cast<ug_base*>(r.voices->voices[2]->modules[1]);
    EXPECT_EQ(source2->CloneOf(), r.source);
    EXPECT_EQ(poly2->CloneOf(), r.poly);
    const UPlug* in = poly2->GetPlug(Pass::In);
    // Gathers every feeder of the cloned input, because a leftover connection to voice 1's source
    // would mix two voices even if the right one were present.
    std::vector<const ug_base*> feeders;
    for (size_t i = 0; i < in->connections.size(); ++i)
        feeders.push_back(in->connection(i)->Owner());
    EXPECT_NE(std::find(feeders.begin(), feeders.end(), source2), feeders.end()) << "its own voice's source";
    EXPECT_EQ(std::find(feeders.begin(), feeders.end(), r.source), feeders.end()) << "never voice 1's source";
}

TEST(Voices, ANestedVoiceCloningSourceIsABuildError)
{
    VoiceRig r;
    // The outer container already clones voices, so a second cloning source inside it would mean
    // cloning within clones, which the build refuses.
    ug_container* inner = r.container(20, r.voices, "", "Polyphonic=\"1\"");
    auto* source = r.addOwn<Pass>(L"Pass", 21, inner);
    ug_container::RemoveUG(inner->voices.front(), source);
    source->flags |= kCloningSource;
    try
    {
        // The error is raised as the module is added, before any voices are cloned. The flags were
        // set first for the same reason as in VoiceRig.
        inner->AddUG(source);
        FAIL() << "no build error";
    }
    catch (const ZvException& e)
    {
        // The code is checked too, so that another build error cannot pass for this one.
        EXPECT_EQ(e.code, 2);
    }
}

TEST(Voices, SuspendingAVoiceSuspendsItsModulesAndRefreshWakesThem)
{
    VoiceRig r;
    r.voices->setVoiceCount(1);
    r.voices->setVoiceReserveCount(0);
    r.voices->CloneVoices();
    // With one voice and no reserve, the note can only land on voice 1. It is released at 10 and
    // suspended at 20, so the steps keep their order in time.
    r.voices->VoiceAllocationNoteOn(0, 60, -1);
    r.voices->VoiceAllocationNoteOff(10, 60);
    r.voices->suspendVoice(20, 1);
    EXPECT_NE(r.source->flags & MF_SUSPENDED, 0);
    EXPECT_NE(r.poly->flags & MF_SUSPENDED, 0);
    EXPECT_EQ(r.mono->flags & MF_SUSPENDED, 0) << "voice 0 is never suspended";
    r.voices->refreshVoice(1);
    EXPECT_EQ(r.source->flags & MF_SUSPENDED, 0);
    EXPECT_EQ(r.voices->voices[1]->voiceState, Voice::kAwake);
    // Refreshing also clears the note: -1 means that the voice holds none and is free for the
    // next.
    EXPECT_EQ(r.voices->voices[1]->noteNum, -1);
}

namespace
{
// Finds the monitor by its module id and returns null when the voice has none, which some tests
// expect. A module may lack moduleInfo, so that is checked first.
ug_base* monitorOf(const Voice& v)
{
    for (ZvModule* m : v.modules)
    {
        if (m->moduleInfo && m->moduleInfo->UniqueId() == L"VoiceMonitor")
            return static_cast<ug_base*>(m);
    }
    return nullptr;
}

// The owners of the outputs a monitor listens to, in its input order.
std::vector<const ug_base*> watchedBy(const ug_base* monitor)
{
    std::vector<const ug_base*> owners;
    // Pin 0 is not one of the listening inputs, so the walk starts at 1. A null monitor ends it at
    // once and gives an empty list, so callers need no check of their own.
    for (int i = 1; monitor && i < monitor->plugCount(); ++i)
    {
        const UPlug* in = monitor->GetPlug(i);
        for (size_t c = 0; c < in->connections.size(); ++c)
            owners.push_back(in->connection(c)->Owner());
    }
    return owners;
}
} // namespace

TEST(Voices, TheNoteMonitorListensWhereTheVoiceLeaves)
{
    // Names the module whose output the monitor should listen to; None means that no monitor may
    // be made at all.
    enum Watched
    {
        None,
        Source,
        First,
    };
    struct Case
    {
        const char* name;
        int32_t firstFlags;
        int32_t secondFlags;
        bool secondFeedsOn;
        Watched watched;
    };
    // source -> first -> second (-> a monophonic module when it feeds on)
    const Case cases[] = {
        {"a voice output into a monophonic module", MF_POLYPHONIC | MF_VOICE_OUTPUT, 0, false, First},
        {"a voice output into a module that ignores voices: what feeds it", MF_POLYPHONIC | MF_VOICE_OUTPUT,
         MF_SILENCES_VOICES, false, Source},
        {"into a polyphonic module whose sound goes no further", MF_POLYPHONIC, MF_POLYPHONIC, false, First},
        {"a polyphonic chain that feeds on without a voice output", MF_POLYPHONIC, MF_POLYPHONIC, true, None},
        {"no voice output into a monophonic module", MF_POLYPHONIC, 0, false, None},
    };
    for (const Case& c : cases)
    {
        VoiceRig r;
        // The rig's own polyphonic module feeds on, without a voice output.
        r.wire(r.poly, Pass::Out, r.mono, Pass::In);
        // Builds a second chain beside the rig's own, so the monitor has to pick the right point
        // among several polyphonic modules.
        auto* first = r.addOwn<Pass>(L"Pass", 30, r.voices);
        auto* second = r.addOwn<Pass>(L"Pass", 31, r.voices);
        first->flags |= c.firstFlags;
        second->flags |= c.secondFlags;
        r.wire(r.source, Pass::Out, first, Pass::In);
        r.wire(first, Pass::Out, second, Pass::In);
        if (c.secondFeedsOn)
            r.wire(second, Pass::Out, r.mono, Pass::In);

        // Called before cloning, while every module is still in voice 0, so the front voice is the
        // one to examine.
        const bool monitored = r.voices->SetUpNoteMonitor(r.voices->voices.front(), false);
        ug_base* monitor = monitorOf(*r.voices->voices.front());
        // An empty list stands for no monitor and drives all three checks: the return value, the
        // monitor's presence and what it listens to.
        std::vector<const ug_base*> expected;
        if (c.watched != None)
            expected.push_back(c.watched == Source ? static_cast<const ug_base*>(r.source) : first);
        EXPECT_EQ(monitored, !expected.empty()) << c.name;
        EXPECT_EQ(monitor != nullptr, !expected.empty()) << c.name << ": a monitor only when it listens";
        EXPECT_EQ(watchedBy(monitor), expected) << c.name;
        // The monitor must be polyphonic itself, since cloning moves and copies only polyphonic
        // modules and each voice needs its own.
        if (monitor)
            EXPECT_NE(monitor->flags & MF_POLYPHONIC, 0) << c.name;
    }
}

TEST(Voices, EachClonedVoiceListensToItsOwnVoiceMute)
{
    VoiceRig r;
    // The voice leaves the polyphonic part here, so this is the connection on which a voice mute
    // is placed.
    r.wire(r.poly, Pass::Out, r.mono, Pass::In);
    r.voices->setVoiceCount(2);
    r.voices->setVoiceReserveCount(1);
    // The two passes run in this order over the whole patch; the cloned voices with their mutes
    // and monitors are there only afterwards.
    r.top->PostBuildStuff(true);
    r.top->PostBuildStuff_pass2();

    // Two voices, one reserve voice and voice 0.
    ASSERT_EQ(r.voices->voices.size(), 4u);
    EXPECT_EQ(monitorOf(*r.voices->voices[0]), nullptr) << "voice 0 plays nothing";
    for (size_t n = 1; n < r.voices->voices.size(); ++n)
    {
        ug_base* monitor = monitorOf(*r.voices->voices[n]);
        ASSERT_NE(monitor, nullptr) << "voice " << n;
        EXPECT_EQ(monitor->voiceNumber, static_cast<int>(n));
        // One listening point per voice is expected: the monitor hears the mute rather than the
        // polyphonic module before it, so it reports silence only once the fade is over.
        const std::vector<const ug_base*> watched = watchedBy(monitor);
        ASSERT_EQ(watched.size(), 1u) << "voice " << n;
        ASSERT_NE(watched[0]->moduleInfo, nullptr);
        EXPECT_EQ(watched[0]->moduleInfo->UniqueId(), L"ZV Voice Mute");
        // The voice number rules out a monitor that still listens to the mute of the voice it was
        // cloned from.
        EXPECT_EQ(watched[0]->voiceNumber, static_cast<int>(n)) << "its own voice's mute";
    }
}

TEST(Voices, AReleasedVoiceFallsSilentAndTakesTheNextNote)
{
    VoiceRig r;
    r.wire(r.poly, Pass::Out, r.mono, Pass::In);
    r.voices->setVoiceCount(1);
    r.voices->setVoiceReserveCount(0);
    // As the builder finishes a nested container.
    r.voices->PostBuildStuff(true);
    r.finishAndOpen();
    ASSERT_EQ(r.voices->voices.size(), 2u);
    // The list holds pointers to the voices, so this reference stays good while blocks are
    // processed.
    const Voice& only = *r.voices->voices[1];

    r.voices->VoiceAllocationNoteOn(0, 60, -1);
    ASSERT_EQ(only.noteNum, 60);
    r.process(96);
    // A block has already been rendered, so the release is stamped with the next block start
    // rather than a time in the past.
    r.voices->VoiceAllocationNoteOff(r.master.NextGlobalStartClock(), 60);
    // The limit keeps a voice that never falls silent from hanging the test. At 48 kHz the 20 ms
    // fade takes 10 blocks of 96 and the done check two silent ones more, so 20 leave room.
    for (int block = 0; block < 20 && only.voiceState != Voice::kSuspended; ++block)
        r.process(96);
    ASSERT_EQ(only.voiceState, Voice::kSuspended) << "the monitor reported the silence";

    // The only voice is suspended, so this note plays at once only if the silence really freed it;
    // otherwise it would end up in noteStack.
    r.voices->VoiceAllocationNoteOn(r.master.NextGlobalStartClock(), 62, -1);
    EXPECT_EQ(only.noteNum, 62) << "the free voice plays at once";
    EXPECT_EQ(only.voiceState, Voice::kAwake);
    EXPECT_TRUE(r.voices->noteStack.empty()) << "nothing waits";
}

namespace
{
// Takes the voice id of its voice.
class IdTaker : public ug_base
{
public:
    ug_base* Create() override { return new IdTaker; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override
    {
        // Binds the pin to the member; the tests reach it as plug 0 and connect the voice id host
        // control to it.
        ListPin(pins, &id, L"Id", DR_IN, DT_INT, L"0");
    }
    int32_t id = 0;
};

// A polyphonic module that receives its voice's id from the container's parameter setter. The
// container is never opened in this rig, so tests read the queued events instead of processing
// blocks.
struct IdRig : ContainerRig
{
    IdRig()
    {
        voices = container(10, nullptr, "", "Polyphonic=\"1\"");
        taker = addOwn<IdTaker>(L"IdTaker", 11, voices);
        taker->flags |= MF_POLYPHONIC;
        // Set by hand because nothing here clones or opens the container; it ties the module to
        // the voice pushed below.
        taker->voiceNumber = 1;
        voices->ConnectHostControl(HC_VOICE_VIRTUAL_VOICE_ID, taker->GetPlug(0));
        setter = dynamic_cast<ug_base*>(voices->GetParameterSetter());
        // Becomes voices[1], the voice that notes are allocated to.
        voices->voices.push_back(new Voice(1));
    }
    // The outputs are registered as the host control is connected, so an empty list means that the
    // setter never registered one.
    UPlug* idOutput() const
    {
        return voices->voiceIdControl.empty() ? nullptr : static_cast<UPlug*>(voices->voiceIdControl[0]);
    }
    ug_container* voices = nullptr;
    IdTaker* taker = nullptr;
    ug_base* setter = nullptr;
};
} // namespace

TEST(Voices, VoiceIdsReachTheirVoiceThroughTheSetterOneBlockLaterOnceMoved)
{
    struct Case
    {
        const char* name;
        bool moved;
        // When the event for a note at time 100 must be due: 100 directly, or 100 + 96 = 196 by
        // way of the secondary setter.
        int64_t arrives;
    };
    const Case cases[] = {
        {"from the setter", false, 100},
        {"moved to the secondary setter: one block of 96 later", true, 196},
    };
    for (const Case& c : cases)
    {
        IdRig r;
        ASSERT_NE(r.setter, nullptr);
        UPlug* out = r.idOutput();
        ASSERT_NE(out, nullptr) << c.name << ": the setter's output is registered with the voices";
        EXPECT_EQ(out->Owner(), r.setter);
        EXPECT_NE(out->flags & PF_VOICE_HOST_CONTROL, 0);
        if (c.moved)
            dynamic_cast<IUgParameterSetter*>(r.setter)->TransferConnectiontoSecondary(out);
        ASSERT_EQ(out->flags & UPF_SECONDARY_SETTER ? true : false, c.moved) << c.name;

        r.voices->VoiceAllocationNoteOn(100, 60, -1);
        // No block is processed, so the event is still queued on the receiving module and its time
        // can be read.
        ZorvaneEvent* e = r.taker->lastEvent();
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(e->eventType, UET_EVENT_SETPIN) << c.name;
        EXPECT_EQ(e->timeStamp, c.arrives) << c.name;
        // Starts from a value that is not the expected id, so a copy that failed to fill it would
        // show.
        int32_t id = -1;
        std::memcpy(&id, e->data(), sizeof(id));
        EXPECT_EQ(id, 60) << c.name << ": the note's voice id";
    }
}

TEST(Voices, ACloneOfTheSetterRegistersItsVoiceOutputs)
{
    IdRig r;
    ASSERT_EQ(r.voices->voiceIdControl.size(), 1u);
    CUGLookupList lookup;
    ug_base* clone = r.setter->Clone(lookup);
    ASSERT_NE(clone, nullptr);
    // The clone's output is registered by Clone itself, before the clone is added to the
    // container.
    ASSERT_EQ(r.voices->voiceIdControl.size(), 2u);
    r.voices->AddUG(clone);
    // The entry must be the clone's own plug, at the same index as the original's; the original's
    // plug entered twice would also give a size of 2.
    EXPECT_EQ(r.voices->voiceIdControl[1], clone->GetPlug(r.idOutput()->plugIndex));
}

TEST(Voices, MidiTimesPastTheThirtyTwoBitRangeReachTheVoices)
{
    ContainerRig g;
    ug_container* voices = g.container(10, nullptr, "", "Polyphonic=\"1\"");
    voices->voices.push_back(new Voice(1));
    VoiceControlState state;
    // 13 hours at 48 kHz.
    const int64_t late = int64_t{48000} * 3600 * 13;
    const uint8_t noteOn[] = {0x90, 60, 100};
    const uint8_t noteOff[] = {0x80, 60, 0};
    voices->OnMidi(&state, late, noteOn, sizeof(noteOn));
    EXPECT_EQ(voices->voices[1]->noteNum, 60);
    EXPECT_EQ(voices->voices[1]->noteOnTime, late);
    voices->OnMidi(&state, late + 7, noteOff, sizeof(noteOff));
    // The offset of 7 tells the release time apart from the start time and shows that low digits
    // survive at this size.
    EXPECT_EQ(voices->voices[1]->noteOffTime, late + 7);
}

TEST(Voices, WithoutSilenceOptimisationEveryModuleKeepsAnEventPending)
{
    for (const bool optimised : {true, false})
    {
        VoiceRig r;
        r.wire(r.poly, Pass::Out, r.mono, Pass::In);
        // Has to be chosen before opening, as the events looked for below are already queued once
        // the modules are open.
        r.master.setSilenceOptimisation(optimised);
        r.voices->setVoiceCount(1);
        r.voices->setVoiceReserveCount(0);
        r.finishAndOpen();
        std::vector<ug_base*> modules;
        r.voices->ExportUgs(modules);
        ASSERT_FALSE(modules.empty());
        for (ug_base* m : modules)
        {
            bool keptAwake = false;
            // The queue is a ring that ends at the module's own events member, so the walk stops
            // there as well as at null.
            for (ZorvaneEvent* e = m->firstEvent(); e && e != &m->events; e = e->next)
                keptAwake = keptAwake || (e->eventType == UET_VOICE_KEEP_AWAKE && e->timeStamp == INT64_MAX);
            // Checked in both directions: with the optimisation on, no module may hold such an
            // event, because one due at INT64_MAX never comes up and keeps the queue from
            // emptying.
            EXPECT_EQ(keptAwake, !optimised) << (optimised ? "optimised" : "not optimised") << ", module "
                                             << m->handle;
        }
    }
}

TEST(Voices, OpeningGivesVoiceZeroItsNumberSoThePatchGatePlaysIt)
{
    ContainerRig g;
    ug_container* voices = g.container(10, nullptr, "", "Polyphonic=\"1\"");
    // Unlike in IdRig, the voice number is left alone, since opening is what must set it to 0.
    auto* taker = g.addOwn<IdTaker>(L"IdTaker", 11, voices);
    taker->flags |= MF_POLYPHONIC;
    voices->ConnectHostControl(HC_VOICE_VIRTUAL_VOICE_ID, taker->GetPlug(0));
    g.finishAndOpen();
    EXPECT_EQ(taker->voiceNumber, 0);

    // The patch's polyphonic gate plays voice 0 by its id.
    const int64_t now = g.master.NextGlobalStartClock();
    // The last argument names voice 0 directly, where -1 in the other tests leaves the choice to
    // the allocator; 5 is the id to be delivered.
    voices->VoiceAllocationNoteOn(now, 5, 0);
    ZorvaneEvent* e = taker->lastEvent();
    ASSERT_NE(e, nullptr);
    // The id has to arrive at the time of the note itself, without the extra block that the
    // secondary setter would add.
    EXPECT_EQ(e->timeStamp, now);
    int32_t id = -1;
    std::memcpy(&id, e->data(), sizeof(id));
    EXPECT_EQ(id, 5) << "voice 0's modules hear their voice";
}

TEST(Voices, InsideAPerVoiceOversamplerTheVoicesAreSetUpOutside)
{
    for (const bool perVoice : {false, true})
    {
        const char* name = perVoice ? "per-voice oversampler" : "oversampler of its own";
        VoiceRig r;
        r.wire(r.poly, Pass::Out, r.mono, Pass::In);
        // A plain Pass plays the oversampler's part; the only difference between the two cases is
        // its MF_POLYPHONIC flag.
        auto* oversampler = r.addOwn<Pass>(L"Pass", 40);
        if (perVoice)
            oversampler->flags |= MF_POLYPHONIC;
        framework_test::InnerMaster inner(oversampler);
        // The container has to see its new master before ReRoutePlugs, which decides by it whether
        // to set up the voices here.
        r.voices->SetAudioMaster(&inner);
        r.voices->ReRoutePlugs();
        const UPlug* out = r.poly->GetPlug(Pass::Out);
        ASSERT_EQ(out->connections.size(), 1u) << name;
        const ug_base* next = out->connection(0)->Owner();
        // With an oversampler of its own, a mute sits between the polyphonic and the monophonic
        // module; with a per-voice one the direct connection must stay as wired.
        EXPECT_EQ(next == r.mono, perVoice) << name << ": a voice mute only when set up here";
        // The monitor follows the same rule as the mute, so neither is set up a second time
        // inside.
        EXPECT_EQ(monitorOf(*r.voices->voices.front()) != nullptr, !perVoice) << name;
    }
}
