// GUI pins: what a value from the host stores, when it counts as a change,
// and the raw form each pin hands back.

#include "sdk/zmpi/gui/mp_gui_pins.h"

#include "tools/test_support/case_names.h"
#include "tools/test_support/classic_hosts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using zmpi_test::bytesOf;

// The raw form a text pin uses: the wchar_t units as they lie in memory, without a terminator, so
// "ab" is 8 bytes where wchar_t has 4. The empty text skips memcpy, whose pointers must not be
// null even for zero bytes.
std::vector<uint8_t> wideBytes(const std::wstring& text)
{
    std::vector<uint8_t> bytes(text.size() * sizeof(wchar_t));
    if (!bytes.empty())
        std::memcpy(bytes.data(), text.data(), bytes.size());
    return bytes;
}

// Names the pin type at run time, so that pins of different template types can share one table.
enum class Type
{
    Int,
    Bool,
    Text,
};

struct SetCase
{
    const char* name;
    Type type;
    std::vector<uint8_t> initial;  // raw form stored first
    std::vector<uint8_t> payload;
    // The size still comes from payload, so its bytes serve only as a length.
    bool nullData;                 // payload size sent with no data
    // What set must return, which is not always whether the value differs: a short payload for the
    // same int counts as a change.
    bool changed;
    std::vector<uint8_t> raw;      // raw form afterwards
    friend void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }
};

// A new Type needs a case here and in pinBytes, which must cast back to the very type made here.
std::unique_ptr<MpGuiPinBase> makePin(Type type)
{
    switch (type)
    {
    case Type::Int:
        return std::make_unique<MpGuiPin<int32_t>>();
    case Type::Bool:
        return std::make_unique<MpGuiPin<bool>>();
    case Type::Text:
        return std::make_unique<MpGuiPin<std::wstring>>();
    }
    return nullptr;
}

// Reads a pin through its own type. The cast is unchecked, so T has to match the type the pin was
// made with.
template <typename T>
std::vector<uint8_t> pinBytes(const MpGuiPinBase& pin)
{
    const auto& p = static_cast<const MpGuiPin<T>&>(pin);
    const auto* b = static_cast<const uint8_t*>(p.rawData());
    return std::vector<uint8_t>(b, b + p.rawSize());
}

std::vector<uint8_t> pinBytes(Type type, const MpGuiPinBase& pin)
{
    switch (type)
    {
    case Type::Int:
        return pinBytes<int32_t>(pin);
    case Type::Bool:
        return pinBytes<bool>(pin);
    case Type::Text:
        return pinBytes<std::wstring>(pin);
    }
    return {};
}

class GuiPinSet : public ::testing::TestWithParam<SetCase> {};

// Stores a first value, sends the payload and checks both the returned change flag and the stored
// bytes.
TEST_P(GuiPinSet, StoresTheValueAndReportsAChange)
{
    const auto& c = GetParam();
    auto pin = makePin(c.type);
    pin->set(0, static_cast<int32_t>(c.initial.size()), c.initial.data());
    // Stops the case if the starting value did not arrive, since the change flag would then mean
    // nothing.
    ASSERT_EQ(pinBytes(c.type, *pin), c.initial);

    const int32_t size = static_cast<int32_t>(c.payload.size());
    EXPECT_EQ(pin->set(3, size, c.nullData ? nullptr : c.payload.data()), c.changed);
    EXPECT_EQ(pinBytes(c.type, *pin), c.raw);
}

const std::vector<uint8_t> kInt5 = bytesOf(int32_t{5});

