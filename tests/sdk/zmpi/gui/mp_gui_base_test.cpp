// Both GUI module bases: pin registration, values from and to a GUI host,
// host binding, interface faces and reference counts.

#include "sdk/zmpi/gui/mp_gui_base.h"

#include "tools/test_support/classic_hosts.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using zmpi_test::bytesOf;
using zmpi_test::FakeGuiHost;

// The same GUI object on either base: an int pin with a plain callback, a
// bool pin with a voice callback, a text pin without one, and a second pin
// asking for id 0.
template <typename Base>
class GuiModule : public Base
{
public:
    // The flag belongs to the test and must outlive the module, as the destructor writes to it.
    // Tests that don't watch destruction leave it null.
    explicit GuiModule(bool* destroyed = nullptr) : destroyed_(destroyed)
    {
        // Order matters: level claims id 0 here, before duplicate asks for the same id below.
        this->initializePin(0, level, &GuiModule::onLevel);
        // onGate takes the voice and onLevel takes nothing; initializePin accepts both shapes of
        // method.
        this->initializePin(1, gate, &GuiModule::onGate);
        this->initializePin(2, name);
        this->initializePin(0, duplicate, &GuiModule::onDuplicate);
        // The cast gives the null a method type, which a bare nullptr lacks. The pin must then
        // behave as one registered without a callback.
        this->initializePin(3, unwatched, static_cast<void (GuiModule::*)()>(nullptr));
    }
    // Lets a test see at which release the object goes away.
    ~GuiModule() override
    {
        if (destroyed_)
            *destroyed_ = true;
    }

    void onLevel() { trace += "L" + std::to_string(level.value) + " "; }
    // Records voice and value together: voice 3 with the gate on gives "G3+ ".
    void onGate(int32_t voice) { trace += "G" + std::to_string(voice) + (gate.value ? "+ " : "- "); }
    void onDuplicate() { trace += "D "; }

    // The faces the host calls.
    int32_t hostSetPin(int32_t pin, int32_t voice, const std::vector<uint8_t>& bytes)
    {
        // The setPin faces take a pointer to non-const data, while the test tables are const.
        auto* data = const_cast<uint8_t*>(bytes.data());
        const auto size = static_cast<int32_t>(bytes.size());
        // The bases implement different interfaces, so the branch for the other one must be
        // discarded at compile time; its cast would not compile.
        if constexpr (std::is_same_v<Base, MpGuiBase_base>)
            return static_cast<zmpi::IMpUserInterface*>(this)->setPin(pin, voice, size, data);
        else
            return static_cast<zmpi::IMpUserInterface2B*>(this)->setPin(pin, voice, size, data);
    }
    int32_t hostNotifyPin(int32_t pin, int32_t voice)
    {
        if constexpr (std::is_same_v<Base, MpGuiBase_base>)
            return static_cast<zmpi::IMpUserInterface*>(this)->notifyPin(pin, voice);
        else
            return static_cast<zmpi::IMpUserInterface2B*>(this)->notifyPin(pin, voice);
    }

    MpGuiPin<int32_t> level;
    MpGuiPin<bool> gate;
    StringGuiPin name;
    // Must keep its initial 0 throughout, which shows that values for id 0 go to level alone.
    MpGuiPin<int32_t> duplicate;
    MpGuiPin<int32_t> unwatched;
    // Callbacks append here in the order they run; the test clears it before each step.
    std::string trace;

    using Base::patchHost;
    using Base::uiHost;
    using Base::uiHost2;

private:
    bool* destroyed_;
};

using ClassicGui = GuiModule<MpGuiBase_base>;
using Gui2 = GuiModule<ZvGuiInvisibleBase>;

// Empty on purpose: the fixture only carries the type, and each test creates its own module
// through TypeParam.
template <typename Module>
class GuiBases : public ::testing::Test {};

using BothBases = ::testing::Types<ClassicGui, Gui2>;
TYPED_TEST_SUITE(GuiBases, BothBases);

