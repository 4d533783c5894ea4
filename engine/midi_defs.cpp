/*
 * Turns the controller enum list into 128 labels and does the bit arithmetic for 14-bit controller
 * values. init_controller_descriptions parses the list once into function-local storage and then
 * sets a flag. The index operator and size() test that flag first, so a half-filled set of labels
 * is never visible. The update helpers change one seven-bit half of a value in place, and
 * cntrl_to_fsample scales a whole value.
 */
#include "engine/midi_defs.h"

#include "sdk/text/it_enum_list.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

// Constant data: initialised before any dynamic initialiser runs.
const wchar_t CONTROLLER_ENUM_LIST[] =
    L"<none>=-1,0 - Bank Select,1 - Mod Wheel,2 - Breath,3,4 - Foot pedal,5 - Portamento Time,"
    L"6 - Data Entry Slider,7 - Volume,8 - Balance,9,10 - Pan,11 - Expression,"
    L"12 - Effect 1 Control,13 - Effect 2 Control,14,15,16 - General Purpose Slider,"
    L"17 - General Purpose Slider,18 - General Purpose Slider,19 - General Purpose Slider,20,21,"
    L"22,23,24,25,26,27,28,29,30,31,32,33 - Mod Wheel LSB=33,34 - Breath LSB,35 - LSB,"
    L"36 - Foot LSB,37 - Portamento Time LSB,38 - Data Entry Slider LSB,39 - Volume LSB,"
    L"40 - Balance LSB,41,42 - Pan LSB=42,43 - Expression LSB,44 - Effect 1 LSB,"
    L"45 - Effect 2 LSB,46,47,48 - General Purpose LSB=48,49 - General Purpose LSB,"
    L"50 - General Purpose LSB,51 - General Purpose LSB,52,53,54,55,56,57,58,59,60,61,62,63,"
    L"64 - Hold Pedal=64,65 - Portamento,66 - Sustenuto,67 - Soft pedal,68 - Legato,"
    L"69 - Hold 2 Pedal,70 - Sound Variation,71 - Sound Timbre,72 - Release Time,"
    L"73 - Attack Time,74 - Sound Brightness,75 - Sound Control,76 - Sound Control,"
    L"77 - Sound Control,78 - Sound Control,79 - Sound Control,80 - General Purpose button,"
    L"81 - General Purpose button,82 - General Purpose button,83 - General Purpose button,84,85,"
    L"86,87,88 - Hires Velocity Prefix,89,90,91 - Effects Level,92 - Tremelo Level,"
    L"93 - Chorus Level,94 - Celeste level,95 - phaser level,96 - Data button Increment,"
    L"97 - data button decrement,98 - NRPN LO,98/99 - NRPN HI,100 - RPN LO,100/101 - RPN HI,"
    L"102=102,103,104,105,106,107,108,109,110,111,112,113,114,115,116,117,118,119,"
    L"120 - All sound off,121 - All controllers off,122 - local keybord on/off,"
    L"123 - All notes off,124 - Omni Off,125 - Omni on,126 - Monophonic,127 - Polyphonic";

// constinit makes compilation fail if this object should ever need dynamic initialisation, which
// would break its use from static initialisers.
constinit const ControllerDescriptions CONTROLLER_DESCRIPTION{};

namespace
{
constexpr int32_t kControllerCount = 128;

struct DescriptionStorage
{
    std::array<std::wstring, kControllerCount> texts;
    // Stored with release after the last text is written and loaded with acquire, so a reader that
    // sees true also sees the finished strings.
    std::atomic<bool> filled{false};
    std::once_flag once;
};

// Built on first use, so that static initialisers elsewhere may call in.
DescriptionStorage& descriptionStorage()
{
    static DescriptionStorage storage;
    return storage;
}

const std::wstring& emptyText()
{
    // A lasting object, because operator[] returns a reference even when there is no label.
    static const std::wstring empty;
    return empty;
}
} // namespace

const std::wstring& ControllerDescriptions::operator[](int32_t controller) const
{
    const auto& storage = descriptionStorage();
    if (controller < 0 || controller >= kControllerCount || !storage.filled.load(std::memory_order_acquire))
        return emptyText();
    return storage.texts[static_cast<std::size_t>(controller)];
}

int32_t ControllerDescriptions::size() const
{
    return descriptionStorage().filled.load(std::memory_order_acquire) ? kControllerCount : 0;
}

void init_controller_descriptions()
{
    auto& storage = descriptionStorage();
    std::call_once(storage.once, [&storage] {
        it_enum_list list(CONTROLLER_ENUM_LIST);
        for (list.First(); list.index != -1; list.Next())
        {
            // "<none>" (-1) has no slot.
            if (list.value >= 0 && list.value < kControllerCount)
                storage.texts[static_cast<std::size_t>(list.value)] = list.text;
        }
        storage.filled.store(true, std::memory_order_release);
    });
}

void cntrl_update_lsb(uint16_t& value, int32_t lsb)
{
    // With value 0x0085 and lsb 3 this gives 0x0080 + 3 = 0x0083. lsb is not masked, so one above
    // 127 would carry into the upper half.
    value = static_cast<uint16_t>((value & 0x3F80) + lsb);
}

void cntrl_update_lsb(int16_t& value, int32_t lsb)
{
    value = static_cast<int16_t>((value & 0x3F80) + lsb);
}

void cntrl_update_msb(uint16_t& value, int32_t msb)
{
    // With value 0x0085 and msb 2 this gives 0x0100 | 0x05 = 0x0105. An msb of 0 to 127 keeps the
    // result within 0x3FFF.
    value = static_cast<uint16_t>((static_cast<uint32_t>(msb) << 7) | (value & 0x7Fu));
}

void cntrl_update_msb(int16_t& value, int32_t msb)
{
    value = static_cast<int16_t>((static_cast<uint32_t>(msb) << 7) | (static_cast<uint32_t>(value) & 0x7Fu));
}

float cntrl_to_fsample(int32_t value)
{
    // The divisor is 127 << 7, so a controller that sends only its high byte still reaches full
    // scale. 16383 comes out near 1.008, hence the clamp.
    const float normalised = static_cast<float>(value) * (1.0f / 16256.0f);
    return std::clamp(normalised, 0.0f, 1.0f);
}
