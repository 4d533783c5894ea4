#include "sdk/text/it_enum_list.h"

#include "sdk/text/c_number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace
{
// White space as the C library classifies it in the "C" locale.
bool isCSpace(wchar_t c)
{
    return c == L' ' || (c >= L'\t' && c <= L'\r');
}

// The C library's wide-text-to-long parse, kept to its low 32 bits. Items are
// parts of a std::wstring, so the text runs to that string's terminator.
int32_t parseLong(const wchar_t* text, int32_t base)
{
    return static_cast<int32_t>(static_cast<uint32_t>(c_number_text::parseLong(text, base)));
}

std::wstring decimal(int32_t v)
{
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), v);
    return std::wstring(buffer, result.ptr);
}

void trim(std::wstring& s)
{
    std::size_t first = 0;
    while (first < s.size() && isCSpace(s[first]))
        ++first;
    s.erase(0, first);
    std::size_t last = s.size();
    while (last > 0 && isCSpace(s[last - 1]))
        --last;
    s.resize(last);
}

// Wrapping increment: long or extreme lists must not overflow into undefined
// behaviour.
int32_t increment(int32_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(v) + 1u);
}

bool isRangeText(const std::wstring& listText)
{
    return listText.starts_with(L"range");
}
} // namespace

it_enum_list::it_enum_list(const std::wstring& listText)
    : listText_(listText)
    , isRange_(isRangeText(listText))
{
    if (!isRange_)
        return;

    // The sixth character (a space) is skipped; "range" alone reads as 0,0.
    const std::wstring rest = listText_.size() > 6 ? listText_.substr(6) : std::wstring();
    lo_ = StringToInt(rest, 10);
    const auto comma = rest.find(L',');
    hi_ = comma == std::wstring::npos ? lo_ : StringToInt(rest.substr(comma + 1), 10);
}

void it_enum_list::First()
{
    if (isRange_)
    {
        rangeCursor_ = int64_t{lo_} - 1;
        value = static_cast<int32_t>(rangeCursor_);
    }
    else
    {
        position_ = 0;
        value = -1;
    }
    index = -1;
    Next();
}

void it_enum_list::Next()
{
    index = increment(index);

    if (isRange_)
    {
        setRangeCursor(rangeCursor_ + 1);
        if (rangeCursor_ > hi_)
            index = -1;
        return;
    }

    value = increment(value);

    auto comma = listText_.find(L',', position_);
    std::wstring item;
    if (comma != std::wstring::npos)
    {
        item = listText_.substr(position_, comma - position_);
    }
    else if (position_ < listText_.size())
    {
        item = listText_.substr(position_);
        comma = listText_.size();
    }
    else
    {
        index = -1;
        return;
    }

    const auto equals = item.find(L'=');
    if (equals != std::wstring::npos)
    {
        value = parseLong(item.c_str() + equals + 1, 10);
        item.resize(equals);
    }
    text = std::move(item);
    position_ = comma + 1;
    trim(text);
}

int32_t it_enum_list::size() const
{
    if (isRange_)
    {
        const int64_t span = int64_t{hi_} - int64_t{lo_};
        const int64_t count = (span < 0 ? -span : span) + 1;
        return static_cast<int32_t>(std::min<int64_t>(count, std::numeric_limits<int32_t>::max()));
    }
    if (listText_.empty())
        return 0;
    return 1 + static_cast<int32_t>(std::count(listText_.begin() + 1, listText_.end(), L','));
}

void it_enum_list::setRangeCursor(int64_t cursor)
{
    rangeCursor_ = cursor;
    value = static_cast<int32_t>(cursor);
    text = decimal(value);
}

// The state a walk over a range list ends in: one past hi, or on lo when the
// range is descending (its first step already ends it).
bool it_enum_list::rangeEnd()
{
    setRangeCursor(std::max(int64_t{lo_}, int64_t{hi_} + 1));
    index = -1;
    return false;
}

