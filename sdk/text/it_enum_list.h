#pragma once
// Parser and walker of enum-list texts: "OFF,ON", "Off=0,2x=2,4x=4" or a
// numeric range "range 0,127". Parsing is lazy: each Next() reads one item.
//
// Not thread-safe; every user makes its own list object from the text.

#include <cstddef>
#include <cstdint>
#include <string>

class it_enum_list
{
public:
    explicit it_enum_list(const std::wstring& listText);

    // Positions on the first item (index -1 when there is none).
    void First();
    // Moves to the next item; index -1 at the end, and stays there.
    void Next();

    // The item count as judged from the text alone. It can differ from what
    // iteration yields ("a,b," counts 3, ",a" counts 1); callers rely on it.
    int32_t size() const;

    // Both leave the list at its end on failure, its value one past the last
    // item visited. Separator items never match.
    bool FindValue(int32_t value);
    bool FindIndex(int32_t index);

    static bool IsValidValue(const std::wstring& listText, int32_t value);
    // The value when it is in the list, else the first item's value
    // (separator or not), 0 for a list without items.
    static int32_t ForceValidValue(const std::wstring& listText, int32_t value);

    // Wide-text-to-long parse with C library semantics in the "C" locale
    // (leading white space, sign, base prefixes for base 0 and 16, saturation
    // at the 64-bit limits), keeping the low 32 bits. 0 when no number begins
    // the text or the base is not 0 or 2 to 36.
    static int32_t StringToInt(const std::wstring& text, int32_t base = 10);

    // The current item, read directly after First, Next, FindValue, FindIndex.
    int32_t index = 0; // -1: no current item
    int32_t value = 0;
    std::wstring text;

private:
    friend int32_t get_enum_range_hi(const std::wstring& listText);

    void setRangeCursor(int64_t cursor);
    bool rangeEnd();
    bool isSeparator() const;

    std::wstring listText_;
    bool isRange_ = false;
    int32_t lo_ = 0;
    int32_t hi_ = 0;
    // Range lists count in 64 bits so that a range ending at INT32_MAX still ends.
    int64_t rangeCursor_ = 0;
    std::size_t position_ = 0; // where the next item of an item list begins
};

// The text of the item with that value; for a range list the value in decimal
// whatever the bounds. Empty text when there is no such item.
std::wstring enum_get_substring(const std::wstring& listText, int32_t value);

// Whether both lists hold the same values in the same order (texts ignored).
bool enums_are_compatible(const std::wstring& a, const std::wstring& b);

// The first item's value; 0 without items.
int32_t get_enum_range_lo(const std::wstring& listText);
// Range list: its upper bound. Item list: the last item's value; 0 without items.
int32_t get_enum_range_hi(const std::wstring& listText);

// index / (size - 1) of the item with that value; 0 when absent or size < 2.
float enum_to_normalised(const std::wstring& listText, int32_t value);
// The value of the item at round(normalised * (size - 1)), clamped to the
// last position; 0 for an empty list. A failed search (negative position or a
// separator there) gives the value one past the last item.
int32_t normalised_to_enum(const std::wstring& listText, float normalised);
