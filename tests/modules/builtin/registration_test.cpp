// What each built-in module file files with the registry: the description's
// flags and string numbers, and the pins a temporary instance lists, with
// their defaults as the registry normalises them.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/module_factory.h"
#include "tools/test_support/case_names.h"

namespace
{
// Checks the registry's description of each listed module against a table written by hand. An
// EntryCase holds what one module should have filed, with one PinRow per pin; the parameterised
// test looks the module up by id, turns its registered pins into PinRows and compares the two
// lists. Every table below feeds that same test, so a new module needs only a new entry. The
// constants and the small functions between the tables build flag masks and pin lists that several
// entries share, and changing one of them changes the expectation for every module that uses it.
struct PinRow
{
    std::wstring name;
    EDirection direction;
    EPlugDataType datatype;
    // Compared as text, so the spelling counts as well as the number: L"1" and L"1.0" would be a
    // mismatch.
    std::wstring defaultValue;
    // The whole mask is compared, so a bit too many fails the row just as a missing one does.
    int32_t flags;
    // Compares the members one by one, so a field added to the struct takes part without further
    // work. The comparison of two pin vectors in the test rests on this operator.
    friend bool operator==(const PinRow&, const PinRow&) = default;
    // GoogleTest finds this by the argument's type and calls it for each row of a mismatching
    // list. The wide strings go through PrintToString because a narrow stream has no output
    // operator for them; flags are shown in hex to match the way the tables write them.
    friend void PrintTo(const PinRow& p, std::ostream* os)
    {
        *os << testing::PrintToString(p.name) << " dir " << p.direction << " type " << p.datatype << " default "
            << testing::PrintToString(p.defaultValue) << " flags 0x" << std::hex << p.flags;
    }
};

// The expected registration of one module. It is filled by position in the tables, so the order of
// the members is part of how every entry reads: two narrow and wide names, three numbers, then the
// pins.
struct EntryCase
{
    // The same text as the id, in narrow characters, because it is used for printing the case; the
    // lookup goes by the id alone.
    const char* name;
    std::wstring id;
    // Flags of the module as a whole. They are a different set from the pin flags in PinRow,
    // although some values, such as 0x100, occur in both.
    int32_t flags;
    // This and the group number are compared exactly, 0 included: "Compensated Delay" and the
    // typed Fixed Values expect 0 for both.
    int32_t nameNumber;
    int32_t groupNumber;
    // In the order the registry lists them. An empty list is a real expectation, not a gap: "ZV
    // Default Setter" must register without any pin, and the test fails if one turns up.
    std::vector<PinRow> pins;
    // Prints just the name. Without this function GoogleTest would show the parameter as a dump of
    // its raw bytes.
    friend void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }
};

// Adds nothing to its base; it exists because TEST_P and the INSTANTIATE macros are tied together
// by a fixture class. All the tables name this class, and each adds its cases under its own
// prefix, so the prefixes must differ.
class BuiltinEntries : public testing::TestWithParam<EntryCase>
{
};

// Runs once for each entry of each table. The module's numbers are checked first, then its pins
// are copied into rows and compared as one list, so a single failure message shows the expected
// and the registered pins side by side.
TEST_P(BuiltinEntries, DescriptionMatchesThePinsTheModuleLists)
{
    const EntryCase& c = GetParam();
    Module_Info* info = CModuleFactory::Instance()->GetById(c.id);
    // Has to be an ASSERT: everything after it dereferences info, so an id missing from the
    // registry must end this case here. The other cases still run.
    ASSERT_NE(info, nullptr);
    // EXPECT from here on, so one run reports wrong flags, wrong string numbers and wrong pins
    // together.
    EXPECT_EQ(info->GetFlags(), c.flags);
    EXPECT_EQ(info->nameStringNumber(), c.nameNumber);
    EXPECT_EQ(info->groupStringNumber(), c.groupNumber);
    std::vector<PinRow> pins;
    for (const auto& [index, pin] : info->getDspPins())
    {
        // The key a pin is filed under must equal the id the pin itself carries. This ties
        // position to identity, which the rows compared below do not hold: they have no id field
        // of their own.
        EXPECT_EQ(pin->getPlugDescID(), index);
        // Filled by position, so these five calls must stay in the order of PinRow's members.
        // Direction and data type are of different enum types, but a new integer member placed
        // before flags would silently shift the meaning.
        pins.push_back({pin->GetName(), pin->GetDirection(), pin->GetDatatype(), pin->GetDefaultVal(),
                        pin->GetFlags()});
    }
    // Covers the number of pins, their order and all five fields at once. Two pins swapped in a
    // module therefore fail here even when each is described correctly.
    EXPECT_EQ(pins, c.pins);
}

