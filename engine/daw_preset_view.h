#pragma once
// The plug-in state as the engine applies it. The plug-in's `DawPreset`
// derives from this and adds the name, category, hash and its XML form.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sdk/core/plug_data_type.h"

struct paramValue
{
    std::vector<std::string> rawValues; // voice 0 first
    int32_t dataType = DT_FLOAT;
    int32_t MIDI = -1;
    std::wstring MIDI_SYSEX;
};

class DawPresetView
{
public:
    std::map<int32_t, paramValue> params; // by handle, ascending
    bool isInitPreset = false;
    bool ignoreProgramChangeActive = false;
};
