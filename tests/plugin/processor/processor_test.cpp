// The plug-in processor as a host drives it: its host parameters, its state,
// and the audio path into the engine, on a half-level patch whose parameters
// carry the product's handles.

#include "plugin/processor/volumetra_processor.h"

#include "engine/dsp_patch_parameter_base.h"
#include "engine/host_controls.h"
#include "engine/zv_audio_master.h"
#include "support/fixture_patches.h"
#include "tools/test_support/no_allocations.h"
#include "tools/test_support/no_locks.h"
#include "support/juce_suite.h"
#include "tools/test_support/scoped_environment.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <thread>

namespace
{
// Each test builds a processor, drives it as a host would through parameters, saved state and
// blocks, and compares what the host, the controller, the engine and the saved state then hold. A
// host change waits until a block carries it to the engine, so a test runs a block before it reads
// an engine value. What belongs to a timer is run by hand, through the controller's timerCallback
// or the state manager's OnTimer, so nothing depends on when a real timer fires. Two tests bring
// in other threads: one lets a worker rebuild the graph, the other runs blocks, ticks and restores
// at once.
constexpr int kCeiling = 754212439;
constexpr int kBypass = 1868562756;
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

class ProcessorTest : public vt_test::JuceSuite
{
protected:
    // The lambda hands the processor a patch factory in place of its embedded patch. Tests that
    // declare a VolumetraProcessor directly run the embedded patch instead.
    static std::unique_ptr<VolumetraProcessor> make()
    {
        return std::make_unique<VolumetraProcessor>([] { return vt_test::halfLevelPatch(); });
    }

    // Saves as the host would and returns the state as text, so savedValue can parse it and
    // failure messages can print it.
    static std::string state(VolumetraProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation(block);
        return block.toString().toStdString();
    }

    // The byte count goes with the text, so an empty string arrives as a restore of zero bytes, a
    // case the tests use.
    static void restore(VolumetraProcessor& p, const std::string& text)
    {
        p.setStateInformation(text.data(), static_cast<int>(text.size()));
    }

    // The saved value of a parameter, NaN when the state does not name it.
    static double savedValue(const std::string& xml, int handle)
    {
        tinyxml2::XMLDocument doc;
        // Text that does not parse also ends as NaN. As NaN equals nothing, a broken state fails
        // the comparisons below instead of passing for a value.
        if (doc.Parse(xml.c_str()) != tinyxml2::XML_SUCCESS || !doc.RootElement())
            return std::nan("");
        // Looks only at direct children of the root; if a handle is listed twice, the first entry
        // counts.
        for (auto* e = doc.RootElement()->FirstChildElement("Param"); e; e = e->NextSiblingElement("Param"))
            if (e->IntAttribute("id") == handle)
                return e->DoubleAttribute("val", std::nan(""));
        return std::nan("");
    }

    // Reads the value from the graph itself, past the host parameter and the controller. A host
    // change or restore shows here only after a block has run.
    static double engineValue(VolumetraProcessor& p, int handle)
    {
        // The audio master is fetched at every call, because a restart replaces it; a pointer kept
        // from before would belong to the old graph. No master, or a handle that is not a
        // parameter, gives NaN.
        ZvAudioMaster* master = p.engine().audioMaster();
        auto* parameter = master ? dynamic_cast<dsp_patch_parameter_base*>(master->HandleToObject(handle)) : nullptr;
        return parameter ? std::stod(parameter->GetValueAsXml(0)) : std::nan("");
    }

    // Processes in place: the caller's input is overwritten by the output, so anything wanted from
    // the input must be measured first.
    static void runBlock(VolumetraProcessor& p, juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        p.processBlock(buffer, midi);
    }

    // A silent stereo block whose output is dropped, for tests that only need the engine to take
    // up pending values.
    static void runBlock(VolumetraProcessor& p)
    {
        juce::AudioBuffer<float> buffer(2, kBlock);
        buffer.clear();
        runBlock(p, buffer);
    }
};

// A minimal state naming only the ceiling, so a restore leaves the other parameters to the
// processor. The number is written with six decimals, as in -6.000000. An id other than 56543031
// makes it another plug-in's state.
std::string presetText(const char* pluginId, double ceiling)
{
    return std::string("<?xml version=\"1.0\"?><Preset pluginId=\"") + pluginId + "\" name=\"Mine\"><Param id=\"" +
           std::to_string(kCeiling) + "\" val=\"" + std::to_string(ceiling) + "\"/></Preset>";
}
} // namespace