// Equals 0x1100. The two bits are independent, as the entries show: "Float Adder2" expects only
// 0x1000, "FloatToVolts" only 0x100, and "IO Mod" has both with 0x4 added. Entries that lack one
// of them must spell out their own value.
constexpr int32_t kSignalModule = 0x100 | 0x1000;

// Shared by "VoltsToFloat" and "VoltsToFloat2", which differ in id and in their string numbers
// (142 and 144 against 156 and 299) but must list identical pins. A pin that changes in only one
// of them needs a list of its own.
const std::vector<PinRow> kVoltsToFloatPins = {{L"Volts In", DR_IN, DT_AUDIO, L"", 0x200},
                                               {L"Response", DR_IN, DT_ENUM, L"4", 0},
                                               {L"Update Rate", DR_IN, DT_ENUM, L"10", 0},
                                               {L"Float Out", DR_OUT, DT_FLOAT, L"", 0}};

// The order of the pins follows the module, not a convention of inputs first: "Float Adder2",
// "Voice Combiner" and "ZV Poly to Mono" list their output before their input. The five Fixed
// Values modules must agree in everything about their single spare pin, flags 0x6C included,
// except the data type. Masks without a constant can be read as sums: 0x280 is 0x200 with 0x80,
// and 0x81 is 0x80 with 0x1.
INSTANTIATE_TEST_SUITE_P(
    Modules, BuiltinEntries,
    testing::Values(EntryCase{"Clipper",
                              L"Clipper",
                              kSignalModule,
                              419,
                              317,
                              {{L"Signal In", DR_IN, DT_AUDIO, L"", 0x1},
                               {L"Hi Limit", DR_IN, DT_AUDIO, L"5", 0x1},
                               {L"Lo Limit", DR_IN, DT_AUDIO, L"-2", 0x1},
                               {L"Signal Out", DR_OUT, DT_AUDIO, L"", 0}}},
                    EntryCase{"Rectifier",
                              L"Rectifier",
                              kSignalModule,
                              451,
                              303,
                              {{L"Signal in", DR_IN, DT_AUDIO, L"", 0x1}, {L"Signal Out", DR_OUT, DT_AUDIO, L"", 0}}},
                    EntryCase{"Float Adder2",
                              L"Float Adder2",
                              0x1000,
                              155,
                              32829,
                              {{L"Out", DR_OUT, DT_AUDIO, L"", 0}, {L"In", DR_IN, DT_AUDIO, L"", 0x280}}},
                    EntryCase{"Voice Combiner",
                              L"Voice Combiner",
                              kSignalModule,
                              518,
                              324,
                              {{L"Out", DR_OUT, DT_AUDIO, L"", 0}, {L"In", DR_IN, DT_AUDIO, L"", 0x280}}},
                    EntryCase{"FloatToVolts",
                              L"FloatToVolts",
                              0x100,
                              141,
                              299,
                              {{L"Smoothing", DR_IN, DT_ENUM, L"2", 0},
                               {L"Float In", DR_IN, DT_FLOAT, L"", 0},
                               {L"Volts Out", DR_OUT, DT_AUDIO, L"", 0}}},
                    EntryCase{"VoltsToFloat",
                              L"VoltsToFloat",
                              0x100,
                              142,
                              144,
                              kVoltsToFloatPins},
                    EntryCase{"VoltsToFloat2",
                              L"VoltsToFloat2",
                              0x100,
                              156,
                              299,
                              kVoltsToFloatPins},
                    EntryCase{"ZV Default Setter", L"ZV Default Setter", kSignalModule, 151, 32829, {}},
                    EntryCase{"IO Mod",
                              L"IO Mod",
                              0x104 | 0x1000,
                              404,
                              0,
                              {{L"Spare", DR_IN, DT_AUDIO, L"", 0x8004D}}},
                    EntryCase{"Fixed Values",
                              L"Fixed Values",
                              kSignalModule,
                              462,
                              32828,
                              {{L"Spare Value", DR_OUT, DT_AUDIO, L"", 0x6C}}},
                    EntryCase{"ZV:Fixed Values_Text", L"ZV:Fixed Values_Text", kSignalModule, 0, 0,
                              {{L"Spare Value", DR_OUT, DT_TEXT, L"", 0x6C}}},
                    EntryCase{"ZV:Fixed Values_Float", L"ZV:Fixed Values_Float", kSignalModule, 0, 0,
                              {{L"Spare Value", DR_OUT, DT_FLOAT, L"", 0x6C}}},
                    EntryCase{"ZV:Fixed Values_Int", L"ZV:Fixed Values_Int", kSignalModule, 0, 0,
                              {{L"Spare Value", DR_OUT, DT_INT, L"", 0x6C}}},
                    EntryCase{"ZV:Fixed Values_Bool", L"ZV:Fixed Values_Bool", kSignalModule, 0, 0,
                              {{L"Spare Value", DR_OUT, DT_BOOL, L"", 0x6C}}},
                    EntryCase{"ZV Poly to Mono",
                              L"ZV Poly to Mono",
                              0x100,
                              0,
                              0,
                              {{L"Output", DR_OUT, DT_AUDIO, L"", 0},
                               {L"LastVoice", DR_IN, DT_MIDI, L"", 0x100},
                               {L"Input", DR_IN, DT_AUDIO, L"", 0x81}}}),
    caseName<EntryCase>);

