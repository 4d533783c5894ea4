// CPU figures toward the GUI (a module probe's report, the block-time ring)
// and the hover scope (audio points, readouts of other pins), all on the
// editor's block loop.
#include "engine/hover_scope.h"
#include "engine/ug_debug_info.h"
#include "engine/zv_audio_master.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/test_support/engine_rig.h"
#include "tools/test_support/no_allocations.h"

using namespace engine_test;

namespace
{

// Copies the bytes with memcpy, because a value inside a byte payload need not be aligned for T.
// There is no bounds check: offset plus sizeof(T) must lie within the bytes.
template <class T> T at(const std::vector<unsigned char>& bytes, size_t offset)
{
    T v{};
    std::memcpy(&v, bytes.data() + offset, sizeof(T));
    return v;
}

// Drains the whole queue and throws away records with other ids. A test that needs several kinds
// from the same run has to call drainGui() once and sort them itself.
std::vector<GuiRecord> recordsWithId(FakeShell& shell, const char* msgId)
{
    std::vector<GuiRecord> kept;
    for (GuiRecord& r : shell.drainGui())
    {
        if (r.id == id(msgId))
            kept.push_back(std::move(r));
    }
    return kept;
}

// Leaves exactly `left` bytes free in the queue toward the GUI.
void fillQueueLeaving(FakeShell& shell, int left)
{
    // `left` must not exceed the free space, since a negative difference would become a huge
    // size_t here.
    const std::vector<unsigned char> filler(static_cast<size_t>(shell.guiQueue.freeSpace() - left), 0);
    shell.guiQueue.pushString(static_cast<int>(filler.size()), filler.data());
    shell.guiQueue.Send();
}

// The factors the figures are sent with, put back to 0 afterwards.
struct CpuScales
{
    CpuScales(float total, float peak)
    {
        // Both factors are static members, so they apply to every probe in the process and not
        // just to the one under test.
        UgDebugInfo::totalScale = total;
        UgDebugInfo::peakScale = peak;
    }
    // Being a destructor, this also runs when an ASSERT leaves the test early, so later tests do
    // not inherit the factors.
    ~CpuScales()
    {
        UgDebugInfo::totalScale = 0.0f;
        UgDebugInfo::peakScale = 0.0f;
    }
};

// A chain of `count` instances under the rig's top container, the first one
// probed and known by `handle`.
std::vector<FakeModule*> cloneChain(EngineRig& g, int count, int handle)
{
    std::vector<FakeModule*> chain;
    for (int i = 0; i < count; ++i)
    {
        auto* m = g.top->add<FakeModule>();
        if (!chain.empty())
        {
            // The instances form a singly linked list through nextClone, while each later one
            // points straight back to the first through cloneOf.
            chain.back()->nextClone = m;
            m->cloneOf = chain.front();
        }
        chain.push_back(m);
    }
    // Only the head gets a handle and a probe. The probe reaches the other instances over
    // nextClone, so the links must be complete before it reports.
    g.master.RegisterDspMsgHandle(chain.front(), handle);
    chain.front()->debugProbe = new UgDebugInfo(chain.front());
    return chain;
}

// The payload read here is total (float, offset 0), peak (float, offset 4), instance count (int32,
// offset 8), then one state byte per instance. Four instances therefore give 12 + 4 = 16 bytes.
TEST(ProbeReport, CarriesTheScaledFiguresAndOneStatePerInstance)
{
    EngineRig g;
    // 100 * 2 = 200 and 40 * 0.5 = 20 are exact in float, so the checks below can compare without
    // a tolerance.
    const CpuScales scales(2.0f, 0.5f);
    const std::vector<FakeModule*> chain = cloneChain(g, 4, 30);
    chain[2]->sleeping = true;
    UgDebugInfo& probe = *chain[0]->debugProbe;
    probe.total = 100.0f;
    probe.peak = 40.0f;

    probe.CpuToGui();
    std::vector<GuiRecord> records = recordsWithId(g.shell, "cpu");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].handle, 30);
    ASSERT_EQ(records[0].payload.size(), 16u);
    EXPECT_EQ(at<float>(records[0].payload, 0), 200.0f);
    EXPECT_EQ(at<float>(records[0].payload, 4), 20.0f);
    EXPECT_EQ(at<int32_t>(records[0].payload, 8), 4);
    // The state bytes follow the order of the chain: 3 for a running instance, 2 for a sleeping
    // one.
    EXPECT_EQ(std::vector<unsigned char>(records[0].payload.begin() + 12, records[0].payload.end()),
              (std::vector<unsigned char>{3, 3, 2, 3}));
    EXPECT_EQ(probe.total, 0.0f);
    EXPECT_EQ(probe.peak, 0.0f);

    // Suspended wins over asleep; the next report starts from 0.
    chain[1]->flags |= UGF_SUSPENDED;
    // chain[2] is still asleep, so its byte going from 2 to 1 shows which state wins; chain[1]
    // shows suspension alone.
    chain[2]->flags |= UGF_SUSPENDED;
    probe.CpuToGui();
    records = recordsWithId(g.shell, "cpu");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(at<float>(records[0].payload, 0), 0.0f);
    EXPECT_EQ(std::vector<unsigned char>(records[0].payload.begin() + 12, records[0].payload.end()),
              (std::vector<unsigned char>{3, 1, 1, 3}));
}