bool it_enum_list::isSeparator() const
{
    if (text.size() < 4)
        return false;
    const wchar_t c = text[0];
    if (c != L'-' && c != L'<' && c != L'>' && c != L'|')
        return false;
    return text[1] == c && text[2] == c && text[3] == c;
}

bool it_enum_list::FindValue(int32_t wanted)
{
    // A range is positioned directly, in the same state a walk would leave;
    // its decimal texts are never separators.
    if (isRange_)
    {
        if (wanted < lo_ || wanted > hi_)
            return rangeEnd();
        setRangeCursor(wanted);
        index = static_cast<int32_t>(int64_t{wanted} - int64_t{lo_});
        return true;
    }

    for (First(); index != -1; Next())
    {
        if (value == wanted && !isSeparator())
            return true;
    }
    return false;
}

bool it_enum_list::FindIndex(int32_t wanted)
{
    if (isRange_)
    {
        const int64_t count = int64_t{hi_} - int64_t{lo_} + 1;
        if (wanted < 0 || wanted >= count)
            return rangeEnd();
        setRangeCursor(int64_t{lo_} + wanted);
        index = wanted;
        return true;
    }

    for (First(); index != -1; Next())
    {
        if (index == wanted)
        {
            if (!isSeparator())
                return true;
            // A separator at that index: walk on to the end, as a failed search.
        }
    }
    return false;
}

bool it_enum_list::IsValidValue(const std::wstring& listText, int32_t value)
{
    it_enum_list list(listText);
    return list.FindValue(value);
}

int32_t it_enum_list::ForceValidValue(const std::wstring& listText, int32_t value)
{
    it_enum_list list(listText);
    if (list.FindValue(value))
        return value;
    list.First();
    return list.index == -1 ? 0 : list.value;
}

int32_t it_enum_list::StringToInt(const std::wstring& text, int32_t base)
{
    return parseLong(text.c_str(), base);
}

std::wstring enum_get_substring(const std::wstring& listText, int32_t value)
{
    if (isRangeText(listText))
        return decimal(value);

    it_enum_list list(listText);
    if (list.FindValue(value))
        return list.text;
    return {};
}

bool enums_are_compatible(const std::wstring& a, const std::wstring& b)
{
    it_enum_list listA(a);
    it_enum_list listB(b);
    listA.First();
    listB.First();
    while (listA.index != -1 && listB.index != -1)
    {
        if (listA.value != listB.value)
            return false;
        listA.Next();
        listB.Next();
    }
    return listA.index == -1 && listB.index == -1;
}

int32_t get_enum_range_lo(const std::wstring& listText)
{
    it_enum_list list(listText);
    list.First();
    return list.index == -1 ? 0 : list.value;
}

int32_t get_enum_range_hi(const std::wstring& listText)
{
    it_enum_list list(listText);
    if (isRangeText(listText))
    {
        // The bound itself, also for a descending range that yields no item.
        return list.hi_;
    }

    int32_t last = 0;
    for (list.First(); list.index != -1; list.Next())
        last = list.value;
    return last;
}

float enum_to_normalised(const std::wstring& listText, int32_t value)
{
    it_enum_list list(listText);
    const int32_t n = list.size();
    if (n >= 2 && list.FindValue(value))
        return static_cast<float>(list.index) / static_cast<float>(n - 1);
    return 0.0f;
}

int32_t normalised_to_enum(const std::wstring& listText, float normalised)
{
    it_enum_list list(listText);
    const int32_t n = list.size();
    if (n == 0)
        return 0;

    const float position = std::round(normalised * static_cast<float>(n - 1)); // halves away from zero
    int32_t wanted;
    if (!(position >= 0.0f))
        wanted = -1; // negative, or not a number: the search fails
    else if (position >= static_cast<float>(n - 1))
        wanted = n - 1;
    else
        wanted = static_cast<int32_t>(position);

    list.FindIndex(wanted);
    return list.value;
}
