#include "plugin/processor/host_parameters.h"

#include "sdk/text/it_enum_list.h"
#include "sdk/text/unicode_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

juce::String displayRealNumber3(float value, int /*maximumLength*/)
{
    const float a = std::fabs(value);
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
        texts.push_back(FastUnicode::WStringToUtf8(items.text));
        values.push_back(items.value);
    }
}

juce::String hostParameterId(int index, bool forLv2)
{
    return (forLv2 ? "p" : "") + juce::String(index);
}

std::unique_ptr<juce::RangedAudioParameter> makeHostParameter(const juce::String& idText,
                                                              const HostParameterSource& source,
                                                              const AttributesFunction& attributes)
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
        for (size_t i = 0; i < source.itemValues.size(); ++i)
            if (source.itemValues[i] == source.currentItemValue)
                defaultChoice = static_cast<int>(i);
        return std::make_unique<juce::AudioParameterChoice>(id, name, choices, defaultChoice);
    }
    if (source.datatype == DT_BOOL)
        return std::make_unique<juce::AudioParameterBool>(id, name, source.currentReal >= 0.5);

    const auto lo = static_cast<float>(source.lowest);
    const auto hi = static_cast<float>(source.highest);
    const juce::NormalisableRange<float> range(std::min(lo, hi), std::max(lo, hi), 0.0f, 1.0f, false);
    const auto textAttributes = attributes ? attributes(source.handle) : defaultFloatAttributes(source.handle);
    return std::make_unique<juce::AudioParameterFloat>(id, name, range, static_cast<float>(source.currentReal),
                                                       textAttributes);
}
