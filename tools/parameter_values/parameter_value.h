#pragma once
// Parameter values as the command lines of vt-render, vt-host and vt-shot
// take them: a number in the parameter's own units, optionally followed by
// its unit ("-1", "-1 dB", "250ms"), or one of its value texts ("ON", "s").
// A value outside the parameter's range is refused, never clamped. Each tool
// describes its parameters from what it knows of them (the processor's own
// ranges, or a hosted plug-in's value texts) and applies the value itself.
// No JUCE here: vt-host builds against its own copy of it.

#include <string>
#include <vector>

namespace vt_tools
{
struct ParameterDescription
{
    std::string name; // as the host shows it
    // A choice or switch: its value texts, step by step. Empty for a
    // parameter with a range.
    std::vector<std::string> texts;
    // A parameter with a range, in its own units.
    double lowest = 0.0;
    double highest = 1.0;
    std::string unit; // "dB", "ms", "%" ... or empty

    bool isChoice() const { return !texts.empty(); }
    // Two steps shown as off and on: also "true", "false", "1", "0".
    bool isSwitch() const;
};

struct ParsedValue
{
    // A choice's step, or the number in the parameter's own units.
    double value = 0.0;
    // Empty when the text names a value; otherwise the line to show, which
    // names the parameter.
    std::string error;
    bool ok() const { return error.empty(); }
};

ParsedValue parseParameterValue(const ParameterDescription& parameter, const std::string& text);

// The unit a value text shows: the word after its number ("-6.0 dB" gives
// "dB", "50%" gives "%"); empty when nothing or more than a word follows.
std::string unitOfValueText(const std::string& text);

// The numbers a value text holds, in order ("100% / 0.0%" gives 100 and 0).
std::vector<double> numbersIn(const std::string& text);

// A number as the parsers read it back: the shortest text that does.
std::string numberText(double value);

// The line --list-params shows: the name, then its range and unit or its
// value texts.
std::string listLine(const ParameterDescription& parameter, size_t nameWidth);
} // namespace vt_tools
