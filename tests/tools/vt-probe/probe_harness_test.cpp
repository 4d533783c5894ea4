// The product modules built from the registry and run through the
// classic-module adapter under a real audio master, as the probe runs them;
// the strict reading of pin values and the writing of output values.

#include <gtest/gtest.h>

#include <cstring>

#include "modules/framework/ug_plugin3.h"
#include "modules/product/module_entry.h"
#include "probe_signals.h"
#include "tools/test_support/bytes.h"
#include "tools/test_support/case_names.h"
#include "tools/vt-probe/probe_cli.h"

using namespace probe_test;
using vt_probe::OutputChange;
using vt_probe::PinInfo;
using vt_probe::ProbeError;
using vt_probe::ProbeHarness;
using vt_probe::ProbeSetup;

namespace
{
// Fills in what the tests vary and leaves the rest of ProbeSetup at its defaults. Nothing is
// checked here: a bad value passes through to the ProbeHarness constructor, which the failure
// cases below count on.
ProbeSetup setupFor(const wchar_t* id, float fs, int block, int channels,
                    std::vector<vt_probe::PinSetting> settings = {})
{
    ProbeSetup s;
    s.moduleId = id;
    s.sampleRate = fs;
    s.blockSize = block;
    s.inputChannels = channels;
    s.settings = std::move(settings);
    return s;
}

// Walks through all changes and keeps the latest match, so it gives the final value only if the
// changes are in time order. If the pin never reported four bytes, the answer is -1000, far
// outside the tolerance of the tests that use it.
float lastFloat(const ProbeHarness& probe, const std::vector<OutputChange>& changes, const std::string& pin)
{
    float v = -1000.0f;
    for (const auto& c : changes)
    {
        // The size check keeps the copy within the bytes that are there. The copy itself avoids
        // reading a float through a pointer into character data, which need not be aligned for it.
        if (probe.pin(c.pin).name == pin && c.bytes.size() == 4)
            std::memcpy(&v, c.bytes.data(), 4);
    }
    return v;
}

struct LoudnessCase
{
    const char* name;
    float fs;
    int block;
    friend void PrintTo(const LoudnessCase& c, std::ostream* os) { *os << c.name; }
};

class LoudnessThroughTheAdapter : public testing::TestWithParam<LoudnessCase>
{
};

// Feeds the same sine to both channels and expects every loudness output to settle at the same
// figure, since a steady tone has equal momentary, short-term and integrated loudness, and its
// maxima are no higher.
TEST_P(LoudnessThroughTheAdapter, SineAtMinus20dBFSReadsMinus20Lufs)
{
    const auto& c = GetParam();
    ProbeHarness probe(setupFor(L"ZV Loudness", c.fs, c.block, 2));
    ASSERT_NE(dynamic_cast<ug_plugin3Base*>(probe.module()), nullptr) << "a classic module in its adapter";
    // Both channels must arrive, because loudness sums their power: one alone would read about 3
    // dB lower, near -23.
    ASSERT_EQ(probe.fedChannels(), 2);

    // A sine's mean power is 3.01 dB below its peak, so each channel carries -23.01 dB, and two
    // equal channels add 3.01 dB back to reach -20. Near 1 kHz the weighting filter's gain cancels
    // the constant offset in the loudness formula.
    const auto sine = tone(c.fs, 997.0, -20.0, 10.0);
    std::vector<OutputChange> changes;
    runHarness(probe, {sine, sine}, c.block, &changes);

    for (const char* output : {"Momentary", "Short Term", "Integrated", "Momentary Max", "Short Term Max"})
        EXPECT_NEAR(lastFloat(probe, changes, output), -20.0f, 0.1f) << output;
    // Equal sample positions are allowed, as several pins may report at the same moment. lastFloat
    // above relies on this order.
    EXPECT_TRUE(std::is_sorted(changes.begin(), changes.end(),
                               [](const OutputChange& a, const OutputChange& b) { return a.sample < b.sample; }));
}

INSTANTIATE_TEST_SUITE_P(Rates, LoudnessThroughTheAdapter,
                         testing::Values(LoudnessCase{"48k_blocks_512", 48000.0f, 512},
                                         LoudnessCase{"44k1_blocks_100", 44100.0f, 100}),
                         caseName<LoudnessCase>);

// The meter reports at the start of a process call: the values are the
// same whatever the block size, each at most one block later.
TEST(LoudnessThroughTheAdapter, ValuesDoNotDependOnTheBlockSize)
{
    const float fs = 48000.0f;
    const auto sine = tone(fs, 997.0, -30.0, 2.0);
    // The first run, with blocks of 64, is the reference that the other two are held against.
    const int blocks[] = {64, 512, 1000};
    // times and values grow together: within a run, entry i of each describes the same change.
    std::vector<std::vector<int64_t>> times;
    std::vector<std::vector<std::string>> values;
    for (int block : blocks)
    {
        ProbeHarness probe(setupFor(L"ZV Loudness", fs, block, 2));
        std::vector<OutputChange> changes;
        runHarness(probe, {sine, sine}, block, &changes);
        times.emplace_back();
        values.emplace_back();
        for (const auto& ch : changes)
        {
            times.back().push_back(ch.sample);
            // Joining name and value in one string lets a single comparison of the lists check
            // which pin changed, to what and in which order.
            values.back().push_back(probe.pin(ch.pin).name + "=" +
                                    vt_probe::formatValue(probe.pin(ch.pin), ch.bytes));
        }
    }
    // Without this, runs that report nothing at all would agree with each other and pass. It also
    // makes the front() below valid.
    ASSERT_GT(values[0].size(), 20u);
    EXPECT_EQ(times[0].front(), 0) << "first values at graph start";
    for (size_t run = 1; run < values.size(); ++run)
    {
        EXPECT_EQ(values[run], values[0]) << blocks[run];
        // The loop reads both lists with one index, so a difference in length has to stop the test
        // here.
        ASSERT_EQ(times[run].size(), times[0].size());
        for (size_t i = 0; i < times[0].size(); ++i)
        {
            EXPECT_GE(times[run][i], times[0][i]) << blocks[run] << " change " << i;
            // Reports wait for the next block to start. For a change the reference has at 4800,
            // blocks of 1000 start at 4000 and 5000, so it would come at 5000, within the allowed
            // 4800 to 5799.
            EXPECT_LT(times[run][i], times[0][i] + blocks[run]) << blocks[run] << " change " << i;
        }
    }
}

// Every product module, built from the registry into its adapter, runs on a
// signal and gives finite audio and readable values.
TEST(ProductModulesThroughTheAdapter, EveryModuleRunsOnASignal)
{
    std::vector<product::ModuleEntry> all;
    // A module added to one of these lists is covered without a change here, but a new list has to
    // be added by hand.
    for (const auto list : {product::loudnessMeterModules(), product::releaseSmootherModules(),
                            product::peakHistoryModules(), product::dynamicsModules(),
                            product::peakMeterHoldModules()})
        all.insert(all.end(), list.begin(), list.end());
    // An empty registry would let the loop below pass without running anything.
    ASSERT_FALSE(all.empty());

    const float fs = 44100.0f;
    const auto sine = tone(fs, 440.0, -6.0, 0.5);
    // Rises from 0 to just below 1 and is never negative, unlike the sine beside it; with 4
    // samples it would be 0, 0.25, 0.5, 0.75.
    std::vector<float> ramp(sine.size());
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i) / static_cast<float>(ramp.size());
    for (const auto& entry : all)
    {
        const std::string name = testing::PrintToString(std::wstring(entry.id));
        // Four channels are offered whatever the module takes. Channels beyond its audio inputs
        // are dropped, and inputs beyond the channels read their defaults, as the "ZV Peak" cases
        // below show.
        ProbeHarness probe(setupFor(entry.id, fs, 256, 4));
        EXPECT_NE(dynamic_cast<ug_plugin3Base*>(probe.module()), nullptr) << name;
        std::vector<OutputChange> changes;
        const auto out = runHarness(probe, {sine, ramp, sine, ramp}, 256, &changes);
        for (const auto& channel : out)
            EXPECT_TRUE(std::all_of(channel.begin(), channel.end(), [](float v) { return std::isfinite(v); }))
                << name;
        for (const auto& c : changes)
        {
            EXPECT_EQ(probe.pin(c.pin).direction, DR_OUT) << name;
            // Blobs and texts may be empty; numbers never are.
            const EPlugDataType type = probe.pin(c.pin).datatype;
            if (type != DT_BLOB && type != DT_TEXT && type != DT_STRING_UTF8)
            {
                EXPECT_FALSE(vt_probe::formatValue(probe.pin(c.pin), c.bytes).empty()) << name;
            }
        }
        // A run must leave no messages behind, even when its audio and values pass.
        EXPECT_TRUE(probe.takeMessages().empty()) << name;
    }
}