TEST_F(ProcessorTest, PublishesTheThirteenHostParametersInDescriptionOrder)
{
    enum Kind { Float, Choice, Bool };
    struct Row
    {
        // The row's place in the table is the expected host index, which is also the parameter's
        // ID as text. Other tests reach parameters by these indices, so moving one breaks them as
        // well as the sessions of hosts that store an index.
        const char* name;
        int handle;                  // the parameter description's
        Kind kind;
        float lo, hi, defaultValue;  // real units; a choice's items count in hi
        float probe;                 // a value whose text is checked
        const char* text;
    };
    // For a choice hi is the item count, so LUFS with 3 has the items 0, 1 and 2. Several probes
    // sit where rounding shows: 64.64 reads 65% and 49.5 reads 50%. CLIP <--> LIMIT shows both
    // shares, so 95 reads 5.0% / 95%.
    const Row rows[] = {
        {"RELEASE", 837332475, Float, 1, 1000, 20, 9.95f, "9.9 ms"},
        {"LUFS", 200603810, Choice, 0, 3, 0, 1, "M"},
        {"CEILING", 754212439, Float, -12, 0, 0, -0.3f, "-0.3 dB"},
        {"CLIP <--> LIMIT", 223184164, Float, 0, 100, 50, 95, "5.0% / 95%"},
        {"LOUDNESS", 1386128269, Float, 0, 30, 0, 0, "0.0 dB"},
        {"TPL", 1912976399, Choice, 0, 2, 0, 1, "ON"},
        {"HARDNESS", 2134455867, Float, 0, 100, 50, 49.5f, "50%"},
        {"RESET", 660300672, Float, 0, 10, 0, 5, "5.0"},
        {"CONTOUR", 1891074872, Float, 0, 100, 0, 64.64f, "65%"},
        {"AI", 1345941483, Choice, 0, 2, 0, 0, "OFF"},
        {"Bypass", 1868562756, Bool, 0, 1, 0, 1, "On"},
        {"ADC", 306011854, Bool, 0, 1, 0, 0, "Off"},
        {"Unity", 1850850224, Choice, 0, 2, 0, 1, "ON"},
    };
    auto p = make();
    const auto& parameters = p->getParameters();
    // Stops the test on a different count, since the loop indexes the parameters and the handles
    // by row.
    ASSERT_EQ(parameters.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i)
    {
        const Row& r = rows[i];
        SCOPED_TRACE(r.name);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameters[static_cast<int>(i)]);
        ASSERT_NE(ranged, nullptr);
        EXPECT_EQ(ranged->getParameterID(), juce::String(static_cast<int>(i)));
        EXPECT_EQ(ranged->getParameterIndex(), static_cast<int>(i));
        EXPECT_EQ(ranged->getName(100), r.name);
        // The handles run parallel to the host parameters: entry i is the engine's handle for host
        // index i.
        EXPECT_EQ(p->parameterHandles()[i], r.handle);
        const auto& range = ranged->getNormalisableRange();
        switch (r.kind)
        {
            case Float:
                ASSERT_NE(dynamic_cast<juce::AudioParameterFloat*>(ranged), nullptr);
                EXPECT_FLOAT_EQ(range.start, r.lo);
                EXPECT_FLOAT_EQ(range.end, r.hi);
                // JUCE keeps the default normalised to 0..1, so it is turned back into real units
                // before the comparison with the table.
                EXPECT_FLOAT_EQ(range.convertFrom0to1(ranged->getDefaultValue()), r.defaultValue);
                break;
            case Choice:
            {
                auto* choice = dynamic_cast<juce::AudioParameterChoice*>(ranged);
                ASSERT_NE(choice, nullptr);
                EXPECT_EQ(choice->choices.size(), static_cast<int>(r.hi));
                EXPECT_EQ(choice->getIndex(), static_cast<int>(r.defaultValue));
                break;
            }
            case Bool:
                ASSERT_NE(dynamic_cast<juce::AudioParameterBool*>(ranged), nullptr);
                EXPECT_EQ(ranged->getDefaultValue(), r.defaultValue);
                break;
        }
        // The text function takes a normalised value, so the probe goes through the range first.
        // For LUFS, item 1 of 0 to 2 becomes 0.5 and must read M.
        EXPECT_EQ(ranged->getText(ranged->convertTo0to1(r.probe), 100), r.text);
    }
    ASSERT_NE(p->getBypassParameter(), nullptr);
    // Index 10 is the Bypass row of the table. The host finds its bypass through this pointer, so
    // it must be that very parameter.
    EXPECT_EQ(p->getBypassParameter()->getParameterIndex(), 10);
    EXPECT_EQ(p->parameterHandles().size(), std::size(rows));
}

TEST_F(ProcessorTest, TheDefaultValueTextsWithoutProductTexts)
{
    // Three significant digits whatever the size: 5.5 gains a zero, 555.5 loses its decimal and
    // rounds up to 556. The minus sign does not count as a digit, so -12 still gets one decimal.
    const std::pair<float, const char*> cases[] = {{5.5f, "5.50"}, {55.5f, "55.5"}, {555.5f, "556"}, {-12.0f, "-12.0"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(displayRealNumber3(value, 10), text) << value;
}

TEST_F(ProcessorTest, AcceptsMonoAndStereoWithTheSameChannelsInAndOut)
{
    using Set = juce::AudioChannelSet;
    struct Row
    {
        Set in, out;
        bool accepted;
    };
    // Matching input and output is not enough: 5.1 on both sides is refused too, as only mono and
    // stereo are taken.
    const Row rows[] = {
        {Set::mono(), Set::mono(), true},          {Set::stereo(), Set::stereo(), true},
        {Set::mono(), Set::stereo(), false},       {Set::stereo(), Set::mono(), false},
        {Set::create5point1(), Set::create5point1(), false},
    };
    auto p = make();
    for (const Row& r : rows)
    {
        // The layout is only asked about, not applied, so one processor can answer for every row.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(r.in);
        layout.outputBuses.add(r.out);
        EXPECT_EQ(p->checkBusesLayoutSupported(layout), r.accepted)
            << r.in.getDescription() << " -> " << r.out.getDescription();
    }
}

TEST_F(ProcessorTest, ProcessesASineInMonoAndStereoAndReportsTheEngineLatency)
{
    for (const int channels : {1, 2})
    {
        SCOPED_TRACE(channels);
        auto p = make();
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(set);
        layout.outputBuses.add(set);
        // The layout is set before prepareToPlay, so the engine is prepared for the channel count
        // under test.
        ASSERT_TRUE(p->setBusesLayout(layout));
        p->prepareToPlay(kRate, kBlock);
        ASSERT_NE(p->engine().audioMaster(), nullptr);
        // The host lines tracks up by the latency the processor reports, so it must be the
        // engine's own figure.
        EXPECT_EQ(p->getLatencySamples(), p->engine().getLatencySamples());

        juce::AudioBuffer<float> buffer(channels, kBlock);
        // These are sums of block RMS levels, not of squares, so a patch that halves the level
        // gives a ratio of 0.5, not 0.25.
        double energyIn = 0.0, energyOut = 0.0;
        for (int block = 0; block < 8; ++block)
        {
            // The phase counts frames from the first block (block * kBlock + f), so the sine runs
            // on without a jump at block borders that would add energy of its own.
            for (int c = 0; c < channels; ++c)
                for (int f = 0; f < kBlock; ++f)
                    buffer.setSample(c, f, 0.8f * std::sin(2.0 * M_PI * 1000.0 * (block * kBlock + f) / kRate));
            // Measured before runBlock, which overwrites the buffer with the output.
            for (int c = 0; c < channels; ++c)
                energyIn += buffer.getRMSLevel(c, 0, kBlock);
            runBlock(*p, buffer);
            for (int c = 0; c < channels; ++c)
                energyOut += buffer.getRMSLevel(c, 0, kBlock);
        }
        // The patch halves the level.
        EXPECT_NEAR(energyOut / energyIn, 0.5, 0.02);
    }
}

TEST_F(ProcessorTest, ABlockBeforePrepareToPlayIsSilence)
{
    // prepareToPlay is left out on purpose: the engine has no rate or block size yet.
    auto p = make();
    juce::AudioBuffer<float> buffer(2, kBlock);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.7f, kBlock);
    runBlock(*p, buffer);
    // The buffer went in filled with 0.7, so both an untouched buffer and a pass-through would
    // fail here.
    EXPECT_EQ(buffer.getMagnitude(0, kBlock), 0.0f);
}

TEST_F(ProcessorTest, TheStateAfterConstructionIsTheDescriptionDefaultsNamedAfterTheProgramName)
{
    auto p = make();
    const std::string xml = state(*p);
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(xml.c_str()), tinyxml2::XML_SUCCESS) << xml;
    const tinyxml2::XMLElement* root = doc.RootElement();
    EXPECT_STREQ(root->Name(), "Preset");
    // The id the plug-in writes is the one it accepts on a restore; presetText is called with the
    // same one where a state should be taken.
    EXPECT_STREQ(root->Attribute("pluginId"), "56543031");
    EXPECT_STREQ(root->Attribute("name"), "Full Reset");
    EXPECT_EQ(root->Attribute("version"), nullptr);
    EXPECT_DOUBLE_EQ(savedValue(xml, kCeiling), 0.0);
    EXPECT_DOUBLE_EQ(savedValue(xml, 837332475), 20.0);  // RELEASE
}

