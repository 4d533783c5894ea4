// The engine's wiring with the real inserted modules: a second source on an
// audio input gets a "Float Adder2", a float output into a volts input a
// "FloatToVolts", a volts output into a float input a "VoltsToFloat2", and
// their unused inputs get their defaults from the "ZV Default Setter".

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/builtin/builtin_rig.h"
#include "modules/builtin/ug_adder2.h"

using namespace builtin_test;

namespace
{
// The modules of the top container of that type, in the order they were added.
std::vector<ug_base*> modulesOf(Rig& rig, const wchar_t* id)
{
    std::vector<ug_base*> found;
    for (ug_base* m : rig.top->modules)
    {
        if (m->moduleInfo && m->moduleInfo->UniqueId() == id)
            found.push_back(m);
    }
    return found;
}

// Inserted modules run after their sources and before the probe.
void runBefore(Rig& rig, std::vector<ug_base*> inserted, Probe* probe)
{
    for (ug_base* m : inserted)
        m->sortOrder = rig.nextOrder++;
    probe->sortOrder = rig.nextOrder++;
}

TEST(InsertedModules, ASecondAndThirdSourceAreSummedByOneAdderEachOnAPlugOfItsOwn)
{
    Rig rig;
    Source* a = rig.source();
    Source* b = rig.source();
    Source* c = rig.source();
    Probe* probe = rig.probe();
    a->wave = {0.25f};
    b->wave = {0.5f};
    c->wave = {1.0f};
    for (Source* s : {a, b, c})
        Rig::wire(s, 0, probe, 0);
    const auto adders = modulesOf(rig, L"Float Adder2");
    ASSERT_EQ(adders.size(), 1u);
    auto* adder = static_cast<ug_adder2*>(adders[0]);
    ASSERT_EQ(adder->plugCount(), 4);
    // The new source first, the one already there second, later ones after.
    EXPECT_EQ(adder->GetPlug(1)->firstConnection(), b->GetPlug(0));
    EXPECT_EQ(adder->GetPlug(2)->firstConnection(), a->GetPlug(0));
    EXPECT_EQ(adder->GetPlug(3)->firstConnection(), c->GetPlug(0));
    runBefore(rig, adders, probe);
    rig.open();
    a->stream();
    b->hold();
    c->stream();
    rig.process(96);
    EXPECT_EQ(probe->samples, std::vector<float>(96, 1.75f));
}

TEST(InsertedModules, FloatIntoVoltsAndVoltsIntoFloatGoThroughConverters)
{
    Rig rig;
    auto* sender = rig.addOwn<FloatSender>();
    Source* signal = rig.source();
    Probe* probe = rig.probe();
    Probe* second = rig.probe();
    Rig::wire(sender, 0, probe, 0);
    Rig::wire(sender, 0, second, 0);
    Rig::wire(signal, 0, probe, 1);
    const auto toVolts = modulesOf(rig, L"FloatToVolts");
    const auto toFloat = modulesOf(rig, L"VoltsToFloat2");
    ASSERT_EQ(toVolts.size(), 1u) << "the output's converter serves its second input too";
    ASSERT_EQ(toFloat.size(), 1u);
    runBefore(rig, {toVolts[0], toFloat[0]}, probe);
    second->sortOrder = rig.nextOrder++;
    signal->wave = {0.5f};
    rig.open();
    signal->stream();
    sender->send(0, 5.0f);
    rig.process(96);

    EXPECT_EQ(probe->samples, std::vector<float>(96, 0.5f)) << "5 as 5 V from the first frame";
    EXPECT_EQ(second->samples, std::vector<float>(96, 0.5f));
    EXPECT_EQ(probe->value, 5.0f) << "0.5 read back as 5";
}
} // namespace