// Bool payloads of 1 and 4 bytes differ: one byte is compared with the stored value, while a
// 4-byte 0 is reported as a change although the pin stays false. For text, 6 bytes hold one whole
// 4-byte character, so only "x" remains. Missing data stores 0 or the empty text.
INSTANTIATE_TEST_SUITE_P(
    GuiPins, GuiPinSet,
    ::testing::Values(
        SetCase{"int_same", Type::Int, kInt5, kInt5, false, false, kInt5},
        SetCase{"int_new", Type::Int, kInt5, bytesOf(int32_t{-7}), false, true, bytesOf(int32_t{-7})},
        // A short payload fills the low bytes; a long one no more than the int.
        SetCase{"int_short_payload_is_a_change", Type::Int, kInt5, {0x05, 0x00}, false, true, kInt5},
        SetCase{"int_long_payload", Type::Int, kInt5, {0x09, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}, false, true,
                bytesOf(int32_t{9})},
        SetCase{"int_without_data", Type::Int, kInt5, {0, 0, 0, 0}, true, true, bytesOf(int32_t{0})},
        // A 4-byte payload is an int flag: 0x100 reads true.
        SetCase{"bool_flag_0x100", Type::Bool, {0}, bytesOf(int32_t{0x100}), false, true, {1}},
        SetCase{"bool_flag_always_a_change", Type::Bool, {0}, bytesOf(int32_t{0}), false, true, {0}},
        SetCase{"bool_same_byte", Type::Bool, {1}, {1}, false, false, {1}},
        SetCase{"bool_new_byte", Type::Bool, {1}, {0}, false, true, {0}},
        SetCase{"bool_first_byte_of_two", Type::Bool, {0}, {1, 0}, false, true, {1}},
        SetCase{"text_same", Type::Text, wideBytes(L"ab"), wideBytes(L"ab"), false, false, wideBytes(L"ab")},
        SetCase{"text_new", Type::Text, wideBytes(L"ab"), wideBytes(L"\u00e9t\u00e9"), false, true,
                wideBytes(L"\u00e9t\u00e9")},
        // Whole characters only.
        SetCase{"text_partial_character", Type::Text, wideBytes(L"ab"), {'x', 0, 0, 0, 'y', 0}, false, true,
                wideBytes(L"x")},
        SetCase{"text_emptied", Type::Text, wideBytes(L"ab"), {}, false, true, {}},
        SetCase{"text_empty_again", Type::Text, {}, {}, false, false, {}},
        SetCase{"text_without_data", Type::Text, wideBytes(L"ab"), {0, 0, 0, 0, 0, 0, 0, 0}, true, true, {}}),
    caseName<SetCase>);

TEST(GuiPins, DatatypesAndRawSizes)
{
    MpGuiPin<int32_t> i;
    MpGuiPin<bool> b;
    StringGuiPin s;
    s.value = L"abc";
    EXPECT_EQ(i.getDatatype(), DT_INT);
    EXPECT_EQ(i.rawSize(), 4);
    EXPECT_EQ(b.getDatatype(), DT_BOOL);
    EXPECT_EQ(b.rawSize(), 1);
    EXPECT_EQ(s.getDatatype(), DT_TEXT);
    // Three characters of 4 bytes each, with no terminator counted.
    EXPECT_EQ(s.rawSize(), 12);
    EXPECT_EQ(i.getDefaultEventHandler(), nullptr);
    // A pin has the id -1 and no owner until an owner binds it.
    EXPECT_EQ(i.getId(), -1);
    EXPECT_EQ(i.getOwner(), nullptr);
    EXPECT_FALSE(i.hasCallback());
}

// An owner that records what it is asked to send.
class RecordingOwner : public GuiPinOwner
{
public:
    // Stands in for a module. It copies the bytes, so the record does not depend on the pin's
    // buffer, which a later assignment may change.
    int32_t pinTransmit(int32_t pinId, int32_t size, const void* data, int32_t voice) override
    {
        const auto* b = static_cast<const uint8_t*>(data);
        sent.push_back({false, pinId, std::vector<uint8_t>(b, b + size), voice});
        return 0;
    }
    // Makes binding available to the test; the null means no callback.
    void bind(int32_t id, MpGuiPinBase& pin) { bindPin(id, pin, nullptr); }

    std::vector<zmpi_test::FakeGuiHost::Transmit> sent;
};

// Five assignments give two sends: the first text, and the first empty text after it. UTF-8 and
// wide input that spell the same text compare equal, whichever form came before.
TEST(StringGuiPin, SendsOnlyADifferentText)
{
    RecordingOwner owner;
    StringGuiPin pin;
    // Has to come before the assignments, because a pin without an owner sends nothing.
    owner.bind(4, pin);

    pin = std::string("gr\xc3\xbc\xc3\x9f");  // UTF-8
    pin = std::wstring(L"gr\u00fc\u00df");     // the same text
    pin = std::string("gr\xc3\xbc\xc3\x9f");
    pin = std::wstring();
    pin = std::string();

    // The emptied text is still sent, as a value of zero bytes.
    const std::vector<zmpi_test::FakeGuiHost::Transmit> expected = {
        {false, 4, wideBytes(L"gr\u00fc\u00df"), 0},
        {false, 4, {}, 0},
    };
    EXPECT_EQ(owner.sent, expected);
    EXPECT_EQ(static_cast<std::string>(pin), "");

    // Takes the conversion beyond 16-bit characters: U+1F600 becomes four UTF-8 bytes, after two
    // for the accented letter.
    pin = std::wstring(L"\u00e9\U0001F600");
    EXPECT_EQ(static_cast<std::string>(pin), "\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(static_cast<const std::wstring&>(pin), L"\u00e9\U0001F600");

    StringGuiPin unbound;
    unbound = std::string("x");  // no owner: stored, nothing sent
    EXPECT_EQ(unbound.getValue(), L"x");
}
} // namespace
