/*
 * Answers questions about host controls from one constant table, in which a control's number is
 * also its row index, and from five 64-bit masks that hold one bit per number. Text goes through
 * StringToHostControl to a number, and that number then selects a row or a mask bit in the other
 * functions. Automation ids pack a controller type and a number into one integer and can be
 * searched backwards to a name. Nothing here changes after it is built, so calls may come in any
 * order. A new control needs its row at the right place and its bit in each mask that applies.
 */
#include "engine/host_controls.h"

#include "engine/midi_defs.h"

#include <iterator>
#include <unordered_map>

namespace
{
// Kept outside the packed ids so that a reverse search can tell "no id" from an id whose number is
// 0.
constexpr int32_t kNoAutomation = -1;

// The type goes to bits 24 and up, the number to the bits below. For HoldPedal the number 64 gives
// a low part of 0x000040; without a number the low part is 0.
constexpr int32_t automation(int32_t type, int32_t number = 0)
{
    return (type << 24) | number;
}

// Types whose number stands in bits 16 to 23.
constexpr int32_t voiceNumbered(int32_t type, int32_t number)
{
    // The low 16 bits stay 0. Voice/UserControl0 has number 200, which becomes 0xC80000 below the
    // type byte; a number above 255 would run into the type.
    return (type << 24) | (number << 16);
}

// One row of the table. The rows are constant data, so pointers to them and to their names stay
// valid for the life of the program.
struct HostControlRow
{
    // Compared exactly, and also the spelling given back when a number is turned into text.
    const wchar_t* name;
    // Repeats the row's own index, which lets the compiler check the order of the rows below.
    HostControls number;
    EPlugDataType datatype;
    // A packed id from automation() or voiceNumbered(), or kNoAutomation.
    int32_t automation;
};

// Number 13 is a placeholder; its name keeps the place.
constexpr HostControlRow lookup[] = {
    {L"PatchCommands", HC_PATCH_COMMANDS, DT_INT, kNoAutomation},
    {L"MidiChannelIn", HC_MIDI_CHANNEL_IN, DT_INT, kNoAutomation},
    {L"ProgramNamesList", HC_PROGRAM_NAMES_LIST, DT_TEXT, kNoAutomation},
    {L"Program", HC_PROGRAM, DT_INT, kNoAutomation},
    {L"ProgramName", HC_PROGRAM_NAME, DT_TEXT, kNoAutomation},
    {L"Voice/Trigger", HC_VOICE_TRIGGER, DT_FLOAT, automation(ControllerType::VoiceTrigger)},
    {L"Voice/Gate", HC_VOICE_GATE, DT_FLOAT, automation(ControllerType::VoiceGate)},
    {L"Voice/Pitch", HC_VOICE_PITCH, DT_FLOAT, automation(ControllerType::VoicePitch)},
    {L"Voice/VelocityKeyOn", HC_VOICE_VELOCITY_KEY_ON, DT_FLOAT, automation(ControllerType::VoiceVelocityKeyOn)},
    {L"Voice/VelocityKeyOff", HC_VOICE_VELOCITY_KEY_OFF, DT_FLOAT, automation(ControllerType::VoiceVelocityKeyOff)},
    {L"Voice/Aftertouch", HC_VOICE_AFTERTOUCH, DT_FLOAT, automation(ControllerType::VoiceAftertouch)},
    {L"Voice/VirtualVoiceId", HC_VOICE_VIRTUAL_VOICE_ID, DT_INT, automation(ControllerType::VoiceVirtualVoiceId)},
    {L"Voice/Active", HC_VOICE_ACTIVE, DT_FLOAT, automation(ControllerType::VoiceActive)},
    {L"XXXXXXXXXX", HC_PLACEHOLDER_13, DT_FLOAT, kNoAutomation},
    {L"VoiceAllocationMode", HC_VOICE_ALLOCATION_MODE, DT_INT, kNoAutomation},
    {L"Bender", HC_BENDER, DT_FLOAT, automation(ControllerType::Bender)},
    {L"HoldPedal", HC_HOLD_PEDAL, DT_FLOAT, automation(ControllerType::CC, 64)},
    {L"Channel Pressure", HC_CHANNEL_PRESSURE, DT_FLOAT, automation(ControllerType::ChannelPressure)},
    {L"Time/BPM", HC_TIME_BPM, DT_FLOAT, automation(ControllerType::BPM)},
    {L"Time/SongPosition", HC_TIME_SONG_POSITION, DT_FLOAT, automation(ControllerType::SongPosition)},
    {L"Time/TransportPlaying", HC_TIME_TRANSPORT_PLAYING, DT_BOOL, automation(ControllerType::TransportPlaying)},
    {L"Polyphony", HC_POLYPHONY, DT_INT, kNoAutomation},
    {L"ReserveVoices", HC_RESERVE_VOICES, DT_INT, kNoAutomation},
    {L"Oversampling/Rate", HC_OVERSAMPLING_RATE, DT_ENUM, kNoAutomation},
    {L"Oversampling/Filter", HC_OVERSAMPLING_FILTER, DT_ENUM, kNoAutomation},
    {L"User/Int0", HC_USER_INT0, DT_INT, kNoAutomation},
    {L"Time/BarStartPosition", HC_TIME_BAR_START_POSITION, DT_FLOAT, automation(ControllerType::BarStartPosition)},
    {L"Time/Timesignature/Numerator", HC_TIME_NUMERATOR, DT_INT, automation(ControllerType::TimeSignatureNumerator)},
    {L"Time/Timesignature/Denominator", HC_TIME_DENOMINATOR, DT_INT, automation(ControllerType::TimeSignatureDenominator)},
    {L"Voice/Volume", HC_VOICE_VOLUME, DT_FLOAT, voiceNumbered(ControllerType::VoiceNoteExpression, 0)},
    {L"Voice/Pan", HC_VOICE_PAN, DT_FLOAT, voiceNumbered(ControllerType::VoiceNoteExpression, 1)},
    {L"Voice/Bender", HC_VOICE_BENDER, DT_FLOAT, voiceNumbered(ControllerType::VoiceNoteExpression, 2)},
    {L"Voice/Vibrato", HC_VOICE_VIBRATO, DT_FLOAT, voiceNumbered(ControllerType::VoiceNoteExpression, 3)},
    {L"Voice/Expression", HC_VOICE_EXPRESSION, DT_FLOAT, voiceNumbered(ControllerType::VoiceNoteExpression, 4)},
    {L"Voice/Brightness", HC_VOICE_BRIGHTNESS, DT_FLOAT, voiceNumbered(ControllerType::VoiceNoteExpression, 5)},
    {L"Voice/UserControl0", HC_VOICE_USER_CONTROL0, DT_FLOAT, voiceNumbered(ControllerType::VoiceNoteExpression, 200)},
    {L"Voice/UserControl1", HC_VOICE_USER_CONTROL1, DT_FLOAT, voiceNumbered(ControllerType::VoiceNoteExpression, 201)},
    {L"Voice/UserControl2", HC_VOICE_USER_CONTROL2, DT_FLOAT, voiceNumbered(ControllerType::VoiceNoteExpression, 202)},
    {L"Voice/PortamentoEnable", HC_VOICE_PORTAMENTO_ENABLE, DT_FLOAT, voiceNumbered(ControllerType::VoiceNoteControl, 20)},
    {L"SnapModulation", HC_SNAP_MODULATION, DT_INT, kNoAutomation},
    {L"Portamento", HC_PORTAMENTO, DT_FLOAT, automation(ControllerType::CC, 5)},
    {L"Voice/GlideStartPitch", HC_VOICE_GLIDE_START_PITCH, DT_FLOAT, automation(ControllerType::VoiceGlideStartPitch)},
    {L"BenderRange", HC_BENDER_RANGE, DT_FLOAT, automation(ControllerType::RPN)},
    {L"SubPatchCommands", HC_SUB_PATCH_COMMANDS, DT_INT, kNoAutomation},
    {L"Processor/OfflineRenderMode", HC_PROCESSOR_OFFLINE_RENDER_MODE, DT_ENUM, kNoAutomation},
    {L"User/Int1", HC_USER_INT1, DT_INT, kNoAutomation},
    {L"User/Int2", HC_USER_INT2, DT_INT, kNoAutomation},
    {L"User/Int3", HC_USER_INT3, DT_INT, kNoAutomation},
    {L"User/Int4", HC_USER_INT4, DT_INT, kNoAutomation},
    {L"PatchCables", HC_PATCH_CABLES, DT_BLOB, kNoAutomation},
    {L"Processor/SilenceOptimisation", HC_SILENCE_OPTIMISATION, DT_BOOL, kNoAutomation},
    {L"ProgramCategory", HC_PROGRAM_CATEGORY, DT_TEXT, kNoAutomation},
    {L"ProgramCategoriesList", HC_PROGRAM_CATEGORIES_LIST, DT_TEXT, kNoAutomation},
    {L"MpeMode", HC_MPE_MODE, DT_ENUM, kNoAutomation},
    {L"Presets/ProgramModified", HC_PROGRAM_MODIFIED, DT_BOOL, kNoAutomation},
    {L"Presets/CanUndo", HC_CAN_UNDO, DT_BOOL, kNoAutomation},
    {L"Presets/CanRedo", HC_CAN_REDO, DT_BOOL, kNoAutomation},
    {L"Processor/ClearTails", HC_CLEAR_TAILS, DT_INT, kNoAutomation},
    {L"Processor/DiagnosticFlags", HC_DIAGNOSTIC_FLAGS, DT_INT, kNoAutomation},
    {L"Processor/Offline", HC_PROCESSOR_OFFLINE, DT_BOOL, kNoAutomation},
    {L"Process/Bypass", HC_BYPASS, DT_BOOL, kNoAutomation},
    {L"Plugin/UIScale", HC_UI_SCALE, DT_FLOAT, kNoAutomation},
    {L"SostenutoPedal", HC_SOSTENUTO_PEDAL, DT_FLOAT, automation(ControllerType::CC, 66)},
};

// A row added without raising kHostControlCount, or the reverse, stops the build. The range checks
// below rely on this count to stay inside the table.
static_assert(std::size(lookup) == kHostControlCount);
// Counting rows is not enough, since two swapped rows would keep the count and yet give each
// control the other's name and datatype. This walks the table at compile time and demands that row
// i carries number i, for example HC_BENDER, 15, at index 15.
static_assert([] {
    for (int32_t i = 0; i < kHostControlCount; ++i)
    {
        if (lookup[i].number != i)
            return false;
    }
    return true;
}());

// The one place where a number becomes a row. HC_NONE is -1 and so gives null like any other
// number out of range; callers test for null and return their own "none" value.
const HostControlRow* row(int32_t hostControl)
{
    if (hostControl < 0 || hostControl >= kHostControlCount)
        return nullptr;
    // Direct indexing, with no search, is right only because of the order asserted above.
    return &lookup[hostControl];
}

// Extra names that are accepted on input only. "Time/Numerator" gives 27, but asking for the name
// of 27 gives "Time/Timesignature/Numerator".
const std::unordered_map<std::wstring, HostControls>& alternateSpellings()
{
    // Function-local, so lookups from other static initialisers find it built.
    static const std::unordered_map<std::wstring, HostControls> ZMPI2_alternate_spellings{
        {L"Time/Numerator", HC_TIME_NUMERATOR},
        {L"Time/Denominator", HC_TIME_DENOMINATOR},
    };
    return ZMPI2_alternate_spellings;
}

// The 1 must be 64 bits wide before it is shifted: numbers run to 62, and shifting a 32-bit value
// that far is undefined.
constexpr uint64_t bit(HostControls hostControl)
{
    return uint64_t{1} << hostControl;
}

// Both ends are included. From HC_VOICE_TRIGGER, 5, to HC_VOICE_ACTIVE, 12, it sets eight bits,
// 0x1FE0. Spans follow the numbers, so anything numbered between the two ends is taken in too.
constexpr uint64_t span(HostControls first, HostControls last)
{
    uint64_t mask = 0;
    // Counts in int32_t because an unscoped enum has no built-in increment.
    for (int32_t i = first; i <= last; ++i)
        mask |= uint64_t{1} << i;
    return mask;
}

// Numbers 23, 24 and 39. None of them is in the voice container set below, so no control attaches
// to both.
constexpr uint64_t kAttachesToParentContainer =
    bit(HC_OVERSAMPLING_RATE) | bit(HC_OVERSAMPLING_FILTER) | bit(HC_SNAP_MODULATION);

// Numbers 5 to 12, 14 to 17, 21, 22, 29 to 38, 40 to 42 and 62. The spans stop short of the
// placeholder 13 and of 39, which belongs to the parent set. Controls in neither set, such as
// tempo at 18, get false from both predicates.
constexpr uint64_t kAttachesToVoiceContainer =
    span(HC_VOICE_TRIGGER, HC_VOICE_ACTIVE) | span(HC_VOICE_ALLOCATION_MODE, HC_CHANNEL_PRESSURE)
    | bit(HC_POLYPHONY) | bit(HC_RESERVE_VOICES) | span(HC_VOICE_VOLUME, HC_VOICE_PORTAMENTO_ENABLE)
    | span(HC_PORTAMENTO, HC_BENDER_RANGE) | bit(HC_SOSTENUTO_PEDAL);

// Each member is also in the voice container set. Of the span 40 to 42 used there only the middle
// one, the glide start pitch, is held per voice; Portamento and BenderRange are not.
constexpr uint64_t kPolyphonic = span(HC_VOICE_TRIGGER, HC_VOICE_ACTIVE)
                                 | span(HC_VOICE_VOLUME, HC_VOICE_PORTAMENTO_ENABLE)
                                 | bit(HC_VOICE_GLIDE_START_PITCH) | bit(HC_SOSTENUTO_PEDAL);

// Numbers 14 and 40. Both attach to the voice container and neither is on the direct path.
constexpr uint64_t kAffectsVoiceAllocation = bit(HC_VOICE_ALLOCATION_MODE) | bit(HC_PORTAMENTO);

// The first span ends at 10 to leave out Voice/VirtualVoiceId, 11, and Voice/Active, 12, is then
// added by itself. Being polyphonic is not the condition: Bender, HoldPedal, Channel Pressure and
// BenderRange are here without being per voice.
constexpr uint64_t kDirectPath =
    span(HC_VOICE_TRIGGER, HC_VOICE_AFTERTOUCH) | bit(HC_VOICE_ACTIVE) | span(HC_BENDER, HC_CHANNEL_PRESSURE)
    | span(HC_VOICE_VOLUME, HC_VOICE_PORTAMENTO_ENABLE) | bit(HC_VOICE_GLIDE_START_PITCH)
    | bit(HC_BENDER_RANGE) | bit(HC_SOSTENUTO_PEDAL);

// Membership test shared by the five predicates.
bool inSet(uint64_t set, int32_t hostControl)
{
    // The range tests must come first, because && then skips the shift for a negative number or
    // one of 64 and more, where shifting would be undefined.
    return hostControl >= 0 && hostControl < kHostControlCount && ((set >> hostControl) & 1u) != 0;
}
} // namespace

