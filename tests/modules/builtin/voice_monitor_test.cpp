// "VoiceMonitor": the stream state and peak level of a voice's outputs,
// reported to the container's parameter setter at the next block start.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "modules/builtin/builtin_rig.h"
#include "modules/builtin/ug_voice_monitor.h"

using namespace builtin_test;

namespace
{
// Stands in for the parameter setter: keeps the voice events it is sent.
class VoiceEventLog : public ug_base
{
public:
    // One received event. The tests read the level from UET_VOICE_LEVEL reports and the state from
    // UET_VOICE_STREAMING_STATE reports; a done check is only counted.
    struct Report
    {
        int type;
        int64_t time;
        int state;
        float level;
    };
    ug_base* Create() override { return new VoiceEventLog; }
    void HandleEvent(ZorvaneEvent* e) override
    {
        // Other event types still go to the base class, so the log keeps behaving as an ordinary
        // module in the rig.
        if (e->eventType != UET_VOICE_STREAMING_STATE && e->eventType != UET_VOICE_LEVEL &&
            e->eventType != UET_VOICE_DONE_CHECK)
            return ug_base::HandleEvent(e);
        float level = 0.0f;
        // parm2 carries the bits of a float, so the bytes are copied. A numeric conversion would
        // turn 0.9f, whose bits are 0x3F666666, into a number above one billion.
        std::memcpy(&level, &e->parm2, sizeof(level));
        reports.push_back({e->eventType, e->timeStamp, e->parm1, level});
    }
    // Returns the states in order of arrival, so a test can compare a whole sequence of changes
    // and would notice a repeated one.
    std::vector<int> types(int type) const
    {
        std::vector<int> found;
        for (const Report& r : reports)
            if (r.type == type)
                found.push_back(r.state);
        return found;
    }
    std::vector<Report> reports;
};

// Connects one source to one voice monitor and directs the monitor's reports to the log, where the
// tests read them after processing blocks.
struct MonitorRig : Rig
{
    explicit MonitorRig(int blockSize = 96, float sampleRate = 48000.0f) : Rig(blockSize, sampleRate)
    {
        log = addOwn<VoiceEventLog>();
        log->sortOrder = -20;
        signal = source();
        monitor = static_cast<ug_voice_monitor*>(add(L"VoiceMonitor"));
        // The monitor is given its input through NewConnection rather than wire(), and this
        // happens before open() so that the input exists when the modules start.
        monitor->NewConnection(signal->GetPlug(0));
        open();
        // Assigned after open(), so nothing done while opening can replace the log as the
        // receiver.
        monitor->setter = log;
    }
    VoiceEventLog* log = nullptr;
    Source* signal = nullptr;
    ug_voice_monitor* monitor = nullptr;
};
} // namespace

TEST(VoiceMonitor, ReportsLevelsAboutEveryTenMilliseconds)
{
    struct Case
    {
        const char* name;
        float sampleRate;
        int blockSize;
        // Blocks between two level reports: 10 ms in frames divided by the block size, rounded
        // down but at least 1. 441 / 96 gives 4, 480 / 96 gives 5, and 480 / 512 would give 0 and
        // becomes 1.
        int period;
    };
    const Case cases[] = {
        {"44100 Hz, 96: 4.59 blocks", 44100.0f, 96, 4},
        {"48000 Hz, 96: 5 blocks", 48000.0f, 96, 5},
        {"48000 Hz, 512: at least every block", 48000.0f, 512, 1},
    };
    for (const Case& c : cases)
    {
        MonitorRig r(c.blockSize, c.sampleRate);
        EXPECT_EQ(r.monitor->reportPeriod, c.period) << c.name;
    }
}

TEST(VoiceMonitor, PeakIsTheLargestMagnitudeOfStreamingInputs)
{
    MonitorRig r;
    // The largest magnitude belongs to a negative sample, so a peak taken without the absolute
    // value would come out as 0.5 and fail.
    r.signal->wave = {-0.9f, 0.5f, 0.2f};
    r.signal->stream();
    // At 48000 Hz and 96 frames a level is due every 5 blocks, so 8 blocks include at least one
    // report made after the wave began.
    for (int block = 0; block < 8; ++block)
        r.process(96);
    std::vector<float> levels;
    for (const auto& report : r.log->reports)
        if (report.type == UET_VOICE_LEVEL)
            levels.push_back(report.level);
    ASSERT_FALSE(levels.empty());
    // The first report at the first block end holds nothing streamed yet or
    // the first block; some report holds the -0.9 sample as 0.9.
    EXPECT_NE(std::find(levels.begin(), levels.end(), 0.9f), levels.end());
    for (float l : levels)
        EXPECT_LE(l, 0.9f);
}

TEST(VoiceMonitor, SilenceReportsStateZeroThenOneDoneCheck)
{
    MonitorRig r;
    r.signal->wave = {0.5f};
    r.signal->stream();
    r.process(96);
    r.process(96);
    // Drops the reports of the stream's start, so that only what follows the stop is counted.
    r.log->reports.clear();
    r.signal->hold(); // the input stops streaming
    // Six blocks run well past the second silent one, so a done check that repeated itself would
    // show up in the count.
    for (int block = 0; block < 6; ++block)
        r.process(96);
    EXPECT_EQ(r.log->types(UET_VOICE_STREAMING_STATE), std::vector<int>{0});
    EXPECT_EQ(r.log->types(UET_VOICE_DONE_CHECK).size(), 1u) << "once, after two silent blocks";

    r.log->reports.clear();
    r.signal->stream();
    r.process(96);
    r.process(96);
    r.signal->hold();
    for (int block = 0; block < 4; ++block)
        r.process(96);
    // The log was cleared before the restart this time, so it holds both changes: 2 when the
    // signal streams again and 0 when it stops.
    EXPECT_EQ(r.log->types(UET_VOICE_STREAMING_STATE), (std::vector<int>{2, 0}));
    EXPECT_EQ(r.log->types(UET_VOICE_DONE_CHECK).size(), 1u) << "again after a new stream stopped";
}

TEST(VoiceMonitor, EventsAreStampedWithTheNextBlockStart)
{
    MonitorRig r;
    r.process(96);
    r.process(96);
    ASSERT_FALSE(r.log->reports.empty());
    // Blocks are 96 frames long, so a block start is a multiple of 96; a report stamped with the
    // last frame of a block, such as 191, would leave 95.
    for (const auto& report : r.log->reports)
        EXPECT_EQ(report.time % 96, 0) << report.type;
}