// The signal modules of the mastering chain.
constexpr int32_t kIn = 0x1;
// An audio input written with these constants carries either this or kIn, never both, so the
// choice between them is part of what an entry checks: "Multiply" has it on the first input only,
// "Ring Modulator" on both.
constexpr int32_t kLinear = 0x200;
// Found here on settings such as enums, switches and times, not on audio pins. It is combined with
// other bits where needed: "Freq Scale" has kIn as well on the one-pole filters, but not on
// "Trigger to MIDI", so the two cannot share a row.
constexpr int32_t kMinimised = 0x40000;

// The two-input modules agree in names, in the default of 8 and in their output; only the flags of
// the inputs vary, so those are the parameters. "Subtract" passes kIn twice, "Multiply" and
// "Divide" pass kLinear then kIn, and "Ring Modulator" and "Level Adj" pass kLinear twice.
std::vector<PinRow> arithmeticPins(int32_t firstFlags, int32_t secondFlags)
{
    return {{L"Input 1", DR_IN, DT_AUDIO, L"8", firstFlags},
            {L"Input 2", DR_IN, DT_AUDIO, L"8", secondFlags},
            {L"Output", DR_OUT, DT_AUDIO, L"", 0}};
}

// One list for the low-pass and the high-pass, which are told apart by id and name number (458 and
// 501) alone. The frequency scale comes after the output, as pin 3, and must stay there because
// the rows are compared in pin order.
std::vector<PinRow> onePolePins()
{
    return {{L"Signal", DR_IN, DT_AUDIO, L"", kLinear},
            {L"Pitch", DR_IN, DT_AUDIO, L"5", kIn},
            {L"Output", DR_OUT, DT_AUDIO, L"", 0},
            {L"Freq Scale", DR_IN, DT_ENUM, L"", kMinimised | kIn}};
}

// "Delay" and "Delay2" differ only in two defaults: modulation 5 and 0.25 seconds for the first,
// 10 and 1 second for the second. Both texts must already be in the registry's spelling, hence
// L"1e+01" for 10. They are copied into wide strings, so neither pointer may be null.
std::vector<PinRow> delayPins(const wchar_t* modulation, const wchar_t* time)
{
    return {{L"Signal In", DR_IN, DT_AUDIO, L"", kLinear},
            {L"Modulation", DR_IN, DT_AUDIO, modulation, kIn},
            {L"Signal Out", DR_OUT, DT_AUDIO, L"", 0},
            {L"Delay Time (secs)", DR_IN, DT_FLOAT, time, kMinimised},
            {L"Interpolate Output", DR_IN, DT_BOOL, L"", kMinimised},
            {L"Feedback", DR_IN, DT_AUDIO, L"", kIn}};
}

