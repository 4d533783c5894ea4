// The plug-in's controller between host, editor, engine and state manager.

#include "juce_controller_rig.h"

#include "tools/test_support/bytes.h"
#include "tools/test_support/case_names.h"
#include "sdk/text/conversion.h"
#include "tools/test_support/controller_double.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <thread>

namespace
{
using namespace vt_test;

constexpr int kPpc = 0x70706300;  // 'ppc\0'

// Native positions and handles of the shipped description.
constexpr int kCeilingIndex = 2;
constexpr int kCeiling = 754212439;
constexpr int kVoiceGate = 100006;   // not persistent
constexpr int kProgramName = 100004; // text, persistent

void setValue(ZvJuceController& c, int handle, const std::string& raw, zmpi::FieldType field = zmpi::Field::Value)
{
    c.setParameterValue(RawView(raw.data(), raw.size()), handle, field, 0);
}

float valueOf(MpParameter& p)
{
    // The zero stays when the raw value is not four bytes wide, so a missing or misread value
    // looks like 0. The expectations below therefore compare against numbers other than 0.
    float v = 0.0f;
    const std::string raw = p.getValueRaw(zmpi::Field::Value, 0);
    if (raw.size() == sizeof(v))
        std::memcpy(&v, raw.data(), sizeof(v));
    return v;
}

// Every record of the state manager's queue from the controller, as bytes.
std::string takeStateBytes(ProcessorStateMgrVst3& state)
{
    // Sized from what is ready now, and popping removes it, so a call also empties the queue. The
    // edit test below uses that to discard what the set-up left behind.
    std::string bytes(static_cast<size_t>(state.queueFromController.readyBytes()), '\0');
    if (!bytes.empty())
        state.queueFromController.popString(static_cast<int>(bytes.size()), bytes.data());
    return bytes;
}

std::string stateRecord(int32_t handle, const std::string& value)
{
    // Six 32-bit numbers come before the value, 24 bytes in all. A float makes n = 4, a third
    // number of 20 and a record of 28 bytes.
    const int32_t n = static_cast<int32_t>(value.size());
    return rawOf(handle) + rawOf(int32_t{kPpc}) + rawOf(n + 16) + rawOf(int32_t{0}) + rawOf(int32_t{0}) + rawOf(n) +
           value;
}

std::string wideRaw(const std::wstring& text)
{
    // The text goes without a terminator. Its byte count follows the platform's wchar_t, and the
    // queue sizes worked out below, such as 19 letters for 76 bytes, hold where that is four bytes
    // wide.
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

// Handles 1 to 4 become native positions 0 to 3, since none is private. The first runs downwards
// from 10 to 0, the second is a plain float, the third is a choice whose item values 0, 2 and 4
// differ from their positions 0, 1 and 2, and the fourth is a bool.
const char* const kInvertedAndPlain = "<?xml version=\"1.0\"?><Controller><PatchManager><Parameters>"
                                      "<Parameter Handle=\"1\" RangeMinimum=\"10\" RangeMaximum=\"0\" val=\"10\"/>"
                                      "<Parameter Handle=\"2\" RangeMinimum=\"0\" RangeMaximum=\"100\"/>"
                                      "<Parameter Handle=\"3\" ValueType=\"8\" MetaData=\"Off=0,2x=2,4x=4\"/>"
                                      "<Parameter Handle=\"4\" ValueType=\"4\"/>"
                                      "</Parameters></PatchManager></Controller>";

TEST_F(JuceControllerTest, HostAutomationIsAppliedOnTheNextTickMirroredWhenInvertedLatestValueOnce)
{
    ZvJuceController& c = make(kInvertedAndPlain);
    RecordingObserver observer;
    // The observer is a local object and the controller outlives it, so it has to be unregistered
    // before the body ends.
    c.RegisterGui2(&observer);

    hostSets(0, 0.25f);
    hostSets(1, 0.2f);
    hostSets(1, 0.6f);
    EXPECT_FLOAT_EQ(valueOf((*c.findParameter(1))), 10.0f) << "nothing before the tick";
    c.timerCallback();

    // The host's 0.25 on a range from 10 down to 0 is the controller's 0.75.
    EXPECT_FLOAT_EQ((*c.findParameter(1)).getNormalized(), 0.75f);
    // 10 + 0.75 * (0 - 10) = 2.5, counted from the minimum of 10 down towards the maximum of 0.
    EXPECT_FLOAT_EQ(valueOf((*c.findParameter(1))), 2.5f);
    EXPECT_FLOAT_EQ(valueOf((*c.findParameter(2))), 60.0f);
    int valuesOfTwo = 0;
    for (const auto& call : observer.calls)
        valuesOfTwo += call.handle == 2 && call.field == zmpi::Field::Value;
    EXPECT_EQ(valuesOfTwo, 1);

    // A changed flag without the controller's dirty flag waits for it.
    native(1).setFromHost(0.1f);
    // Setting the parameter directly raised just its own flag, and a tick looks at the flags after
    // setDirty. So 60 stays for now, and 0.1 * 100 = 10 arrives with the second tick.
    c.timerCallback();
    EXPECT_FLOAT_EQ(valueOf((*c.findParameter(2))), 60.0f);
    c.setDirty();
    c.timerCallback();
    EXPECT_FLOAT_EQ(valueOf((*c.findParameter(2))), 10.0f);
    c.UnRegisterGui2(&observer);
}

TEST_F(JuceControllerTest, APendingPresetIsReplacedByALaterOneAndReleasedOnceApplied)
{
    ZvJuceController& c = make();
    auto presetWithCeiling = [&](float ceiling) {
        // Copies the current preset before changing a value, because the state manager still holds
        // that one. The result keeps the other parameters and differs in the ceiling alone.
        auto preset = std::make_shared<DawPreset>(*state.getPreset());
        preset->params[kCeiling].rawValues = {rawOf(ceiling)};
        return PresetPtr(preset);
    };
    PresetPtr first = presetWithCeiling(-3.0f);
    PresetPtr second = presetWithCeiling(-6.0f);
    RecordingObserver observer;
    c.RegisterGui2(&observer);

    c.setInterruptPreset(first);
    c.setInterruptPreset(second);
    EXPECT_EQ(first.use_count(), 1) << "a replaced preset is let go";
    EXPECT_EQ(second.use_count(), 2) << "the pending one is held";
    c.timerCallback();

    EXPECT_FLOAT_EQ(valueOf((*c.findParameter(kCeiling))), -6.0f);
    // Looks through what the GUI was told as well as at the end value: applying both presets in
    // turn would also end at -6, but would let -3 through on the way.
    for (const auto& call : observer.calls)
        EXPECT_FALSE(call.handle == kCeiling && call.field == zmpi::Field::Value && call.value == rawOf(-3.0f));
    EXPECT_EQ(second.use_count(), 1);
    c.UnRegisterGui2(&observer);
}

TEST_F(JuceControllerTest, EditsGoToTheEngineAndPersistentOnesAlsoIntoTheStateQueue)
{
    ZvJuceController& c = make();
    drain(*c.MessageQueToDsp());
    takeStateBytes(state);

    setValue(c, kCeiling, rawOf(-3.0f));
    const auto sent = drain(*c.MessageQueToDsp());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].handle, kCeiling);
    EXPECT_EQ(sent[0].id, kPpc);
    EXPECT_EQ(takeStateBytes(state), stateRecord(kCeiling, rawOf(-3.0f)));