// Plays a list of host calls on one module. The steps build on each other, because whether a value
// counts as changed depends on what earlier steps stored, so they can't be reordered freely.
TYPED_TEST(GuiBases, DeliverPinValuesAndCallbacks)
{
    // Created with a reference count of one and freed by release() at the end, never by delete.
    auto* m = new TypeParam;

    // Set only stores the value, Notify only runs the callback, and Set2 does both but runs the
    // callback only if the value changed.
    enum Op
    {
        Set,
        Set2,
        Notify
    };
    struct Step
    {
        const char* name;
        Op op;
        int32_t pin;
        int32_t voice;
        std::vector<uint8_t> bytes;
        int32_t result;
        const char* trace;  // callbacks run by this step
    };
    // Pin 0 shows the difference: 5 is stored silently, Notify gives "L5 ", Set2 with 5 again
    // gives nothing, and Set2 with 6 gives "L6 ". The text row spells "hi" as two 4-byte
    // characters, so it relies on a 4-byte wchar_t.
    const Step steps[] = {
        {"set_stores_without_callback", Set, 0, 0, bytesOf(int32_t{5}), 0, ""},
        {"notify_runs_callback", Notify, 0, 0, {}, 0, "L5 "},
        // notifyPin does not look at the change.
        {"unchanged_set_then_notify", Set, 0, 0, bytesOf(int32_t{5}), 0, ""},
        {"notify_after_unchanged", Notify, 0, 0, {}, 0, "L5 "},
        {"set2_unchanged_no_callback", Set2, 0, 0, bytesOf(int32_t{5}), 0, ""},
        {"set2_changed_runs_callback", Set2, 0, 0, bytesOf(int32_t{6}), 0, "L6 "},
        {"voice_reaches_indexed_callback", Set2, 1, 3, bytesOf(int32_t{0x100}), 0, "G3+ "},
        {"notify_passes_its_voice", Notify, 1, 2, {}, 0, "G2+ "},
        {"pin_without_callback", Set2, 2, 0, {'h', 0, 0, 0, 'i', 0, 0, 0}, 0, ""},
        {"notify_pin_without_callback", Notify, 2, 0, {}, 0, ""},
        {"null_method_no_callback", Set2, 3, 0, bytesOf(int32_t{1}), 0, ""},
        {"set_unknown_id", Set, 9, 0, bytesOf(int32_t{1}), -1, ""},
        {"set2_unknown_id", Set2, 9, 0, bytesOf(int32_t{1}), -1, ""},
        {"notify_unknown_id", Notify, -1, 0, {}, -1, ""},
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.name);
        // Leaves only this step's callbacks to compare.
        m->trace.clear();
        int32_t result = 0;
        switch (s.op)
        {
        case Set:
            result = m->hostSetPin(s.pin, s.voice, s.bytes);
            break;
        case Set2:
            // setPin2 is called on the module itself, as both bases offer it with the same
            // signature, so no wrapper is needed.
            result = m->setPin2(s.pin, s.voice, static_cast<int32_t>(s.bytes.size()), s.bytes.data());
            break;
        case Notify:
            result = m->hostNotifyPin(s.pin, s.voice);
            break;
        }
        EXPECT_EQ(result, s.result);
        EXPECT_EQ(m->trace, s.trace);
    }

    // The steps with unknown ids carried the value 1; the 6 from the last valid step shows they
    // did not reach this pin.
    EXPECT_EQ(m->level.value, 6);
    EXPECT_TRUE(m->gate.value);
    EXPECT_EQ(m->name.value, L"hi");
    EXPECT_EQ(m->unwatched.value, 1);

    // The first pin under an id stays; the second is bound but not reached.
    EXPECT_EQ(m->getPin(0), &m->level);
    EXPECT_EQ(m->getPin(3), &m->unwatched);
    EXPECT_EQ(m->getPin(4), nullptr);
    EXPECT_EQ(m->duplicate.getId(), 0);
    // The cast gives both sides the same pointer type, so the comparison is with the module's
    // GuiPinOwner part.
    EXPECT_EQ(m->duplicate.getOwner(), static_cast<GuiPinOwner*>(m));
    EXPECT_EQ(m->duplicate.value, 0);
    EXPECT_FALSE(m->unwatched.hasCallback());
    m->release();
}

// Follows values the other way, from a pin or a direct pinTransmit to the host, and then checks
// that the module gives back its references.
TYPED_TEST(GuiBases, SendPinValuesThroughTheirHost)
{
    // Lives on the stack and must outlast the module, which holds references to it until its
    // release.
    FakeGuiHost host;
    auto* m = new TypeParam;
    // Picks the host face the values should arrive through: the classic one for ClassicGui,
    // version 2 for Gui2.
    const bool classic = std::is_same_v<TypeParam, ClassicGui>;

    EXPECT_EQ(m->pinTransmit(0, 4, nullptr, 0), -1) << "no host yet";
    EXPECT_EQ(m->setHost(host.unknown()), 0);
    // Agrees with one reference for each of uiHost, uiHost2 and patchHost.
    EXPECT_EQ(host.refs, 3);

    // The narrow text goes out as wide characters, 8 bytes for "on", under the pin's own id 2 and
    // with voice 0.
    m->name = std::string("on");
    m->name = std::string("on");  // unchanged: not sent again
    const int32_t level = 42;
    // Sends raw bytes under id 0 without going through the level pin, and keeps the given voice 5.
    m->pinTransmit(0, sizeof(level), &level, 5);

    const std::vector<FakeGuiHost::Transmit> expected = {
        {classic, 2, {'o', 0, 0, 0, 'n', 0, 0, 0}, 0},
        {classic, 0, bytesOf(level), 5},
    };
    EXPECT_EQ(host.transmits, expected);

    m->release();
    EXPECT_EQ(host.refs, 0) << "destruction releases every host reference";
}