// gain holds the expected output for each input sample, so the two lists must be equally long.
// Empty settings leave the threshold pin at its default.
struct GainCase
{
    const char* name;
    std::vector<vt_probe::PinSetting> settings;
    std::vector<float> input;
    std::vector<float> gain;
    friend void PrintTo(const GainCase& c, std::ostream* os) { *os << c.name; }
};

class HardKneeThroughTheProbe : public testing::TestWithParam<GainCase>
{
};

TEST_P(HardKneeThroughTheProbe, GainOutIsThresholdOverInputAboveTheThreshold)
{
    const auto& c = GetParam();
    ProbeHarness probe(setupFor(L"ZV Hard Knee", 48000.0f, 4, 1, c.settings));
    ASSERT_EQ(probe.audioOutputs().size(), 1u);
    const auto out = runHarness(probe, {c.input}, 4);
    // The inputs have 6, 5 and 2 samples and the block size is 4, so each run ends on a partial
    // block. The output must still be as long as the input, which also keeps the loop below within
    // bounds.
    ASSERT_EQ(out[0].size(), c.gain.size());
    for (size_t i = 0; i < c.gain.size(); ++i)
        EXPECT_FLOAT_EQ(out[0][i], c.gain[i]) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Thresholds, HardKneeThroughTheProbe,
    testing::Values(GainCase{"pin default 0.95", {}, {0.5f, 0.95f, 1.0f, 1.9f, -2.0f, 0.0f}, {1, 1, 0.95f, 0.5f, 1, 1}},
                    GainCase{"threshold set by name",
                             {{"Thresh", "0.25"}},
                             {0.1f, 0.5f, 1.0f, 0.25f, 2.5f},
                             {1, 0.5f, 0.25f, 1, 0.1f}},
                    GainCase{"negative threshold counts as 0", {{"Thresh", "-1"}}, {0.5f, -0.5f}, {0, 1}}),
    caseName<GainCase>);

