#pragma once
// The host parameters the processor publishes: one per host-visible
// controller parameter, identified by its position ("0", "1", ...).

#include "sdk/core/plug_data_type.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A function from a parameter handle to the value-text settings of its float
// host parameter.
using AttributesFunction = std::function<juce::AudioParameterFloatAttributes(int handle)>;

// What a host parameter is made from: the controller parameter's datatype,
// item texts and values, real range and current real value.
struct HostParameterSource
{
    int handle = -1;
    std::string name;                  // UTF-8
    int datatype = DT_FLOAT;           // EPlugDataType number
    std::vector<std::string> items;    // item texts of the EnumList, in order
    std::vector<int> itemValues;       // their values
    double lowest = 0.0;               // normalisedToReal(0)
    double highest = 1.0;              // normalisedToReal(1)
    double currentReal = 0.0;          // getValueReal()
    int currentItemValue = 0;          // an int's stored value (the item's value, not its position)
};

// The identifier of host parameter `index`: its decimal text. LV2 names a
// parameter after its identifier in the plug-in's manifest, where a name may
// not begin with a digit (every "0".."9" would become the same "_"), so there
// the text gets a leading "p".
juce::String hostParameterId(int index, bool forLv2);

// The host parameter with identifier `id` and version hint 1:
// a choice for an int with items (default: the last item holding the stored
// value, else the first), a bool for a bool (default: its current value), a
// float over the sorted range otherwise, its texts from `attributes`.
std::unique_ptr<juce::RangedAudioParameter> makeHostParameter(const juce::String& id, const HostParameterSource& source,
                                                              const AttributesFunction& attributes);

// The texts of float parameters when the product gives none: "%.0f" from 100,
// "%.1f" from 10, else "%.2f".
juce::String displayRealNumber3(float value, int maximumLength);
juce::AudioParameterFloatAttributes defaultFloatAttributes(int handle);

// The items of an EnumList text, walked from its first to its last item.
void readEnumItems(const std::wstring& enumList, std::vector<std::string>& texts, std::vector<int>& values);
