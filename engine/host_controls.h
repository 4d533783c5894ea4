#pragma once
// Host controls: values the engine or the host supplies to a patch (voice
// gate and pitch, tempo and transport, polyphony, oversampling, program
// names ...). A parameter or pin binds to one by its number, which is stored
// in patches and module XML.

#include "sdk/core/plug_data_type.h"

#include <cstdint>
#include <string>

enum HostControls : int32_t
{
    HC_NONE = -1,
    HC_PATCH_COMMANDS = 0,
    HC_MIDI_CHANNEL_IN = 1,
    HC_PROGRAM_NAMES_LIST = 2,
    HC_PROGRAM = 3,
    HC_PROGRAM_NAME = 4,
    HC_VOICE_TRIGGER = 5,
    HC_VOICE_GATE = 6,
    HC_VOICE_PITCH = 7,
    HC_VOICE_VELOCITY_KEY_ON = 8,
    HC_VOICE_VELOCITY_KEY_OFF = 9,
    HC_VOICE_AFTERTOUCH = 10,
    HC_VOICE_VIRTUAL_VOICE_ID = 11,
    HC_VOICE_ACTIVE = 12,
    HC_PLACEHOLDER_13 = 13, // a placeholder row, named "XXXXXXXXXX"
    HC_VOICE_ALLOCATION_MODE = 14,
    HC_BENDER = 15,
    HC_HOLD_PEDAL = 16,
    HC_CHANNEL_PRESSURE = 17,
    HC_TIME_BPM = 18,
    HC_TIME_SONG_POSITION = 19,
    HC_TIME_TRANSPORT_PLAYING = 20,
    HC_POLYPHONY = 21,
    HC_RESERVE_VOICES = 22,
    HC_OVERSAMPLING_RATE = 23,
    HC_OVERSAMPLING_FILTER = 24,
    HC_USER_INT0 = 25,
    HC_TIME_BAR_START_POSITION = 26,
    HC_TIME_NUMERATOR = 27,
    HC_TIME_DENOMINATOR = 28,
    HC_VOICE_VOLUME = 29,
    HC_VOICE_PAN = 30,
    HC_VOICE_BENDER = 31,
    HC_VOICE_VIBRATO = 32,
    HC_VOICE_EXPRESSION = 33,
    HC_VOICE_BRIGHTNESS = 34,
    HC_VOICE_USER_CONTROL0 = 35,
    HC_VOICE_USER_CONTROL1 = 36,
    HC_VOICE_USER_CONTROL2 = 37,
    HC_VOICE_PORTAMENTO_ENABLE = 38,
    HC_SNAP_MODULATION = 39,
    HC_PORTAMENTO = 40,
    HC_VOICE_GLIDE_START_PITCH = 41,
    HC_BENDER_RANGE = 42,
    HC_SUB_PATCH_COMMANDS = 43,
    HC_PROCESSOR_OFFLINE_RENDER_MODE = 44,
    HC_USER_INT1 = 45,
    HC_USER_INT2 = 46,
    HC_USER_INT3 = 47,
    HC_USER_INT4 = 48,
    HC_PATCH_CABLES = 49,
    HC_SILENCE_OPTIMISATION = 50,
    HC_PROGRAM_CATEGORY = 51,
    HC_PROGRAM_CATEGORIES_LIST = 52,
    HC_MPE_MODE = 53,
    HC_PROGRAM_MODIFIED = 54,
    HC_CAN_UNDO = 55,
    HC_CAN_REDO = 56,
    HC_CLEAR_TAILS = 57,
    HC_DIAGNOSTIC_FLAGS = 58,
    HC_PROCESSOR_OFFLINE = 59,
    HC_BYPASS = 60,
    HC_UI_SCALE = 61,
    HC_SOSTENUTO_PEDAL = 62,
};

inline constexpr int32_t kHostControlCount = 63;

// The number of the host control with exactly that name (case matters), also
// under its alternate spellings "Time/Numerator" and "Time/Denominator";
// HC_NONE for empty or unknown names.
HostControls StringToHostControl(const std::wstring& name);

// Every lookup and predicate takes any number: outside 0 to 62 they give
// DT_NONE, empty text, -1 or false.
EPlugDataType GetHostControlDatatype(int32_t hostControl);
std::wstring GetHostControlName(int32_t hostControl);
// Controller type in the top byte, a number below it; -1 when none.
int32_t GetHostControlAutomation(int32_t hostControl);
// The name of the first host control with that automation id; empty text when
// none has it (-1, "no automation id", included).
std::wstring GetHostControlNameByAutomation(int32_t automationId);

// Served by a parameter of the container's own patch manager.
bool AttachesToParentContainer(int32_t hostControl);
// Served by the patch manager of the container that controls the voices.
bool AttachesToVoiceContainer(int32_t hostControl);
// The value is held per voice.
bool HostControlisPolyphonic(int32_t hostControl);
// A change concerns the voice allocator.
bool AffectsVoiceAllocation(int32_t hostControl);
// The value goes straight to the voices' pins rather than through a parameter.
bool isDirectPathHostControl(int32_t hostControl);