// fed is how many of the channels find an audio input, which is fewer than were given when there
// are more than two; peak is the expected output.
struct FeedCase
{
    const char* name;
    std::vector<std::vector<float>> channels;
    int fed;
    std::vector<float> peak;
    friend void PrintTo(const FeedCase& c, std::ostream* os) { *os << c.name; }
};

class PeakFeeding : public testing::TestWithParam<FeedCase>
{
};

// "ZV Peak" takes two audio inputs: channels feed them in pin order, an
// input without a channel reads its default (silence).
TEST_P(PeakFeeding, ChannelsFeedTheAudioInputsInPinOrder)
{
    const auto& c = GetParam();
    ProbeHarness probe(setupFor(L"ZV Peak", 48000.0f, 3, static_cast<int>(c.channels.size())));
    // The module's own count of inputs, the same however many channels the case offers.
    EXPECT_EQ(probe.audioInputs().size(), 2u);
    EXPECT_EQ(probe.fedChannels(), c.fed);
    const auto out = runHarness(probe, c.channels, 3);
    ASSERT_EQ(out.size(), 1u);
    // Each output sample is the larger magnitude of the two inputs: 0.5 and 0.1 give 0.5, -0.1 and
    // 0.7 give 0.7. The values are picked rather than computed, so exact comparison holds.
    EXPECT_EQ(out[0], c.peak);
}

// In the last case the third channel is 0.9 throughout, louder than the others, so any leak of it
// into the result would show.
INSTANTIATE_TEST_SUITE_P(Channels, PeakFeeding,
                         testing::Values(FeedCase{"two channels", {{0.5f, -0.1f, 0.2f, 0}, {0.1f, 0.7f, -0.3f, 0}}, 2,
                                                  {0.5f, 0.7f, 0.3f, 0}},
                                         FeedCase{"one channel", {{0.5f, -0.1f, 0.2f, 0}}, 1, {0.5f, 0.1f, 0.2f, 0}},
                                         FeedCase{"three channels",
                                                  {{0.5f, 0, 0, 0}, {0, 0.6f, 0, 0}, {0.9f, 0.9f, 0.9f, 0.9f}},
                                                  2,
                                                  {0.5f, 0.6f, 0, 0}}),
                         caseName<FeedCase>);

// message is compared as a whole, so a change in the wording of an error has to be made here too.
struct BuildFailure
{
    const char* name;
    ProbeSetup setup;
    std::string message;
    friend void PrintTo(const BuildFailure& c, std::ostream* os) { *os << c.name; }
};

class HarnessFailures : public testing::TestWithParam<BuildFailure>
{
};

