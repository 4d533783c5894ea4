#pragma once
// The one datatype numbering shared by pins, parameters, module descriptions,
// presets and queue messages. The numbers are stored in files and messages.

#include <cstdint>

enum EPlugDataType : int32_t
{
    DT_NONE = -1,
    DT_ENUM = 0,
    DT_TEXT = 1,         // wide text, 32-bit characters
    DT_MIDI = 2,
    DT_DOUBLE = 3,
    DT_BOOL = 4,
    DT_AUDIO = 5,
    DT_FLOAT = 6,
    // 7 is not assigned
    DT_INT = 8,
    DT_INT64 = 9,
    DT_BLOB = 10,
    DT_STRUCT = 11,
    DT_STRING_UTF8 = 12,
    DT_OBJECT = 13,
};

// Which field of a parameter a message or observer call concerns.
enum class ParameterFieldType : int32_t
{
    Value = 0,
    ShortName = 1,
    MenuItems = 3,
    MenuSelection = 4,
    RangeMinimum = 5,
    RangeMaximum = 6,
    EnumList = 7,
    FileExtension = 8,
    IgnoreProgramChange = 9,
    Private = 10,
    Automation = 11,
    AutomationSysex = 12,
    Default = 13,
    Grab = 14,
    Normalized = 15,
    Hint = 17,
};