TEST_F(ProcessorTest, AStateRestoredBeforeTheFirstPrepareReachesTheEngine)
{
    auto p = make();
    restore(*p, presetText("56543031", -6.0));
    // The restore is counted at once, before an engine has been prepared to receive it.
    EXPECT_EQ(p->restoreCount(), 1);
    // The preset must survive the prepare, since the state came first, as when a host loads a
    // session.
    p->prepareToPlay(kRate, kBlock);
    runBlock(*p);
    EXPECT_DOUBLE_EQ(engineValue(*p, kCeiling), -6.0);
    // The saved state is checked next to the engine, so a save right after loading does not write
    // the default of 0 back.
    EXPECT_DOUBLE_EQ(savedValue(state(*p), kCeiling), -6.0);
}

TEST_F(ProcessorTest, OutsideStateIsRefusedOrFallsBackToTheDefaults)
{
    const std::string mine = presetText("56543031", -6.0);
    struct Row
    {
        const char* what;
        std::string text;
        double ceilingAfter;  // what the saved state holds afterwards
    };
    // Every row starts from a ceiling of -6, so the outcomes can be told apart: -6 means the
    // restore was refused, 0 means the defaults came in, and -3 would mean the foreign state was
    // taken. The truncated text is cut at 54 of its 109 characters, inside the opening Preset tag
    // and before any Param.
    const Row rows[] = {
        {"another plug-in's state is refused, the current one kept", presetText("12345678", -3.0), -6.0},
        {"garbage gives the defaults", std::string("\x01\xff garbage <<>", 14), 0.0},
        {"a truncated state gives the defaults", mine.substr(0, mine.size() / 2), 0.0},
        {"empty bytes give the defaults", std::string(), 0.0},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.what);
        auto p = make();
        p->prepareToPlay(kRate, kBlock);
        restore(*p, mine);
        // Runs the first preset into the engine, so the second restore meets a state in use and
        // not merely one waiting.
        runBlock(*p);
        restore(*p, r.text);
        runBlock(*p);
        // Saved state and engine are checked against the same number, because a session saved now
        // must bring back what is heard now.
        EXPECT_DOUBLE_EQ(savedValue(state(*p), kCeiling), r.ceilingAfter);
        EXPECT_DOUBLE_EQ(engineValue(*p, kCeiling), r.ceilingAfter);
    }
}

// The engine keeps a marked parameter while ignoring program changes, so the
// state saved next must say so too, even when the restored text said nothing.
TEST_F(ProcessorTest, GarbageStateWhileIgnoringProgramChangesKeepsBypassInTheEngineAndTheSavedState)
{
    auto p = make();
    p->prepareToPlay(kRate, kBlock);
    // Index 10 is the bypass. It is set through the host's path and run into the engine before
    // program changes are ignored.
    p->getParameters()[10]->setValueNotifyingHost(1.0f);
    runBlock(*p);
    ASSERT_DOUBLE_EQ(engineValue(*p, kBypass), 1.0);
    // Switched on after the bypass has reached the engine and before the restore, so the value at
    // stake is one the engine already holds.
    p->EnableIgnoreProgramChange();
    restore(*p, std::string("\x01\xff garbage <<>", 14));
    runBlock(*p);
    EXPECT_DOUBLE_EQ(engineValue(*p, kBypass), 1.0);
    // If the state held the default of 0 here while the engine ran with 1, saving and reloading
    // would silently switch the bypass off.
    EXPECT_DOUBLE_EQ(savedValue(state(*p), kBypass), 1.0);
    EXPECT_DOUBLE_EQ(savedValue(state(*p), kCeiling), 0.0) << "what is not marked returns to its default";
}