TEST_P(HarnessFailures, SayWhatIsWrong)
{
    const auto& c = GetParam();
    // Written as try and catch because the text is checked along with the type. If the harness
    // gets built, FAIL ends the test; an exception of another type is not caught here and
    // GoogleTest reports it as a failure.
    try
    {
        ProbeHarness probe(c.setup);
        FAIL() << "built";
    }
    catch (const ProbeError& e)
    {
        EXPECT_EQ(std::string(e.what()), c.message);
    }
}

// Each setup breaks one thing and is otherwise usable, so only one message can be due. "Threshold"
// is refused although the module has a pin "Thresh": a pin's name has to match in full.
INSTANTIATE_TEST_SUITE_P(
    Setups, HarnessFailures,
    testing::Values(
        BuildFailure{"unknown module", setupFor(L"ZV Nothing", 48000.0f, 64, 1),
                     "no module is registered as 'ZV Nothing'"},
        BuildFailure{"unknown pin", setupFor(L"ZV Hard Knee", 48000.0f, 64, 1, {{"Threshold", "1"}}),
                     "module 'ZV Hard Knee' has no pin 'Threshold'"},
        BuildFailure{"output pin", setupFor(L"ZV Hard Knee", 48000.0f, 64, 1, {{"Gain Out", "1"}}),
                     "pin 'Gain Out' is an output"},
        BuildFailure{"audio input", setupFor(L"ZV Hard Knee", 48000.0f, 64, 1, {{"Input", "1"}}),
                     "pin 'Input' is an audio input: the input file feeds it"},
        BuildFailure{"bad value", setupFor(L"ZV Hard Knee", 48000.0f, 64, 1, {{"Thresh", "high"}}),
                     "value 'high' for pin 'Thresh' is not a finite number"},
        BuildFailure{"block size 0", setupFor(L"ZV Hard Knee", 48000.0f, 0, 1),
                     "block size 0 is not between 1 and 65536"},
        BuildFailure{"sample rate 0", setupFor(L"ZV Hard Knee", 0.0f, 64, 1), "sample rate 0 is not usable"}),
    caseName<BuildFailure>);

// Describes a pin with no module behind it, which is enough for valueBytes and formatValue, as
// they are given nothing else about the pin.
PinInfo pinOf(EPlugDataType datatype, std::wstring enumList = L"")
{
    PinInfo p;
    p.name = "P";
    p.datatype = datatype;
    p.enumList = std::move(enumList);
    return p;
}

// The text's memory as bytes, without a terminator. Its length follows the platform's wchar_t: two
// characters make 4 bytes where that is 16 bits wide and 8 where it is 32.
std::string wide(const std::wstring& text)
{
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

struct ValueCase
{
    const char* name;
    PinInfo pin;
    std::string text;
    bool accepted;
    std::string bytes;   // when accepted
    std::string written; // formatValue of the bytes, when accepted
    friend void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }
};

class PinValues : public testing::TestWithParam<ValueCase>
{
};

TEST_P(PinValues, AreReadStrictlyByDatatypeAndWrittenBack)
{
    const auto& c = GetParam();
    // A refused text must raise ProbeError itself, not just any exception. bytes and written are
    // not looked at in that case, so those cases leave them empty.
    if (!c.accepted)
    {
        EXPECT_THROW(vt_probe::valueBytes(c.pin, c.text), ProbeError);
        return;
    }
    const std::string bytes = vt_probe::valueBytes(c.pin, c.text);
    EXPECT_EQ(bytes, c.bytes);
    // Written back from the bytes, not from the text, so the spelling may change: "+1e-3" returns
    // as 0.001 and the enum text Fast as 5.
    EXPECT_EQ(vt_probe::formatValue(c.pin, bytes), c.written);
}

// The values differ from the items' positions, so Fast must give 5 and not 1. The space after the
// second comma checks that the item behind it is still read.
const std::wstring kModes = L"Slow=2,Fast=5, Off=9";