// Defaults are checked on outputs too: "Pan" expects L"5" on both of its outputs and "Lookahead2"
// on its one, while most outputs here expect an empty text. The two switches mirror each other
// around a spare pin; the input version has 0x24C, which is the 0x4C of the output version with
// kLinear added. "ZV: Cancellation Helper" must list no pins at all.
INSTANTIATE_TEST_SUITE_P(
    SignalModules, BuiltinEntries,
    testing::Values(
        EntryCase{"Comparator",
                  L"Comparator",
                  kSignalModule,
                  498,
                  303,
                  {{L"Input A", DR_IN, DT_AUDIO, L"8", kIn},
                   {L"Input B", DR_IN, DT_AUDIO, L"8", kIn},
                   {L"Output", DR_OUT, DT_AUDIO, L"", 0},
                   {L"Hi Out Val", DR_IN, DT_FLOAT, L"5", 0},
                   {L"Lo Out Val", DR_IN, DT_FLOAT, L"-5", 0}}},
        EntryCase{"Subtract", L"Subtract", kSignalModule, 508, 312, arithmeticPins(kIn, kIn)},
        EntryCase{"Multiply", L"Multiply", kSignalModule, 506, 312, arithmeticPins(kLinear, kIn)},
        EntryCase{"Divide", L"Divide", kSignalModule, 507, 312, arithmeticPins(kLinear, kIn)},
        EntryCase{"Ring Modulator", L"Ring Modulator", kSignalModule, 461, 317, arithmeticPins(kLinear, kLinear)},
        EntryCase{"Level Adj", L"Level Adj", kSignalModule, 411, 303, arithmeticPins(kLinear, kLinear)},
        EntryCase{"Quantiser",
                  L"Quantiser",
                  kSignalModule,
                  503,
                  303,
                  {{L"Signal In", DR_IN, DT_AUDIO, L"", kIn},
                   {L"Step Size", DR_IN, DT_AUDIO, L"1", kIn},
                   {L"Signal Out", DR_OUT, DT_AUDIO, L"", 0}}},
        EntryCase{"Peak Follower",
                  L"Peak Follower",
                  kSignalModule,
                  441,
                  303,
                  {{L"Signal in", DR_IN, DT_AUDIO, L"", kIn},
                   {L"Attack", DR_IN, DT_AUDIO, L"8", kIn},
                   {L"Decay", DR_IN, DT_AUDIO, L"7", kIn},
                   {L"Signal Out", DR_OUT, DT_AUDIO, L"", 0}}},
        EntryCase{"1 Pole LP", L"1 Pole LP", kSignalModule, 458, 301, onePolePins()},
        EntryCase{"1 Pole HP", L"1 Pole HP", kSignalModule, 501, 301, onePolePins()},
        EntryCase{"Switch (1->Many)",
                  L"Switch (1->Many)",
                  kSignalModule,
                  438,
                  239,
                  {{L"Choice", DR_IN, DT_ENUM, L"", 0},
                   {L"Input", DR_IN, DT_AUDIO, L"", kLinear},
                   {L"Spare Output", DR_OUT, DT_AUDIO, L"", 0x4C}}},
        EntryCase{"Switch (Many->1)",
                  L"Switch (Many->1)",
                  kSignalModule,
                  439,
                  239,
                  {{L"Choice", DR_IN, DT_ENUM, L"", 0},
                   {L"Output", DR_OUT, DT_AUDIO, L"", 0},
                   {L"Spare Input", DR_IN, DT_AUDIO, L"", 0x24C}}},
        EntryCase{"Pan",
                  L"Pan",
                  kSignalModule,
                  437,
                  303,
                  {{L"Input", DR_IN, DT_AUDIO, L"", kLinear},
                   {L"Pan", DR_IN, DT_AUDIO, L"", kIn},
                   {L"Left Out", DR_OUT, DT_AUDIO, L"5", 0},
                   {L"Right Out", DR_OUT, DT_AUDIO, L"5", 0},
                   {L"Volume", DR_IN, DT_AUDIO, L"8", kIn},
                   {L"Fade Law", DR_IN, DT_ENUM, L"1", kMinimised}}},
        EntryCase{"X-Mix",
                  L"X-Mix",
                  kSignalModule,
                  442,
                  303,
                  {{L"Input A", DR_IN, DT_AUDIO, L"", kLinear},
                   {L"Input B", DR_IN, DT_AUDIO, L"", kLinear},
                   {L"Mix", DR_IN, DT_AUDIO, L"", kIn},
                   {L"Signal Out", DR_OUT, DT_AUDIO, L"", 0},
                   {L"Fade Law", DR_IN, DT_ENUM, L"1", kMinimised}}},
        EntryCase{"VCA",
                  L"VCA",
                  kSignalModule,
                  413,
                  303,
                  {{L"Signal", DR_IN, DT_AUDIO, L"", kLinear},
                   {L"Volume", DR_IN, DT_AUDIO, L"8", kIn},
                   {L"Output", DR_OUT, DT_AUDIO, L"", 0},
                   {L"Response Curve", DR_IN, DT_ENUM, L"1", 0}}},
        EntryCase{"Delay", L"Delay", kSignalModule, 417, 32829, delayPins(L"5", L"0.25")},
        // The shortest text that reads back the same value: 10 is "1e+01".
        EntryCase{"Delay2", L"Delay2", kSignalModule, 517, 144, delayPins(L"1e+01", L"1")},
        EntryCase{"Compensated Delay",
                  L"Compensated Delay",
                  kSignalModule,
                  0,
                  0,
                  {{L"Latency (ms)", DR_IN, DT_FLOAT, L"", kMinimised},
                   {L"Signal In", DR_IN, DT_AUDIO, L"", kLinear},
                   {L"Signal Out", DR_OUT, DT_AUDIO, L"", 0}}},
        EntryCase{"Lookahead2",
                  L"Lookahead2",
                  kSignalModule,
                  0,
                  0,
                  {{L"ms", DR_IN, DT_FLOAT, L"1", 0},
                   {L"Signal In", DR_IN, DT_AUDIO, L"", kLinear},
                   {L"Signal Out", DR_OUT, DT_AUDIO, L"5", 0}}},
        EntryCase{"ZV: Cancellation Helper", L"ZV: Cancellation Helper", kSignalModule, 0, 0, {}}),
    caseName<EntryCase>);