TEST_F(ProcessorTest, HostAutomationSendsOnlyTheLatestChangedValue)
{
    auto p = make();
    p->prepareToPlay(kRate, kBlock);
    runBlock(*p);
    auto* ceiling = p->getParameters()[2];
    // Two changes before one block: 0.25 is -9 dB and 0.5 is -6 dB on the range from -12 to 0. The
    // block must leave the engine at the later one.
    ceiling->setValueNotifyingHost(0.25f);
    ceiling->setValueNotifyingHost(0.5f);
    runBlock(*p);
    EXPECT_DOUBLE_EQ(engineValue(*p, kCeiling), -6.0);

    // A value that is not a number is never sent.
    p->parameterValueChanged(2, std::numeric_limits<float>::quiet_NaN());
    // This block would carry the NaN into the engine had it been stored; the ceiling must still be
    // the -6 from before.
    runBlock(*p);
    EXPECT_DOUBLE_EQ(engineValue(*p, kCeiling), -6.0);
    // Out-of-range indices change nothing.
    p->parameterValueChanged(-1, 0.0f);
    // Index 99 is past the thirteen parameters and -1 before the first, so neither may reach a
    // table entry.
    p->parameterValueChanged(99, 0.0f);
    runBlock(*p);
    EXPECT_DOUBLE_EQ(engineValue(*p, kCeiling), -6.0);
}

// The host normalises a choice over its items, the engine over the
// parameter's range (0 to 10): automation of a choice reaches the engine,
// and the saved state, as the item the host shows, wherever between the
// items the host puts it.
TEST_F(ProcessorTest, AChoiceTheHostAutomatesReachesTheEngineAsTheItemItShows)
{
    constexpr int kLufs = 200603810;
    constexpr int kTpl = 1912976399;
    VolumetraProcessor p;
    p.prepareToPlay(kRate, kBlock);
    runBlock(p);
    const struct
    {
        // The host value is spread over the item count less one and goes to the nearest item. For
        // LUFS with three items, 0.3 * 2 = 0.6 gives item 1 and 0.2 * 2 = 0.4 gives item 0. For
        // TPL with two, 0.3 gives item 0 and 0.7 gives item 1.
        const char* what;
        int index, handle;
        float host;
        const char* shown;
        double item;
    } cases[] = {
        {"LUFS on its second item", 1, kLufs, 0.5f, "M", 1},
        {"LUFS on its last item", 1, kLufs, 1.0f, "S", 2},
        {"LUFS nearer the second item", 1, kLufs, 0.3f, "M", 1},
        {"LUFS nearer the first item", 1, kLufs, 0.2f, "I", 0},
        {"TPL on", 5, kTpl, 1.0f, "ON", 1},
        {"TPL nearer off", 5, kTpl, 0.3f, "OFF", 0},
        {"TPL nearer on", 5, kTpl, 0.7f, "ON", 1},
    };
    // The cases share one processor, so each change starts from the item the case before it left.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto* parameter = p.getParameters()[c.index];
        parameter->setValueNotifyingHost(c.host);
        runBlock(p);
        EXPECT_EQ(parameter->getCurrentValueAsText(), c.shown);
        // The engine must hold the item's number. Scaling the host's 0.5 over a range of 0 to 10
        // would give 5, which is no item of LUFS.
        EXPECT_DOUBLE_EQ(engineValue(p, c.handle), c.item);
        EXPECT_DOUBLE_EQ(savedValue(state(p), c.handle), c.item);
    }
}

namespace
{
// A play head that reports whatever position the test last put in it; until then it reports none.
class FixedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    juce::Optional<PositionInfo> position;
};
} // namespace

TEST_F(ProcessorTest, TheHostTransportReachesTheEngineTimeRecord)
{
    auto p = make();
    // A rate with a fraction shows where it is kept: the audio master reads 44100, while the time
    // record passed to the engine keeps 44100.5.
    p->prepareToPlay(44100.5, kBlock);
    EXPECT_EQ(p->engine().audioMaster()->SampleRate(), 44100.0f);

    // No play head: the defaults of prepareToPlay.
    runBlock(*p);
    EXPECT_EQ(p->engineTime().tempo, 120.0);
    EXPECT_EQ(p->engineTime().timeSigNumerator, 4);

    FixedPlayHead head;
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm(90.0);
    info.setTimeSignature(juce::AudioPlayHead::TimeSignature{3, 4});
    info.setTimeInSamples(4410);
    info.setPpqPosition(6.0);
    info.setPpqPositionOfLastBarStart(3.0);
    info.setLoopPoints(juce::AudioPlayHead::LoopPoints{2.0, 10.0});
    info.setIsLooping(true);
    info.setIsPlaying(true);
    head.position = info;
    // The processor keeps a plain pointer to this head, which goes out of scope before the
    // processor does; hence the reset to null at the end.
    p->setPlayHead(&head);
    runBlock(*p);
    const my_VstTimeInfo& t = p->engineTime();
    EXPECT_EQ(t.tempo, 90.0);
    EXPECT_EQ(t.timeSigNumerator, 3);
    EXPECT_EQ(t.timeSigDenominator, 4);
    EXPECT_EQ(t.samplePos, 4410.0);
    EXPECT_EQ(t.ppqPos, 6.0);
    EXPECT_EQ(t.barStartPos, 3.0);
    EXPECT_EQ(t.cycleStartPos, 2.0);
    EXPECT_EQ(t.cycleEndPos, 10.0);
    EXPECT_EQ(t.sampleRate, 44100.5);
    // The bits over 0x700 come with what this position adds to a bare tempo; the tempo-only case
    // below gives 0x700 alone.
    EXPECT_EQ(t.flags, 0x700 | 2 | 4 | 0x800 | 0x1000 | 0x2000);

    // A host that gives only a tempo: 4/4, nothing else marked valid.
    juce::AudioPlayHead::PositionInfo bare;
    // The new position replaces the old one whole. The 3/4 of the block before must not linger, so
    // the signature returns to 4/4.
    bare.setBpm(100.0);
    head.position = bare;
    runBlock(*p);
    EXPECT_EQ(p->engineTime().timeSigNumerator, 4);
    EXPECT_EQ(p->engineTime().timeSigDenominator, 4);
    EXPECT_EQ(p->engineTime().flags, 0x700);

    // A play head without a position keeps the last transport.
    head.position = {};
    runBlock(*p);
    // The tempo stays at the 100 last given; falling back to the 120 of prepareToPlay would make
    // the tempo jump whenever a host skips a position.
    EXPECT_EQ(p->engineTime().tempo, 100.0);
    p->setPlayHead(nullptr);
}