TEST(ProbeReport, ALongChainReportsItsFirst128AndNoRoomDropsTheRecordWhole)
{
    EngineRig g;
    const std::vector<FakeModule*> chain = cloneChain(g, 130, 31);
    chain[0]->debugProbe->CpuToGui();
    const std::vector<GuiRecord> records = recordsWithId(g.shell, "cpu");
    ASSERT_EQ(records.size(), 1u);
    // Two of the 130 instances are left out, and the count in the record is the number of state
    // bytes sent, not the chain's length: 12 + 128 = 140 bytes.
    EXPECT_EQ(at<int32_t>(records[0].payload, 8), 128);
    EXPECT_EQ(records[0].payload.size(), 140u);

    FakeShell small(256);
    ZvAudioMaster master(48000.0f, &small, 0);
    FakeModule m;
    // This module sits in no container of a rig, so it is given its audio master by hand.
    m.SetAudioMaster(&master);
    UgDebugInfo probe(&m);
    // Leaves 12 bytes for the record's header and 12 for its payload. The report of a single
    // module needs 12 + 1 = 13, one byte too many.
    fillQueueLeaving(small, 12 + 12);
    probe.total = 5.0f;
    probe.CpuToGui();
    // Unchanged free space shows that no header or partial payload was left behind, which would
    // put the reader of the queue out of step.
    EXPECT_EQ(small.guiQueue.freeSpace(), 24) << "13 bytes do not fit in 12";
    EXPECT_EQ(probe.total, 0.0f) << "the figures start afresh all the same";
}

// A record holds 16 times of two bytes, oldest first. Call n stores 4464 + n, so the first record
// runs from 4465 to 4480 and the second from 4481 to 4496.
TEST(BlockTimes, GoOutOnEvery16thBlockAsTheirLow16Bits)
{
    EngineRig g;
    std::vector<int> sentAt;
    std::vector<GuiRecord> records;
    for (int call = 1; call <= 32; ++call)
    {
        g.master.UpdateCpu(70000 + call); // 70000 is 4464 in the low 16 bits
        // Draining after each call ties a record to the very call that sent it.
        for (GuiRecord& r : recordsWithId(g.shell, "cput"))
        {
            sentAt.push_back(call);
            records.push_back(std::move(r));
        }
    }
    EXPECT_EQ(sentAt, (std::vector<int>{16, 32}));
    ASSERT_EQ(records.size(), 2u);
    // The record carries handle -4, the same one that deliver() below uses for messages to the
    // audio master.
    EXPECT_EQ(records[0].handle, -4);
    ASSERT_EQ(records[0].payload.size(), 32u);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(at<uint16_t>(records[0].payload, 2 * i), 4464 + 1 + i) << i;
        EXPECT_EQ(at<uint16_t>(records[1].payload, 2 * i), 4464 + 17 + i) << i;
    }
}