// The MIDI modules; a default of 0 is filed as empty. Host-control pins are private (0x100), bound by name
// (0x200000) and, for the voice ones, held per voice (0x400000).
constexpr int32_t kChannelPin = 0x3;
// In "Midi to CV" this is the mask of Bender and HoldPedal, the two host pins that are not held
// per voice.
constexpr int32_t kHostPin = 0x200100;
// Equals kHostPin with 0x400000 added. The pin's name does not decide which mask applies:
// SostenutoPedal has this one although it lacks the "Voice/" prefix, whereas HoldPedal has
// kHostPin.
constexpr int32_t kVoicePin = 0x600100;

// Names need not be unique within a module: "Controllers" has four pins called Type and four
// called Controller, told apart only by position, with the defaults 1 to 4 fixing the order of the
// Type pins. Some module flags are written in decimal: 352 is 0x160 and 384 is 0x180. The channel
// pin differs between modules as well: its default is -1 or empty, and "ZV MIDICVRedirect" has 0x2
// where the others have kChannelPin.
INSTANTIATE_TEST_SUITE_P(
    MidiModules, BuiltinEntries,
    testing::Values(
        EntryCase{"Controllers",
                  L"Controllers",
                  kSignalModule,
                  431,
                  292,
                  {{L"MIDI In", DR_IN, DT_MIDI, L"", 0},
                   {L"Channel", DR_IN, DT_ENUM, L"-1", kChannelPin},
                   {L"Type", DR_IN, DT_ENUM, L"1", kIn},
                   {L"Type", DR_IN, DT_ENUM, L"2", kIn},
                   {L"Type", DR_IN, DT_ENUM, L"3", kIn},
                   {L"Type", DR_IN, DT_ENUM, L"4", kIn},
                   {L"Aftertouch", DR_OUT, DT_AUDIO, L"", 0},
                   {L"Bender", DR_OUT, DT_AUDIO, L"", 0},
                   {L"Controller", DR_OUT, DT_AUDIO, L"", 0},
                   {L"Controller", DR_OUT, DT_AUDIO, L"", 0},
                   {L"Controller", DR_OUT, DT_AUDIO, L"", 0},
                   {L"Controller", DR_OUT, DT_AUDIO, L"", 0}}},
        EntryCase{"Midi to CV",
                  L"Midi to CV",
                  352 | 0x1000,
                  409,
                  144,
                  {{L"MIDI In", DR_IN, DT_MIDI, L"", 0},
                   {L"Channel", DR_IN, DT_ENUM, L"-1", kChannelPin},
                   {L"Bend Range", DR_IN, DT_ENUM, L"2", 0},
                   {L"Gate", DR_OUT, DT_AUDIO, L"", 0},
                   {L"Pitch", DR_OUT, DT_AUDIO, L"", 0},
                   {L"Velocity", DR_OUT, DT_AUDIO, L"", 0},
                   {L"Aftertouch", DR_OUT, DT_AUDIO, L"", 0},
                   {L"Mono Mode", DR_IN, DT_ENUM, L"", 0x2},
                   {L"Retrigger", DR_IN, DT_ENUM, L"1", 0x2},
                   {L"Portamento Time", DR_IN, DT_AUDIO, L"", 0x202},
                   {L"Mono Note Priority", DR_IN, DT_ENUM, L"3", 0x2},
                   {L"Polyphony", DR_IN, DT_INT, L"6", 0x2100},
                   {L"Polyphony Reserve", DR_IN, DT_INT, L"3", 0x2100},
                   {L"Polyphony Mode", DR_IN, DT_ENUM, L"-1", 0x2000},
                   {L"Voice/Active", DR_IN, DT_FLOAT, L"", kVoicePin},
                   {L"Portamento Rate", DR_IN, DT_ENUM, L"", 0},
                   {L"Auto Glide", DR_IN, DT_ENUM, L"", 0},
                   {L"MIDI Out", DR_OUT, DT_MIDI, L"", 0x100},
                   {L"Voice/Gate", DR_IN, DT_FLOAT, L"", kVoicePin},
                   {L"Voice/Trigger", DR_IN, DT_FLOAT, L"", kVoicePin},
                   {L"Voice/VelocityKeyOn", DR_IN, DT_FLOAT, L"", kVoicePin},
                   {L"Voice/Pitch", DR_IN, DT_FLOAT, L"", kVoicePin},
                   {L"Voice/Aftertouch", DR_IN, DT_FLOAT, L"", kVoicePin},
                   {L"Voice/VirtualVoiceId", DR_IN, DT_INT, L"", kVoicePin},
                   {L"Bender", DR_IN, DT_FLOAT, L"", kHostPin},
                   {L"Voice/PortamentoEnable", DR_IN, DT_FLOAT, L"", kVoicePin},
                   {L"HoldPedal", DR_IN, DT_FLOAT, L"", kHostPin},
                   {L"SostenutoPedal", DR_IN, DT_FLOAT, L"", kVoicePin}}},
        EntryCase{"ZV MIDICVRedirect",
                  L"ZV MIDICVRedirect",
                  0x100,
                  0,
                  0,
                  {{L"MIDI In", DR_IN, DT_MIDI, L"", 0},
                   {L"Channel", DR_IN, DT_ENUM, L"-1", 0x2},
                   {L"MIDI Out", DR_OUT, DT_MIDI, L"", 0x100}}},
        EntryCase{"KeyBoard",
                  L"KeyBoard",
                  384 | 0x1000,
                  464,
                  144,
                  {{L"Channel", DR_IN, DT_ENUM, L"", kChannelPin}, {L"MIDI Out", DR_OUT, DT_MIDI, L"", 0}}},
        EntryCase{"Trigger to MIDI",
                  L"Trigger to MIDI",
                  kSignalModule,
                  484,
                  144,
                  {{L"Gate", DR_IN, DT_AUDIO, L"", kIn},
                   {L"Pitch", DR_IN, DT_AUDIO, L"5", kIn},
                   {L"Velocity", DR_IN, DT_AUDIO, L"5", kIn},
                   {L"Channel", DR_IN, DT_ENUM, L"", kChannelPin},
                   {L"MIDI Out", DR_OUT, DT_MIDI, L"", 0},
                   {L"Freq Scale", DR_IN, DT_ENUM, L"", kMinimised}}}),
    caseName<EntryCase>);

