// Processing, handling and sending allocate nothing once a graph runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "modules/framework/classic_fakes.h"
#include "sdk/core/mp_blob.h"
#include "sdk/queue/streams.h"
#include "sdk/text/base64.h"
#include "sdk/text/conversion.h"
#include "tools/test_support/bytes.h"
#include "tools/test_support/case_names.h"
#include "tools/test_support/framework_rig.h"
#include "tools/test_support/no_allocations.h"

using namespace framework_test;
using engine_test::id;

namespace
{

// Runs 200 blocks of floats, ints, stream states and two changes of default, counting allocations
// over sending, event handling and processing together. The checks afterwards prove that the
// values really arrived, since a graph that did nothing would allocate nothing either.
TEST(RealTime, SendingHandlingSleepingAndChangedDefaultsAllocateNothing)
{
    // Where the build does not count allocations a result of zero would prove nothing, so the test
    // is skipped.
    SKIP_WITHOUT_COUNTING();
    FrameworkRig g(32);
    TestModule* source = g.addTestModule(R"(<Module Id="1" />)");
    TestModule* sink = g.addTestModule(R"(<Module Id="2"><Plugs>
        <Plug Idx="1" Default="5" /><Plug Idx="4" Default="1" /></Plugs></Module>)");
    TestModule* reader = g.addTestModule(R"(<Module Id="3" />)");
    source->connect(source->GetPlug(TestModule::FloatOut), sink->GetPlug(TestModule::FloatIn));
    source->connect(source->GetPlug(TestModule::AudioOut), reader->GetPlug(TestModule::AudioIn));
    source->restartCountdownOnInput = true;
    g.master.Open();
    source->SET_PROCESS_FUNC(&TestModule::process_static);
    // One block is run before counting, so that work done only at the start stays out of the
    // result.
    g.process(32);

    // Room for what the test doubles record.
    for (TestModule* m : {source, sink, reader})
    {
        // A vector growing inside a test double would be counted like an allocation of the
        // framework, so each gets room for far more than 200 blocks can record.
        m->spans.reserve(4096);
        m->seen.reserve(4096);
        m->texts.reserve(4096);
    }
    g.shell.serviceFrames.reserve(4096);
    // Made before the counted scope, so that building the strings is no part of the measurement.
    const std::string intDefault = "7";
    const std::string audioDefault = "3";

    // No real count is negative, so this start value cannot pass for a result.
    int allocations = -1;
    {
        vt_test::NoAllocations scope;
        for (int block = 0; block < 200; ++block)
        {
            const float v = static_cast<float>(block);
            const int64_t now = g.master.SampleClock();
            // The three sends are stamped 3, 5 and 7 samples into the coming block of 32, so each
            // lands inside the block and not on its edge.
            source->GetPlug(TestModule::FloatOut)->Transmit(now + 3, 4, &v);
            source->SetPinValue(now + 5, TestModule::IntIn, DT_INT, &block, 4);
            // Alternates between two states, so each block brings a real change of state to the
            // reader.
            source->GetPlug(TestModule::AudioOut)->TransmitState(now + 7, block % 2 ? ST_RUN : ST_ONE_OFF);
            // Halfway through, the defaults of two inputs change while the graph is running and
            // counting goes on.
            if (block == 100)
            {
                sink->GetPlug(TestModule::IntIn)->SetDefault2(intDefault);
                sink->GetPlug(TestModule::AudioIn)->SetDefault2(audioDefault);
            }
            g.process(32);
        }
        // Read inside the scope, while the checks stay outside it because the test framework may
        // allocate.
        allocations = scope.count();
    }

    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(sink->floatIn, 199.0f);
    EXPECT_EQ(sink->intIn, 7);
    ASSERT_NE(sink->audioIn, nullptr);
    // The default of 3 is a level in volts and the buffer holds a tenth of it, hence 0.3. Index 31
    // is the last sample of the block.
    EXPECT_EQ(sink->audioIn[31], 0.3f);
    EXPECT_GE(reader->seen.size(), 200u) << "every stream state arrived";
    EXPECT_EQ(g.master.eventPool()->droppedCount(), 0);
}

// Sends one message from a module with a title and one from a module without, then takes the
// queued bytes apart.
TEST(RealTime, MessagesTowardTheGuiAllocateNothingOnceOpen)
{
    SKIP_WITHOUT_COUNTING();
    FrameworkRig g;
    auto* described = static_cast<ug_base*>(testModuleInfo().BuildSynthOb());
    g.top->adopt(described);
    Module_Info info(std::wstring(L"Loudness Meter Left"));
    // The first message is expected to carry this title. The plain module has none set here and
    // appears under its type name.
    described->moduleInfo = &info;
    auto* plain = g.top->add<Plain>();
    g.master.Open();

    int allocations = -1;
    {
        vt_test::NoAllocations scope;
        // Title and text are too long for a string's internal buffer, so joining them in a
        // temporary string would show up in the count.
        described->message(L"Level far too high for the meter", 3);
        plain->message(L"No input", 0);
        allocations = scope.count();
    }
    EXPECT_EQ(allocations, 0);

    // Taken from the queue after counting, as the records copy their payloads into vectors.
    const auto records = g.shell.drainGui();
    const std::vector<std::wstring> texts = {L"Loudness Meter Left : Level far too high for the meter",
                                             L"framework_test::Plain : No input"};
    ASSERT_EQ(records.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
    {
        const std::vector<unsigned char>& payload = records[i].payload;
        // A record is a 4-byte character count, 4 bytes per character and a 4-byte value.
        // "framework_test::Plain : No input" has 32 characters, which makes 4 * 32 + 8 = 136
        // bytes.
        ASSERT_EQ(payload.size(), 4 * texts[i].size() + 8);
        int32_t count = 0;
        std::memcpy(&count, payload.data(), 4);
        EXPECT_EQ(count, static_cast<int32_t>(texts[i].size()));
        std::wstring text(texts[i].size(), L'\0');
        // Copies the characters straight into wide ones, which works where wchar_t has 4 bytes.
        std::memcpy(text.data(), payload.data() + 4, 4 * text.size());
        EXPECT_EQ(text, texts[i]);
        int32_t value = -1;
        std::memcpy(&value, payload.data() + 4 + 4 * text.size(), 4);
        EXPECT_EQ(value, i == 0 ? 3 : 0);
    }
}

// --- Text and blob values ---

constexpr std::array<EPlugDataType, 3> kLongTypes = {DT_TEXT, DT_STRING_UTF8, DT_BLOB};
// The engine block in samples. The rigs are built with it, and the sender and heldBytes rely on
// the same length.
constexpr int kBlock = 32;

// Reduces a value to 64 bits so that the sink can record it without keeping a copy, which would
// allocate. Each byte is mixed in before the multiplication, so the order of the bytes matters
// too. An empty value gives the start constant.
uint64_t hashOf(const void* data, size_t size)
{
    uint64_t h = 1469598103934665603ull;
    const auto* b = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

struct Received
{
    int plug;
    size_t size;
    uint64_t hash;
    // Compares plug, size and hash together, so a value that arrives on the wrong input counts as
    // a mismatch.
    friend bool operator==(const Received&, const Received&) = default;
    friend void PrintTo(const Received& r, std::ostream* os)
    {
        *os << "{plug " << r.plug << ", " << r.size << " bytes}";
    }
};

// Sends, at the start of each engine block, a first value and then the one
// meant for that sample (which replaces the first) on each of its outputs.
class ValueSender : public ug_base
{
public:
    struct Send
    {
        std::string first;
        std::string meant;
    };

    ug_base* Create() override { return new ValueSender; }
    int Open() override
    {
        // The base class is opened first and the process function chosen after it.
        ug_base::Open();
        SET_PROCESS_FUNC(&ValueSender::process_send);
        return 0;
    }
    void process_send(int /*offset*/, int /*frames*/)
    {
        // Sends at most once per kBlock samples, however many pieces a block is processed in, and
        // goes quiet when the plan is used up.
        if (m_clock < nextSend || block >= plan.size())
            return;
        nextSend = m_clock + kBlock;
        // Output i sends entry i of the plan, so the outputs must be added in the order of
        // kLongTypes.
        for (size_t i = 0; i < outs.size(); ++i)
        {
            const Send& s = plan[block][i];
            // Both values carry the same time. The second has to replace the first, so the sink
            // should see one change and not two.
            outs[i]->Transmit(m_clock, static_cast<int32_t>(s.first.size()), s.first.data());
            outs[i]->Transmit(m_clock, static_cast<int32_t>(s.meant.size()), s.meant.data());
        }
        ++block;
    }

    std::vector<UPlug*> outs;
    std::vector<std::array<Send, kLongTypes.size()>> plan; // per engine block
    size_t block = 0;
    int64_t nextSend = 0;
};

// Records each value its inputs hold when told of a change.
class ValueSink : public ug_base
{
public:
    ug_base* Create() override { return new ValueSink; }
    // Hashes the value in place and stores a small record. The vector must have been given its
    // room beforehand, or recording would allocate inside the counted scope.
    void onSetPin(int64_t /*time*/, UPlug* plug, state_type /*state*/) override
    {
        const RawView v = plug->lastValueRaw();
        received.push_back({plug->plugIndex, v.size, hashOf(v.data, v.size)});
    }
    std::vector<Received> received;
};

struct LongValueCase
{
    const char* name;
    // One block before counting: the case's largest value, then one this
    // large (0 for no such block). The sender keeps every value whole, so
    // it grows its room once for the largest.
    int32_t warmUp;
    // Sizes in bytes. Each output goes through the list in a circle, starting at a different
    // entry.
    std::vector<int32_t> sizes;
    friend void PrintTo(const LongValueCase& c, std::ostream* os) { *os << c.name; }
};

class LongValues : public testing::TestWithParam<LongValueCase>
{
};

// Plans all values first, works out what the sink must receive and how many are dropped, then runs
// the plan while counting. At the end the event pool must have the size it started with and all
// its data blocks free.
TEST_P(LongValues, TravelAndLandWithoutAllocatingAndGiveTheirBlocksBack)
{
    const LongValueCase& c = GetParam();
    FrameworkRig g(kBlock);
    auto* sender = g.top->add<ValueSender>();
    auto* sink = g.top->add<ValueSink>();
    // One output and one input per type, connected in pairs. The input's plug index equals the
    // type's place in kLongTypes, which is how expected records name it.
    for (EPlugDataType type : kLongTypes)
    {
        auto* out = new UPlug(sender, DR_OUT, type);
        sender->AddPlug(out);
        sender->outs.push_back(out);
        auto* in = new UPlug(sink, DR_IN, type);
        sink->AddPlug(in);
        in->CreateBuffer();
        sender->connect(out, in);
    }

    // The plan: texts of whole characters; each value distinct.
    auto value = [](int32_t size, EPlugDataType type, size_t seed) {
        // Text must consist of whole wide characters, so the size is rounded down: with 4-byte
        // characters 9 becomes 8 and 65 becomes 64.
        if (type == DT_TEXT)
            size -= size % static_cast<int32_t>(sizeof(wchar_t));
        std::string bytes(static_cast<size_t>(std::max(size, 0)), '\0');
        // The seed shifts the whole pattern, so two values of equal size still differ and a stale
        // one is noticed by its hash.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 31 + seed * 17 + 5) & 0xff);
        return bytes;
    };
    const size_t warmBlocks = c.warmUp > 0 ? 1 : 0;
    const int32_t largest = *std::max_element(c.sizes.begin(), c.sizes.end());
    // Three rounds through the sizes, so storage is reused after larger and smaller values and not
    // just filled once.
    const size_t blocks = warmBlocks + 3 * c.sizes.size();
    std::vector<Received> expected;
    int64_t expectedDrops = 0;
    auto fits = [](const std::string& v) { return v.size() <= static_cast<size_t>(EventPool::kLargestDataBlock); };
    for (size_t b = 0; b < blocks; ++b)
    {
        std::array<ValueSender::Send, kLongTypes.size()> sends;
        for (size_t i = 0; i < kLongTypes.size(); ++i)
        {
            // The step of 5 makes the outputs send different sizes in one block. With the eleven
            // sizes of the first case, block 0 means 0, 64 and 256 bytes, after first values of 4,
            // 65 and 0.
            const size_t k = b + i * 5;
            const int32_t meant = b < warmBlocks ? c.warmUp : c.sizes[k % c.sizes.size()];
            const int32_t first = b < warmBlocks ? largest : c.sizes[(k + 1) % c.sizes.size()];
            // Even seeds for the first value and odd ones for the value that is meant, so the two
            // differ even when their sizes agree.
            sends[i] = {value(first, kLongTypes[i], 2 * b), value(meant, kLongTypes[i], 2 * b + 1)};
            // The later value of a sample wins; one too large for every block never arrives.
            const std::string* lands =
                fits(sends[i].meant) ? &sends[i].meant : fits(sends[i].first) ? &sends[i].first : nullptr;
            if (b < warmBlocks)
                continue;
            // Each value that is too large counts by itself, so a sample where both are too large
            // adds two drops.
            expectedDrops += !fits(sends[i].first) + !fits(sends[i].meant);
            if (lands)
                expected.push_back({static_cast<int>(i), lands->size(), hashOf(lands->data(), lands->size())});
        }
        sender->plan.push_back(sends);
    }
    // Room for what the test doubles record.
    sink->received.reserve(4 * expected.size() + 64);
    g.shell.serviceFrames.reserve(4 * blocks + 64);

    g.master.Open();
    EventPool& pool = *g.master.eventPool();
    for (size_t b = 0; b < warmBlocks; ++b)
        g.process(kBlock);
    // Removes the warm-up records but keeps the reserved room.
    sink->received.clear();
    const int records = pool.capacity();
    // The number of blocks in each size class before counting, to show afterwards that no class
    // had to grow.
    std::array<int, EventPool::kDataClassCount> blocksMade{};
    for (int k = 0; k < EventPool::kDataClassCount; ++k)
        blocksMade[static_cast<size_t>(k)] = pool.dataCapacity(k);
    const int64_t dropsBefore = pool.droppedCount();

    int allocations = -1;
    {
        vt_test::NoAllocations scope;
        // Two blocks more than planned, in which the sender is silent, so that the last events can
        // be delivered and their data blocks returned.
        for (size_t b = warmBlocks; b < blocks + 2; ++b)
            g.process(kBlock);
        allocations = scope.count();
    }

    // Only this check depends on counting. The others hold in every build, so the test is not
    // skipped as a whole.
    if (VT_COUNT_ALLOCATIONS)
    {
        EXPECT_EQ(allocations, 0);
    }
    EXPECT_EQ(sink->received, expected);
    // The sender's own copy is complete even when the event was too large to be delivered, so a
    // drop does not shorten what the output remembers.
    for (size_t i = 0; i < kLongTypes.size(); ++i)
        EXPECT_EQ(sender->outs[i]->lastTransmittedBytes(), sender->plan.back()[i].meant) << "kept whole, type " << i;
    EXPECT_EQ(pool.droppedCount() - dropsBefore, expectedDrops);
    EXPECT_EQ(pool.capacity(), records);
    for (int k = 0; k < EventPool::kDataClassCount; ++k)
    {
        EXPECT_EQ(pool.dataCapacity(k), blocksMade[static_cast<size_t>(k)]) << "size class " << k;
        // Free blocks equal to all blocks means that neither a replaced value nor a delivered one
        // kept its storage.
        EXPECT_EQ(pool.dataFreeCount(k), pool.dataCapacity(k)) << "size class " << k << ": every block is back";
    }
}

// The first two cases have no warm-up, so even the first large value is counted. The sizes sit on
// both sides of likely steps, such as 64 and 65 or 1024 and 1025. In the last case the largest
// block plus 4 is still too large after text is rounded down to whole 4-byte characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, LongValues,
    testing::Values(
        LongValueCase{"typical values fit the room set aside at open", 0, {0, 4, 9, 12, 40, 64, 65, 128, 200, 252, 256}},
        LongValueCase{"an input takes every value an event can carry from its first",
                      0,
                      {1600, 88, EventPool::kLargestDataBlock, 300, 1025, 12}},
        LongValueCase{"values of every block class reuse the storage a larger value grew once",
                      EventPool::kLargestDataBlock,
                      {12, 100, 256, 300, 1024, 1025, 2000, 4096, 64, 8}},
        LongValueCase{"values larger than every block are dropped and counted",
                      EventPool::kLargestDataBlock,
                      {20, EventPool::kLargestDataBlock + 4, 300, 1 << 16, 4096, EventPool::kLargestDataBlock + 1}}),
    caseName<LongValueCase>);

TEST(LongValues, AnOutputKeepsEveryValueAnEventCarriesWholeWithoutAllocating)
{
    SKIP_WITHOUT_COUNTING();
    FrameworkRig g(kBlock);
    auto* m = g.top->add<Plain>();
    std::vector<UPlug*> outs;
    for (EPlugDataType type : {DT_TEXT, DT_STRING_UTF8, DT_BLOB, DT_MIDI})
    {
        // The outputs are left unconnected, so what is measured is the copy an output keeps of its
        // last value.
        outs.push_back(new UPlug(m, DR_OUT, type));
        m->AddPlug(outs.back());
    }
    g.master.Open();
    // Past the string's small buffer, up to the largest event value.
    std::vector<std::string> values;
    for (const size_t size : {size_t{3}, size_t{15}, size_t{16}, size_t{300}, size_t{4096}})
    {
        values.emplace_back(size, '\0');
        // The size goes into the pattern, so a longer value does not begin with the bytes of the
        // shorter one before it.
        for (size_t i = 0; i < size; ++i)
            values.back()[i] = static_cast<char>(i * 7 + size);
    }
    // Per value, the outputs that kept it whole.
    std::vector<size_t> whole(values.size(), 0);

    int allocations = -1;
    {
        vt_test::NoAllocations scope;
        for (size_t k = 0; k < values.size(); ++k)
        {
            for (UPlug* out : outs)
            {
                out->Transmit(5, static_cast<int32_t>(values[k].size()), values[k].data());
                // Compared at once, because the next value overwrites it. The result adds 1 for
                // each output that matches, and no check runs inside the scope.
                whole[k] += out->lastTransmittedBytes() == values[k];
            }
        }
        allocations = scope.count();
    }
    EXPECT_EQ(allocations, 0);
    for (size_t k = 0; k < values.size(); ++k)
        EXPECT_EQ(whole[k], outs.size()) << values[k].size() << " bytes";
}

TEST(LongValues, AnInputKeepsItsValueThroughTheRoomSetAsideAtOpen)
{
    FrameworkRig g(kBlock);
    auto* m = g.top->add<Plain>();
    std::vector<UPlug*> ins;
    const std::string held = "kept";
    // The casts below depend on this order: index 0 holds a wide string, 1 a byte string and 2 a
    // blob.
    for (EPlugDataType type : kLongTypes)
    {
        auto* in = new UPlug(m, DR_IN, type);
        m->AddPlug(in);
        in->CreateBuffer();
        ins.push_back(in);
    }
    *static_cast<std::wstring*>(ins[0]->io_variable) = L"kept";
    *static_cast<std::string*>(ins[1]->io_variable) = held;
    // The length 4 is that of the held text. The value is put in before opening, when the extra
    // room is not yet set aside.
    static_cast<MpBlob*>(ins[2]->io_variable)->setValueRaw(4, held.data());
    g.master.Open();

    // The capacity of a wide string is in characters, so it is multiplied out to compare it in
    // bytes.
    EXPECT_GE(static_cast<std::wstring*>(ins[0]->io_variable)->capacity() * sizeof(wchar_t),
              UPlug::kReservedValueBytes);
    EXPECT_GE(static_cast<std::string*>(ins[1]->io_variable)->capacity(), UPlug::kReservedValueBytes);
    EXPECT_EQ(*static_cast<std::wstring*>(ins[0]->io_variable), L"kept");
    EXPECT_EQ(*static_cast<std::string*>(ins[1]->io_variable), held);
    EXPECT_EQ(std::string(ins[2]->lastValueRaw()), held);
}

// --- Pin defaults changed from the GUI ---

std::string wideBytes(const std::wstring& text)
{
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

// What an input holds, as the bytes of its value.
std::string heldBytes(const UPlug& p)
{
    // Reads the first bytes of the input's variable as they lie in memory, or gives an empty
    // string when there is none.
    auto slot = [&p](size_t size) {
        return p.io_variable ? std::string(static_cast<const char*>(p.io_variable), size) : std::string();
    };
    switch (p.datatype)
    {
    case DT_AUDIO:
        // An audio input is read from its buffer. The last sample of the block shows the new level
        // even when the change takes effect partway through.
        return p.buffer ? rawOf(p.buffer[kBlock - 1]) : std::string();
    case DT_ENUM:
        // An enum is read as 2 bytes, which is why its case expects an int16_t.
        return slot(2);
    case DT_BOOL:
        return slot(1);
    case DT_FLOAT:
    case DT_INT:
        return slot(4);
    case DT_DOUBLE:
        return slot(8);
    default:
        return std::string(p.lastValueRaw());
    }
}

// Some bytes of every value, and their Base64 form as wide text.
std::string blobBytes(size_t size)
{
    std::string b(size, '\0');
    for (size_t i = 0; i < size; ++i)
        b[i] = static_cast<char>((i * 73 + 29) & 0xff);
    return b;
}

// Base64 text is plain ASCII, so widening it character by character is exact.
std::wstring base64Text(const std::string& bytes)
{
    const std::string text = Base64::encode(bytes);
    return std::wstring(text.begin(), text.end());
}

struct SetdRecordCase
{
    const char* name;
    EPlugDataType type;
    std::string initial; // the default the patch gave
    std::wstring sent;   // the text of the record
    // The bytes heldBytes must give afterwards, so numbers are listed in their memory form.
    std::string expected;
    // A record of the same length sent first: a text longer than the room
    // grows it then, and the counted record fits.
    std::wstring before = L"";
    friend void PrintTo(const SetdRecordCase& c, std::ostream* os) { *os << c.name; }
};

class SetdRecords : public testing::TestWithParam<SetdRecordCase>
{
};

// Opens a graph with one input fed by its default, sends it a new default as a GUI record and runs
// a block. Receiving the record and delivering the value are counted together.
TEST_P(SetdRecords, LandInTheInputWithoutAllocatingOnceOpen)
{
    const SetdRecordCase& c = GetParam();
    constexpr int kHandle = 9;
    FrameworkRig g(kBlock);
    auto* m = g.top->add<Plain>();
    auto* in = new UPlug(m, DR_IN, c.type);
    m->AddPlug(in);
    in->CreateBuffer();
    in->SetDefault(c.initial);
    // Ties the handle to the module, so that records sent to that handle below reach it.
    g.master.RegisterDspMsgHandle(m, kHandle);
    g.shell.serviceFrames.reserve(64);
    g.master.Open();
    g.process(kBlock);
    // Nothing is connected by the test itself, so the input must have got its connection when the
    // graph was opened.
    ASSERT_NE(in->firstConnection(), nullptr) << "fed by the default setter";

    const auto count = static_cast<int32_t>(c.sent.size());
    // This record and its block run uncounted. It has the same length but other content, so the
    // counted value cannot pass by being there already.
    if (!c.before.empty())
    {
        const std::vector<unsigned char> first = setdPayload(0, static_cast<int32_t>(c.before.size()), c.before);
        zmpi::hosting::memory_input_stream stream(first);
        ASSERT_TRUE(g.master.onQueMessageReady(kHandle, id("setd"), stream));
        g.process(kBlock);
    }
    const std::vector<unsigned char> record = setdPayload(0, count, c.sent);
    // Payload and stream are built before the scope, which leaves only the handling of the record
    // to be counted.
    zmpi::hosting::memory_input_stream stream(record);

    int allocations = -1;
    {
        vt_test::NoAllocations scope;
        g.master.onQueMessageReady(kHandle, id("setd"), stream);
        // The record changes the default, and the input has its value once a block has been
        // processed.
        g.process(kBlock);
        allocations = scope.count();
    }

    if (VT_COUNT_ALLOCATIONS)
    {
        EXPECT_EQ(allocations, 0);
    }
    EXPECT_EQ(heldBytes(*in), c.expected);
    EXPECT_EQ(g.master.eventPool()->droppedCount(), 0);
}

// The UTF-8 form of U+1F600. The surrogates D83D and DE00 stand for the same character: 0x10000 +
// 0x3D * 0x400 + 0x200 = 0x1F600.
const std::string kSmile = bytes({0xF0, 0x9F, 0x98, 0x80});

// Numbers are read as far as they make sense: " -0.75dB" gives -0.75, "dB" gives 0, and "0x1F"
// stops at the x and gives 0. An audio level of 5 is held as 0.5. The longest blob has 600 bytes,
// so 800 Base64 characters; the record before it drops the first byte and adds one at the end,
// which keeps the length and changes the content.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetdRecords,
    testing::Values(
        SetdRecordCase{"a float", DT_FLOAT, "1", L"2.5", rawOf(2.5f)},
        SetdRecordCase{"a float stops at the first character that is not its own", DT_FLOAT, "1", L" -0.75dB",
                       rawOf(-0.75f)},
        SetdRecordCase{"a float without a number is zero", DT_FLOAT, "1", L"dB", rawOf(0.0f)},
        SetdRecordCase{"an int", DT_INT, "3", L"-42", rawOf(int32_t{-42})},
        SetdRecordCase{"an int in decimal only", DT_INT, "3", L"0x1F", rawOf(int32_t{0})},
        SetdRecordCase{"a bool turned on", DT_BOOL, "0", L"1", rawOf(true)},
        SetdRecordCase{"a bool turned off", DT_BOOL, "1", L"0", rawOf(false)},
        SetdRecordCase{"an enum", DT_ENUM, "0", L"3", rawOf(int16_t{3})},
        SetdRecordCase{"a double", DT_DOUBLE, "0", L"0.125", rawOf(0.125)},
        SetdRecordCase{"an audio level in volts", DT_AUDIO, "0", L"5", rawOf(0.5f)},
        SetdRecordCase{"a text", DT_TEXT, "", L"Gr\u00FC\u00DFe \u20AC", wideBytes(L"Gr\u00FC\u00DFe \u20AC")},
        SetdRecordCase{"a text's surrogate pair becomes one character", DT_TEXT, "",
                       std::wstring{L'a', wchar_t(0xD83D), wchar_t(0xDE00)},
                       wideBytes(std::wstring{L'a', wchar_t(0x1F600)})},
        SetdRecordCase{"a text emptied", DT_TEXT, "was here", L"", ""},
        SetdRecordCase{"a text longer than the room, after one of its length", DT_TEXT, "",
                       std::wstring(300, L'b'), wideBytes(std::wstring(300, L'b')), std::wstring(300, L'a')},
        SetdRecordCase{"a UTF-8 text", DT_STRING_UTF8, "", L"Gr\u00FC\u00DFe \u20AC",
                       "Gr" + bytes({0xC3, 0xBC, 0xC3, 0x9F}) + "e " + bytes({0xE2, 0x82, 0xAC})},
        SetdRecordCase{"a UTF-8 text of a supplementary character", DT_STRING_UTF8, "",
                       std::wstring{wchar_t(0xD83D), wchar_t(0xDE00), wchar_t(0x1F600)}, kSmile + kSmile},
        SetdRecordCase{"a UTF-8 text of the whole room", DT_STRING_UTF8, "short",
                       std::wstring(ug_base::kReservedDefaultChars, L'x'),
                       std::string(ug_base::kReservedDefaultChars, 'x')},
        SetdRecordCase{"a UTF-8 text longer than the room, after one of its length", DT_STRING_UTF8, "",
                       std::wstring(700, L'y'), std::string(700, 'y'), std::wstring(700, L'z')},
        SetdRecordCase{"a blob", DT_BLOB, "", L"Zm9vYmFy", "foobar"},
        SetdRecordCase{"a blob of most of the room", DT_BLOB, "Zg==", base64Text(blobBytes(180)), blobBytes(180)},
        SetdRecordCase{"a blob emptied", DT_BLOB, "Zm9v", L"", ""},
        SetdRecordCase{"a blob longer than the room, after one of its length", DT_BLOB, "",
                       base64Text(blobBytes(600)), blobBytes(600), base64Text(blobBytes(600).substr(1) + "!")}),
    caseName<SetdRecordCase>);

TEST(RealTime, ClassicModulesAndTheirHostAllocateNothingOnceOpen)
{
    SKIP_WITHOUT_COUNTING();
    classic_test::ClassicGraph g(32);
    classic_test::Recorder& r = g.recorder();
    // Runs in each process call of the recorder and sends through the host, so the host's side of
    // these calls is counted too. The value is the number of the call, so it changes every block.
    r.onProcess = [](classic_test::Recorder& m, int32_t) {
        // Values of up to 8 bytes, stream states, a fault report and a
        // message toward the GUI, every block.
        const float v = static_cast<float>(m.processCalls);
        m.valueOut = v;
        m.host->setPin(3, classic_test::Recorder::ValueOut, sizeof(v), &v);
        m.host->setPinStreaming(5, classic_test::Recorder::SignalOut, m.processCalls % 2);
        m.host->setPin(0, classic_test::Recorder::ValueIn, sizeof(v), &v);
        m.host->sendMessageToGui(9, sizeof(v), &v);
    };
    g.open();
    // This block is the one that makes the recorder's total 201 and not 200.
    g.process(32);
    // Stops the recorder from storing what it sees, which would allocate. Its counters still go
    // on, as the checks at the end show.
    r.record = false;
    for (TestModule* m : {g.source, g.sink})
    {
        m->spans.reserve(4096);
        m->seen.reserve(4096);
        m->texts.reserve(4096);
    }
    g.graph.shell.serviceFrames.reserve(4096);

    int32_t sdk[2] = {4, 8};
    // Two integers followed by 8 bytes of payload, 16 bytes in all, prepared before counting and
    // reused for each message.
    std::vector<unsigned char> guiRecord(sizeof(sdk) + 8, 0x11);
    std::memcpy(guiRecord.data(), sdk, sizeof(sdk));

    int allocations = -1;
    {
        vt_test::NoAllocations scope;
        for (int block = 0; block < 200; ++block)
        {
            const float v = static_cast<float>(block);
            // Eight bytes: the most that travels inline.
            const double d = block * 0.5;
            g.source->GetPlug(TestModule::FloatOut)->Transmit(g.graph.master.SampleClock() + 7, sizeof(v), &v);
            g.adapter->SetPinValue(g.graph.master.SampleClock() + 9, classic_test::Recorder::ValueIn, DT_DOUBLE, &d,
                                   sizeof(d));
            if (block % 10 == 0)
            {
                // A new stream each time, since reading one moves it to its end.
                zmpi::hosting::memory_input_stream stream(guiRecord);
                g.adapter->OnUiMsg(id_to_long("sdk"), stream);
            }
            g.process(32);
            // The recorder sends toward the GUI in every block and nothing reads the queue here,
            // so it is emptied before it can fill up.
            g.graph.shell.guiQueue.Reset();
        }
        allocations = scope.count();
    }

    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(r.processCalls, 201);
    // Blocks 0, 10, 20 and so on up to 190 send a message, which makes 20.
    EXPECT_EQ(r.messageCount, 20);
    // At least one value and one stream state for each of the 200 blocks.
    EXPECT_GE(g.sink->seen.size(), 400u) << "values and stream states arrived";
    EXPECT_EQ(g.graph.master.eventPool()->droppedCount(), 0);
}

} // namespace
