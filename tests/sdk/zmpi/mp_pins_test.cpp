// Classic control pins: raw forms in and out, bool payloads, change
// detection, and the wide-text pins with their UTF-8 forms.

#include "sdk/zmpi/mp_base.h"
#include "tools/test_support/case_names.h"
#include "tools/test_support/classic_hosts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
using namespace zmpi_test;

// Exercises control pins inside small MpBase2 modules, once for data coming in and once for data
// going out. On the way in, OnePin wraps a payload in a single pin-set event, runs process() over
// it and leaves the pin's value, flag and raw bytes to be compared. On the way out, OneOutput ties
// a pin to a fake host that records its calls, so a test can compare what was sent, when and in
// which order. Tables hold their work as std::function objects, which lets one table mix pins of
// different value types.
std::vector<uint8_t> bytes(const std::string& s)
{
    return {s.begin(), s.end()};
}

// Copies the exposed bytes, so the result no longer depends on the pin. A null rawData() gives an
// empty vector whatever rawSize() says.
template <typename Pin>
std::vector<uint8_t> pinBytes(const Pin& pin)
{
    const auto* p = static_cast<const uint8_t*>(pin.rawData());
    return p ? std::vector<uint8_t>(p, p + pin.rawSize()) : std::vector<uint8_t>{};
}

// A module with one pin, fed one pin-set event.
template <typename Pin>
class OnePin : public MpBase2
{
public:
    // Registers the only pin without naming an index; feed() relies on it being pin 0.
    OnePin() { initializePin(pin); }

    // Inline when the payload fits and `byPointer` is false; `size` overrides
    // the event's size field when not negative.
    void feed(const std::vector<uint8_t>& payload, bool byPointer, int32_t size = -1)
    {
        zmpi::MpEvent e{};
        e.type = zmpi::EVENT_PIN_SET;
        e.pinId = 0;
        e.size = size >= 0 ? size : static_cast<int32_t>(payload.size());
        // By pointer, only the address is stored, so the payload has to stay alive until process()
        // returns. Inline, at most eight bytes are copied: kTwenty arrives as 1 to 8. An empty
        // payload skips memcpy, since data() may then be null.
        if (byPointer)
            e.payloadPointer = payload.data();
        else if (!payload.empty())
            std::memcpy(e.inlineData, payload.data(), std::min<size_t>(payload.size(), 8));
        seenUpdated = false;
        process(1, &e);
    }

    // Samples the flag during the callback, because process() has cleared it again by the time the
    // caller could look.
    void onSetPins() override { seenUpdated = pin.updated; }

    Pin pin;
    bool seenUpdated = false;
};

struct RawCase
{
    const char* name;
    std::function<void()> run;
    // GoogleTest finds this by argument-dependent lookup and prints the name instead of a byte
    // dump.
    friend void PrintTo(const RawCase& c, std::ostream* os) { *os << c.name; }
};

// Feeds `payload` and checks the stored value, the datatype and the raw form
// the pin would send back.
template <typename T, EPlugDataType D = MpPinRaw::datatype<T>()>
void checkRaw(EPlugDataType datatype, std::vector<uint8_t> payload, bool byPointer, int32_t size, T value,
              std::vector<uint8_t> raw)
{
    auto* m = new OnePin<MpControlPin<T, MP_IN, D>>;
    m->feed(payload, byPointer, size);
    // int32_t backs both DT_INT and DT_ENUM, so the stored value alone could not tell those pins
    // apart.
    EXPECT_EQ(m->pin.getDatatype(), datatype);
    EXPECT_EQ(m->pin.value, value);
    EXPECT_TRUE(m->seenUpdated);
    EXPECT_FALSE(m->pin.updated) << "cleared after the time stamp";
    // Compared with its own expectation, not with the payload: {0x34, 0x12} goes in as two bytes
    // and comes back as four.
    EXPECT_EQ(pinBytes(m->pin), raw);
    m->release();
}

class ControlPinRaw : public ::testing::TestWithParam<RawCase> {};

TEST_P(ControlPinRaw, StoresThePayloadAndSendsTheSameRawForm)
{
    GetParam().run();
}

// Longer than the eight inline bytes, and with every byte different, so a cut or shifted copy
// shows up.
const std::vector<uint8_t> kTwenty = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