    setValue(c, kVoiceGate, rawOf(1.0f));
    ASSERT_EQ(drain(*c.MessageQueToDsp()).size(), 1u) << "to the engine";
    EXPECT_EQ(takeStateBytes(state), "") << "not part of the state";

    // The copy needs its size + 24 bytes below the free space, else it is dropped whole.
    auto& queue = state.queueFromController;
    // Leaves 100 bytes free. 19 letters need exactly 100, which is not below the free space, so
    // that record is dropped; 18 letters need 96 and go in. The pair marks the limit from both
    // sides.
    const std::string filler(static_cast<size_t>(queue.freeSpace() - 100), 'x');
    queue.pushString(static_cast<int>(filler.size()), reinterpret_cast<const unsigned char*>(filler.data()));
    queue.Send();
    setValue(c, kProgramName, wideRaw(std::wstring(19, L'a')));  // 76 + 24 = 100
    EXPECT_EQ(queue.readyBytes(), static_cast<int>(filler.size()));
    EXPECT_EQ(drain(*c.MessageQueToDsp()).size(), 1u) << "the engine still gets it";
    setValue(c, kProgramName, wideRaw(std::wstring(18, L'a')));  // 72 + 24 = 96
    EXPECT_EQ(queue.readyBytes(), static_cast<int>(filler.size()) + 96);
}

TEST_F(JuceControllerTest, EditorEditsReachTheHostInsideOneGesture)
{
    ZvJuceController& c = make();
    host.events.clear();

    setValue(c, kCeiling, bytes({1}), zmpi::Field::Grab);
    setValue(c, kCeiling, rawOf(-3.0f));
    setValue(c, kCeiling, rawOf(-4.5f));
    setValue(c, kCeiling, bytes({0}), zmpi::Field::Grab);
    // Comes after the release, so the controller has to open and close a gesture for this one
    // value.
    setValue(c, kCeiling, rawOf(-6.0f));

    // The range is -12 to 0, so the host's number is (value + 12) / 12: -3 gives 0.75, -4.5 gives
    // 0.625 and -6 gives 0.5.
    EXPECT_EQ(host.events, (std::vector<HostEvent>{hostBegin(kCeilingIndex), hostValue(kCeilingIndex, 0.75f),
                                                   hostValue(kCeilingIndex, 0.625f), hostEnd(kCeilingIndex),
                                                   hostBegin(kCeilingIndex), hostValue(kCeilingIndex, 0.5f),
                                                   hostEnd(kCeilingIndex)}));
}

