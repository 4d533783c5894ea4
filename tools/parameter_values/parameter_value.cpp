/*
 * Turns command-line text into a checked parameter value and back into text. parseParameterValue
 * trims the input and either matches it against the value texts or reads a number, its unit and
 * its range; each refusal comes back as a ParsedValue with its error filled, not as an exception.
 * readNumber is the one number reader here, shared with unitOfValueText and numbersIn, and
 * numberText writes what it can read back. Nothing is kept between calls.
 */
#include "tools/parameter_values/parameter_value.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace vt_tools
{
namespace
{
std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Compares byte by byte, so only the case of single-byte letters is ignored. The casts matter:
// std::tolower is undefined for a negative char.
bool sameLetters(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A number at the start of `text` (C format whatever the locale, a leading
// '+' allowed); the characters it took, 0 for none.
size_t readNumber(const std::string& text, size_t from, double& value)
{
    // The count returned is taken from `from`, so a skipped '+' is included: "+3 dB" gives 2.
    size_t at = from;
    if (at < text.size() && text[at] == '+')
        ++at;
    const char* begin = text.data() + at;
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    // from_chars also accepts "inf" and "nan", which are refused here, and "+-5" would otherwise
    // pass as -5. `value` may have been written even when 0 is returned. Reading *begin is valid
    // because a successful parse took at least one character.
    if (error != std::errc() || !std::isfinite(value) || (at > from && *begin == '-'))
        return 0;
    return static_cast<size_t>(end - text.data()) - from;
}

std::string rangeText(const ParameterDescription& p)
{
    std::string s = numberText(p.lowest) + " to " + numberText(p.highest);
    return p.unit.empty() ? s : s + " " + p.unit;
}

std::string textsJoined(const std::vector<std::string>& texts)
{
    std::string s;
    for (const auto& t : texts)
        s += (s.empty() ? "" : ", ") + t;
    return s;
}

ParsedValue refused(const ParameterDescription& p, const std::string& why)
{
    return {0.0, "parameter '" + p.name + "': " + why};
}
} // namespace

bool ParameterDescription::isSwitch() const
{
    // The order counts: off must be step 0 and on step 1, which parseParameterValue relies on when
    // it returns 0 or 1 for the other spellings.
    return texts.size() == 2 && sameLetters(texts[0], "off") && sameLetters(texts[1], "on");
}

ParsedValue parseParameterValue(const ParameterDescription& p, const std::string& text)
{
    const std::string value = trimmed(text);
    if (p.isChoice())
    {
        // The step is the index of the first matching text: "s" among "a", "s", "m" gives 1.
        for (size_t i = 0; i < p.texts.size(); ++i)
            if (sameLetters(value, p.texts[i]))
                return {static_cast<double>(i), {}};
        if (p.isSwitch())
        {
            for (const char* on : {"true", "1"})
                if (sameLetters(value, on))
                    return {1.0, {}};
            for (const char* off : {"false", "0"})
                if (sameLetters(value, off))
                    return {0.0, {}};
        }
        return refused(p, "'" + text + "' is none of " + textsJoined(p.texts));
    }

    double number = 0.0;
    const size_t used = readNumber(value, 0, number);
    if (used == 0)
        return refused(p, "'" + text + "' is not a number (it takes " + rangeText(p) + ")");
    // For "-1 dB" the number takes 2 characters and "dB" remains. A bare number passes, but a
    // parameter without a unit refuses anything after it.
    const std::string unit = trimmed(value.substr(used));
    if (!unit.empty() && (p.unit.empty() || !sameLetters(unit, p.unit)))
        return refused(p, "'" + text + "' is not in " + (p.unit.empty() ? "its units (it has none)" : p.unit));
    // The ends read from texts may be rounded in their last digit.
    const double slack = 1e-9 * std::max(1.0, p.highest - p.lowest);
    // For a range of -60 to 12 the slack is 7.2e-8, so 12.00000001 passes and the clamp below
    // brings it back to 12, while 12.1 is refused.
    if (number < p.lowest - slack || number > p.highest + slack)
        return refused(p, "'" + text + "' is outside " + rangeText(p));
    return {std::clamp(number, p.lowest, p.highest), {}};
}

std::string unitOfValueText(const std::string& text)
{
    const std::string t = trimmed(text);
    double ignored = 0.0;
    const size_t used = readNumber(t, 0, ignored);
    if (used == 0)
        return {};
    const std::string rest = trimmed(t.substr(used));
    // In "100% / 0.0%" the rest is "% / 0.0%", whose spaces make it no unit.
    const bool word = !rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) {
        return std::isalpha(static_cast<unsigned char>(c)) || c == '%';
    });
    return word ? rest : std::string();
}

std::vector<double> numbersIn(const std::string& text)
{
    std::vector<double> numbers;
    for (size_t at = 0; at < text.size();)
    {
        const char c = text[at];
        // A sign or point only starts a number when a digit or point follows. "10-20" therefore
        // gives 10 and -20, since the first read stops at the '-'.
        const bool starts = std::isdigit(static_cast<unsigned char>(c)) ||
                            ((c == '-' || c == '+' || c == '.') && at + 1 < text.size() &&
                             (std::isdigit(static_cast<unsigned char>(text[at + 1])) || text[at + 1] == '.'));
        double value = 0.0;
        const size_t used = starts ? readNumber(text, at, value) : 0;
        if (used > 0)
        {
            numbers.push_back(value);
            at += used;
        }
        else
            ++at;
    }
    return numbers;
}

std::string numberText(double value)
{
    char buffer[64];
    // Negative zero compares equal to 0.0 and is replaced, so that "-0" is never printed.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value == 0.0 ? 0.0 : value);
    return error == std::errc() ? std::string(buffer, end) : std::string("nan");
}

std::string listLine(const ParameterDescription& p, size_t nameWidth)
{
    std::string line = p.name;
    // Pads to two spaces past the widest name; a name longer than nameWidth is kept whole.
    line.resize(std::max(nameWidth, p.name.size()) + 2, ' ');
    return line + (p.isChoice() ? textsJoined(p.texts) : rangeText(p));
}
} // namespace vt_tools