TEST_F(ProcessorTest, AHostBypassDelaysTheDrySignalByTheLatency)
{
    auto p = make();
    p->prepareToPlay(kRate, kBlock);
    // Sets the latency directly. At 300 it is longer than the 256 frames of a block, so the delay
    // has to carry samples from one block into the next.
    p->latencyChanged(300);
    ASSERT_EQ(p->getLatencySamples(), 300);
    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    std::vector<float> out;
    // Three blocks are 768 frames, enough for the impulse to come out at frame 310 with silence
    // checked on both sides of it.
    for (int block = 0; block < 3; ++block)
    {
        buffer.clear();
        if (block == 0)
        {
            buffer.setSample(0, 10, 1.0f);
            buffer.setSample(1, 10, -0.5f);
        }
        p->processBlockBypassed(buffer, midi);
        // Folds both channels into one number per frame: left 1 and right -0.5 give 1 - 5 = -4.
        // Swapped channels would give 9.5, so a mix-up is caught too.
        for (int f = 0; f < kBlock; ++f)
            out.push_back(buffer.getSample(0, f) + 10.0f * buffer.getSample(1, f));
    }
    // Compared exactly, since a bypass only moves samples: the impulse put in at frame 10 is due
    // at 10 + 300 and all other frames are zero.
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i], i == 310 ? 1.0f - 5.0f : 0.0f) << i;
}

TEST_F(ProcessorTest, TheBlockPathAllocatesNothingFromTheFirstBlock)
{
    SKIP_WITHOUT_COUNTING();
    auto p = make();
    p->prepareToPlay(kRate, kBlock);
    juce::AudioBuffer<float> buffer(2, kBlock);
    buffer.clear();
    juce::MidiBuffer midi;
    // Room for events is reserved here, and the note and the automation are queued, before
    // counting starts, so that the test's own allocations are not charged to the blocks.
    midi.ensureSize(256);
    p->getParameters()[2]->setValueNotifyingHost(0.75f);
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), 3);
    int count = 0;
    {
        vt_test::NoAllocations scope;
        p->processBlock(buffer, midi);
        p->processBlockBypassed(buffer, midi);
        // The count is taken inside the scope and checked outside it, so the assertion's own work
        // is not counted.
        count = scope.count();
    }
    EXPECT_EQ(count, 0);
    // Shows the counted block did real work: it carried 0.75, which is -3 dB, into the engine.
    EXPECT_DOUBLE_EQ(engineValue(*p, kCeiling), -3.0);
}

namespace
{
// Asks the engine for a restart and runs blocks (the fade-out) until the
// rebuild worker has the new graph ready; the block that swaps it in has not
// run yet. Allocates nothing on the calling thread.
bool restartUntilRebuilt(VolumetraProcessor& p, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Only asks for the restart; the blocks run in the loop below move it along.
    p.engine().DoAsyncRestart();
    for (int i = 0; i < 20000; ++i)
    {
        // The state is read before a block is run. With the check after it, the block could
        // already have swapped the new graph in, and callers could no longer act in between.
        const ShellRunState state = p.engine().runState();
        if (state == ShellRunState::Rebuilt)
            return true;
        // While the state is Idle the loop only sleeps, leaving the time to the worker. With 20000
        // turns of at least 1 ms, the wait can last some 20 seconds before the function gives up
        // and returns false.
        if (state == ShellRunState::Idle)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        else
            p.processBlock(buffer, midi);
    }
    return false;
}
} // namespace

TEST_F(ProcessorTest, HostAutomationInTheBlockThatSwapsInARebuiltGraphIsKept)
{
    auto p = make();
    p->prepareToPlay(kRate, kBlock);
    auto* ceiling = p->getParameters()[2];
    ceiling->setValueNotifyingHost(0.25f);
    runBlock(*p);
    // Fixes the old graph's value before the restart, so that the -9 and the later -3 cannot be
    // confused.
    ASSERT_DOUBLE_EQ(engineValue(*p, kCeiling), -9.0);

    juce::AudioBuffer<float> buffer(2, kBlock);
    buffer.clear();
    juce::MidiBuffer midi;
    ASSERT_TRUE(restartUntilRebuilt(*p, buffer, midi));
    EXPECT_DOUBLE_EQ(engineValue(*p, kCeiling), -9.0) << "the rebuilt graph has the old one's state";
    // Falls between the rebuild and the swap. The new graph was built while the ceiling was -9, so
    // the swapping block itself has to bring the -3 along.
    ceiling->setValueNotifyingHost(0.75f);
    runBlock(*p, buffer);
    // Running again proves this block made the swap, so the value read next comes from the new
    // graph.
    EXPECT_EQ(p->engine().runState(), ShellRunState::Running);
    EXPECT_DOUBLE_EQ(engineValue(*p, kCeiling), -3.0);
    runBlock(*p, buffer);
    EXPECT_DOUBLE_EQ(engineValue(*p, kCeiling), -3.0) << "and nothing overwrites it later";
}

// A sine at -6 dBFS into both channels, block after block.
class SineBlocks
{
public:
    // Keeps a reference, so the buffer must outlive this object; its size and channel count are
    // read anew at each fill.
    explicit SineBlocks(juce::AudioBuffer<float>& buffer) : buffer_(buffer) {}
    // The frame count runs on across calls, so consecutive blocks join into one unbroken sine.
    // Call it before each block, because processing overwrites the buffer.
    void next()
    {
        for (int i = 0; i < buffer_.getNumSamples(); ++i, ++n_)
        {
            const auto v = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 997.0 * static_cast<double>(n_) / kRate));
            for (int c = 0; c < buffer_.getNumChannels(); ++c)
                buffer_.setSample(c, i, v);
        }
    }