// On this base a host without the version 2 face gives the error result -2, not an exception. The
// table varies which faces the host answers to and follows the references kept.
TEST(MpGuiBase2, SetHostNeedsTheVersion2Host)
{
    struct Case
    {
        const char* name;
        bool classic;
        bool v2;
        bool nullHost;
        int32_t result;
        int32_t refs;
    };
    // The version 2 face accounts for two references, through uiHost2 and patchHost, and the
    // classic face for one, through uiHost. So both give 3, version 2 alone 2. Classic alone gives
    // 1: the call fails, yet uiHost stays bound until the module is released.
    const Case cases[] = {
        {"both_faces", true, true, false, 0, 3},
        {"version2_only", false, true, false, 0, 2},
        {"classic_only", true, false, false, -2, 1},
        {"null_host", true, true, true, -2, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeGuiHost host;
        host.answersClassic = c.classic;
        host.answersV2 = c.v2;
        auto* m = new Gui2;
        EXPECT_EQ(m->setHost(c.nullHost ? nullptr : host.unknown()), c.result);
        EXPECT_EQ(host.refs, c.refs);
        EXPECT_EQ(m->uiHost2.get(), c.v2 && !c.nullHost ? host.v2() : nullptr);
        // Holds for the failing rows too, where both pointers are null.
        EXPECT_EQ(m->patchHost.get(), m->uiHost2.get());
        EXPECT_EQ(m->uiHost != nullptr, c.classic && !c.nullHost);

        // A second binding replaces the first.
        EXPECT_EQ(m->setHost(c.nullHost ? nullptr : host.unknown()), c.result);
        // The references of the first binding must be given up: with both faces the count stays at
        // 3 and does not climb to 6.
        EXPECT_EQ(host.refs, c.refs);
        m->release();
        EXPECT_EQ(host.refs, 0);
    }
}

// The classic base reports a missing classic face by throwing, unlike the version 2 base with its
// -2.
TEST(MpGuiBase_base, SetHostThrowsWithoutTheClassicHost)
{
    struct Case
    {
        const char* name;
        bool classic;
        bool v2;
        bool nullHost;
        bool throws;
        int32_t refs;
    };
    // Here the classic face accounts for two references, through uiHost and patchHost, and version
    // 2 for one. A row that throws must leave 0, even if the host does answer to version 2.
    const Case cases[] = {
        {"both_faces", true, true, false, false, 3},
        {"classic_only", true, false, false, false, 2},
        {"version2_only", false, true, false, true, 0},
        {"null_host", true, true, true, true, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeGuiHost host;
        host.answersClassic = c.classic;
        host.answersV2 = c.v2;
        auto* m = new ClassicGui;
        zmpi::IMpUnknown* h = c.nullHost ? nullptr : host.unknown();
        if (c.throws)
        {
            try
            {
                // The throwing rows call setHost through this type and the accepted rows through
                // IoldSchoolInitialisation, so both routes are exercised.
                static_cast<zmpi::IMpLegacyInitialization*>(m)->setHost(h);
                ADD_FAILURE() << "no exception";
            }
            catch (const std::runtime_error& e)
            {
                EXPECT_STREQ(e.what(), "host Interfaces not supported");
            }
        }
        else
        {
            EXPECT_EQ(static_cast<IoldSchoolInitialisation*>(m)->setHost(h), 0);
            EXPECT_EQ(m->patchHost.get(), m->uiHost.get());
            EXPECT_EQ(m->uiHost2 != nullptr, c.v2);
        }
        EXPECT_EQ(host.refs, c.refs);
        // The module outlives a failed setHost and still has to be released normally.
        m->release();
        EXPECT_EQ(host.refs, 0);
    }
}

// Asks each object for a list of interfaces, then releases it step by step to check that each
// answer added exactly one reference.
TEST(GuiFaces, AnswerTheirIdsAndCountReferences)
{
    bool classicGone = false;
    bool v2Gone = false;
    auto* classic = new ClassicGui(&classicGone);
    auto* v2 = new Gui2(&v2Gone);
    // Going by way of a named face settles which IMpUnknown is meant; the "classic_unknown" row
    // expects that same face back.
    zmpi::IMpUnknown* classicUnknown = static_cast<zmpi::IMpUserInterface*>(classic);
    zmpi::IMpUnknown* v2Unknown = static_cast<zmpi::IMpUserInterface2B*>(v2);
    struct Case
    {
        const char* name;
        zmpi::IMpUnknown* object;
        const zmpi::MpGuid* id;
        void* face;  // null: not answered
    };
    // The faces are converted to void* only after the cast to the exact interface. With several
    // base classes the faces of one object can have different addresses, so the address itself is
    // part of the check.
    const Case cases[] = {
        {"classic_unknown", classicUnknown, &zmpi::MP_IID_UNKNOWN, static_cast<zmpi::IMpUserInterface*>(classic)},
        {"classic_gui", classicUnknown, &zmpi::MP_IID_GUI_PLUGIN, static_cast<zmpi::IMpUserInterface*>(classic)},
        {"classic_legacy", classicUnknown, &zmpi::MP_IID_LEGACY_INITIALIZATION,
         static_cast<zmpi::IMpLegacyInitialization*>(classic)},
        {"classic_not_gui2", classicUnknown, &zmpi::MP_IID_GUI_PLUGIN2, nullptr},
        {"classic_not_plugin", classicUnknown, &zmpi::MP_IID_PLUGIN, nullptr},
        {"v2_unknown", v2Unknown, &zmpi::MP_IID_UNKNOWN, static_cast<zmpi::IMpUserInterface2B*>(v2)},
        {"v2_gui2", v2Unknown, &zmpi::MP_IID_GUI_PLUGIN2, static_cast<zmpi::IMpUserInterface2B*>(v2)},
        {"v2_gui2b", v2Unknown, &zmpi::MP_IID_GUI_PLUGIN2B, static_cast<zmpi::IMpUserInterface2B*>(v2)},
        {"v2_not_classic_gui", v2Unknown, &zmpi::MP_IID_GUI_PLUGIN, nullptr},
        {"v2_not_legacy", v2Unknown, &zmpi::MP_IID_LEGACY_INITIALIZATION, nullptr},
    };
    // One reference from creation. Three rows per object are answered, so both tallies end at 4
    // and the releases must return 3, 2, 1 and 0.
    int32_t classicRefs = 1;
    int32_t v2Refs = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts as a non-null dummy so that a refused query is seen to write null, and not merely
        // to leave the pointer alone.
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(c.object->queryInterface(*c.id, &out), c.face ? 0 : -2);
        EXPECT_EQ(out, c.face);
        if (c.face)
            ++(c.object == classicUnknown ? classicRefs : v2Refs);
    }
    // A null result pointer gives -1 and must not add a reference, or the release counts below
    // would be off by one.
    EXPECT_EQ(classicUnknown->queryInterface(zmpi::MP_IID_UNKNOWN, nullptr), -1);

    // Each answer added a reference; the last release destroys.
    for (int32_t expected = classicRefs - 1; expected >= 0; --expected)
    {
        // Checked before each release, so destruction one release too early is caught.
        EXPECT_FALSE(classicGone);
        EXPECT_EQ(classicUnknown->release(), expected);
    }
    for (int32_t expected = v2Refs - 1; expected >= 0; --expected)
    {
        EXPECT_FALSE(v2Gone);
        EXPECT_EQ(v2Unknown->release(), expected);
    }
    EXPECT_TRUE(classicGone);
    EXPECT_TRUE(v2Gone);
}

// GuiModule overrides none of these calls, so the answers come from the bases: 0 throughout on the
// classic one.
TEST(GuiFaces, DefaultAnswers)
{
    auto* classic = new ClassicGui;
    auto* v2 = new Gui2;
    auto* classicFace = static_cast<zmpi::IMpUserInterface*>(classic);
    auto* v2Face = static_cast<zmpi::IMpUserInterface2B*>(v2);

    EXPECT_EQ(classicFace->initialize(), 0);
    EXPECT_EQ(classicFace->receiveMessageFromAudio(1, 0, nullptr), 0);
    EXPECT_EQ(classicFace->onCreateContextMenu(), 0);
    EXPECT_EQ(classicFace->onContextMenu(2), 0);

    // Version 2: handled nowhere but initialize.
    EXPECT_EQ(v2Face->initialize(), 0);
    EXPECT_EQ(v2Face->receiveMessageFromAudio(1, 0, nullptr), -1);
    EXPECT_EQ(v2Face->populateContextMenu(1.0f, 2.0f, nullptr), -1);
    EXPECT_EQ(v2Face->onContextMenu(2), -1);
    EXPECT_EQ(v2Face->getToolTip(1.0f, 2.0f, nullptr), -1);

    classic->release();
    v2->release();
}
} // namespace