TEST_F(JuceControllerTest, ParametersBeyondTheHostListTellTheHostNothing)
{
    // The second argument is the size of the host's list. With 2 entries its positions are 0 and
    // 1, and the ceiling at position 2 is the first one outside.
    ZvJuceController& c = make(juceShippedDescription(), kCeilingIndex);
    host.events.clear();

    setValue(c, kCeiling, bytes({1}), zmpi::Field::Grab);
    setValue(c, kCeiling, rawOf(-3.0f));
    setValue(c, kCeiling, bytes({0}), zmpi::Field::Grab);
    // Passes a value towards the host without storing it in the controller, which is why the last
    // check still finds -3.
    native(kCeilingIndex).updateDawUnsafe(rawOf(-6.0f));

    EXPECT_TRUE(host.events.empty());
    EXPECT_FLOAT_EQ(valueOf((*c.findParameter(kCeiling))), -3.0f);
}

struct PresetValueCase
{
    const char* name;
    int index;
    std::string raw;
    float host;  // what the host is told
    friend void PrintTo(const PresetValueCase& c, std::ostream* os) { *os << c.name; }
};

class PresetValuesToTheHost : public JuceControllerTest, public ::testing::WithParamInterface<PresetValueCase>
{
};

// No gesture: a restored state or a loaded preset is no automation, and the
// echo is marked so that the processor passes it on to nobody.
TEST_P(PresetValuesToTheHost, AreSetWithoutAGestureAndMarkedAsTheirEcho)
{
    const PresetValueCase& p = GetParam();
    make(kInvertedAndPlain);
    host.events.clear();
    native(p.index).updateDawUnsafe(p.raw);
    EXPECT_EQ(host.events, (std::vector<HostEvent>{hostValue(p.index, p.host, true)}));
    EXPECT_FALSE(native(p.index).isApplyingPreset());
}

// The host may change the parameter on a thread of its own while a preset's
// value is passed on to it: only the thread passing it on sees its echo, and
// the host's change stays an edit.
TEST_F(JuceControllerTest, OnlyThePresetsOwnThreadSeesItsEcho)
{
    make(kInvertedAndPlain);
    struct Watcher final : juce::AudioProcessorParameter::Listener
    {
        explicit Watcher(MpParameterJuce& p) : parameter(p) {}
        void parameterValueChanged(int, float) override
        {
            onItsThread = parameter.isApplyingPreset();
            std::thread other([this] { onAnother = parameter.isApplyingPreset(); });
            // Joined before the callback returns, so the second thread asks while the mark is
            // still up on the first. Otherwise it might ask after the call and prove nothing.
            other.join();
        }
        void parameterGestureChanged(int, bool) override {}
        MpParameterJuce& parameter;
        // Empty until the callback runs, so a notification that does not come fails the checks
        // instead of passing as false.
        std::optional<bool> onItsThread, onAnother;
    } watcher(native(1));
    host.getParameters()[1]->addListener(&watcher);
    native(1).updateDawUnsafe(rawOf(25.0f));
    host.getParameters()[1]->removeListener(&watcher);
    EXPECT_EQ(watcher.onItsThread, std::optional<bool>(true));
    EXPECT_EQ(watcher.onAnother, std::optional<bool>(false));
}

// An inverted parameter reports 1 minus its place in the range: 10 is at 0 and gives 1; 7.5 is at
// (7.5 - 10) / (0 - 10) = 0.25 and gives 0.75. A choice reports its position / (items - 1), so
// value 2 at position 1 of three items gives 0.5. Value 250 on 0 to 100 would be 2.5 and is held
// at 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, PresetValuesToTheHost,
    ::testing::Values(PresetValueCase{"inverted at its minimum reports the top", 0, rawOf(10.0f), 1.0f},
                      PresetValueCase{"inverted at a quarter", 0, rawOf(7.5f), 0.75f},
                      PresetValueCase{"float", 1, rawOf(25.0f), 0.25f},
                      PresetValueCase{"float beyond its range is clamped", 1, rawOf(250.0f), 1.0f},
                      PresetValueCase{"choice by its item position", 2, rawOf(int32_t{2}), 0.5f},
                      PresetValueCase{"last choice", 2, rawOf(int32_t{4}), 1.0f},
                      PresetValueCase{"a value that is no item is the first", 2, rawOf(int32_t{9}), 0.0f},
                      PresetValueCase{"bool on", 3, bytes({1}), 1.0f}),
    caseName<PresetValueCase>);