// The logic, counter and envelope modules: audio pins only.
std::vector<PinRow> gatePins()
{
    // The output is pin 0 and the input follows it. The input's 0x49 is made of 0x40, 0x8 and 0x1.
    // Five gates share this list; "NOT Gate" cannot, since its input comes first and carries kIn
    // alone.
    return {{L"Output", DR_OUT, DT_AUDIO, L"", 0}, {L"Input", DR_IN, DT_AUDIO, L"", 0x49}};
}

// Used by both step counters, which must keep the same pins while their name and group numbers
// differ (525 and 325 against 493 and 32829). Unlike the outputs of the other logic modules, Out
// carries the flag 0x8.
std::vector<PinRow> counterPins()
{
    return {{L"Clock", DR_IN, DT_AUDIO, L"", kIn},
            {L"Reset", DR_IN, DT_AUDIO, L"", kIn},
            {L"Out", DR_OUT, DT_AUDIO, L"", 0x8}};
}

// The first five entries differ only in their name and name number, so a mix-up between two gates
// shows in that number and nowhere else. In "ADSR" the empty Attack default stands for 0, in
// contrast to the other five inputs, which have a value.
INSTANTIATE_TEST_SUITE_P(
    LogicModules, BuiltinEntries,
    testing::Values(
        EntryCase{"NOR Gate", L"NOR Gate", kSignalModule, 357, 325, gatePins()},
        EntryCase{"NAND Gate", L"NAND Gate", kSignalModule, 455, 325, gatePins()},
        EntryCase{"XOR Gate", L"XOR Gate", kSignalModule, 454, 325, gatePins()},
        EntryCase{"OR Gate", L"OR Gate", kSignalModule, 453, 325, gatePins()},
        EntryCase{"AND Gate", L"AND Gate", kSignalModule, 452, 325, gatePins()},
        EntryCase{"NOT Gate",
                  L"NOT Gate",
                  kSignalModule,
                  456,
                  325,
                  {{L"Signal in", DR_IN, DT_AUDIO, L"", kIn}, {L"Signal Out", DR_OUT, DT_AUDIO, L"", 0}}},
        EntryCase{"Monostable",
                  L"Monostable",
                  kSignalModule,
                  489,
                  325,
                  {{L"Signal in", DR_IN, DT_AUDIO, L"", kIn},
                   {L"Pulse Length (ds)", DR_IN, DT_AUDIO, L"0.1", kIn},
                   {L"Signal Out", DR_OUT, DT_AUDIO, L"", 0}}},
        EntryCase{"Step Counter2", L"Step Counter2", kSignalModule, 525, 325, counterPins()},
        EntryCase{"Step Counter", L"Step Counter", kSignalModule, 493, 32829, counterPins()},
        EntryCase{"ADSR",
                  L"ADSR",
                  kSignalModule,
                  402,
                  144,
                  {{L"Gate", DR_IN, DT_AUDIO, L"1", kIn},
                   {L"Attack", DR_IN, DT_AUDIO, L"", kIn},
                   {L"Decay", DR_IN, DT_AUDIO, L"5", kIn},
                   {L"Sustain", DR_IN, DT_AUDIO, L"7", kIn},
                   {L"Release", DR_IN, DT_AUDIO, L"4", kIn},
                   {L"Overall Level", DR_IN, DT_AUDIO, L"1e+01", kIn}, // the registry's shortest text for 10
                   {L"Signal Out", DR_OUT, DT_AUDIO, L"", 0}}},
        EntryCase{"Sample and Hold",
                  L"Sample and Hold",
                  kSignalModule,
                  465,
                  144,
                  {{L"Audio", DR_IN, DT_AUDIO, L"8", kLinear},
                   {L"Hold", DR_IN, DT_AUDIO, L"8", kIn},
                   {L"Output", DR_OUT, DT_AUDIO, L"", 0}}}),
    caseName<EntryCase>);