// Tries the table before the alternate spellings, so a table name wins if both should ever hold
// the same text. The placeholder's name is an ordinary entry and gives 13.
HostControls StringToHostControl(const std::wstring& name)
{
    if (name.empty())
        return HC_NONE;

    // A linear scan, comparing up to 63 names; an unknown name costs the whole scan and then a
    // hash lookup.
    for (const auto& r : lookup)
    {
        if (name == r.name)
            return r.number;
    }

    const auto& spellings = alternateSpellings();
    const auto it = spellings.find(name);
    return it == spellings.end() ? HC_NONE : it->second;
}

// DT_NONE stands for a number without a row.
EPlugDataType GetHostControlDatatype(int32_t hostControl)
{
    const auto* r = row(hostControl);
    return r ? r->datatype : DT_NONE;
}

// Builds a new string on each call, so the result does not depend on the table but may allocate.
std::wstring GetHostControlName(int32_t hostControl)
{
    const auto* r = row(hostControl);
    return r ? std::wstring(r->name) : std::wstring();
}

// Returns the id still packed; the type is read from bits 24 and up.
int32_t GetHostControlAutomation(int32_t hostControl)
{
    const auto* r = row(hostControl);
    return r ? r->automation : kNoAutomation;
}

// Reverse of GetHostControlAutomation. The whole id must match, type and number together:
// controller 5 finds Portamento and controller 66 SostenutoPedal, while a controller number
// without a row gives empty text.
std::wstring GetHostControlNameByAutomation(int32_t automationId)
{
    // -1 marks the rows without an id; it names none of them.
    if (automationId == kNoAutomation)
        return {};

    // Runs in number order, so if two rows shared an id the lower number would be named.
    for (const auto& r : lookup)
    {
        if (r.automation == automationId)
            return r.name;
    }
    return {};
}

// True for the two oversampling controls and SnapModulation.
bool AttachesToParentContainer(int32_t hostControl)
{
    return inSet(kAttachesToParentContainer, hostControl);
}

// False does not mean that the parent container serves it; ask AttachesToParentContainer for that.
bool AttachesToVoiceContainer(int32_t hostControl)
{
    return inSet(kAttachesToVoiceContainer, hostControl);
}

// Per-voice storage only; it does not tell how the value travels, which is
// isDirectPathHostControl's answer.
bool HostControlisPolyphonic(int32_t hostControl)
{
    return inSet(kPolyphonic, hostControl);
}

// True for VoiceAllocationMode and Portamento alone.
bool AffectsVoiceAllocation(int32_t hostControl)
{
    return inSet(kAffectsVoiceAllocation, hostControl);
}

// True only for controls for which AttachesToVoiceContainer is true as well.
bool isDirectPathHostControl(int32_t hostControl)
{
    return inSet(kDirectPath, hostControl);
}