TEST_F(JuceControllerTest, PresetValuesOfTheWrongSizeTellTheHostNothing)
{
    make(kInvertedAndPlain);
    host.events.clear();
    native(1).updateDawUnsafe(bytes({1, 2}));
    native(2).updateDawUnsafe("");
    EXPECT_TRUE(host.events.empty());
}

// The engine's values hold a gesture open (4 ticks of 50 ms) so that a host
// records them as one movement.
TEST_F(JuceControllerTest, ValuesFromTheEngineKeepOneGestureOpenUntilTheyStop)
{
    ZvJuceController& c = make();
    host.events.clear();
    auto engineSends = [&](float ceiling) {
        post(c.queueToGui, kCeiling, kPpc, bytes({0}) + rawOf(int32_t{0}) + rawOf(ceiling) + rawOf(int32_t{-1}));
        c.timerCallback();
    };
    MpParameterJuce& ceiling = native(kCeilingIndex);

    engineSends(-1.0f);
    EXPECT_TRUE(ceiling.OnTimer());
    EXPECT_TRUE(ceiling.OnTimer());  // 100 ms
    // Restarts the count. Without that the gesture would end on the fifth OnTimer overall, which
    // is the third one in the loop below.
    engineSends(-2.0f);
    for (int tick = 0; tick < 4; ++tick)
        EXPECT_TRUE(ceiling.OnTimer());
    EXPECT_EQ(host.events, (std::vector<HostEvent>{hostBegin(kCeilingIndex)}));
    EXPECT_FALSE(ceiling.OnTimer());  // 250 ms after the second value
    EXPECT_EQ(host.events, (std::vector<HostEvent>{hostBegin(kCeilingIndex), hostEnd(kCeilingIndex)}));
    EXPECT_FLOAT_EQ(valueOf((*c.findParameter(kCeiling))), -2.0f);
}

TEST_F(JuceControllerTest, TheStartUpPeriodEndsOnThe58thTickAndTheStateIgnoresProgramChanges)
{
    ZvJuceController& c = make();
    drain(*c.MessageQueToDsp());
    for (int tick = 0; tick < 57; ++tick)
        c.timerCallback();
    EXPECT_FALSE(state.ignoreProgramChange.load());
    c.timerCallback();
    EXPECT_TRUE(state.ignoreProgramChange.load());
    const auto sent = drain(*c.MessageQueToDsp());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].handle, -4);
    EXPECT_EQ(sent[0].id, id_to_long("EIPC"));
}

TEST_F(JuceControllerTest, PresetsFromTheControllerGoThroughTheStateManager)
{
    ZvJuceController& c = make();
    const PresetPtr before = state.getPreset();

    // An empty text is no preset: nothing is made current.
    c.setPresetXmlFromSelf("");
    EXPECT_EQ(state.getPreset(), before);

    {
        // Lives on the stack and is passed by address. It is destroyed before the tick applies
        // anything, so the pointer must not be needed after the call.
        DawPreset own(*before);
        own.params[kCeiling].rawValues = {rawOf(-4.0f)};
        c.setPresetFromSelf(&own);
    }  // the caller's preset is gone; the state manager holds a copy
    c.timerCallback();
    EXPECT_FLOAT_EQ(valueOf((*c.findParameter(kCeiling))), -4.0f);
    EXPECT_NE(state.getPreset(), before);

    const std::string xml = "<Preset pluginId=\"56543031\" name=\"Loud\"><Param id=\"" + std::to_string(kCeiling) +
                            "\" val=\"-2\"/></Preset>";
    c.setPresetXmlFromSelf(xml);
    c.timerCallback();
    EXPECT_FLOAT_EQ(valueOf((*c.findParameter(kCeiling))), -2.0f);
}

TEST_F(JuceControllerTest, EveryQueueFaceIsTheOneQueueItNames)
{
    ZvJuceController& c = make();
    EXPECT_EQ(c.getQueueToDsp(), c.MessageQueToDsp());
    EXPECT_EQ(c.ControllerToProcessorQue(), c.MessageQueToDsp());
    // Both are cast to the interface they share so that the addresses can be compared. The queues
    // must be separate, as a non-persistent edit goes into one and not the other.
    EXPECT_NE(static_cast<zmpi::hosting::IWriteableQue*>(c.MessageQueToDsp()),
              static_cast<zmpi::hosting::IWriteableQue*>(&state.queueFromController));
    EXPECT_EQ(c.MessageQueToGui(), &c.queueToGui);
    EXPECT_EQ(c.MessageQueToDsp()->totalSpace(), 5242880 - 1);
}
} // namespace
