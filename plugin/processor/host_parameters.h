#pragma once
// The host parameters the processor publishes: one per host-visible
// controller parameter, identified by its position ("0", "1", ...).

#include "sdk/core/plug_data_type.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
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

// A choice whose values are its normalised values: the first item at 0, the
// last at 1, evenly between. JUCE's LV2 wrapper describes a choice's items
// by their normalised values but its range by its own values; for this
// parameter the two are the same numbers, so the value a host sends for an
// item selects that item. Any thread, never allocates, except the texts.
class NormalisedChoiceParameter final : public juce::RangedAudioParameter
{
public:
    NormalisedChoiceParameter(const juce::ParameterID& id, const juce::String& name, const juce::StringArray& items,
                              int defaultItem);

    int getIndex() const;
    const juce::StringArray items;

    float getValue() const override { return value_.load(std::memory_order_relaxed); }
    void setValue(float newValue) override;
    float getDefaultValue() const override { return defaultValue_; }
    int getNumSteps() const override { return items.size(); }
    bool isDiscrete() const override { return true; }
    juce::String getText(float value, int maximumLength) const override;
    float getValueForText(const juce::String& text) const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range_; }

private:
    float valueOfItem(int item) const;

    const juce::NormalisableRange<float> range_;
    const float defaultValue_;
    std::atomic<float> value_;
};

// The host parameter with identifier `id` and version hint 1:
// a choice for an int with items (default: the last item holding the stored
// value, else the first; for LV2 a NormalisedChoiceParameter), a bool for a
// bool (default: its current value), a float over the sorted range
// otherwise, its texts from `attributes`.
std::unique_ptr<juce::RangedAudioParameter> makeHostParameter(const juce::String& id, const HostParameterSource& source,
                                                              const AttributesFunction& attributes,
                                                              bool forLv2 = false);

// The texts of float parameters when the product gives none: "%.0f" from 100,
// "%.1f" from 10, else "%.2f".
juce::String displayRealNumber3(float value, int maximumLength);
juce::AudioParameterFloatAttributes defaultFloatAttributes(int handle);

// The items of an EnumList text, walked from its first to its last item.
void readEnumItems(const std::wstring& enumList, std::vector<std::string>& texts, std::vector<int>& values);
