#pragma once
// MIDI controller definitions: the controller types in the top byte of an
// automation id, the names of the 128 continuous controllers and the 14-bit
// controller value helpers.

#include <cstdint>
#include <string>

// Controller types, stored in bits 24 to 31 of an automation id. The low 24
// bits are a number within the type: the controller number for CC; for
// VoiceNoteControl and VoiceNoteExpression the number sits in bits 16 to 23.
struct ControllerType
{
    enum : int32_t
    {
        CC = 2,
        RPN = 3,
        NRPN = 4,
        SysEx = 5,
        Bender = 6,
        ChannelPressure = 7,
        BPM = 8,
        TransportPlaying = 9,
        SongPosition = 10,
        // From here on the types are per voice.
        VoiceGlideStartPitch = 18,
        VoicePitch = 19,
        VoiceGate = 20,
        VoiceVelocityKeyOn = 21,
        VoiceVelocityKeyOff = 22,
        VoiceAftertouch = 23,
        VoiceTrigger = 24,
        VoiceActive = 25,
        VoiceNoteControl = 26,
        VoiceVirtualVoiceId = 27,
        BarStartPosition = 28,
        TimeSignatureNumerator = 29,
        TimeSignatureDenominator = 30,
        VoiceNoteExpression = 31,
    };

    static constexpr bool isPolyphonic(int32_t type) noexcept { return type >= VoiceGlideStartPitch; }
};

// The MIDI controllers as an enum list: "<none>" = -1, then one item per
// controller number 0 to 127 whose value is that number.
extern const wchar_t CONTROLLER_ENUM_LIST[];

// The label of each controller number 0 to 127, taken from
// CONTROLLER_ENUM_LIST by init_controller_descriptions(). Empty until then:
// size() is 0 and every entry reads as empty text. Read-only; usable from
// static initialisers and from any thread.
class ControllerDescriptions
{
public:
    constexpr ControllerDescriptions() = default;

    // Empty text for numbers outside 0 to size() - 1.
    const std::wstring& operator[](int32_t controller) const;
    int32_t size() const;
};

extern const ControllerDescriptions CONTROLLER_DESCRIPTION;

// Fills CONTROLLER_DESCRIPTION once; later and concurrent calls wait for the
// first one and change nothing.
void init_controller_descriptions();

// Replace the low seven bits of a 14-bit controller value: the upper bits are
// kept (mask 0x3F80) and lsb is added.
void cntrl_update_lsb(uint16_t& value, int32_t lsb);
void cntrl_update_lsb(int16_t& value, int32_t lsb);

// Replace the high seven bits: msb << 7, ORed with the low seven bits of value.
void cntrl_update_msb(uint16_t& value, int32_t msb);
void cntrl_update_msb(int16_t& value, int32_t msb);

// A 14-bit controller value as 0 to 1: MSB 127 with LSB 0 (16256) is 1.0;
// higher and negative values are clamped.
float cntrl_to_fsample(int32_t value);
