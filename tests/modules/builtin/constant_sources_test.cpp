// The modules that only hold values: the default setter behind unconnected
// inputs, the container's IO module and the Fixed Values modules. Each sends
// its values once at the start, then sleeps and never writes audio.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "modules/builtin/builtin_rig.h"
#include "tools/test_support/case_names.h"

using namespace builtin_test;

namespace
{
using P = Probe::Seen;

TEST(DefaultSetter, UnconnectedInputsReadTheirDefaultsFromTheStart)
{
    Rig rig;
    Probe* probe = rig.probe();
    // Audio defaults are given in volts and read as a tenth, while float defaults are taken as
    // they stand: "5" gives 0.5 but "2.5" stays 2.5. Both are set before open(), so they are
    // pending when the first block starts.
    probe->GetPlug(0)->SetDefault("5");
    probe->GetPlug(1)->SetDefault("2.5");
    // The test does not ask for the setter itself. The container builds it on the first
    // GetDefaultSetter() call, which the probe's unconnected inputs have caused by now.
    ug_base* setter = rig.top->defaultSetter;
    ASSERT_NE(setter, nullptr);
    EXPECT_EQ(setter->moduleInfo->UniqueId(), L"ZV Default Setter");
    // One output for each of the two inputs given a default above. The text, int and bool inputs
    // add no output and, as the event list below shows, get no event.
    EXPECT_EQ(setter->plugCount(), 2);
    EXPECT_FALSE(probe->GetPlug(0)->HasNonDefaultConnection());
    EXPECT_EQ(setter->flags, MF_DEFAULT_SETTER | MF_VOICE_AGGREGATOR | MF_TIED_DYNAMIC_PLUGS);
    rig.open();
    rig.process(2 * 96);

    EXPECT_EQ(probe->samples, std::vector<float>(2 * 96, 0.5f)) << "volts: 5 V reads 0.5";
    // Both entries hold 2.5 because the probe stores its Value input at the moment of each
    // callback, and the setter's value was already in place when plug 0 was reported.
    EXPECT_EQ(probe->seen, (std::vector<P>{{0, 0, ST_ONE_OFF, 2.5f}, {0, 1, ST_ONE_OFF, 2.5f}}));
    EXPECT_TRUE(setter->sleeping);
}

// The copy is made after the defaults are set and before the rig opens. This test wires nothing to
// it, so the values it holds must have come over with Clone().
TEST(DefaultSetter, AVoiceCopyHoldsTheSameValues)
{
    Rig rig;
    Probe* probe = rig.probe();
    probe->GetPlug(0)->SetDefault("-3");
    probe->GetPlug(2)->SetDefault("hello");
    ug_base* setter = rig.top->defaultSetter;
    CUGLookupList lookup;
    ug_base* copy = rig.top->adopt(setter->Clone(lookup));
    ASSERT_EQ(copy->plugCount(), 2);
    EXPECT_EQ(copy->CloneOf(), setter);
    EXPECT_EQ(rig.master.getConstantPinVal(copy->GetPlug(0)), -0.3f);
    rig.open();
    EXPECT_EQ(copy->GetPlug(0)->buffer[0], -0.3f) << "the audio master's constant";
    // A shared string would let a change made through one setter show in the other, so the copy's
    // output must point to its own std::wstring with equal contents.
    ASSERT_NE(copy->GetPlug(1)->io_variable, setter->GetPlug(1)->io_variable) << "storage of its own";
    EXPECT_EQ(*static_cast<std::wstring*>(copy->GetPlug(1)->io_variable), L"hello");
}

TEST(IoModule, SendsWhatIsPendingOnceAndSleeps)
{
    Rig rig;
    ug_base* io = rig.add(L"IO Mod");
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->plugCount(), 0) << "its plugs are the ones added to it";
    EXPECT_EQ(io->flags, MF_VOICE_AGGREGATOR | MF_TIED_DYNAMIC_PLUGS);
    // The new plug becomes index 0, the one wired to the probe below. It needs a buffer to hold
    // the 0.3 that its default of 3 V stands for.
    auto* out = new UPlug(io, DR_OUT, DT_AUDIO);
    io->AddPlug(out);
    out->CreateBuffer();
    Probe* probe = rig.probe();
    Rig::wire(io, 0, probe, 0);
    out->SetDefault("3");
    // open() would give a default setter -1 and the rig numbers its modules from 0, so -2 puts the
    // IO module ahead of them.
    io->sortOrder = -2;
    rig.open();
    rig.process(2 * 96);
    EXPECT_EQ(probe->samples, std::vector<float>(2 * 96, 0.3f));
    EXPECT_EQ(probe->audioSeen(), (std::vector<P>{{0, 0, ST_ONE_OFF, 0.0f}}));
    EXPECT_TRUE(io->sleeping);
}

