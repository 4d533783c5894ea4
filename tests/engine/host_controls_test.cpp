/*
 * Checks the host control table from both directions: number to name, datatype and automation id,
 * then name or automation id back to the row. kTable is written out by hand, not derived from the
 * engine, so a renumbered, renamed or retyped control fails here. The remaining suites feed small
 * case structs to a single lookup or predicate; each struct's name becomes the test's label, and
 * its other fields hold the input and the expected answer.
 */
#include "engine/host_controls.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <set>

#include "tools/test_support/case_names.h"

namespace
{
// The two ends of the int32_t range serve as control numbers and ids that no row can hold, so a
// lookup that checks its range on one side only is caught.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// Evaluated during static initialisation, in whatever order relative to the
// table's own file: the lookups must already work.
const HostControls numeratorAtStartUp = StringToHostControl(L"Time/Numerator");
// Number 62 is the last row and the other start-up lookup uses an alternate spelling, so between
// them they need the full table and the extra names to be ready before main.
// UsableFromStaticInitialisers reads both results later.
const std::wstring nameAtStartUp = GetHostControlName(HC_SOSTENUTO_PEDAL);

// The number is spelled out beside the enumerator on purpose: if an enumerator were inserted in
// the middle, all later ones would shift, and only a literal number shows that.
struct Row
{
    int32_t number;
    HostControls enumerator;
    const wchar_t* name;
    EPlugDataType datatype;
    // -1 means the control has no automation id. Many rows share it, so it can't be used to find a
    // row.
    int32_t automation;
};

// These numbers, names, datatypes and ids are stored in patches, module XML
// and parameter descriptions.
const Row kTable[] = {
    {0, HC_PATCH_COMMANDS, L"PatchCommands", DT_INT, -1},
    {1, HC_MIDI_CHANNEL_IN, L"MidiChannelIn", DT_INT, -1},
    {2, HC_PROGRAM_NAMES_LIST, L"ProgramNamesList", DT_TEXT, -1},
    {3, HC_PROGRAM, L"Program", DT_INT, -1},
    {4, HC_PROGRAM_NAME, L"ProgramName", DT_TEXT, -1},
    {5, HC_VOICE_TRIGGER, L"Voice/Trigger", DT_FLOAT, 0x18000000},
    {6, HC_VOICE_GATE, L"Voice/Gate", DT_FLOAT, 0x14000000},
    {7, HC_VOICE_PITCH, L"Voice/Pitch", DT_FLOAT, 0x13000000},
    {8, HC_VOICE_VELOCITY_KEY_ON, L"Voice/VelocityKeyOn", DT_FLOAT, 0x15000000},
    {9, HC_VOICE_VELOCITY_KEY_OFF, L"Voice/VelocityKeyOff", DT_FLOAT, 0x16000000},
    {10, HC_VOICE_AFTERTOUCH, L"Voice/Aftertouch", DT_FLOAT, 0x17000000},
    {11, HC_VOICE_VIRTUAL_VOICE_ID, L"Voice/VirtualVoiceId", DT_INT, 0x1B000000},
    {12, HC_VOICE_ACTIVE, L"Voice/Active", DT_FLOAT, 0x19000000},
    {13, HC_PLACEHOLDER_13, L"XXXXXXXXXX", DT_FLOAT, -1},
    {14, HC_VOICE_ALLOCATION_MODE, L"VoiceAllocationMode", DT_INT, -1},
    {15, HC_BENDER, L"Bender", DT_FLOAT, 0x06000000},
    {16, HC_HOLD_PEDAL, L"HoldPedal", DT_FLOAT, 0x02000040},
    {17, HC_CHANNEL_PRESSURE, L"Channel Pressure", DT_FLOAT, 0x07000000},
    {18, HC_TIME_BPM, L"Time/BPM", DT_FLOAT, 0x08000000},
    {19, HC_TIME_SONG_POSITION, L"Time/SongPosition", DT_FLOAT, 0x0A000000},
    {20, HC_TIME_TRANSPORT_PLAYING, L"Time/TransportPlaying", DT_BOOL, 0x09000000},
    {21, HC_POLYPHONY, L"Polyphony", DT_INT, -1},
    {22, HC_RESERVE_VOICES, L"ReserveVoices", DT_INT, -1},
    {23, HC_OVERSAMPLING_RATE, L"Oversampling/Rate", DT_ENUM, -1},
    {24, HC_OVERSAMPLING_FILTER, L"Oversampling/Filter", DT_ENUM, -1},
    {25, HC_USER_INT0, L"User/Int0", DT_INT, -1},
    {26, HC_TIME_BAR_START_POSITION, L"Time/BarStartPosition", DT_FLOAT, 0x1C000000},
    {27, HC_TIME_NUMERATOR, L"Time/Timesignature/Numerator", DT_INT, 0x1D000000},
    {28, HC_TIME_DENOMINATOR, L"Time/Timesignature/Denominator", DT_INT, 0x1E000000},
    {29, HC_VOICE_VOLUME, L"Voice/Volume", DT_FLOAT, 0x1F000000},
    {30, HC_VOICE_PAN, L"Voice/Pan", DT_FLOAT, 0x1F010000},
    {31, HC_VOICE_BENDER, L"Voice/Bender", DT_FLOAT, 0x1F020000},
    {32, HC_VOICE_VIBRATO, L"Voice/Vibrato", DT_FLOAT, 0x1F030000},
    {33, HC_VOICE_EXPRESSION, L"Voice/Expression", DT_FLOAT, 0x1F040000},
    {34, HC_VOICE_BRIGHTNESS, L"Voice/Brightness", DT_FLOAT, 0x1F050000},
    {35, HC_VOICE_USER_CONTROL0, L"Voice/UserControl0", DT_FLOAT, 0x1FC80000},
    {36, HC_VOICE_USER_CONTROL1, L"Voice/UserControl1", DT_FLOAT, 0x1FC90000},
    {37, HC_VOICE_USER_CONTROL2, L"Voice/UserControl2", DT_FLOAT, 0x1FCA0000},
    {38, HC_VOICE_PORTAMENTO_ENABLE, L"Voice/PortamentoEnable", DT_FLOAT, 0x1A140000},
    {39, HC_SNAP_MODULATION, L"SnapModulation", DT_INT, -1},
    {40, HC_PORTAMENTO, L"Portamento", DT_FLOAT, 0x02000005},
    {41, HC_VOICE_GLIDE_START_PITCH, L"Voice/GlideStartPitch", DT_FLOAT, 0x12000000},
    {42, HC_BENDER_RANGE, L"BenderRange", DT_FLOAT, 0x03000000},
    {43, HC_SUB_PATCH_COMMANDS, L"SubPatchCommands", DT_INT, -1},
    {44, HC_PROCESSOR_OFFLINE_RENDER_MODE, L"Processor/OfflineRenderMode", DT_ENUM, -1},
    {45, HC_USER_INT1, L"User/Int1", DT_INT, -1},
    {46, HC_USER_INT2, L"User/Int2", DT_INT, -1},
    {47, HC_USER_INT3, L"User/Int3", DT_INT, -1},
    {48, HC_USER_INT4, L"User/Int4", DT_INT, -1},
    {49, HC_PATCH_CABLES, L"PatchCables", DT_BLOB, -1},
    {50, HC_SILENCE_OPTIMISATION, L"Processor/SilenceOptimisation", DT_BOOL, -1},
    {51, HC_PROGRAM_CATEGORY, L"ProgramCategory", DT_TEXT, -1},
    {52, HC_PROGRAM_CATEGORIES_LIST, L"ProgramCategoriesList", DT_TEXT, -1},
    {53, HC_MPE_MODE, L"MpeMode", DT_ENUM, -1},
    {54, HC_PROGRAM_MODIFIED, L"Presets/ProgramModified", DT_BOOL, -1},
    {55, HC_CAN_UNDO, L"Presets/CanUndo", DT_BOOL, -1},
    {56, HC_CAN_REDO, L"Presets/CanRedo", DT_BOOL, -1},
    {57, HC_CLEAR_TAILS, L"Processor/ClearTails", DT_INT, -1},
    {58, HC_DIAGNOSTIC_FLAGS, L"Processor/DiagnosticFlags", DT_INT, -1},
    {59, HC_PROCESSOR_OFFLINE, L"Processor/Offline", DT_BOOL, -1},
    {60, HC_BYPASS, L"Process/Bypass", DT_BOOL, -1},
    {61, HC_UI_SCALE, L"Plugin/UIScale", DT_FLOAT, -1},
    {62, HC_SOSTENUTO_PEDAL, L"SostenutoPedal", DT_FLOAT, 0x02000042},
};

// Walks the table in step with the engine's numbering and asks each lookup about the same row,
// then goes back from name to enumerator. The way back only works if names are unique, which the
// placeholder row 13 must obey too.
TEST(HostControlTable, EveryRowAnswersItsNameDatatypeAndAutomation)
{
    // Has to be an ASSERT and come first: the loop runs to kHostControlCount and indexes kTable,
    // so a larger engine count would read past the end of the array.
    ASSERT_EQ(std::size(kTable), static_cast<std::size_t>(kHostControlCount));
    for (int32_t i = 0; i < kHostControlCount; ++i)
    {
        const Row& row = kTable[i];
        SCOPED_TRACE(row.number);
        // A row's position must equal its number. A missing, repeated or swapped row stops the
        // test here, before the wrong rows are compared.
        ASSERT_EQ(row.number, i);
        EXPECT_EQ(row.enumerator, row.number);
        EXPECT_EQ(GetHostControlName(row.number), row.name);
        EXPECT_EQ(GetHostControlDatatype(row.number), row.datatype);
        EXPECT_EQ(GetHostControlAutomation(row.number), row.automation);
        EXPECT_EQ(StringToHostControl(row.name), row.enumerator);
        // Rows without an id are skipped because looking up -1 yields an empty name. For the
        // others this also proves the ids unique, since a shared id could name only one of its
        // rows.
        if (row.automation != -1)
        {
            EXPECT_EQ(GetHostControlNameByAutomation(row.automation), row.name);
        }
    }
}

// 63 is the first number past the last row and -1 the one just before the first. Unknown numbers
// get quiet fallbacks, not errors. The automation fallback is also what a known control without an
// id returns, so -1 alone doesn't tell a caller that the number was invalid.
TEST(HostControlTable, NumbersOutsideTheTableGiveFallbacks)
{
    for (const int32_t number : {-1, -2, 63, 64, kMin, kMax})
    {
        SCOPED_TRACE(number);
        EXPECT_EQ(GetHostControlDatatype(number), DT_NONE);
        EXPECT_EQ(GetHostControlName(number), L"");
        EXPECT_EQ(GetHostControlAutomation(number), -1);
    }
}

TEST(HostControlTable, UsableFromStaticInitialisers)
{
    EXPECT_EQ(numeratorAtStartUp, HC_TIME_NUMERATOR);
    EXPECT_EQ(nameAtStartUp, L"SostenutoPedal");
}

struct NameCase
{
    const char* name;
    // A std::wstring, not a pointer, so that a case can carry a NUL inside. The embedded_nul case
    // is 12 characters long: the ten of Voice/Gate, a NUL and an x. A comparison that stopped at
    // the NUL would wrongly match Voice/Gate.
    std::wstring text;
    HostControls number;
    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
};

class HostControlByName : public ::testing::TestWithParam<NameCase> {};

// The comparison is exact in case, blanks and length. Two controls also answer to a shorter
// spelling: Time/Numerator and Time/Timesignature/Numerator both give HC_TIME_NUMERATOR, and the
// short form is just as strict about case.
TEST_P(HostControlByName, MatchesExactlyOrByAlternateSpelling)
{
    EXPECT_EQ(StringToHostControl(GetParam().text), GetParam().number);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostControlByName,
    ::testing::Values(
        NameCase{"exact", L"Voice/Gate", HC_VOICE_GATE},
        NameCase{"case_matters", L"voice/gate", HC_NONE},
        NameCase{"trailing_space", L"Voice/Gate ", HC_NONE},
        NameCase{"prefix_only", L"Voice/", HC_NONE},
        NameCase{"embedded_nul", std::wstring(L"Voice/Gate\0x", 12), HC_NONE},
        NameCase{"name_with_blank", L"Channel Pressure", HC_CHANNEL_PRESSURE},
        NameCase{"name_without_blank", L"ChannelPressure", HC_NONE},
        NameCase{"alternate_numerator", L"Time/Numerator", HC_TIME_NUMERATOR},
        NameCase{"alternate_denominator", L"Time/Denominator", HC_TIME_DENOMINATOR},
        NameCase{"table_numerator", L"Time/Timesignature/Numerator", HC_TIME_NUMERATOR},
        NameCase{"alternate_case_matters", L"time/numerator", HC_NONE},
        NameCase{"placeholder_name", L"XXXXXXXXXX", HC_PLACEHOLDER_13},
        NameCase{"empty", L"", HC_NONE}),
    caseName<NameCase>);

struct AutomationCase
{
    const char* name;
    int32_t automation;
    // Empty when no row carries the id.
    std::wstring hostControl;
    friend void PrintTo(const AutomationCase& c, std::ostream* os) { *os << c.name; }
};

class HostControlByAutomation : public ::testing::TestWithParam<AutomationCase> {};

// The whole id must match. 0x1F010000 finds Voice/Pan, but 0x1F010005, which differs only in its
// low bits, finds nothing; callers must clear such bits themselves before asking.
TEST_P(HostControlByAutomation, FindsTheRowWithThatId)
{
    EXPECT_EQ(GetHostControlNameByAutomation(GetParam().automation), GetParam().hostControl);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostControlByAutomation,
    ::testing::Values(AutomationCase{"hold_pedal", 0x02000040, L"HoldPedal"},
                      AutomationCase{"sostenuto", 0x02000042, L"SostenutoPedal"},
                      AutomationCase{"voice_pan", 0x1F010000, L"Voice/Pan"},
                      AutomationCase{"voice_bits_not_matched", 0x1F010005, L""},
                      AutomationCase{"unused_controller", 0x02000041, L""},
                      AutomationCase{"zero", 0, L""},
                      // -1 marks "no id"; it must not name the first such row.
                      AutomationCase{"none_names_nothing", -1, L""},
                      AutomationCase{"int32_min", kMin, L""}),
    caseName<AutomationCase>);

struct PredicateCase
{
    const char* name;
    bool (*predicate)(int32_t);
    // The complete set of numbers for which the predicate is true; any number left out is expected
    // to be false.
    std::set<int32_t> members;
    friend void PrintTo(const PredicateCase& c, std::ostream* os) { *os << c.name; }
};

// Expands spans into a set, with both ends included. {{5, 12}, {14, 17}} gives eight plus four
// numbers and leaves 13 out; a single number is written as {62, 62}. Overlapping spans merge, and
// a span whose first exceeds its last adds nothing.
std::set<int32_t> numbers(std::initializer_list<std::pair<int32_t, int32_t>> spans)
{
    std::set<int32_t> result;
    for (const auto& [first, last] : spans)
    {
        for (int32_t n = first; n <= last; ++n)
            result.insert(n);
    }
    return result;
}

class HostControlPredicate : public ::testing::TestWithParam<PredicateCase> {};

TEST_P(HostControlPredicate, HoldsForExactlyItsNumbers)
{
    const auto& c = GetParam();
    // Sweeps past both ends of the table, 0 to 62, so a span that is one too long or too short
    // shows up, as does a negative number let through.
    for (int32_t n = -5; n <= 70; ++n)
        EXPECT_EQ(c.predicate(n), c.members.count(n) == 1) << n;
    // Predicates must answer false for far-off numbers as well, so callers need no range check of
    // their own.
    for (const int32_t n : {kMin, kMax, 64, 127, 255})
        EXPECT_FALSE(c.predicate(n)) << n;
}

// The sets overlap without nesting neatly, so one can't be derived from another: 11 is polyphonic
// but not on the direct path, and 40 affects voice allocation without being polyphonic. The
// placeholder 13 is in none of them.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostControlPredicate,
    ::testing::Values(
        PredicateCase{"attaches_to_parent_container", AttachesToParentContainer, numbers({{23, 24}, {39, 39}})},
        PredicateCase{"attaches_to_voice_container", AttachesToVoiceContainer,
                      numbers({{5, 12}, {14, 17}, {21, 22}, {29, 38}, {40, 42}, {62, 62}})},
        PredicateCase{"polyphonic", HostControlisPolyphonic, numbers({{5, 12}, {29, 38}, {41, 41}, {62, 62}})},
        PredicateCase{"affects_voice_allocation", AffectsVoiceAllocation, numbers({{14, 14}, {40, 40}})},
        PredicateCase{"direct_path", isDirectPathHostControl,
                      numbers({{5, 10}, {12, 12}, {15, 17}, {29, 38}, {41, 42}, {62, 62}})}),
    caseName<PredicateCase>);
} // namespace
