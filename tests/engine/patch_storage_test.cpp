/*
 * Checks two patch stores with the same calls: one has slots of a fixed byte size, the other slots
 * of varying length. A value arrives by pointer and size or from a memory stream; SetValue answers
 * whether the slot changed, and GetValueRaw then shows what it holds. Short stream values are
 * compared with the slot, while the long ones tried here count as changed even when the bytes are
 * equal. Bad patch numbers and short input must leave the slots as they were. The rest covers a
 * new patch count, which refills the slots from slot 0, and writes into reserved room.
 */
#include "engine/patch_storage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/test_support/bytes.h"
#include "tools/test_support/no_allocations.h"

namespace
{
using zmpi::hosting::memory_input_stream;
using zmpi::hosting::memory_output_stream;

// Copies the bytes out by size, so zero bytes inside a value take part in the comparison and the
// result stays valid after the slot is written again.
std::string contentOf(PatchStorageBase& s, int patch)
{
    return std::string(s.GetValueRaw(patch));
}

std::vector<unsigned char> recordOf(const std::string& payload)
{
    return std::vector<unsigned char>(payload.begin(), payload.end());
}

// Puts a 32-bit byte count before the bytes, the form that the variable-size stream read takes:
// counted("abc") is 4 + 3 = 7 bytes long.
std::string counted(const std::string& bytes)
{
    return rawOf(static_cast<int32_t>(bytes.size())) + bytes;
}

TEST(PatchStorageFixedSize, NewSlotsHoldZeroBytes)
{
    PatchStorageFixedSize s(3, 4);
    for (int p = 0; p < 3; ++p)
    {
        EXPECT_EQ(contentOf(s, p), std::string(4, '\0'));
        EXPECT_FALSE(s.dirty[p]);
    }
}

TEST(PatchStorageFixedSize, PointerWritesReportChangesAndRefuseBadInput)
{
    PatchStorageFixedSize s(2, 4);
    const float a = 1.5f;
    const float b = -2.0f;

    EXPECT_TRUE(s.SetValue(&a, 4, 0));
    EXPECT_FALSE(s.SetValue(&a, 4, 0)) << "same bytes again";
    EXPECT_TRUE(s.SetValue(&b, 4, 1));
    EXPECT_EQ(contentOf(s, 0), rawOf(a));
    EXPECT_EQ(contentOf(s, 1), rawOf(b));

    // A longer value gives its first bytes.
    const std::string eight = rawOf(3.0f) + rawOf(9.0f);
    EXPECT_TRUE(s.SetValue(eight.data(), 8, 0));
    EXPECT_EQ(contentOf(s, 0), rawOf(3.0f));

    struct Refused
    {
        const char* name;
        const void* data;
        size_t size;
        int patch;
    };
    // With two slots of 4 bytes, a write needs patch 0 or 1 and at least 4 bytes. Both slots are
    // checked after each refusal, so a write that lands in the neighbouring slot would show too.
    const Refused refused[] = {
        {"patch -1", &b, 4, -1},
        {"patch equal to the count", &b, 4, 2},
        {"value shorter than the slot", &b, 3, 0},
        {"empty value", &b, 0, 1},
        {"no data", nullptr, 4, 0},
    };
    for (const Refused& r : refused)
    {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(s.SetValue(r.data, r.size, r.patch));
        EXPECT_EQ(contentOf(s, 0), rawOf(3.0f));
        EXPECT_EQ(contentOf(s, 1), rawOf(b));
    }
    // A read out of range gives an empty view with a null pointer.
    EXPECT_EQ(s.GetValueRaw(-1).size, 0u);
    EXPECT_EQ(s.GetValueRaw(2).data, nullptr);
}

// A read takes valueSize bytes and leaves the rest, so the case with "tail" stops at 4. An
// out-of-range patch consumes nothing, and neither does a value that is cut short.
TEST(PatchStorageFixedSize, StreamReadsExactlyTheValueSize)
{
    struct Case
    {
        const char* name;
        int valueSize;
        int patch;
        std::string before;  // written first through the pointer form
        std::string stream;
        bool changed;
        size_t consumed;
        std::string after;
    };
    // Long enough to skip the comparison: the same twelve bytes again answer true, where the same
    // 4 bytes answer false.
    const std::string twelve = "abcdefghijkl";
    const Case cases[] = {
        {"4 bytes unchanged", 4, 0, rawOf(7), rawOf(7) + "tail", false, 4, rawOf(7)},
        {"4 bytes changed", 4, 0, rawOf(7), rawOf(8), true, 4, rawOf(8)},
        {"1 byte bool", 1, 1, bytes({1}), bytes({0}), true, 1, bytes({0})},
        {"12 bytes unchanged still count as changed", 12, 0, twelve, twelve, true, 12, twelve},
        {"patch -1 reads nothing", 4, -1, rawOf(7), rawOf(8), false, 0, ""},
        {"patch past the end reads nothing", 4, 2, rawOf(7), rawOf(8), false, 0, ""},
        {"truncated value is refused", 4, 0, rawOf(7), bytes({1, 2}), false, 0, rawOf(7)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PatchStorageFixedSize s(2, c.valueSize);
        // Patches -1 and 2 cannot take the starting value, so slot 0 gets it and is checked
        // afterwards for being untouched.
        const int writtenPatch = c.patch >= 0 && c.patch < 2 ? c.patch : 0;
        ASSERT_TRUE(s.SetValue(c.before.data(), c.before.size(), writtenPatch));

        const auto record = recordOf(c.stream);
        memory_input_stream in(record);
        EXPECT_EQ(s.SetValue(in, c.patch), c.changed);
        EXPECT_EQ(in.position(), c.consumed);
        // An empty after marks the two out-of-range cases, which have no target slot to read.
        if (!c.after.empty())
            EXPECT_EQ(contentOf(s, c.patch), c.after);
        else
            EXPECT_EQ(contentOf(s, writtenPatch), c.before);
    }
}

// The same count is a no-op. Another count, larger or smaller, fills the slots from slot 0: a and
// b become a, a, a at a count of 3, and the b is lost.
TEST(PatchStorageFixedSize, PatchCountChangesKeepOrCopySlotZero)
{
    const int a = 0x41414141;
    const int b = 0x42424242;
    PatchStorageFixedSize s(2, 4);
    s.SetValue(&a, 4, 0);
    s.SetValue(&b, 4, 1);
    // Set by hand, so that the call with the same count can be seen to keep the flags along with
    // the values.
    s.dirty[1] = true;

    s.setPatchCount(2);
    EXPECT_EQ(contentOf(s, 1), rawOf(b)) << "same count keeps everything";
    EXPECT_TRUE(s.dirty[1]);

    s.setPatchCount(3);
    ASSERT_EQ(s.patchCount(), 3);
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(contentOf(s, p), rawOf(a)) << p;
    EXPECT_FALSE(s.dirty[2]);

    PatchStorageFixedSize t(2, 4);
    t.SetValue(&a, 4, 0);
    t.SetValue(&b, 4, 1);
    t.setPatchCount(1);
    ASSERT_EQ(t.patchCount(), 1);
    EXPECT_EQ(contentOf(t, 0), rawOf(a));
    EXPECT_FALSE(t.SetValue(&b, 4, 1)) << "the removed slot is out of range";
}

// The steps share one slot, so each result depends on the step before: "abd" differs from "abc" in
// a byte, "ab" from "abd" in size, and empty over empty is no change.
TEST(PatchStorageVariableSize, PointerWritesCompareSizeThenBytes)
{
    PatchStorageVariableSize s(1);
    EXPECT_EQ(s.GetValueRaw(0).data, nullptr);
    EXPECT_EQ(s.GetValueRaw(0).size, 0u);

    struct Step
    {
        std::string value;
        bool changed;
    };
    const Step steps[] = {
        {"", false}, {"abc", true}, {"abc", false}, {"abd", true}, {"ab", true},
        {"a much longer value than before", true}, {"xy", true}, {"", true}, {"", false},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.value);
        EXPECT_EQ(s.SetValue(step.value.data(), step.value.size(), 0), step.changed);
        EXPECT_EQ(contentOf(s, 0), step.value);
        EXPECT_EQ(s.GetValueRaw(0).size, step.value.size());
    }
    EXPECT_EQ(s.GetValueRaw(0).data, nullptr) << "an empty value has no buffer";

    EXPECT_FALSE(s.SetValue("abc", 3, 1)) << "patch past the end";
    EXPECT_FALSE(s.SetValue("abc", 3, -1));
    EXPECT_EQ(s.GetValueRaw(1).size, 0u);
}

// The count is read before it is judged, so a refused record has still used 4 bytes. A count of 10
// with 3 bytes left and a count of -3 both leave "abc" in the slot.
TEST(PatchStorageVariableSize, StreamReadsCountAndBytes)
{
    struct Case
    {
        const char* name;
        std::string before;
        std::string stream;
        bool changed;
        size_t consumed;
        std::string after;
    };
    // At 16 bytes an unchanged value is reported as changed, while 3 bytes are compared. The 20
    // bytes consumed are the count plus these 16.
    const std::string sixteen(16, 'z');
    const Case cases[] = {
        {"short value unchanged", "abc", counted("abc"), false, 7, "abc"},
        {"short value changed", "abc", counted("abd"), true, 7, "abd"},
        {"grows", "ab", counted("abcdefghij"), true, 14, "abcdefghij"},
        {"shrinks", "abcdefghij", counted("xy"), true, 6, "xy"},
        {"empty to empty", "", counted(""), false, 4, ""},
        {"long value unchanged counts as changed", sixteen, counted(sixteen), true, 20, sixteen},
        {"count past the record is refused", "abc", rawOf(int32_t{10}) + "abc", false, 4, "abc"},
        {"negative count is refused", "abc", rawOf(int32_t{-3}) + "abcdef", false, 4, "abc"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PatchStorageVariableSize s(1);
        s.SetValue(c.before.data(), c.before.size(), 0);
        const auto record = recordOf(c.stream);
        memory_input_stream in(record);
        EXPECT_EQ(s.SetValue(in, 0), c.changed);
        EXPECT_EQ(in.position(), c.consumed);
        EXPECT_EQ(contentOf(s, 0), c.after);
    }

    // The same 16 bytes twice: both reads count as changes.
    PatchStorageVariableSize s(1);
    const auto record = recordOf(counted(sixteen) + counted(sixteen));
    memory_input_stream in(record);
    EXPECT_TRUE(s.SetValue(in, 0));
    EXPECT_TRUE(s.SetValue(in, 0));

    // A bad patch reads nothing.
    memory_input_stream untouched(record);
    EXPECT_FALSE(s.SetValue(untouched, 1));
    EXPECT_EQ(untouched.position(), 0u);
}

TEST(PatchStorageVariableSize, PatchCountChangesCopySlotZero)
{
    for (int newCount : {1, 3})
    {
        SCOPED_TRACE(newCount);
        PatchStorageVariableSize s(2);
        s.SetValue("A-value", 7, 0);
        s.SetValue("B", 1, 1);
        s.setPatchCount(newCount);
        ASSERT_EQ(s.patchCount(), newCount);
        for (int p = 0; p < newCount; ++p)
            EXPECT_EQ(contentOf(s, p), "A-value") << p;
        // Each slot owns its copy.
        EXPECT_TRUE(s.SetValue("C", 1, 0));
        // Slot 0 holds "C" by now, which a shared buffer would show in slot 1.
        if (newCount > 1)
        {
            EXPECT_EQ(contentOf(s, 1), "A-value");
        }
    }
}
} // namespace

namespace
{
// Both write forms are tried: the pointer form with exactly the reserved 1600 bytes and the stream
// form with 900.
TEST(PatchStorageVariableSize, RoomMadeAtOpenKeepsTheValuesAndTakesLaterOnesWithoutAllocating)
{
    PatchStorageVariableSize s(2);
    ASSERT_TRUE(s.SetValue("abc", 3, 0));
    s.reserveRoom(1600);
    EXPECT_EQ(contentOf(s, 0), "abc");
    EXPECT_EQ(contentOf(s, 1), "");

    // Built before the counting scope, because making the strings and the record allocates memory
    // itself.
    const std::string meter(1600, 'm');
    const std::vector<unsigned char> record = recordOf(counted(std::string(900, 'r')));
    // Starts at -1, so a count that was not read cannot pass for zero.
    int allocations = -1;
    {
        vt_test::NoAllocations scope;
        s.SetValue(meter.data(), meter.size(), 0);
        s.SetValue("x", 1, 1);
        memory_input_stream stream(record);
        s.SetValue(stream, 1);
        // Read while the scope is still alive, as it ends at the next brace.
        allocations = scope.count();
    }
    if (VT_COUNT_ALLOCATIONS)
    {
        EXPECT_EQ(allocations, 0);
    }
    EXPECT_EQ(contentOf(s, 0), meter);
    EXPECT_EQ(contentOf(s, 1), std::string(900, 'r'));
    // Room never shrinks; a value beyond it grows the slot as before.
    s.reserveRoom(8);
    // 2000 bytes exceed the 1600 reserved earlier, so the slot has to grow.
    ASSERT_TRUE(s.SetValue(std::string(2000, 'g').data(), 2000, 0));
    EXPECT_EQ(contentOf(s, 0), std::string(2000, 'g'));
}
} // namespace
