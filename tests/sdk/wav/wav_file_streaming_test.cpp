/*
 * Writes WAV files of known samples and reads them back through the streaming reader. The
 * parameterized test takes run after run from a cursor and keeps a model of the playing position,
 * against which it checks the samples, the frames around each run and the jump at the loop end.
 * The other tests look at opening: where chunks begin after an odd length, data too long for a
 * signed 32-bit length, and files that give no cursor or no loop.
 */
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
// Frames of the file, counted from 0. Playback jumps to start in place of playing end: with {10,
// 12} the frames run 0 to 11, then 10, 11, 10, 11 and so on.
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
    // A looping cursor does not run out, so the test stops once at least this many frames have
    // come.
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

    // Both ends must lie inside the data. {20, 499} in 500 frames just fits; {10, 2000} in 300
    // frames counts as no loop, and the file plays straight to its end.
    const bool loopValid = c.loop && !c.samplerFirst && c.loop->start < c.frames && c.loop->end < c.frames;
    EXPECT_EQ(streaming.loopCount(), loopValid ? 1u : 0u);
    const bool looping = loopValid && c.useLoop;

    const int ch = c.channels;
    auto value = [&](int frame, int channel) {
        return frame >= 0 && frame < c.frames ? s.frames[frame][channel] : 0.0f;
    };

    cursor->Reset();
    // Needed because after a jump the history is what was played, not what lies before in the
    // file: with the loop {100, 200}, the run starting again at 100 is preceded by 196 to 199.
    std::vector<int> delivered; // file frame of every frame delivered so far
    int next = 0;
    for (int call = 0; call < 100000; ++call)
    {
        // count is in samples over all channels, not in frames, and a value below 1 marks the end.
        // run points at the first new frame, with four frames readable on both sides.
        const auto [run, count] = cursor->GetMoreSamples(c.useLoop);
        if (count < 1)
            break;
        ASSERT_EQ(count % ch, 0) << "call " << call;
        const int frames = count / ch;

        for (int h = 0; h < 4; ++h)
        {
            // An index into delivered, negative while fewer than four frames have been played:
            // after 2 frames it runs -2, -1, 0, 1, so two zeros come before frames 0 and 1.
            const int back = static_cast<int>(delivered.size()) - 4 + h;
            for (int k = 0; k < ch; ++k)
                ASSERT_EQ(run[(h - 4) * ch + k], back >= 0 ? value(delivered[back], k) : 0.0f)
                    << "history frame " << h << " of call " << call;
        }
        for (int i = 0; i < frames; ++i)
        {
            // The wrap waits until the next frame is read, so that next still equals end while the
            // look-ahead behind a run is checked.
            if (looping && next == c.loop->end)
                next = c.loop->start;
            for (int k = 0; k < ch; ++k)
                ASSERT_EQ(run[i * ch + k], value(next, k)) << "frame " << i << " of call " << call;
            // Tests loopValid, not looping: a run has to stop at the loop end even when the caller
            // does not ask for the loop.
            if (loopValid && next == c.loop->end - 1)
            {
                ASSERT_EQ(i, frames - 1) << "a run never passes the loop end";
            }
            delivered.push_back(next++);
        }
        // The look-ahead follows the file, not the loop: after frame 199 of {100, 200} it holds
        // 200 to 203, though the next run starts at 100.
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

// Each looping case has a frameLimit beyond its loop end, so the jump really happens: with {100,
// 200} and 2000, the first 200 frames are followed by 18 passes of 100.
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
    // 4096 is no multiple of 3: every run must still end on a whole frame.
    {"ThreeChannelsLong", Kind::Pcm16, 3, 5000, {}},
    {"ThreeChannelsLoopLongerThanTheBuffer", Kind::Pcm24, 3, 6000, Loop{100, 5000}, true, false, 12000},
};

INSTANTIATE_TEST_SUITE_P(Files, WavCursor, testing::ValuesIn(kCursorCases),
                         caseName<CursorCase>);

class WavStreamingOpen : public WavFiles
{
};

