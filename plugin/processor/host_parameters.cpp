/*
 * Turns the description of a controller parameter into the JUCE parameter a host sees. The
 * datatype and the item list decide the kind: choice, bool or float. NormalisedChoiceParameter
 * keeps one relaxed atomic value on an evenly spaced grid from 0 to 1; its setter, index and text
 * lookups round to the nearest item alike, so they agree on which item a value means.
 */
#include "plugin/processor/host_parameters.h"

#include "sdk/core/vt_assert.h"
#include "sdk/text/it_enum_list.h"
#include "sdk/text/unicode_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

juce::String displayRealNumber3(float value, int /*maximumLength*/)
{
    const float a = std::fabs(value);
    // The unrounded magnitude picks the format: -12.34 shows as "-12.3", but 9.999 as "10.00".
    const char* format = a >= 100.0f ? "%.0f" : (a >= 10.0f ? "%.1f" : "%.2f");
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<double>(value));
    return text;
}

juce::AudioParameterFloatAttributes defaultFloatAttributes(int /*handle*/)
{
    return juce::AudioParameterFloatAttributes().withStringFromValueFunction(displayRealNumber3);
}

void readEnumItems(const std::wstring& enumList, std::vector<std::string>& texts, std::vector<int>& values)
{
    it_enum_list items(enumList);
    for (items.First(); items.index != -1; items.Next())
    {
        // Both lists grow in step, so a text and its value share a position; earlier contents are
        // kept.
        texts.push_back(FastUnicode::WStringToUtf8(items.text));
        values.push_back(items.value);
    }
}

juce::String hostParameterId(int index, bool forLv2)
{
    return (forLv2 ? "p" : "") + juce::String(index);
}

// Five items give a step of 0.25. The default is computed from `items`, which must therefore stay
// declared before it, as must the default before the stored value.
NormalisedChoiceParameter::NormalisedChoiceParameter(const juce::ParameterID& id, const juce::String& name,
                                                     const juce::StringArray& itemTexts, int defaultItem)
    : juce::RangedAudioParameter(id, name),
      items(itemTexts),
      range_(0.0f, 1.0f, itemTexts.size() > 1 ? 1.0f / static_cast<float>(itemTexts.size() - 1) : 1.0f),
      defaultValue_(valueOfItem(defaultItem)),
      value_(defaultValue_)
{
    VT_ASSERT(itemTexts.size() > 1);
}

float NormalisedChoiceParameter::valueOfItem(int item) const
{
    const int last = items.size() - 1;
    // Item 3 of five gives 3 / 4 = 0.75. A list with fewer than two items gives 0 instead of
    // dividing by zero.
    return last > 0 ? static_cast<float>(std::clamp(item, 0, last)) / static_cast<float>(last) : 0.0f;
}

int NormalisedChoiceParameter::getIndex() const
{
    const int last = std::max(items.size() - 1, 0);
    return std::clamp(static_cast<int>(std::lround(getValue() * static_cast<float>(last))), 0, last);
}

void NormalisedChoiceParameter::setValue(float newValue)
{
    // Stored as the item's own value, as a choice stores its item.
    const int last = std::max(items.size() - 1, 0);
    // With five items, 0.6 becomes 2.4, rounds to item 2 and is stored as 0.5.
    const int item = static_cast<int>(std::lround(std::clamp(newValue, 0.0f, 1.0f) * static_cast<float>(last)));
    value_.store(valueOfItem(item), std::memory_order_relaxed);
}

juce::String NormalisedChoiceParameter::getText(float value, int) const
{
    const int last = std::max(items.size() - 1, 0);
    return items[std::clamp(static_cast<int>(std::lround(std::clamp(value, 0.0f, 1.0f) * static_cast<float>(last))),
                            0, last)];
}

float NormalisedChoiceParameter::getValueForText(const juce::String& text) const
{
    // An unknown text has index -1 and selects the first item.
    return valueOfItem(std::max(items.indexOf(text), 0));
}

std::unique_ptr<juce::RangedAudioParameter> makeHostParameter(const juce::String& idText,
                                                              const HostParameterSource& source,
                                                              const AttributesFunction& attributes, bool forLv2)
{
    const juce::ParameterID id(idText, 1);
    const juce::String name = juce::String::fromUTF8(source.name.c_str());
    const bool isInt = source.datatype == DT_INT || source.datatype == DT_INT64;
    if (isInt && !source.items.empty())
    {
        juce::StringArray choices;
        for (const auto& text : source.items)
            choices.add(juce::String::fromUTF8(text.c_str()));
        int defaultChoice = 0;
        // Compares values, not positions: with values 10, 20, 30 and a stored 20 the default is
        // position 1.
        for (size_t i = 0; i < source.itemValues.size(); ++i)
            if (source.itemValues[i] == source.currentItemValue)
                defaultChoice = static_cast<int>(i);
        // A single item stays an ordinary choice, since the normalised one asserts at least two.
        if (forLv2 && choices.size() > 1)
            return std::make_unique<NormalisedChoiceParameter>(id, name, choices, defaultChoice);
        return std::make_unique<juce::AudioParameterChoice>(id, name, choices, defaultChoice);
    }
    if (source.datatype == DT_BOOL)
        return std::make_unique<juce::AudioParameterBool>(id, name, source.currentReal >= 0.5);

    // Ints without items also end up here. The ends may come in falling order, so they are sorted;
    // interval 0 means no snapping, and the default is passed in real units.
    const auto lo = static_cast<float>(source.lowest);
    const auto hi = static_cast<float>(source.highest);
    const juce::NormalisableRange<float> range(std::min(lo, hi), std::max(lo, hi), 0.0f, 1.0f, false);
    const auto textAttributes = attributes ? attributes(source.handle) : defaultFloatAttributes(source.handle);
    return std::make_unique<juce::AudioParameterFloat>(id, name, range, static_cast<float>(source.currentReal),
                                                       textAttributes);
}