// Panel controls and list modules.
constexpr int32_t kPanelControl = 0x180 | 0x1000;
// The same value as one of the module flags in kPanelControl, but this one is for pins; the two
// belong to separate masks and are not interchangeable.
constexpr int32_t kPrivate = 0x100;
// Marks the value output of each panel control below: Choice, Signal Out and Text Out. The plain
// list output of the converters must not have it.
constexpr int32_t kAutoConfigure = 0x2000000;
// Equals 0x10100 and is expected on the patchValue pin, which closes the list of each panel
// control here.
constexpr int32_t kParameter = 0x10000 | kPrivate;

// Puts the six pins common to the panel controls in front of the module's own, so the own pins
// start at index 6. For "Text Entry", with three of its own, Text Out is pin 6, patchValue is pin
// 8 and the list has nine rows.
std::vector<PinRow> panelPins(std::vector<PinRow> own)
{
    // The six rows must stay in this order, since they are matched against pins 0 to 5. All of
    // them have 0x100; 0x103 is kPrivate with kChannelPin, and 0x101 is kPrivate with kIn.
    std::vector<PinRow> pins = {{L"Channel", DR_IN, DT_ENUM, L"-1", 0x103},
                                {L"MIDI In", DR_IN, DT_MIDI, L"", kPrivate},
                                {L"MIDI Out", DR_OUT, DT_MIDI, L"", kPrivate},
                                {L"MIDI Controller ID", DR_IN, DT_ENUM, L"-1", 0x101},
                                {L"Ignore Program Change", DR_IN, DT_BOOL, L"", kPrivate},
                                {L"MIDI NRPN", DR_IN, DT_ENUM, L"", kPrivate}};
    // Appended, not inserted in front: the own pins take the indexes after the common ones, and
    // their order in the argument is kept.
    pins.insert(pins.end(), own.begin(), own.end());
    return pins;
}

// The last pin of the three list converters. "List Entry" writes its Choice output out instead,
// because that one has another name and the flag kAutoConfigure.
const PinRow kListOut{L"List Out", DR_OUT, DT_ENUM, L"", 0};

// A text pin keeps a default of 0: "Text Entry" expects L"0" on both Text Out and patchValue,
// where the numeric patchValue of "Slider" is empty. The data type of patchValue follows the
// control, being enum, float and text in turn. "ZV Int To List" takes an integer without flags,
// while the two voltage versions take audio with kLinear and differ from each other only in their
// id and string numbers.
INSTANTIATE_TEST_SUITE_P(
    PanelAndListModules, BuiltinEntries,
    testing::Values(EntryCase{"List Entry",
                              L"List Entry",
                              kPanelControl,
                              407,
                              32828,
                              panelPins({{L"Choice", DR_OUT, DT_ENUM, L"", kAutoConfigure},
                                         {L"Appearance", DR_IN, DT_ENUM, L"", kMinimised},
                                         {L"Show Title On Panel", DR_IN, DT_BOOL, L"1", kMinimised},
                                         {L"patchValue", DR_IN, DT_ENUM, L"", kParameter}})},
                    EntryCase{"Slider",
                              L"Slider",
                              kPanelControl,
                              405,
                              144,
                              panelPins({{L"Signal Out", DR_OUT, DT_AUDIO, L"", kAutoConfigure},
                                         {L"Lo Value", DR_IN, DT_FLOAT, L"", kPrivate},
                                         {L"Hi Value", DR_IN, DT_FLOAT, L"1e+01", kPrivate},
                                         {L"Appearance", DR_IN, DT_ENUM, L"1", kMinimised},
                                         {L"Show Readout", DR_IN, DT_BOOL, L"1", kMinimised},
                                         {L"Show Title On Panel", DR_IN, DT_BOOL, L"1", kMinimised},
                                         {L"patchValue", DR_IN, DT_FLOAT, L"", kParameter}})},
                    EntryCase{"Text Entry",
                              L"Text Entry",
                              kPanelControl,
                              406,
                              32828,
                              panelPins({{L"Text Out", DR_OUT, DT_TEXT, L"0", kAutoConfigure},
                                         {L"Show Title On Panel", DR_IN, DT_BOOL, L"1", kMinimised},
                                         {L"patchValue", DR_IN, DT_TEXT, L"0", kParameter}})},
                    EntryCase{"Voltage To List",
                              L"Voltage To List",
                              kSignalModule,
                              499,
                              144,
                              {{L"Signal in", DR_IN, DT_AUDIO, L"", kLinear}, kListOut}},
                    EntryCase{"Voltage To List2",
                              L"Voltage To List2",
                              kSignalModule,
                              487,
                              299,
                              {{L"Signal in", DR_IN, DT_AUDIO, L"", kLinear}, kListOut}},
                    EntryCase{"ZV Int To List",
                              L"ZV Int To List",
                              kSignalModule,
                              135,
                              299,
                              {{L"Signal in", DR_IN, DT_INT, L"", 0}, kListOut}}),
    caseName<EntryCase>);
} // namespace

