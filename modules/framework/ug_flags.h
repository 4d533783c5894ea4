#pragma once
// Flag words of modules and plugs. The module word and the plug word reuse
// bit values with different meanings, so each has its own enum; the bits the
// engine core reads are the same numbers as its constants.

#include <cstdint>

#include "engine/event_processor.h"
#include "engine/zv_module.h"

// Bits of ug_base::flags.
enum ModuleFlag : int32_t
{
    MF_TIED_DYNAMIC_PLUGS = 0x1,     // dynamic plugs tied to plugs of another module
    MF_IO_MODULE = MF_TIED_DYNAMIC_PLUGS, // the container's "IO Mod" ties its plugs so
    MF_SILENCES_VOICES = 0x2,        // no voice mute in front of it
    MF_POLYPHONIC = 0x4,             // cloned per voice
    MF_VOICE_OUTPUT = 0x8,           // a voice's sound leaves the voice through its audio outputs
    MF_DOWNSTREAM = 0x10,            // downstream of a voice-controlled module
    MF_VOICE_SOURCE = 0x20,          // starts voices
    MF_VOICE_AGGREGATOR = 0x40,      // voices are summed here
    MF_SUSPENDED = 0x80,             // taken out of processing with its voice
    MF_OPEN = 0x100,
    MF_EXPANDED_INLINE = 0x200,      // container kept only as CPU parent
    MF_LEGACY_VOICE_MUTE = 0x400,
    MF_SUMS_INPUTS = 0x800,          // adders, voice combiners, VCAs, switches
    MF_MIDI_REDIRECTOR = 0x1000,
    MF_PATCH_AUTOMATOR = 0x2000,
    MF_PARAMETER_SETTER = 0x40000,
    MF_VOICES_END_DOWNSTREAM = 0x80000,
    MF_SINGLE_VOICE_SOURCE_LEVEL = 0x100000,
    MF_CLONES_VOICES = MF_SINGLE_VOICE_SOURCE_LEVEL, // a note source whose container clones voices
    MF_VOICE_ADDER = 0x200000,
    MF_DEFAULT_SETTER = 0x400000,
    MF_UPSTREAM_MARK = 0x800000,
    MF_NOT_SUSPENDED_WITH_VOICE = 0x8000000,
};

static_assert(MF_POLYPHONIC == UGF_POLYPHONIC);
static_assert(MF_SUSPENDED == UGF_SUSPENDED);
static_assert(MF_OPEN == UGF_OPEN);
static_assert(MF_EXPANDED_INLINE == UGF_NEVER_EXECUTES);

// Bits of UPlug::flags.
enum PlugFlag : int32_t
{
    UPF_POLYPHONY_PASSES = 0x2,     // unless the pin is a linear input
    UPF_DOWNSTREAM = 0x4,           // a polyphonic signal reaches it
    UPF_ADDER_INPUT = 0x10,         // new connections go to the adder
    UPF_PENDING_OUTPUT = 0x20,      // value or one-off to send when opened
    UPF_OWNS_STORAGE = 0x40,
    UPF_PARAMETER = 0x80,           // fed by the patch parameter setter
    UPF_HOST_CONTROL = 0x100,       // never takes a text default
    UPF_PER_VOICE_WATCHER = 0x400,  // watcher plug stored per voice
    UPF_SECONDARY_SETTER = 0x800,   // values sent one block later
    UPF_POLYPHONIC_SETTER_OUTPUT = 0x1000,
    UPF_CONTROL_VOLTAGE = 0x2000,
};

static_assert(UPF_PENDING_OUTPUT == PF_PENDING_CHANGE);
static_assert(UPF_PARAMETER == PF_PARAMETER);
static_assert(UPF_HOST_CONTROL == PF_HOST_CONTROL);
static_assert(UPF_PER_VOICE_WATCHER == PF_POLYPHONIC);
static_assert(UPF_SECONDARY_SETTER == PF_SECONDARY_SETTER);
static_assert(UPF_POLYPHONIC_SETTER_OUTPUT == PF_VOICE_HOST_CONTROL);

// Stream state of a plug; travels as events 101 (run) and 102 (the others).
enum state_type : uint8_t
{
    ST_STOP = 0,
    ST_ONE_OFF = 1,
    ST_RUN = 2,
};