INSTANTIATE_TEST_SUITE_P(
    Cases, ControlPinRaw,
    ::testing::Values(
        RawCase{"float", [] { checkRaw<float>(DT_FLOAT, bytesOf(1.5f), false, -1, 1.5f, bytesOf(1.5f)); }},
        RawCase{"int", [] { checkRaw<int32_t>(DT_INT, bytesOf<int32_t>(-7), false, -1, -7, bytesOf<int32_t>(-7)); }},
        RawCase{"enum",
                [] { checkRaw<int32_t, DT_ENUM>(DT_ENUM, bytesOf<int32_t>(3), false, -1, 3, bytesOf<int32_t>(3)); }},
        RawCase{"double", [] { checkRaw<double>(DT_DOUBLE, bytesOf(2.25), false, -1, 2.25, bytesOf(2.25)); }},
        RawCase{"int64",
                [] {
                    // Bit 40 lies outside the low four bytes, so a copy of just 32 bits would
                    // yield 0.
                    checkRaw<int64_t>(DT_INT64, bytesOf<int64_t>(1LL << 40), false, -1, 1LL << 40,
                                      bytesOf<int64_t>(1LL << 40));
                }},
        RawCase{"float_longer_payload_keeps_first_four",
                [] {
                    auto p = bytesOf(0.25f);
                    p.insert(p.end(), {9, 9, 9, 9});
                    checkRaw<float>(DT_FLOAT, p, false, -1, 0.25f, bytesOf(0.25f));
                }},
        RawCase{"int64_by_pointer_keeps_first_eight",
                [] {
                    auto p = bytesOf<int64_t>(5);
                    p.insert(p.end(), {9, 9, 9, 9});
                    checkRaw<int64_t>(DT_INT64, p, true, -1, 5, bytesOf<int64_t>(5));
                }},
        RawCase{"int_short_payload_zero_filled",
                [] { checkRaw<int32_t>(DT_INT, {0x34, 0x12}, false, -1, 0x1234, bytesOf<int32_t>(0x1234)); }},
        RawCase{"int_empty_payload_zero",
                [] { checkRaw<int32_t>(DT_INT, {}, false, -1, 0, bytesOf<int32_t>(0)); }},
        RawCase{"blob_by_pointer",
                [] { checkRaw<MpBlob>(DT_BLOB, kTwenty, true, -1, MpBlob(20, kTwenty.data()), kTwenty); }},
        RawCase{"blob_without_pointer_reads_only_inline_bytes",
                [] {
                    // The event claims 20 bytes, but feed() placed eight inline and set no
                    // pointer, so eight is the most the pin may read.
                    const std::vector<uint8_t> first(kTwenty.begin(), kTwenty.begin() + 8);
                    checkRaw<MpBlob>(DT_BLOB, kTwenty, false, 20, MpBlob(8, first.data()), first);
                }},
        RawCase{"utf8_text",
                [] {
                    checkRaw<std::string>(DT_STRING_UTF8, bytes("h\xC3\xA9llo"), false, -1, "h\xC3\xA9llo",
                                          bytes("h\xC3\xA9llo"));
                }},
        RawCase{"utf8_empty", [] { checkRaw<std::string>(DT_STRING_UTF8, {}, false, -1, "", {}); }},
        RawCase{"wide_text",
                [] {
                    const std::wstring text = L"ab\u20AC";
                    std::vector<uint8_t> p(text.size() * 4);
                    std::memcpy(p.data(), text.data(), p.size());
                    checkRaw<std::wstring>(DT_TEXT, p, true, -1, text, p);
                }},
        RawCase{"wide_text_partial_character_dropped",
                [] {
                    // Seven bytes hold one whole four-byte character; the three left over cannot
                    // form the 'y', so the raw form shrinks to four.
                    const std::vector<uint8_t> p = {'x', 0, 0, 0, 'y', 0, 0};
                    checkRaw<std::wstring>(DT_TEXT, p, false, -1, L"x", {'x', 0, 0, 0});
                }}),
    caseName<RawCase>);

struct BoolCase
{
    const char* name;
    std::vector<uint8_t> payload;
    bool expected;
    friend void PrintTo(const BoolCase& c, std::ostream* os) { *os << c.name; }
};

class BoolPinPayload : public ::testing::TestWithParam<BoolCase> {};