// RIFF pads a chunk of odd length with a byte that some writers leave out.
// Either way the "smpl" chunk after it is found, also when the bytes one
// past its real start look like a chunk id: "mpl<" for a length of 60.
TEST_F(WavStreamingOpen, TheLoopAfterAnOddChunkIsFoundWithOrWithoutThePadByte)
{
    const struct
    {
        const char* name;
        bool oddData; // else an odd "LIST" chunk between the data and the loop
        bool padded;
        size_t samplerLength;
    } cases[] = {
        {"odd data, padded", true, true, 60},
        {"odd data, pad-less", true, false, 60},
        {"odd list, padded", false, true, 60},
        {"odd list, pad-less", false, false, 60},
        {"odd data, pad-less, a sampler chunk of 65 ('A')", true, false, 65},
        {"odd list, pad-less, a sampler chunk of 65 ('A')", false, false, 65},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int frames = c.oddData ? 101 : 100;
        const Signal s = makeSignal(Kind::Pcm8, 1, frames);
        const Bytes pad = c.padded ? Bytes(1, '\0') : Bytes();
        Bytes body = chunk("data", s.data) + (c.oddData ? pad : Bytes());
        if (!c.oddData)
            body += chunk("LIST", "INFOabc") + pad;
        Bytes sampler = smplBody(1, 10, 50);
        // Bytes added beyond the loop are zeros. The length 65 puts 'A' right after "smpl", so one
        // byte late the id reads "mplA", four letters like a real one.
        sampler.resize(c.samplerLength, '\0');
        const std::string path =
            put("odd.wav", riff({chunk("fmt ", fmtBody(formatOf(Kind::Pcm8, 1))), body, chunk("smpl", sampler)}));

        WavFileStreaming streaming;
        ASSERT_NE(streaming.open(path), nullptr);
        EXPECT_EQ(streaming.numFrames(), frames);
        EXPECT_EQ(streaming.loopCount(), 1u);
        EXPECT_EQ(streaming.loopStartFrame(), 10u);
        EXPECT_EQ(streaming.loopEndFrame(), 50u);
    }
}

// Chunk lengths are unsigned 32-bit numbers: a data chunk of 3 GiB (a long
// album at 96 kHz) is a length, and the loop after it is found.
TEST_F(WavStreamingOpen, AFileOfThreeGibibytesOpensWithItsFramesAndItsLoop)
{
    // 3221225472 bytes, above the 2147483647 that a signed 32-bit number can hold; at 4 bytes a
    // frame that makes 805306368 frames, which do fit.
    const uint64_t dataBytes = 3ull << 30;
    const int64_t frames = static_cast<int64_t>(dataBytes / 4); // 16-bit stereo
    const Signal last = makeSignal(Kind::Pcm16, 2, 4);
    const std::string path =
        putSparse("album.wav", formatOf(Kind::Pcm16, 2), dataBytes, last.data,
                  chunk("smpl", smplBody(1, static_cast<uint32_t>(frames - 100), static_cast<uint32_t>(frames - 10))));

    WavFileStreaming streaming;
    const std::unique_ptr<WavFileCursor> cursor = streaming.open(path);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(streaming.numFrames(), frames);
    EXPECT_EQ(streaming.format().channels, 2);
    EXPECT_EQ(streaming.loopCount(), 1u);
    EXPECT_EQ(streaming.loopStartFrame(), static_cast<uint32_t>(frames - 100));
    EXPECT_EQ(streaming.loopEndFrame(), static_cast<uint32_t>(frames - 10));

    // The first run: the hole reads as silence.
    cursor->Reset();
    const auto [run, count] = cursor->GetMoreSamples(false);
    ASSERT_GT(count, 0);
    EXPECT_EQ(std::vector<float>(run, run + count), std::vector<float>(static_cast<size_t>(count), 0.0f));
    // The last frames, 3 GiB on.
    cursor->clear();
    cursor->seekg(streaming.dataStart() + (frames - 4) * 4);
    // Filled with a value that no 16-bit sample converts to, so a sample left unwritten fails the
    // comparison.
    std::vector<float> tail(8, 9.0f);
    cursor->DiskSamplesToBuffer(streaming.format(), 8, tail.data());
    for (int f = 0; f < 4; ++f)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(tail[static_cast<size_t>(2 * f + c)], last.frames[static_cast<size_t>(f)][static_cast<size_t>(c)])
                << "frame " << f << ", channel " << c;
}

TEST_F(WavStreamingOpen, KeepsFormatAndGivesNoCursorWithoutFrames)
{
    WavFileStreaming streaming;
    EXPECT_EQ(streaming.open(pathOf("missing.wav")), nullptr);

    Format f = formatOf(Kind::Pcm24, 2);
    f.rate = 96000;
    const std::string empty = put("empty.wav", riff({chunk("fmt ", fmtBody(f)), chunk("data", "")}));
    // One object serves all the opens here. Without frames there is no cursor, but format and file
    // name are still those of the file just read.
    EXPECT_EQ(streaming.open(empty), nullptr);
    EXPECT_EQ(streaming.format().channels, 2);
    EXPECT_EQ(streaming.format().samplesPerSecond, 96000u);
    EXPECT_EQ(streaming.fileName(), empty);

    // A sampler chunk too short for its first loop has none.
    const Signal s = makeSignal(Kind::Pcm16, 1, 50);
    // The loop record of 24 bytes follows 36 bytes of fixed fields, so a chunk cut to 50 ends
    // inside it. That costs the loop only; the file still opens.
    const std::string shortSampler =
        put("short.wav", wavOf(Kind::Pcm16, 1, s, {chunk("smpl", smplBody(1, 5, 10).substr(0, 50))}));
    EXPECT_NE(streaming.open(shortSampler), nullptr);
    EXPECT_EQ(streaming.loopCount(), 0u);
}
} // namespace