// 3000000000 is past the 32-bit limit of 2147483647, so DT_INT refuses it and DT_INT64 takes it.
// Enum texts are matched with their case, and a lone item without a number counts as 0. Blobs are
// read as Base64 but written as hex. Their expected bytes are built with an explicit length,
// because a leading zero byte would otherwise end the string.
INSTANTIATE_TEST_SUITE_P(
    Datatypes, PinValues,
    testing::Values(ValueCase{"float", pinOf(DT_FLOAT), "0.25", true, rawOf(0.25f), "0.25"},
                    ValueCase{"float with plus and exponent", pinOf(DT_FLOAT), "+1e-3", true, rawOf(1e-3f), "0.001"},
                    ValueCase{"float with trailing text", pinOf(DT_FLOAT), "0.5dB", false, "", ""},
                    ValueCase{"float comma decimal", pinOf(DT_FLOAT), "0,5", false, "", ""},
                    ValueCase{"float infinity", pinOf(DT_FLOAT), "inf", false, "", ""},
                    ValueCase{"empty float", pinOf(DT_FLOAT), "", false, "", ""},
                    ValueCase{"double", pinOf(DT_DOUBLE), "-2.5", true, rawOf(-2.5), "-2.5"},
                    ValueCase{"int", pinOf(DT_INT), "-17", true, rawOf(int32_t{-17}), "-17"},
                    ValueCase{"int fraction", pinOf(DT_INT), "1.5", false, "", ""},
                    ValueCase{"int too large", pinOf(DT_INT), "3000000000", false, "", ""},
                    ValueCase{"int64", pinOf(DT_INT64), "3000000000", true, rawOf(int64_t{3000000000}), "3000000000"},
                    ValueCase{"bool true", pinOf(DT_BOOL), "true", true, rawOf(int32_t{1}), "1"},
                    ValueCase{"bool 0", pinOf(DT_BOOL), "0", true, rawOf(int32_t{0}), "0"},
                    ValueCase{"bool yes", pinOf(DT_BOOL), "yes", false, "", ""},
                    ValueCase{"enum by text", pinOf(DT_ENUM, kModes), "Fast", true, rawOf(int32_t{5}), "5"},
                    ValueCase{"enum by value", pinOf(DT_ENUM, kModes), "9", true, rawOf(int32_t{9}), "9"},
                    ValueCase{"enum value not listed", pinOf(DT_ENUM, kModes), "3", false, "", ""},
                    ValueCase{"enum text not listed", pinOf(DT_ENUM, kModes), "fast", false, "", ""},
                    ValueCase{"enum of one item", pinOf(DT_ENUM, L"LUFS"), "LUFS", true, rawOf(int32_t{0}), "0"},
                    ValueCase{"text", pinOf(DT_TEXT), "Gr\xc3\xbc\xc3\x9f" "e", true, wide(L"Gr\u00fc\u00dfe"),
                              "Gr\xc3\xbc\xc3\x9f" "e"},
                    ValueCase{"UTF-8 text", pinOf(DT_STRING_UTF8), "a,b", true, "a,b", "a,b"},
                    ValueCase{"blob", pinOf(DT_BLOB), "AAH/", true, std::string("\x00\x01\xff", 3), "0001ff"},
                    ValueCase{"blob padded", pinOf(DT_BLOB), "AQ==", true, std::string("\x01", 1), "01"},
                    ValueCase{"blob not Base64", pinOf(DT_BLOB), "AQ=", false, "", ""},
                    ValueCase{"midi", pinOf(DT_MIDI), "90", false, "", ""}),
    caseName<ValueCase>);

// Covers bytes that valueBytes is not seen to produce above: a bool in one byte, an enum in two, a
// float with none. The 16-bit -3 must keep its sign and not turn into 65533, and the missing float
// is written as 0. MIDI, refused as an input value, can still be written as hex.
TEST(PinValues, OutputsWriteShortAndOddValues)
{
    const struct
    {
        const char* name;
        PinInfo pin;
        std::string bytes;
        std::string written;
    } cases[] = {
        {"bool as one byte", pinOf(DT_BOOL), std::string("\x01", 1), "1"},
        {"enum as 16 bits", pinOf(DT_ENUM), rawOf(int16_t{-3}), "-3"},
        {"float short of bytes", pinOf(DT_FLOAT), "", "0"},
        {"midi", pinOf(DT_MIDI), std::string("\x90\x3c\x7f", 3), "903c7f"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vt_probe::formatValue(c.pin, c.bytes), c.written) << c.name;
}

// A comma, a quote or a line break calls for quotes around the field, and a quote inside is
// doubled; spaces, parentheses and an empty text do not need them.
TEST(PinValues, CsvFieldsAreQuotedOnlyWhenNeeded)
{
    const struct
    {
        std::string text, field;
    } cases[] = {
        {"Time (ms)", "Time (ms)"}, {"a,b", "\"a,b\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""}, {"two\nlines", "\"two\nlines\""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vt_probe::csvField(c.text), c.field) << c.text;
}
} // namespace