TEST_P(BoolPinPayload, ReadsFourBytesAsAnIntElseTheFirstByte)
{
    const auto& c = GetParam();
    // Starting from both values proves that the pin is written: the empty payload has to turn a
    // held true into false.
    for (const bool before : {false, true})
    {
        auto* m = new OnePin<MpControlPin<bool, MP_IN>>;
        m->pin.value = before;
        m->feed(c.payload, false);
        EXPECT_EQ(m->pin.value, c.expected) << "value before: " << before;
        // One byte of 0 or 1 goes back whatever came in: {2, 0, 0, 0} is stored as true and
        // returned as {1}.
        EXPECT_EQ(m->pin.rawSize(), 1);
        EXPECT_EQ(pinBytes(m->pin), std::vector<uint8_t>{uint8_t(c.expected)});
        m->release();
    }
}

// The length selects the rule. {0, 1, 0, 0} read as a little-endian int is 256, hence true, while
// {0, 1} is not four bytes long, so its first byte decides and gives false.
INSTANTIATE_TEST_SUITE_P(Cases, BoolPinPayload,
                         ::testing::Values(BoolCase{"int_two", {2, 0, 0, 0}, true},
                                           BoolCase{"int_zero", {0, 0, 0, 0}, false},
                                           BoolCase{"int_high_byte", {0, 1, 0, 0}, true},
                                           BoolCase{"byte_zero", {0}, false},
                                           BoolCase{"byte_one", {1}, true},
                                           BoolCase{"byte_two", {2}, true},
                                           BoolCase{"two_bytes_take_the_first", {0, 1}, false},
                                           BoolCase{"empty", {}, false}),
                         caseName<BoolCase>);

// ---------------------------------------------------------------- sending

template <typename Pin>
class OneOutput : public MpBase2
{
public:
    explicit OneOutput(FakeClassicHost& host)
    {
        initializePin(4, pin);
        setHost(static_cast<zmpi::IMpHost*>(&host));
        // Calls made without a timestamp are expected at this position, so a 9 in the tables means
        // the default was used.
        blockPosition = 9;
    }
    Pin pin;
};

struct SendCase
{
    const char* name;
    // Runs the pin operations; returns the host calls they made.
    std::function<std::vector<HostCall>()> run;
    std::vector<HostCall> expected;
    friend void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }
};

// Builds a deferred test step: nothing runs until the returned function is called. The first value
// goes through setValue with the timestamp, the second through assignment, which takes none.
template <typename T>
std::function<std::vector<HostCall>()> setTwice(T initial, T first, T second, int32_t timestamp = -1)
{
    // Captures by copy, since the arguments are gone by the time the test runs.
    return [=] {
        FakeClassicHost host;
        auto* m = new OneOutput<MpControlPin<T, MP_OUT>>(host);
        // Writing the field directly bypasses change detection, so the starting value causes no
        // host call.
        m->pin.value = initial;
        m->pin.setValue(first, timestamp);
        m->pin = second;
        auto calls = host.calls;
        m->release();
        return calls;
    };
}

// NaN is unequal to everything, itself included, so a plain != test would call it a change; its
// case expects no call from either set.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

class ControlPinSend : public ::testing::TestWithParam<SendCase> {};

TEST_P(ControlPinSend, SendsOnlyChangedValues)
{
    EXPECT_EQ(GetParam().run(), GetParam().expected);
}

// With 30 as timestamp, setTwice(0, 1, 3) gives a call at 30 for the 1 and one at 9 for the
// assigned 3. Setting 2 twice gives a single call, because the second set finds the value already
// held.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControlPinSend,
    ::testing::Values(
        SendCase{"float_change_then_same", setTwice(0.0f, 2.0f, 2.0f), {pinCall(9, 4, bytesOf(2.0f))}},
        SendCase{"float_explicit_timestamp", setTwice(0.0f, 1.0f, 3.0f, 30),
                 {pinCall(30, 4, bytesOf(1.0f)), pinCall(9, 4, bytesOf(3.0f))}},
        SendCase{"nan_is_never_a_change_and_not_stored", setTwice(1.0f, kNaN, 1.0f), {}},
        SendCase{"negative_zero_equals_zero", setTwice(0.0f, -0.0f, 0.0f), {}},
        SendCase{"int_change", setTwice<int32_t>(0, 5, 6),
                 {pinCall(9, 4, bytesOf<int32_t>(5)), pinCall(9, 4, bytesOf<int32_t>(6))}},
        SendCase{"bool_sends_one_byte", setTwice(false, true, true), {pinCall(9, 4, {1})}},
        SendCase{"utf8_same_text_not_sent", setTwice<std::string>("", "ab", "ab"), {pinCall(9, 4, {'a', 'b'})}},
        SendCase{"blob_same_bytes_not_sent", setTwice(MpBlob(), MpBlob(2, "xy"), MpBlob(2, "xy")),
                 {pinCall(9, 4, {'x', 'y'})}},
        SendCase{"first_update_sends_the_held_value",
                 [] {
                     FakeClassicHost host;
                     auto* m = new OneOutput<MpControlPin<double, MP_OUT>>(host);
                     m->pin.value = 0.5;
                     // Sends although no set changed the value, so the host learns what the pin
                     // starts with.
                     m->pin.sendFirstUpdate();
                     auto calls = host.calls;
                     m->release();
                     return calls;
                 },
                 {pinCall(9, 4, bytesOf(0.5))}}),
    caseName<SendCase>);