TEST(BlockTimes, WithoutMoreThan44BytesFreeTheRecordIsDroppedAndTheRingStartsAgain)
{
    FakeShell shell(256);
    ZvAudioMaster master(48000.0f, &shell, 0);
    // The record takes 12 + 32 = 44 bytes and would just fit, yet it is dropped: the free space
    // has to be greater than 44, not equal to it.
    fillQueueLeaving(shell, 44);
    for (int call = 1; call <= 16; ++call)
        master.UpdateCpu(call);
    EXPECT_EQ(shell.guiQueue.freeSpace(), 44);

    // Makes room again, so that the second round of 16 calls can send its record.
    shell.guiQueue.Reset();
    for (int call = 17; call <= 32; ++call)
        master.UpdateCpu(call);
    const std::vector<GuiRecord> records = recordsWithId(shell, "cput");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(at<uint16_t>(records[0].payload, 0), 17) << "the dropped times are gone";
}

// A module whose audio output carries its own sample clock, sample for sample.
class RampSource : public FakeModule
{
public:
    RampSource() : out(new ZvPlug(this, DR_OUT, DT_AUDIO)) { AddPlug(out); }
    // The value is based on m_clock and not on bufferOffset, so the ramp runs on across blocks:
    // with 96-sample blocks the second one holds 96 to 191. A collected value thus tells which
    // sample it came from.
    void DoProcess(int bufferOffset, int sampleFrames) override
    {
        for (int i = 0; i < sampleFrames; ++i)
            samples[static_cast<size_t>(bufferOffset + i)] = static_cast<float>(m_clock + i);
        FakeModule::DoProcess(bufferOffset, sampleFrames);
    }
    ZvPlug* out;
    // Room for 96 samples, the block size of the rigs that use this class; bufferOffset +
    // sampleFrames must not go past it.
    std::vector<float> samples = std::vector<float>(96);
};

// Packs the ints in native byte order and calls the master's handler directly, without a queue in
// between. The result is the handler's own.
bool deliver(ZvAudioMaster& master, const char* msgId, std::vector<int32_t> payload)
{
    std::vector<unsigned char> bytes(payload.size() * 4);
    std::memcpy(bytes.data(), payload.data(), bytes.size());
    zmpi::hosting::memory_input_stream stream(bytes);
    return master.onQueMessageReady(-4, id(msgId), stream);
}

struct Point
{
    float minimum;
    float maximum;
    // Exact float comparison is fine here, as the ramps hold whole numbers small enough for float.
    friend bool operator==(const Point&, const Point&) = default;
};

// Checks the layout of a hover record on the way: an int32 that is 2, then the minimum and the
// maximum. These are EXPECTs because ASSERT cannot be used in a function that returns a value.
std::vector<Point> points(const std::vector<GuiRecord>& records, int32_t replyHandle)
{
    std::vector<Point> out;
    for (const GuiRecord& r : records)
    {
        EXPECT_EQ(r.handle, replyHandle);
        EXPECT_EQ(r.payload.size(), 12u);
        EXPECT_EQ(at<int32_t>(r.payload, 0), 2);
        out.push_back({at<float>(r.payload, 4), at<float>(r.payload, 8)});
    }
    return out;
}