private:
    juce::AudioBuffer<float>& buffer_;
    int64_t n_ = 0;
};

// The embedded patch, oversamplers and all, on a signal that moves every
// meter, readout and display feed: from the first block after prepare, and
// from the request for a restart through the fade-out, the silent blocks,
// the block that swaps the new graph in and the new graph's first seconds,
// the audio thread neither allocates nor locks.
TEST_F(ProcessorTest, FromTheFirstBlockThroughARestartTheAudioThreadNeitherAllocatesNorLocks)
{
    SKIP_WITHOUT_COUNTING();
    SKIP_WITHOUT_LOCK_COUNTING();
    constexpr int kBlocks = 400; // a little over two seconds
    VolumetraProcessor p;
    p.prepareToPlay(kRate, kBlock);
    ASSERT_FALSE(p.engine().buildFailed());
    juce::AudioBuffer<float> buffer(2, kBlock);
    SineBlocks sine(buffer);
    juce::MidiBuffer midi;
    // Remembered so the test can tell afterwards that the restart really put another graph in
    // place.
    ZvAudioMaster* const first = p.engine().audioMaster();

    struct Counts
    {
        // Starts at -1 so that a figure never filled in cannot pass for a count of zero.
        int allocations = -1;
        int locks = -1;
    };
    // Both counters live just as long as the run and are read before they go out of scope. The
    // checks on the results come after the three counted stretches.
    auto counted = [&](auto&& run) {
        const vt_test::NoAllocations noAllocations;
        const vt_test::NoLocks noLocks;
        run();
        return Counts{noAllocations.count(), noLocks.count()};
    };
    const Counts firstGraph = counted([&] {
        for (int block = 0; block < kBlocks; ++block)
        {
            sine.next();
            p.processBlock(buffer, midi);
        }
    });
    bool rebuilt = false;
    const Counts restart = counted([&] { rebuilt = restartUntilRebuilt(p, buffer, midi); });
    ASSERT_TRUE(rebuilt);
    // The first block of this stretch is the one that swaps the graph in, since the wait before it
    // stopped just short of that.
    const Counts newGraph = counted([&] {
        for (int block = 0; block < kBlocks; ++block)
        {
            sine.next();
            p.processBlock(buffer, midi);
        }
    });
    EXPECT_EQ(p.engine().runState(), ShellRunState::Running);
    EXPECT_NE(p.engine().audioMaster(), first);
    EXPECT_EQ(firstGraph.allocations, 0) << "the first graph's first " << kBlocks << " blocks";
    EXPECT_EQ(restart.allocations, 0) << "from the request to the block that swaps the new graph in";
    EXPECT_EQ(newGraph.allocations, 0) << "the new graph's first " << kBlocks << " blocks";
    // One sum for the three stretches; a lock in one of them is enough to fail.
    EXPECT_EQ(firstGraph.locks + restart.locks + newGraph.locks, 0);
}

// Host restores hand presets to the engine while a block thread runs and the
// state manager's timer frees what nobody holds: every preset a block takes
// is alive while the block applies it (the sanitizer build would report a
// use after free), and the superseded ones are freed all the same.
TEST_F(ProcessorTest, PresetHandOversRacingBlocksAndTheTimerFreeNoPresetABlockReads)
{
    // Small blocks end sooner, so more of them start while presets are being handed over.
    constexpr int kSmallBlock = 32;
    auto p = make();
    p->prepareToPlay(kRate, kSmallBlock);
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, kSmallBlock);
        buffer.clear();
        juce::MidiBuffer midi;
        while (!done.load())
        {
            p->processBlock(buffer, midi);
            blocks.fetch_add(1);
        }
    });
    // Calls the tick in a tight loop instead of waiting for a timer, which brings the freeing as
    // close as possible to blocks that are taking a preset.
    std::thread timer([&] {
        while (!done.load())
            p->stateManager().OnTimer();
    });
    // Successive restores differ, running from 0 down to -11 and round again, so each one is a new
    // preset that supersedes the last.
    constexpr int kRestores = 3000;
    for (int i = 0; i < kRestores; ++i)
        restore(*p, presetText("56543031", -static_cast<double>(i % 12)));
    // Must come before the joins: both threads loop until they see it.
    done.store(true);
    audio.join();
    timer.join();
    // Without at least one block there would have been no race to test.
    EXPECT_GT(blocks.load(), 0);

    // With no block running, the next hand-over lets every superseded one go.
    restore(*p, presetText("56543031", -5.0));
    runBlock(*p);
    EXPECT_DOUBLE_EQ(engineValue(*p, kCeiling), -5.0);
    // Runs after the block has taken the last preset. The other threads are joined, so this tick
    // has no rival and the count below is stable.
    p->stateManager().OnTimer();
    EXPECT_LE(p->stateManager().retainedCount(), 2u) << "the current preset, and the controller's last";
}

namespace
{
// Counts what the host would record.
class HostRecorder : public juce::AudioProcessorParameter::Listener
{
public:
    void parameterValueChanged(int, float) override { ++values; }
    void parameterGestureChanged(int, bool) override { ++gestures; }
    int values = 0;
    int gestures = 0;
};
} // namespace