TEST(FixedValues, VoltsOutputsDeliverTheirValuesFromTheFirstBlockAndTheModuleNeverRunsAgain)
{
    Rig rig;
    // The three AutoCopy entries make the outputs, and the Idx entries give them their volts; the
    // plug count of 3 checks the first step.
    ug_base* fixed = rig.add(L"Fixed Values", R"(<Module><Plugs>
        <Plug AutoCopy="0" /><Plug AutoCopy="0" /><Plug AutoCopy="0" />
        <Plug Idx="0" Default="2" /><Plug Idx="1" Default="5" /><Plug Idx="2" Default="-1" />
      </Plugs></Module>)");
    ASSERT_NE(fixed, nullptr);
    ASSERT_EQ(fixed->plugCount(), 3);
    std::vector<Probe*> probes;
    for (int i = 0; i < 3; ++i)
    {
        probes.push_back(rig.probe());
        Rig::wire(fixed, i, probes.back(), 0);
    }
    rig.open();
    // Over three blocks a value sent again would add an event, and a buffer not kept during sleep
    // would spoil the later samples.
    rig.process(3 * 96);
    const float expected[] = {0.2f, 0.5f, -0.1f};
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(probes[static_cast<size_t>(i)]->samples, std::vector<float>(3 * 96, expected[i]));
        EXPECT_EQ(probes[static_cast<size_t>(i)]->audioSeen(), (std::vector<P>{{0, 0, ST_ONE_OFF, 0.0f}}));
    }
    EXPECT_TRUE(fixed->sleeping);
}

struct TypedCase
{
    const char* name;
    const wchar_t* id;
    const char* value;
    // Index of the probe input with the module's datatype: 1 float, 2 text, 3 int, 4 bool. It
    // picks both the wire and the field checked afterwards.
    int probePlug;
    friend void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }
};

class TypedFixedValues : public testing::TestWithParam<TypedCase>
{
};

TEST_P(TypedFixedValues, SendTheirValueOnceAtTheStart)
{
    const TypedCase& c = GetParam();
    Rig rig;
    const std::string xml =
        std::string(R"(<Module><Plugs><Plug AutoCopy="0" /><Plug Idx="0" Default=")") + c.value + R"(" /></Plugs></Module>)";
    ug_base* fixed = rig.add(c.id, xml.c_str());
    ASSERT_NE(fixed, nullptr);
    Probe* probe = rig.probe();
    Rig::wire(fixed, 0, probe, c.probePlug);
    rig.open();
    rig.process(3 * 96);
    // The other probe inputs are unconnected and have no default set, so they stay silent and the
    // count is that of the module's own sends.
    ASSERT_EQ(probe->seen.size(), 1u) << "exactly one value event";
    EXPECT_EQ(probe->seen[0].time, 0);
    EXPECT_EQ(probe->seen[0].plug, c.probePlug);
    switch (c.probePlug)
    {
    case 1:
        EXPECT_EQ(probe->value, 2.5f);
        break;
    case 2:
        EXPECT_EQ(probe->text, L"two words");
        break;
    case 3:
        EXPECT_EQ(probe->intValue, -42);
        break;
    // Plug 4, the bool input. The field starts as false, so true shows that the value arrived.
    default:
        EXPECT_TRUE(probe->boolValue);
        break;
    }
    EXPECT_TRUE(fixed->sleeping);
}

INSTANTIATE_TEST_SUITE_P(Cases, TypedFixedValues,
                         testing::Values(TypedCase{"float", L"ZV:Fixed Values_Float", "2.5", 1},
                                         TypedCase{"text", L"ZV:Fixed Values_Text", "two words", 2},
                                         TypedCase{"int", L"ZV:Fixed Values_Int", "-42", 3},
                                         TypedCase{"bool", L"ZV:Fixed Values_Bool", "1", 4}),
                         caseName<TypedCase>);

TEST(FixedValues, AVoiceCopyDeliversTheSameValues)
{
    Rig rig;
    ug_base* volts = rig.add(L"Fixed Values", R"(<Module><Plugs><Plug AutoCopy="0" /><Plug Idx="0" Default="4" /></Plugs></Module>)");
    ug_base* floats =
        rig.add(L"ZV:Fixed Values_Float", R"(<Module><Plugs><Plug AutoCopy="0" /><Plug Idx="0" Default="7.5" /></Plugs></Module>)");
    CUGLookupList lookup;
    ug_base* voltsCopy = rig.top->adopt(volts->Clone(lookup));
    ug_base* floatsCopy = rig.top->adopt(floats->Clone(lookup));
    // The probe is wired to the copies and not to the originals, so what it receives must have
    // been carried over by Clone().
    Probe* probe = rig.probe();
    Rig::wire(voltsCopy, 0, probe, 0);
    Rig::wire(floatsCopy, 0, probe, 1);
    rig.open();
    rig.process(96);
    EXPECT_EQ(probe->samples, std::vector<float>(96, 0.4f));
    EXPECT_EQ(probe->value, 7.5f);
}
} // namespace