namespace
{
// The sound sources and the file modules.
INSTANTIATE_TEST_SUITE_P(
    SoundSources, BuiltinEntries,
    testing::Values(
        EntryCase{"Oscillator",
                  L"Oscillator",
                  kSignalModule,
                  32819,
                  144,
                  {{L"Pitch", DR_IN, DT_AUDIO, L"5", kIn},
                   {L"Pulse Width", DR_IN, DT_AUDIO, L"5", kIn},
                   {L"Waveform", DR_IN, DT_ENUM, L"1", kIn},
                   {L"Audio Out", DR_OUT, DT_AUDIO, L"", 0},
                   {L"Sync", DR_IN, DT_AUDIO, L"", kIn},
                   {L"Phase Mod", DR_IN, DT_AUDIO, L"", kIn},
                   {L"Freq Scale", DR_IN, DT_ENUM, L"", kMinimised},
                   {L"PM Depth", DR_IN, DT_AUDIO, L"5", kIn},
                   {L"Smooth Peaks (Gibbs Effect)", DR_IN, DT_BOOL, L"1", kMinimised},
                   {L"Sync X-Fade (Anti Alias)", DR_IN, DT_BOOL, L"1", kMinimised}}},
        EntryCase{"Phase Dist Osc",
                  L"Phase Dist Osc",
                  kSignalModule,
                  32822,
                  32820,
                  {{L"Pitch", DR_IN, DT_AUDIO, L"5", kIn},
                   {L"Modulation Depth", DR_IN, DT_AUDIO, L"5", kIn},
                   {L"Audio Out", DR_OUT, DT_AUDIO, L"", 0},
                   {L"Wave1", DR_IN, DT_ENUM, L"", kIn},
                   {L"Wave2", DR_IN, DT_ENUM, L"", kIn},
                   {L"Freq Scale", DR_IN, DT_ENUM, L"", kMinimised}}},
        EntryCase{"random",
                  L"random",
                  kSignalModule,
                  148,
                  144,
                  {{L"Trigger in", DR_IN, DT_BOOL, L"1", kIn}, {L"Output", DR_OUT, DT_AUDIO, L"", 0}}},
        EntryCase{"Wave Player",
                  L"Wave Player",
                  kSignalModule,
                  522,
                  323,
                  {{L"Gate", DR_IN, DT_AUDIO, L"1e+01", kIn}, // 10, in the fewest digits that read back
                   {L"Pitch Shift", DR_IN, DT_AUDIO, L"5", kIn},
                   {L"Left Out", DR_OUT, DT_AUDIO, L"", 0},
                   {L"Right Out", DR_OUT, DT_AUDIO, L"", 0},
                   {L"File Name", DR_IN, DT_TEXT, L"Wavefile", 0x10}}},
        EntryCase{"Wave Recorder",
                  L"Wave Recorder",
                  kSignalModule,
                  523,
                  323,
                  {{L"Left (Mono)", DR_IN, DT_AUDIO, L"", kLinear},
                   {L"Right", DR_IN, DT_AUDIO, L"", kLinear},
                   {L"File Name", DR_IN, DT_TEXT, L"Wavefile", 0x10},
                   {L"Format", DR_IN, DT_ENUM, L"", kMinimised},
                   {L"Time Limit", DR_IN, DT_DOUBLE, L"4", kMinimised},
                   {L"Play Wavefile", DR_IN, DT_BOOL, L"", kMinimised | 0x100},
                   {L"Report Stats", DR_IN, DT_BOOL, L"", kMinimised}}}),
    caseName<EntryCase>);
} // namespace