// The expected sizes equal the rate divided by 96 with the fraction dropped, for example 44100 /
// 96 = 459.375, giving 459.
TEST(HoverScope, EveryPointCoversSamplesPerPointSamplesWhateverTheSpans)
{
    const struct
    {
        int rate;
        int perPoint;
    } rates[] = {{48000, 500}, {44100, 459}, {96000, 1000}};
    for (const auto& r : rates)
    {
        FakeShell shell;
        // Two whole points and 10 samples over; the rest must not produce a third point.
        std::vector<float> ramp(2 * r.perPoint + 10);
        for (size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = static_cast<float>(i) - 100.0f;
        HoverScopeAudioCollector collector(77, r.rate, ramp.data(), &shell.guiQueue);
        EXPECT_EQ(collector.samplesPerPoint(), r.perPoint) << r.rate;
        // The spans are 7, perPoint and perPoint + 3 samples long, so both points end in the
        // middle of a span and the collector has to carry a started point over to the next call.
        collector.process(0, 7);
        collector.process(7, r.perPoint);
        collector.process(7 + r.perPoint, static_cast<int>(ramp.size()) - 7 - r.perPoint);
        const float p = static_cast<float>(r.perPoint);
        // At 500 samples per point this is -100 to 399, then 400 to 899. The second minimum shows
        // that the extremes start afresh with each point.
        EXPECT_EQ(points(shell.drainGui(), 77),
                  (std::vector<Point>{{-100.0f, p - 101.0f}, {p - 100.0f, 2 * p - 101.0f}}))
            << r.rate;
    }
}

TEST(HoverScope, AnAudioPinIsCollectedInTheEditorLoopUntilTheNextRequest)
{
    EngineRig g(96, 48000.0f);
    auto* source = g.top->add<RampSource>();
    g.master.RegisterDspMsgHandle(source, 12);
    g.master.Open();
    // Points the plug at the vector that DoProcess fills, so a reader of the pin sees the ramp.
    source->out->buffer = source->samples.data();

    // The payload is the module's handle, the handle that audio points are sent to, and the pin's
    // index.
    ASSERT_TRUE(deliver(g.master, "hvsc", {12, 99, 0}));
    ASSERT_NE(g.master.hoverScopeCollector(), nullptr);
    for (int block = 0; block < 11; ++block) // 1056 samples: two whole points
        g.master.DoProcess_editor(96, nullptr, nullptr, 0, 0);
    // The 56 samples after the second point are held back, and the points arrive under 99, not
    // under the module's handle.
    EXPECT_EQ(points(recordsWithId(g.shell, "hvsw"), 99),
              (std::vector<Point>{{0.0f, 499.0f}, {500.0f, 999.0f}}));

    // A pin index of -1 ends the watch and removes the collector.
    ASSERT_TRUE(deliver(g.master, "hvsc", {12, 99, -1}));
    EXPECT_EQ(g.master.hoverScopeCollector(), nullptr);
    for (int block = 0; block < 11; ++block)
        g.master.DoProcess_editor(96, nullptr, nullptr, 0, 0);
    EXPECT_TRUE(recordsWithId(g.shell, "hvsw").empty());

    // The plug-in's loop collects nothing.
    ASSERT_TRUE(deliver(g.master, "hvsc", {12, 99, 0}));
    for (int block = 0; block < 11; ++block)
        g.master.DoProcess_plugin(96, nullptr, nullptr, 0, 0);
    EXPECT_TRUE(recordsWithId(g.shell, "hvsw").empty());
}

// A plug with a last transmitted value.
class ValuePlug : public ZvPlug
{
public:
    // The parameter hides the member of the same name, so the initializer moves from the parameter
    // into the member.
    ValuePlug(ZvModule* owner, EDirection direction, EPlugDataType datatype, std::string bytes)
        : ZvPlug(owner, direction, datatype), bytes(std::move(bytes))
    {
    }
    // The view points into `bytes`, so it holds only as long as the plug lives and the string is
    // not changed.
    RawView lastValueRaw() const override { return {bytes.data(), bytes.size()}; }
    std::string bytes;
};

// The value's memory image as a string with an explicit length, so zero bytes inside it are kept.
template <class T> std::string rawOf(T v)
{
    return std::string(reinterpret_cast<const char*>(&v), sizeof(v));
}

TEST(HoverScope, AnotherPinIsReadOutRightAfterEachBlockTimeRecord)
{
    struct Case
    {
        const char* name;
        EPlugDataType datatype;
        std::string value;
        bool input;
        bool connected;
        const char* msgId; // null: nothing is sent
        std::string payload;
    };
    // A text readout is a byte count as int32, then the bytes. The accented letter is one wide
    // character but two bytes of UTF-8, so its count is 2.
    auto text = [](const std::string& t) { return rawOf(static_cast<int32_t>(t.size())) + t; };
    const Case cases[] = {
        {"float output", DT_FLOAT, rawOf(0.25f), false, false, "hvsv", text("0.250")},
        {"double output", DT_DOUBLE, rawOf(12.345), false, false, "hvsv", text("12.3")},
        {"int input reads its source", DT_INT, rawOf(int32_t{-42}), true, true, "hvsv", text("-42")},
        {"bool output", DT_BOOL, std::string(1, '\1'), false, false, "hvsv", text("true")},
        {"wide text output", DT_TEXT, std::string("\xe9\0\0\0", 4), false, false, "hvsv", text("\xc3\xa9")},
        {"blob output", DT_BLOB, "xyz", false, false, "hvsv", text("??")},
        {"enum output", DT_ENUM, rawOf(int16_t{3}), false, false, "hvse", rawOf(int32_t{3})},
        {"unconnected input", DT_FLOAT, rawOf(1.0f), true, false, nullptr, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineRig g;
        auto* watched = g.top->add<FakeModule>();
        auto* source = g.top->add<FakeModule>();
        g.master.RegisterDspMsgHandle(watched, 12);
        auto* sourcePlug = new ValuePlug(source, DR_OUT, c.datatype, c.value);
        source->AddPlug(sourcePlug);
        // A watched input gets no value of its own, so the text "-42" can only have come from the
        // plug it is connected to.
        auto* plug = new ValuePlug(watched, c.input ? DR_IN : DR_OUT, c.datatype, c.input ? "" : c.value);
        watched->AddPlug(plug);
        if (c.connected)
            plug->connections.push_back(sourcePlug);
        ASSERT_TRUE(deliver(g.master, "hvsc", {12, 99, 0}));
        // A pin that is not audio gets no collector; it is read at the time of sending instead.
        EXPECT_EQ(g.master.hoverScopeCollector(), nullptr);

        for (int call = 1; call <= 15; ++call)
            g.master.UpdateCpu(call);
        EXPECT_TRUE(g.shell.drainGui().empty());
        g.master.UpdateCpu(16);
        const std::vector<GuiRecord> records = g.shell.drainGui();
        ASSERT_EQ(records.size(), c.msgId ? 2u : 1u);
        EXPECT_EQ(records[0].id, id("cput"));
        if (!c.msgId)
            continue;
        // Unlike audio points, a readout goes out under the watched module's handle 12, not under
        // the 99 from the request.
        EXPECT_EQ(records[1].handle, 12);
        EXPECT_EQ(records[1].id, id(c.msgId));
        EXPECT_EQ(std::string(records[1].payload.begin(), records[1].payload.end()), c.payload);
    }
}

TEST(EditorLoop, RunsProbedModulesThroughTheirProbeAndReportsWithoutAllocating)
{
    SKIP_WITHOUT_COUNTING();
    EngineRig g(96, 48000.0f);
    auto* source = g.top->add<RampSource>();
    g.master.RegisterDspMsgHandle(source, 12);
    source->debugProbe = new UgDebugInfo(source);
    g.master.debugProbes.push_back(source->debugProbe);
    g.master.Open();
    source->out->buffer = source->samples.data();
    ASSERT_TRUE(deliver(g.master, "hvsc", {12, 99, 0}));
    // A first block outside the counted part. It still matters for the sums below: one more pass
    // and 96 more samples.
    g.master.DoProcess_editor(96, nullptr, nullptr, 0, 0);
    g.shell.drainGui();
    // The fakes log into vectors, and growing one of them would be counted as an allocation of the
    // loop.
    source->passes.reserve(100); // the rig's own records
    g.top->passes.reserve(100);
    g.shell.serviceFrames.reserve(100);

    {
        vt_test::NoAllocations none;
        // 32 host blocks of two engine blocks: a measurement at each engine
        // block start, two block-time records, hover points.
        for (int block = 0; block < 32; ++block)
            g.master.DoProcess_editor(192, nullptr, nullptr, 0, 0);
        EXPECT_EQ(none.count(), 0);
    }
    EXPECT_EQ(source->passes.size(), 1u + 64u) << "the probe runs the module";
    const std::vector<GuiRecord> records = g.shell.drainGui();
    int reports = 0, blockTimes = 0, hover = 0;
    for (const GuiRecord& r : records)
    {
        reports += r.id == id("cpu") && r.handle == 12;
        // The block times count host blocks, not engine blocks: 32 / 16 = 2 records, although 64
        // engine blocks have run.
        blockTimes += r.id == id("cput");
        hover += r.id == id("hvsw");
    }
    EXPECT_EQ(reports, 64);
    EXPECT_EQ(blockTimes, 2);
    // 96 + 6144 = 6240 samples give 12 whole points of 500.
    EXPECT_EQ(hover, (96 + 32 * 192) / 500);
}

} // namespace