TEST_F(ProcessorTest, ARestoredStateReachesHostAndControllerWithoutRecordingAutomation)
{
    auto p = make();
    p->prepareToPlay(kRate, kBlock);
    runBlock(*p);
    HostRecorder recorder;
    // Attached after the first block, so only what the restore causes is counted.
    for (auto* parameter : p->getParameters())
        parameter->addListener(&recorder);

    restore(*p, presetText("56543031", -6.0));
    // One controller tick by hand, after which the host, the controller and, with the block that
    // follows, the engine must agree on -6, which the host sees as 0.5.
    p->controller().timerCallback();
    runBlock(*p);

    EXPECT_EQ(recorder.gestures, 0);
    EXPECT_GT(recorder.values, 0) << "the host shows the restored values";
    EXPECT_FLOAT_EQ(p->getParameters()[2]->getValue(), 0.5f);
    EXPECT_DOUBLE_EQ(p->controller().findParameter(kCeiling)->getValueReal(), -6.0);
    EXPECT_DOUBLE_EQ(engineValue(*p, kCeiling), -6.0);
    // The recorder is destroyed before the processor, so it must be taken off first or the
    // parameters would keep a dangling listener.
    for (auto* parameter : p->getParameters())
        parameter->removeListener(&recorder);
}

TEST_F(ProcessorTest, HostAutomationReachesTheControllerOnItsNextTick)
{
    // Neither prepared nor given a block: the way from the host to the controller must not depend
    // on audio running.
    auto p = make();
    auto* ceiling = p->getParameters()[2];
    ceiling->setValueNotifyingHost(0.25f);
    ceiling->setValueNotifyingHost(0.75f);
    EXPECT_DOUBLE_EQ(p->controller().findParameter(kCeiling)->getValueReal(), 0.0) << "not before the tick";
    p->controller().timerCallback();
    // Both changes came before the tick, and the later one counts: 0.75 is -3.
    EXPECT_DOUBLE_EQ(p->controller().findParameter(kCeiling)->getValueReal(), -3.0);
}

TEST_F(ProcessorTest, ASnapshotFrozenInTheBlockIsWrittenOnTheStateManagersTick)
{
    vt_test::TemporaryFolder folder;
    const std::filesystem::path snapshots = folder.path() / "snapshots";
    // The stream is a temporary that closes at the end of this statement, so the marker is
    // complete on disk before the engine is told of it.
    std::ofstream(folder.file("marker.xml")) << R"(<Marker SnapshotTimestamp="0"/>)";
    auto p = make();
    // The paths are set before the prepare, so the engine has them from its first block.
    p->engine().setDiagnosticPaths(folder.file("marker.xml"), snapshots);
    p->prepareToPlay(kRate, kBlock);
    juce::AudioBuffer<float> buffer(2, kBlock);
    for (int block = 0; block < 2; ++block)
        runBlock(*p, buffer);
    EXPECT_FALSE(std::filesystem::exists(snapshots)) << "nothing written in the blocks";
    // File writing belongs to this tick, off the audio path; the check before it shows the blocks
    // had only frozen the data.
    p->stateManager().OnTimer();
    EXPECT_EQ(vt_test::filesIn(snapshots).size(), 2u) << "the snapshot and its names";
}

// The one program is the state the plug-in is in, named after the preset it
// came from; no other name is offered.
TEST_F(ProcessorTest, TheOneProgramTakesTheCurrentPresetsName)
{
    auto p = make();
    EXPECT_EQ(p->getNumPrograms(), 1);
    EXPECT_EQ(p->getProgramName(0), "Full Reset");
    // A negative index is answered as if it were the one program; an index past it gives an empty
    // name.
    EXPECT_EQ(p->getProgramName(-5), "Full Reset");
    EXPECT_EQ(p->getProgramName(1), "");

    restore(*p, presetText("56543031", -6.0));
    // The tick lets the controller take up the restored preset, whose name the program then shows.
    p->controller().timerCallback();
    EXPECT_EQ(p->getProgramName(0), "Mine");

    // Chosen in the editor's preset bar.
    const auto& presets = p->controller().presets;
    // Looked up by name, as the position in the list is not fixed here; the assertion below it
    // guards the subtraction that makes the index.
    const auto chosen = std::find_if(presets.begin(), presets.end(),
                                     [](const MpController::presetInfo& e) { return e.name == "Medium Clipper TP"; });
    ASSERT_NE(chosen, presets.end());
    const int32_t index = static_cast<int32_t>(chosen - presets.begin());
    // The choice goes in as the editor makes it: the list index as raw bytes, written to the host
    // control for programs. It takes effect on the tick that follows.
    p->controller().setParameterValue(RawView(&index, sizeof(index)),
                                      p->controller().getHostParameter(HC_PROGRAM)->handle, zmpi::Field::Value, 0);
    p->controller().timerCallback();
    EXPECT_EQ(p->getProgramName(0), "Medium Clipper TP");
    p->setCurrentProgram(0);
    // The -1 comes from the chosen preset and not from the -6 restored earlier, so it shows both
    // that the choice was applied and that setCurrentProgram left it alone.
    EXPECT_DOUBLE_EQ(savedValue(state(*p), kCeiling), -1.0) << "selecting the program changes nothing";
}

TEST_F(ProcessorTest, TheLv2ManifestsProgramIsNamedForWhatItKeeps)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_LV2);
    auto p = make();
    // JUCE notes the wrapper type for the next processor constructed. It is put back at once, so
    // that later processors do not come up as LV2.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ(p->getNumPrograms(), 1);
    EXPECT_EQ(p->getProgramName(0), "Current settings");
}