// ---------------------------------------------------------------- text pins

std::vector<uint8_t> wideBytes(const std::wstring& text)
{
    std::vector<uint8_t> b(text.size() * sizeof(wchar_t));
    // memcpy needs valid pointers even for zero bytes, and an empty vector may return null.
    if (!b.empty())
        std::memcpy(b.data(), text.data(), b.size());
    return b;
}

struct TextCase
{
    const char* name;
    std::function<void(StringOutPin&)> assign;
    std::wstring expected;
    friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }
};

class TextOutput : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextOutput, ConvertsEveryFormToWideTextAndSendsOnChange)
{
    const auto& c = GetParam();
    FakeClassicHost host;
    auto* m = new OneOutput<StringOutPin>(host);
    c.assign(m->pin);
    c.assign(m->pin);  // the same text again is no change

    EXPECT_EQ(m->pin.value, c.expected);
    const std::vector<HostCall> once = {pinCall(9, 4, wideBytes(c.expected))};
    // The pin starts out empty, so assigning empty text is no change and must produce no call, not
    // even the first time.
    EXPECT_EQ(host.calls, c.expected.empty() ? std::vector<HostCall>{} : once);
    EXPECT_EQ(m->pin.getDatatype(), DT_TEXT);
    m->release();
}

const std::string kUtf8 = "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80";  // "grüß 😀"
const std::wstring kWide = L"gr\u00FC\u00DF \U0001F600";

// The casts on nullptr pick the narrow or the wide form, a choice that a bare nullptr would leave
// open.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextOutput,
    ::testing::Values(
        TextCase{"assign_wide_string", [](StringOutPin& p) { p = kWide; }, kWide},
        TextCase{"assign_utf8_string", [](StringOutPin& p) { p = kUtf8; }, kWide},
        TextCase{"assign_utf8_c_string", [](StringOutPin& p) { p = kUtf8.c_str(); }, kWide},
        TextCase{"assign_wide_c_string", [](StringOutPin& p) { p = kWide.c_str(); }, kWide},
        TextCase{"set_wide_string", [](StringOutPin& p) { setTextPin(p, kWide); }, kWide},
        TextCase{"set_utf8_string", [](StringOutPin& p) { setTextPin(p, kUtf8); }, kWide},
        TextCase{"set_utf8_c_string", [](StringOutPin& p) { setTextPin(p, kUtf8.c_str()); }, kWide},
        TextCase{"set_wide_c_string", [](StringOutPin& p) { setTextPin(p, kWide.c_str()); }, kWide},
        TextCase{"null_utf8_is_empty", [](StringOutPin& p) { p = static_cast<const char*>(nullptr); }, L""},
        TextCase{"null_wide_is_empty",
                 [](StringOutPin& p) { setTextPin(p, static_cast<const wchar_t*>(nullptr)); }, L""}),
    caseName<TextCase>);

TEST(TextPins, ReadAsUtf8)
{
    auto* m = new OnePin<StringInPin>;
    m->feed(wideBytes(kWide), true);
    EXPECT_EQ(m->pin.value, kWide);
    EXPECT_EQ(m->pin.getValueUtf8(), kUtf8);
    const std::string viaConversion = m->pin;
    EXPECT_EQ(viaConversion, kUtf8);
    m->release();

    FakeClassicHost host;
    auto* out = new OneOutput<StringOutPin>(host);
    out->pin = kUtf8;
    // Text given as UTF-8 is held wide, so this checks the round trip through both conversions.
    EXPECT_EQ(std::string(out->pin), kUtf8);
    out->release();
}
} // namespace
