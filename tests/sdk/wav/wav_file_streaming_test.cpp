#include "sdk/wav/wav_file_streaming.h"

#include "sdk/wav/wav_test_files.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/test_support/case_names.h"

using namespace wavtest;

namespace
{
struct Loop
{
    int start;
    int end;
};

struct CursorCase
{
    std::string name;
    Kind kind;
    int channels;
    int frames;
    std::optional<Loop> loop;
    bool useLoop = false;
    bool samplerFirst = false; // "smpl" before "data": no loop
    int frameLimit = 0;        // for looping cases
    friend void PrintTo(const CursorCase& c, std::ostream* os) { *os << c.name; }
};

class WavCursor : public WavFiles, public testing::WithParamInterface<CursorCase>
{
};

// Plays the file through the cursor and checks every run against the file:
// its frames, the 4 frames before it (what came before, zeros at the start)
// and the 4 after it (the file's next frames, zeros past the end).
TEST_P(WavCursor, RunsContinueEachOtherWithHistoryAndLookAhead)
{
    const CursorCase& c = GetParam();
    const Signal s = makeSignal(c.kind, c.channels, c.frames);
    const Format format = formatOf(c.kind, static_cast<uint16_t>(c.channels));
    std::vector<Bytes> chunks = {chunk("fmt ", fmtBody(format))};
    const Bytes sampler = c.loop ? chunk("smpl", smplBody(1, c.loop->start, c.loop->end)) : Bytes();
    if (c.samplerFirst)
        chunks.push_back(sampler);
    chunks.push_back(chunk("data", s.data));
    if (!c.samplerFirst)
        chunks.push_back(sampler);
    const std::string path = put("cursor.wav", riff(chunks));

    WavFileStreaming streaming;
    const std::unique_ptr<WavFileCursor> cursor = streaming.open(path);
    ASSERT_NE(cursor, nullptr);
    ASSERT_EQ(streaming.numFrames(), c.frames);

    const bool loopValid = c.loop && !c.samplerFirst && c.loop->start < c.frames && c.loop->end < c.frames;
    EXPECT_EQ(streaming.loopCount(), loopValid ? 1u : 0u);
    const bool looping = loopValid && c.useLoop;

    const int ch = c.channels;
    auto value = [&](int frame, int channel) {
        return frame >= 0 && frame < c.frames ? s.frames[frame][channel] : 0.0f;
    };

    cursor->Reset();
    std::vector<int> delivered; // file frame of every frame delivered so far
    int next = 0;
    for (int call = 0; call < 100000; ++call)
    {
        const auto [run, count] = cursor->GetMoreSamples(c.useLoop);
        if (count < 1)
            break;
        ASSERT_EQ(count % ch, 0) << "call " << call;
        const int frames = count / ch;

        for (int h = 0; h < 4; ++h)
        {
            const int back = static_cast<int>(delivered.size()) - 4 + h;
            for (int k = 0; k < ch; ++k)
                ASSERT_EQ(run[(h - 4) * ch + k], back >= 0 ? value(delivered[back], k) : 0.0f)
                    << "history frame " << h << " of call " << call;
        }
        for (int i = 0; i < frames; ++i)
        {
            if (looping && next == c.loop->end)
                next = c.loop->start;
            for (int k = 0; k < ch; ++k)
                ASSERT_EQ(run[i * ch + k], value(next, k)) << "frame " << i << " of call " << call;
            if (loopValid && next == c.loop->end - 1)
            {
                ASSERT_EQ(i, frames - 1) << "a run never passes the loop end";
            }
            delivered.push_back(next++);
        }
        for (int a = 0; a < 4; ++a)
            for (int k = 0; k < ch; ++k)
                ASSERT_EQ(run[(frames + a) * ch + k], value(next + a, k))
                    << "look-ahead frame " << a << " of call " << call;

        if (looping && static_cast<int>(delivered.size()) >= c.frameLimit)
            break;
    }

    if (looping)
    {
        EXPECT_GE(static_cast<int>(delivered.size()), c.frameLimit);
    }
    else
    {
        EXPECT_EQ(next, c.frames) << "every frame delivered once";
        EXPECT_LT(cursor->GetMoreSamples(c.useLoop).second, 1) << "the end stays the end";
    }

    cursor->Reset();
    const auto [run, count] = cursor->GetMoreSamples(c.useLoop);
    ASSERT_GE(count, ch);
    for (int k = 0; k < ch; ++k)
    {
        EXPECT_EQ(run[k], value(0, k));
        EXPECT_EQ(run[-ch + k], 0.0f);
    }
}

const CursorCase kCursorCases[] = {
    {"Mono16Long", Kind::Pcm16, 1, 5000, {}},
    {"Stereo24Long", Kind::Pcm24, 2, 10000, {}},
    {"Stereo8ThreeFrames", Kind::Pcm8, 2, 3, {}},
    {"MonoFloatOneFrame", Kind::Float32, 1, 1, {}},
    {"Mono32FourFrames", Kind::Pcm32, 1, 4, {}},
    {"StereoFloatJustBeyondFirstRun", Kind::Float32, 2, 2038, {}},
    {"SixtyFourChannels", Kind::Pcm16, 64, 100, {}},
    {"LoopMidFile", Kind::Pcm16, 1, 1000, Loop{100, 200}, true, false, 2000},
    {"StereoLoopFromFrameZero", Kind::Pcm16, 2, 300, Loop{0, 50}, true, false, 500},
    {"LoopOfTwoFrames", Kind::Pcm16, 2, 100, Loop{10, 12}, true, false, 60},
    {"LoopToTheLastFrame", Kind::Pcm8, 1, 500, Loop{20, 499}, true, false, 2000},
    {"LoopLongerThanTheBuffer", Kind::Pcm16, 2, 12000, Loop{500, 9000}, true, false, 30000},
    {"LoopNotUsed", Kind::Pcm16, 1, 1000, Loop{100, 200}, false},
    {"SamplerBeforeDataHasNoLoop", Kind::Pcm16, 1, 300, Loop{10, 20}, true, true},
    {"LoopBeyondTheData", Kind::Pcm16, 1, 300, Loop{10, 2000}, true},
};

INSTANTIATE_TEST_SUITE_P(Files, WavCursor, testing::ValuesIn(kCursorCases),
                         caseName<CursorCase>);

class WavStreamingOpen : public WavFiles
{
};

TEST_F(WavStreamingOpen, KeepsFormatAndGivesNoCursorWithoutFrames)
{
    WavFileStreaming streaming;
    EXPECT_EQ(streaming.open(pathOf("missing.wav")), nullptr);

    Format f = formatOf(Kind::Pcm24, 2);
    f.rate = 96000;
    const std::string empty = put("empty.wav", riff({chunk("fmt ", fmtBody(f)), chunk("data", "")}));
    EXPECT_EQ(streaming.open(empty), nullptr);
    EXPECT_EQ(streaming.format().channels, 2);
    EXPECT_EQ(streaming.format().samplesPerSecond, 96000u);
    EXPECT_EQ(streaming.fileName(), empty);

    // A sampler chunk too short for its first loop has none.
    const Signal s = makeSignal(Kind::Pcm16, 1, 50);
    const std::string shortSampler =
        put("short.wav", wavOf(Kind::Pcm16, 1, s, {chunk("smpl", smplBody(1, 5, 10).substr(0, 50))}));
    EXPECT_NE(streaming.open(shortSampler), nullptr);
    EXPECT_EQ(streaming.loopCount(), 0u);
}
} // namespace