// JUCE's LV2 wrapper sets a parameter to the value a host sends, placed in
// the parameter's range, and describes an item by its normalised value; it
// sets the bypass parameter from its lv2:enabled port at every block.
TEST_F(ProcessorTest, AsAnLv2PluginEachItemsValueSelectsItAndTheBypassIsNoWrappersParameter)
{
    constexpr int kLufs = 200603810;
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_LV2);
    auto p = make();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    // With no bypass parameter offered, the wrapper has none to overwrite from its port at every
    // block, and the plug-in's own Bypass keeps its value.
    EXPECT_EQ(p->getBypassParameter(), nullptr);
    EXPECT_EQ(p->getParameters()[10]->getName(20), "Bypass") << "still a parameter of its own";

    auto* lufs = dynamic_cast<juce::RangedAudioParameter*>(p->getParameters()[1]);
    ASSERT_NE(lufs, nullptr);
    ASSERT_EQ(lufs->getNumSteps(), 3);
    // Items lie evenly on 0..1: item 1 of three is 1 / 2 = 0.5.
    const std::pair<float, const char*> items[] = {{0.0f, "I"}, {0.5f, "M"}, {1.0f, "S"}};
    for (int item = 0; item < 3; ++item)
    {
        const auto [value, text] = items[item];
        SCOPED_TRACE(text);
        EXPECT_EQ(lufs->getText(value, 10), text) << "the manifest's label of the item at that value";
        // Follows the wrapper's path, which places the value in the parameter's range. With a
        // range of 0 to 1 the 0.5 stays 0.5 and selects M; with one of 0 to 2 it would become 0.25
        // and miss the item.
        lufs->setValueNotifyingHost(lufs->convertTo0to1(value));
        p->controller().timerCallback();
        EXPECT_DOUBLE_EQ(p->controller().findParameter(kLufs)->getValueReal(), item);
    }
}

TEST_F(ProcessorTest, AnEditAfterARestoreReachesTheEngineEvenWhenItReturnsToTheLastSentValue)
{
    auto p = make();
    p->prepareToPlay(kRate, kBlock);
    auto* ceiling = p->getParameters()[2];
    ceiling->setValueNotifyingHost(0.5f);
    runBlock(*p);
    ASSERT_DOUBLE_EQ(engineValue(*p, kCeiling), -6.0);

    restore(*p, presetText("56543031", -3.0));
    runBlock(*p);
    ASSERT_DOUBLE_EQ(engineValue(*p, kCeiling), -3.0);

    // This is the value the host sent last before the restore. Comparing only with the last value
    // sent would take it for no change and leave the engine at -3, so a restore has to reset that
    // memory.
    ceiling->setValueNotifyingHost(0.5f);
    runBlock(*p);
    EXPECT_DOUBLE_EQ(engineValue(*p, kCeiling), -6.0);
}

// What the host changes after a restore comes after the restored preset in
// the engine too, also when both reach it in the same block: the host shows
// the change, and the engine must run it.
TEST_F(ProcessorTest, HostAutomationAfterARestoreStaysOnTopOfItInTheNextBlock)
{
    auto p = make();
    p->prepareToPlay(kRate, kBlock);
    runBlock(*p);
    auto* ceiling = p->getParameters()[2];
    auto* bypass = p->getBypassParameter();
    ASSERT_NE(bypass, nullptr);

    // Restore, ceiling and bypass are queued before a single block, which must apply the preset
    // first and the two edits after it.
    restore(*p, presetText("56543031", -6.0));
    ceiling->setValueNotifyingHost(0.75f);
    bypass->setValueNotifyingHost(1.0f);
    runBlock(*p);
    EXPECT_DOUBLE_EQ(engineValue(*p, kCeiling), -3.0);
    EXPECT_DOUBLE_EQ(engineValue(*p, kBypass), 1.0);

    // A restore alone still sets the engine, and a later block keeps it.
    restore(*p, presetText("56543031", -6.0));
    // Two blocks, so that an older edit sent again late would show as -3 in place of -6.
    runBlock(*p);
    runBlock(*p);
    EXPECT_DOUBLE_EQ(engineValue(*p, kCeiling), -6.0);
    // The preset does not name the bypass, so the restore takes it back to its default of 0.
    EXPECT_DOUBLE_EQ(engineValue(*p, kBypass), 0.0);
}

TEST_F(ProcessorTest, UnderLv2TheIdentifiersAreDistinctManifestNames)
{
    // As the LV2 wrapper makes it.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_LV2);
    auto p = make();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ(p->wrapperType, juce::AudioProcessor::wrapperType_LV2);
    std::set<juce::String> ids;
    for (auto* parameter : p->getParameters())
    {
        const juce::String id = dynamic_cast<juce::RangedAudioParameter*>(parameter)->getParameterID();
        // LV2 symbols may not begin with a digit, so the plain index used as the ID elsewhere
        // would not do; a p goes before it.
        EXPECT_TRUE(juce::CharacterFunctions::isLetter(id[0])) << id;
        ids.insert(id);
    }
    // A set drops duplicates, so thirteen entries mean thirteen different identifiers.
    EXPECT_EQ(ids.size(), 13u);
    EXPECT_TRUE(ids.count("p0") && ids.count("p12"));
}

TEST_F(ProcessorTest, TheEmbeddedPatchRunsAndItsLatencyReachesTheHost)
{
    VolumetraProcessor p;
    p.prepareToPlay(kRate, kBlock);
    ASSERT_NE(p.engine().audioMaster(), nullptr);
    EXPECT_FALSE(p.engine().buildFailed());
    EXPECT_EQ(p.getLatencySamples(), p.engine().getLatencySamples());
    juce::AudioBuffer<float> buffer(2, kBlock);
    // Well past the latency, so the sine has come out.
    const int blocks = (p.getLatencySamples() + 8192) / kBlock + 1;
    // The count rounds up past the latency plus 8192 frames: a latency of 300 would give 8492 /
    // 256 + 1 = 34 blocks, or 8704 frames.
    for (int block = 0; block < blocks; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int f = 0; f < kBlock; ++f)
                buffer.setSample(c, f, 0.5f * std::sin(2.0 * M_PI * 440.0 * (block * kBlock + f) / kRate));
        runBlock(p, buffer);
        // Every output sample is tested, since a NaN or infinity early on could be gone from the
        // last block.
        for (int c = 0; c < 2; ++c)
            for (int f = 0; f < kBlock; ++f)
                ASSERT_TRUE(std::isfinite(buffer.getSample(c, f)));
    }
    // Only the last block has to sound, because the first ones may still be silent while the
    // latency runs out.
    EXPECT_GT(buffer.getMagnitude(0, kBlock), 0.0f);
}
