/*
 * Passes MIDI between one port and several by an integer choice, and registers the value and MIDI
 * switches at load. Each MIDI switch makes its repeated pins in open, then tests every message
 * against the current choice. When the choice changes, the side being left gets All Notes Off;
 * previousChoice starts at -1, so the first update sends none.
 */
#include "modules/sdk/switch.h"

#include "modules/link_anchors.h"
#include "modules/sdk/sdk_registration.h"

// The host's count includes the two fixed pins, so 5 pins give 3. No host, a failed call or a
// count of 2 or less gives 0.
int32_t switches::repeatedPinCount(MpPluginBase& module)
{
    zmpi::IMpPinIterator* iterator = nullptr;
    if (!module.host || module.host->createPinIterator(&iterator) != zmpi::MP_OK || !iterator)
        return 0;
    int32_t count = 0;
    iterator->getCount(count);
    iterator->release();
    return count > 2 ? count - 2 : 0;
}

SwitchMidiToOne::SwitchMidiToOne()
{
    initializePin(choice);
    initializePin(output);
}

int32_t SwitchMidiToOne::open()
{
    switches::makeRepeatedPins(*this, inputs);
    return MpBase2::open();
}

// Without the test for a negative choice, -1 would match pin 1 and -2 pin 0.
void SwitchMidiToOne::onMidiMessage(int32_t pin, const uint8_t* data, int32_t size)
{
    // Only the chosen input is heard (pin 2 is Choice 0).
    if (pin - 2 == choice.value && choice.value >= 0)
        output.send(data, size, -1);
}

void SwitchMidiToOne::onSetPins()
{
    if (!choice.updated)
        return;
    // Notes started through the previous input would hang.
    if (previousChoice >= 0)
        output.send(switches::allNotesOff, static_cast<int32_t>(sizeof(switches::allNotesOff)), -1);
    previousChoice = choice.value;
}

SwitchOneToMidi::SwitchOneToMidi()
{
    initializePin(choice);
    initializePin(input);
}

int32_t SwitchOneToMidi::open()
{
    switches::makeRepeatedPins(*this, outputs);
    return MpBase2::open();
}

void SwitchOneToMidi::onMidiMessage(int32_t, const uint8_t* data, int32_t size)
{
    const int32_t c = choice.value;
    if (c >= 0 && c < static_cast<int32_t>(outputs.size()))
        outputs[static_cast<size_t>(c)]->send(data, size, -1);
}

void SwitchOneToMidi::onSetPins()
{
    if (!choice.updated)
        return;
    // Notes held on the old output would hang, as their note-offs now go elsewhere. The stored
    // choice may be out of range, hence the check.
    const int32_t p = previousChoice;
    if (p >= 0 && p < static_cast<int32_t>(outputs.size()))
        outputs[static_cast<size_t>(p)]->send(switches::allNotesOff, static_cast<int32_t>(sizeof(switches::allNotesOff)),
                                              -1);
    previousChoice = choice.value;
}

std::span<const zvsdk::ModuleEntry> zvsdk::switchModules()
{
    // Static storage keeps the returned span valid after the call.
    static constexpr ModuleEntry entries[] = {
        entry<SwitchManyToOne<float>>(L"ZV Switch > (Float)"),
        entry<SwitchManyToOne<int32_t>>(L"ZV Switch > (Int)"),
        entry<SwitchManyToOne<bool>>(L"ZV Switch > (Bool)"),
        entry<SwitchManyToOne<MpBlob>>(L"ZV Switch > (Blob)"),
        entry<SwitchManyToOne<std::wstring>>(L"ZV Switch > (Text)"),
        entry<SwitchOneToMany<float>>(L"ZV Switch < (Float)"),
        entry<SwitchOneToMany<int32_t>>(L"ZV Switch < (Int)"),
        entry<SwitchOneToMany<bool>>(L"ZV Switch < (Bool)"),
        entry<SwitchOneToMany<MpBlob>>(L"ZV Switch < (Blob)"),
        entry<SwitchOneToMany<std::wstring>>(L"ZV Switch < (Text)"),
        entry<SwitchMidiToOne>(L"ZV Switch > (MIDI)"),
        entry<SwitchOneToMidi>(L"ZV Switch < (MIDI)"),
    };
    return entries;
}

namespace
{
// At load, before any patch is built.
[[maybe_unused]] const bool registered = zvsdk::registerModules(zvsdk::switchModules());
} // namespace

// Empty: a reference to it makes the linker keep this object file from a static library, and with
// it the registration above.
void zv_static_library_init_Switch() {}
