// Precondition checks: what a failed one reports, that a kept one costs
// nothing but its condition, and the checks at the SDK's own preconditions.

#include "sdk/core/vt_assert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "sdk/midi/message_view.h"
#include "sdk/queue/lock_free_fifo.h"
#include "sdk/zmpi/mp_base.h"
#include "sdk/zmpi/processor.h"
#include "tools/test_support/case_names.h"

namespace
{
#if VT_ASSERTS

TEST(VtAssert, AKeptConditionIsEvaluatedOnceAndABrokenOneAbortsNamingItsPlace)
{
    int evaluated = 0;
    VT_ASSERT(++evaluated == 1);
    EXPECT_EQ(evaluated, 1);
    // The expected message contains the line of the failing check, so this must stay directly
    // above the EXPECT_DEATH.
    const int line = __LINE__ + 1;
    EXPECT_DEATH(VT_ASSERT(evaluated > 1), "vt_assert_test.cpp:" + std::to_string(line) +
                                               ": VT_ASSERT\\(evaluated > 1\\) failed");
}

// The pin is set up in the constructor, so creating the object is enough to break the
// precondition.
class NegativeId : public MpBase2
{
public:
    NegativeId() { initializePin(-2, input); }
    AudioInPin input;
};

class NegativeIndex : public zmpi::Processor
{
public:
    NegativeIndex() { init(-1, gain); }
    zmpi::ControlPin<float, zmpi::PinDirection::In> gain;
};

struct BrokenPrecondition
{
    const char* name;
    // Holds the call back until the test runs it inside EXPECT_DEATH; made while the table is
    // built, it would abort the whole program.
    std::function<void()> call;
    friend void PrintTo(const BrokenPrecondition& c, std::ostream* os) { *os << c.name; }
};

class SdkPreconditions : public testing::TestWithParam<BrokenPrecondition>
{
};

TEST_P(SdkPreconditions, AbortWhenBroken)
{
    // EXPECT_DEATH runs the call in a child process, so the abort does not end the test run. The
    // pattern accepts the text of any condition, so it shows that a check fired but not which one.
    EXPECT_DEATH(GetParam().call(), "VT_ASSERT\\(.*\\) failed");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SdkPreconditions,
    testing::Values(
        BrokenPrecondition{"a MIDI byte past the message",
                           [] {
                               // Three bytes have the indexes 0 to 2, so 3 is the first one
                               // outside.
                               const uint8_t bytes[3] = {0x90, 60, 100};
                               const zmpi::midi::message_view m(bytes, 3);
                               static_cast<void>(m[3]);
                           }},
        BrokenPrecondition{"a push larger than the ring's free space",
                           [] {
                               zmpi::hosting::lock_free_fifo ring(16);
                               const std::vector<unsigned char> bytes(10, 1);
                               // The first push fits; the second would bring the total to 20 bytes
                               // in a ring of 16.
                               ring.pushString(10, bytes.data());
                               ring.pushString(10, bytes.data());
                           }},
        BrokenPrecondition{"a classic pin at a negative id", [] { NegativeId module; }},
        BrokenPrecondition{"a processor pin at a negative index", [] { NegativeIndex module; }}),
    caseName<BrokenPrecondition>);

#else

// Without the checks the condition is not run at all, so a condition must not do work that the
// program relies on.
TEST(VtAssert, ACompiledOutCheckDoesNotEvaluateItsCondition)
{
    int evaluated = 0;
    VT_ASSERT(++evaluated == 1);
    VT_ASSERT(false);
    EXPECT_EQ(evaluated, 0);
}

#endif
} // namespace
