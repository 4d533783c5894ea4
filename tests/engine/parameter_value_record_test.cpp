// The value record toward the GUI side fits the length it declares.

#include "engine/dsp_patch_parameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "tools/test_support/case_names.h"
#include "tools/test_support/parameter_rig.h"

using namespace engine_test;
using zmpi::hosting::memory_input_stream;
using zmpi::hosting::memory_output_stream;

namespace
{
struct RecordLengthCase
{
    const char* name;
    int changedSlots;    // slots 0.. changed from MIDI
    // A negative offset offers less room than the record needs, a positive one more.
    int lengthOffset;    // added to queryQueMessageLength for the call
    int entriesWritten;
    bool complete;
    friend void PrintTo(const RecordLengthCase& c, std::ostream* os) { *os << c.name; }
};

class ValueRecordLength : public testing::TestWithParam<RecordLengthCase>
{
};

// The record is a 12-byte header and a payload of 5 frame bytes plus 8 for each entry. Three
// changes need 29 bytes; with 8 less, 21 bytes hold two entries. With two changes and 9 less, 12
// bytes leave 7 after the frame, too few for an entry.
TEST_P(ValueRecordLength, MatchesTheDeclaredLength)
{
    const RecordLengthCase& c = GetParam();
    ParameterRig g;
    dsp_patch_parameter_base* p = g.add(R"(<P DataType="22" Handle="9" isPolyphonic="1" VoiceCount="8"/>)");
    g.manager->InitializeAllParameters();
    for (int v = 0; v < c.changedSlots; ++v)
        p->vst_automate(0, v, 0.5f + 0.01f * static_cast<float>(v), 1);

    const int length = std::max(0, p->queryQueMessageLength(0) + c.lengthOffset);
    // The 0xEE fill makes bytes the record did not write stand out from zeros.
    std::vector<unsigned char> buffer(1024, 0xEE);
    memory_output_stream out(buffer);
    const int requestsBefore = g.shell.requests;
    p->getQueMessage(out, length);
    ASSERT_EQ(out.position(), static_cast<uint64_t>(12 + length)) << "exactly the declared length";

    memory_input_stream header(buffer);
    int32_t handle = 0, id = 0, declared = 0;
    header >> handle >> id >> declared;
    EXPECT_EQ(handle, 9);
    EXPECT_EQ(id, kPpc);
    EXPECT_EQ(declared, length);

    // Five bytes are the smallest payload with a complete frame, so a shorter one is not decoded.
    if (length >= 5)
    {
        const std::vector<unsigned char> payload(buffer.begin() + 12, buffer.begin() + 12 + length);
        const ValueRecord r = decode(payload, 4, false);
        EXPECT_EQ(static_cast<int>(r.entries.size()), c.entriesWritten);
        EXPECT_TRUE(r.ended);
        // Entries go out from slot 0 upward, so a short record holds the first slots and leaves
        // the later ones.
        for (int i = 0; i < c.entriesWritten; ++i)
            EXPECT_EQ(r.entries[static_cast<size_t>(i)].first, i);
    }
    // While entries are left over, the change mark stays set and a new request reaches the shell,
    // so that they can go out in a later record.
    EXPECT_EQ(p->changedByDsp, !c.complete);
    EXPECT_EQ(g.shell.requests > requestsBefore, !c.complete) << "an incomplete record asks again";
    // What did not fit is still due.
    const int left = c.changedSlots - c.entriesWritten;
    // With one of three entries left, the next length is 5 + 8 = 13; entries already written no
    // longer count.
    EXPECT_EQ(p->queryQueMessageLength(0), 5 + 8 * left);
}

INSTANTIATE_TEST_SUITE_P(Cases, ValueRecordLength,
                         testing::Values(RecordLengthCase{"one entry", 1, 0, 1, true},
                                         RecordLengthCase{"three entries", 3, 0, 3, true},
                                         RecordLengthCase{"room for two of three", 3, -8, 2, false},
                                         RecordLengthCase{"room for none", 2, -9, 0, false},
                                         RecordLengthCase{"longer than needed is padded", 2, 7, 2, true},
                                         RecordLengthCase{"too short for the frame", 1, -12, 0, false},
                                         RecordLengthCase{"nothing due", 0, 0, 0, true}),
                         caseName<RecordLengthCase>);
} // namespace
