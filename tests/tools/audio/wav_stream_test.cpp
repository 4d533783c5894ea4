// The renderer's streaming WAV files and the demo mix.
#include "tools/audio/demo_mix.h"
#include "tools/audio/wav_stream.h"

#include "wav_inputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "sdk/wav/wav_file.h"
#include "tools/test_support/scoped_environment.h"
#include "tools/test_support/tool_process.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace wavtest;

// Gives these tests a suite name of their own; the folder they write in, folder_, comes from
// WavFiles.
class StreamFiles : public WavFiles
{
};

TEST_F(StreamFiles, AnExtensible24BitStereoFileReadsInBlocks)
{
    const std::string path = put("sox24.wav", render_test::extensible24(1000, 48000));
    vt_render::WavStreamReader in(path);
    EXPECT_EQ(in.channels(), 2);
    EXPECT_EQ(in.sampleRate(), 48000u);
    EXPECT_EQ(in.frames(), 1000);
    // Room for 300 stereo frames. The 1000 frames arrive as 300, 300, 300 and 100, and a read of 0
    // ends the loop.
    std::vector<float> block(2 * 300);
    int total = 0;
    for (int n; (n = in.read(block.data(), 300)) > 0; total += n)
    {
        for (int i = 0; i < n; ++i)
        {
            // The frame's number in the file, since total grows only after a block has been
            // checked. The values are compared exactly because both divisors are powers of two,
            // which 24 bits and a float hold without rounding.
            const int f = total + i;
            ASSERT_EQ(block[2 * static_cast<size_t>(i)], static_cast<float>(f) / 1024.0f) << f;
            ASSERT_EQ(block[2 * static_cast<size_t>(i) + 1], -static_cast<float>(f) / 2048.0f) << f;
        }
    }
    EXPECT_EQ(total, 1000);
}

// What the reader says, for the renderer to put after the file's name.
std::string refusal(const std::string& path)
{
    // Opening alone has to refuse the file; nothing is read. An exception of another type is not
    // caught and fails the test.
    try
    {
        vt_render::WavStreamReader in(path);
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    // No case expects this word, so a file that opens fails the comparison.
    return "accepted";
}

TEST_F(StreamFiles, UnreadableFilesAreRefusedWithTheReason)
{
    const std::string wavOnly = "not a WAV file (RIFF/WAVE: PCM of 8, 16, 24 or 32 bits, or float of 32 or 64 bits)";
    const struct
    {
        const char* name;
        std::string path;
        std::string says;
    } cases[] = {
        {"a missing file", folder_.file("missing.wav"), "No such file or directory"},
        {"a directory", folder_.path().string(), "it is a directory"},
        {"text", put("text.wav", "not a wave file"), "it is " + wavOnly},
        {"an empty file", put("empty.wav", ""), "it is " + wavOnly},
        {"AIFF", put("song.aiff", Bytes("FORM\0\0\0\x20" "AIFFCOMM", 16)), "it is an AIFF file, " + wavOnly},
        {"FLAC", put("song.flac", "fLaC\0\0\0\x22"), "it is a FLAC file, " + wavOnly},
        {"MP3", put("song.mp3", "ID3\x04\0\0\0\0\0\0"), "it is an MP3 file, " + wavOnly},
        {"an AVI", put("clip.avi", "RIFF\x04\0\0\0AVI LIST"), "it is a RIFF file of another kind, " + wavOnly},
        {"a WAV file of a rate no converter makes",
         put("fast.wav", riff({chunk("fmt ", fmtBody([] { Format f; f.rate = 4000000000u; return f; }())),
                               chunk("data", Bytes(16, 'x'))})),
         wav::kErrorSampleRate},
    };
    // The whole text is compared, as users see it. The last file is a proper WAV file with an
    // impossible rate, so its reason is about the rate and not about the kind of file.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.path), c.says);
    }
}

TEST_F(StreamFiles, AFileCutShortReadsWhatItHoldsAndSaysWhatItDeclared)
{
    // Mono 16 bits, 1000 frames declared, 300 and half a frame present.
    const Bytes data = makeSignal(Kind::Pcm16, 1, 301).data.substr(0, 601);
    const std::string path = put("cut.wav", riff({chunk("fmt ", fmtBody(formatOf(Kind::Pcm16, 1))), chunk("data", data, 2000)}));
    vt_render::WavStreamReader in(path);
    // The header's 2000 bytes at 2 bytes a frame.
    EXPECT_EQ(in.declaredFrames(), 1000);
    // 601 bytes are 300 whole frames and one byte more; the frame that byte begins is counted too.
    EXPECT_EQ(in.frames(), 301);
    EXPECT_TRUE(in.truncated());
    std::vector<float> samples(400, 9.0f);
    EXPECT_EQ(in.read(samples.data(), 400), 301);
    // A read at the end gives 0, which is what ends the loops of callers.
    EXPECT_EQ(in.read(samples.data(), 400), 0);

    // The counterpart: a file whose size agrees with its header must not be reported as cut short.
    const std::string whole = put("whole.wav", wavOf(Kind::Pcm16, 1, makeSignal(Kind::Pcm16, 1, 10)));
    EXPECT_FALSE(vt_render::WavStreamReader(whole).truncated());
}

TEST_F(StreamFiles, FilesOfTwoToFourGibibytesAndUnfinishedHeadersRead)
{
    // 24-bit stereo at 96 kHz: 3 GiB is 93 minutes, the file a long album makes.
    Format f = formatOf(Kind::Pcm24, 2);
    f.rate = 96000;
    // 3221225472 does not fit a signed 32-bit number, so the shift is done in 64 bits; sizes held
    // in a signed 32-bit number would fail on this file.
    const uint64_t dataBytes = 3ull << 30;
    const std::string album = putSparse("album.wav", f, dataBytes, Bytes());
    vt_render::WavStreamReader big(album);
    EXPECT_EQ(big.channels(), 2);
    EXPECT_EQ(big.sampleRate(), 96000u);
    // Six bytes a frame, so 536870912 frames.
    EXPECT_EQ(big.frames(), static_cast<int64_t>(dataBytes / 6));
    EXPECT_FALSE(big.truncated());

    // A recorder that stopped before it could write its sizes leaves them
    // at their largest; everything up to the file's end is its audio.
    const Signal s = makeSignal(Kind::Pcm16, 2, 500);
    // Both sizes, the RIFF one and the data chunk's, are set to the largest 32-bit value.
    const std::string unfinished =
        put("unfinished.wav", "RIFF\xFF\xFF\xFF\xFFWAVE" + chunk("fmt ", fmtBody(formatOf(Kind::Pcm16, 2))) +
                                  chunk("data", s.data, 0xFFFFFFFFu));
    vt_render::WavStreamReader in(unfinished);
    // Counted from the bytes present, not from the header's size.
    EXPECT_EQ(in.frames(), 500);
    EXPECT_TRUE(in.truncated()) << "warned of as a file cut short";
    // Room for more than the file has, so the read must stop at 500 by itself.
    std::vector<float> samples(2 * 600, 9.0f);
    ASSERT_EQ(in.read(samples.data(), 600), 500);
    EXPECT_EQ(samples[2 * 499 + 1], s.frames[499][1]) << "read to the end";
    EXPECT_EQ(in.read(samples.data(), 600), 0);
}

TEST_F(StreamFiles, WrittenFilesReadBackForEveryWidth)
{
    // Multiples of 1/8, which 16 bits already hold exactly. -1 is the lowest step of the PCM
    // formats; +1 would lie just beyond the highest, so it is not used here.
    const std::vector<float> interleaved = {0.5f, -0.25f, 0.125f, -1.0f, 0.0f, 0.75f};
    for (int bits : {16, 24, 32})
    {
        SCOPED_TRACE(bits);
        const std::string path = folder_.file("out" + std::to_string(bits) + ".wav");
        vt_render::WavStreamWriter out(path, 2, 44100, bits, 3);
        // Two frames and then one, to show that consecutive writes join up; the second starts four
        // floats in, past two stereo frames.
        out.write(interleaved.data(), 2);
        out.write(interleaved.data() + 4, 1);
        out.finish();
        // Read with the other WAV reader, so an error shared by the streaming writer and reader
        // cannot hide. It returns the channels one after the other: all of the left, then all of
        // the right.
        const WavFile back(path, 2, 0);
        ASSERT_EQ(back.numFrames(), 3);
        // Values every width holds come back exactly.
        EXPECT_EQ(back.samples(), (std::vector<float>{0.5f, 0.125f, 0.0f, -0.25f, -1.0f, 0.75f}));
        if (bits == 32)
        {
            // 12 bytes of RIFF header, 8 of chunk header and 18 of format body put the next chunk
            // at 38. The 32-bit file holds float and has to carry this chunk.
            EXPECT_EQ(read(path).substr(38, 4), "fact");
        }
    }
}

// Each writer has a block of its own, so its destructor has run before the folder is looked at.
TEST_F(StreamFiles, AnUnfinishedOrShortFileLeavesNothingBehind)
{
    const std::string path = folder_.file("never.wav");
    {
        vt_render::WavStreamWriter out(path, 1, 44100, 16, 10);
        const float samples[4] = {};
        out.write(samples, 4);
        // finish() holds the caller to the number of frames given to the constructor.
        EXPECT_THROW(out.finish(), std::runtime_error) << "4 frames of the 10 announced";
    }
    {
        // Destroyed without a write or a finish(), as when a render is abandoned.
        vt_render::WavStreamWriter out(path, 1, 44100, 16, 10);
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder_.path()));
}

// Everything in the folder but the files named.
std::vector<std::string> othersIn(const std::filesystem::path& folder, const std::vector<std::string>& known)
{
    // Looks at names in this folder only, not in folders below it. The tests use it to show that a
    // writer left no temporary file behind.
    std::vector<std::string> others;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (std::find(known.begin(), known.end(), entry.path().filename().string()) == known.end())
            others.push_back(entry.path().filename().string());
    return others;
}

// The smallest complete file: open, write, finish. A refusal from whichever of these steps leaves
// as an exception. 0.5 is exact in 16 bits, so callers can compare it without a tolerance.
void writeOneFrame(const std::string& path)
{
    vt_render::WavStreamWriter out(path, 1, 44100, 16, 1);
    const float sample = 0.5f;
    out.write(&sample, 1);
    out.finish();
}

TEST_F(StreamFiles, OnlyARegularFileIsEverReplaced)
{
    namespace fs = std::filesystem;
    const fs::path folder = folder_.path();
    const std::string pipe = folder_.file("pipe.wav");
    // Opening a pipe for writing waits for a reader, and there is none here: a writer that opened
    // it before looking at its kind would hang the test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_directory(folder / "dir.wav");
    const std::string dangling = folder_.file("dangling.wav");
    fs::create_symlink(folder / "nowhere.wav", dangling);
    // What /dev/stdout is when the output goes through a pipe: a link to
    // something without a name.
    int ends[2] = {-1, -1};
    // Both ends stay open until the cases are done, or the link under /proc would lead nowhere.
    ASSERT_EQ(::pipe(ends), 0);
    const std::string pipeLink = "/proc/self/fd/" + std::to_string(ends[1]);
    const struct
    {
        const char* name;
        std::string path;
        std::string says;
    } cases[] = {
        {"a pipe", pipe, "cannot write '" + pipe + "': it is a pipe; only a regular file is written"},
        {"a directory", folder_.file("dir.wav"),
         "cannot write '" + folder_.file("dir.wav") + "': it is a directory; only a regular file is written"},
        {"a device", "/dev/null", "cannot write '/dev/null': it is a device; only a regular file is written"},
        {"a link to nothing", dangling, "cannot write '" + dangling + "': it is a link to nothing that exists"},
        {"a link to a pipe", pipeLink, "cannot write '" + pipeLink + "': it is a pipe; only a regular file is written"},
        {"a folder that does not exist", folder_.file("none/out.wav"), "No such file or directory"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        try
        {
            writeOneFrame(c.path);
            // Reports the case and goes on with the next one.
            ADD_FAILURE() << "written";
        }
        catch (const std::runtime_error& e)
        {
            // Searched for and not compared whole, as the last case gives only the system's part
            // of the message.
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    ::close(ends[0]);
    ::close(ends[1]);
    // A refusal must also leave its target as it was: the pipe is still a pipe, and the directory
    // is there and empty.
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_TRUE(fs::is_directory(folder / "dir.wav"));
    EXPECT_TRUE(fs::is_empty(folder / "dir.wav"));
    // Also shows that nowhere.wav was not created through the dangling link.
    EXPECT_TRUE(othersIn(folder, {"pipe.wav", "dir.wav", "dangling.wav"}).empty());
}

// Every format the reader reads comes back as write() said the file holds
// it: float as it is, PCM on its grid.
TEST_F(StreamFiles, EveryFormatReadsBackAsTheWriterSaysItHoldsIt)
{
    // 0.3, 1e-9 and -0.123456789 lie between the steps of 16 bits, so rounding has something to
    // do; the others lie on them.
    const std::vector<float> samples = {0.5f, -0.25f, 0.3f, -1.0f, 1e-9f, 0.75f, -0.123456789f, 0.0f};
    const struct
    {
        wav::SampleKind kind;
        int bits;
        bool isFloat;
    } cases[] = {{wav::SampleKind::Pcm8, 8, false},     {wav::SampleKind::Pcm16, 16, false},
                 {wav::SampleKind::Pcm24, 24, false},    {wav::SampleKind::Pcm32, 32, false},
                 {wav::SampleKind::Float32, 32, true},   {wav::SampleKind::Float64, 64, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bits << (c.isFloat ? " bits float" : " bits PCM"));
        // The same name each time, so each case after the first also replaces a finished file.
        const std::string path = folder_.file("every.wav");
        vt_render::WavStreamWriter out(path, 2, 48000, c.kind, 4, false);
        const float* held = out.write(samples.data(), 4);
        // Copied before finish(), so the comparison does not depend on how long the writer keeps
        // the buffer it returned.
        const std::vector<float> said(held, held + samples.size());
        out.finish();

        vt_render::WavStreamReader back(path);
        EXPECT_EQ(back.bitsPerSample(), c.bits);
        EXPECT_EQ(back.isFloat(), c.isFloat);
        std::vector<float> read(samples.size());
        ASSERT_EQ(back.read(read.data(), 4), 4);
        EXPECT_EQ(read, said);
        // One step of the PCM grid, 2^(1 - bits): 1/128 for 8 bits, where 0.3 becomes 38/128 =
        // 0.296875, off by less than half a step. For float the step is 0 and the values must
        // match exactly.
        const float step = c.isFloat ? 0.0f : std::ldexp(1.0f, 1 - c.bits);
        for (size_t i = 0; i < samples.size(); ++i)
        {
            // Within half a step: rounded, and nothing here lies beyond full scale.
            EXPECT_LE(std::fabs(read[i] - samples[i]), step / 2) << i;
            if (c.isFloat)
                EXPECT_EQ(read[i], samples[i]) << i;
        }
        // -1 is a step of every PCM grid here, so it does not count as clipped.
        EXPECT_EQ(out.clippedSamples(), 0);
    }
}

// TPDF dither at the file's depth: the average of many dithered samples is
// the value itself, where rounding alone always gives the nearest step; a
// sample on the grid is kept, and what lies beyond full scale is counted.
TEST_F(StreamFiles, DitherReachesOnlySamplesOffTheGridAndClippingIsCounted)
{
    // A power of two, so whole multiples of it are exact floats and dividing by it below brings
    // back the exact step.
    const float lsb = 1.0f / 32768;
    std::vector<float> offGrid(20000, 100.3f * lsb);
    // Every step from -1000 to 999.
    std::vector<float> onGrid(2000);
    for (size_t i = 0; i < onGrid.size(); ++i)
        onGrid[i] = static_cast<float>(static_cast<int>(i) - 1000) * lsb;
    const std::vector<float> beyond = {1.0f, 1.5f, -2.0f, -1.0f, 0.99999f};

    for (const bool dither : {false, true})
    {
        SCOPED_TRACE(dither ? "dithered" : "rounded");
        const std::string path = folder_.file("dither.wav");
        // 20000 + 2000 + 5 frames; finish() throws if the three writes do not add up to the number
        // announced here.
        const auto frames = static_cast<int64_t>(offGrid.size() + onGrid.size() + beyond.size());
        vt_render::WavStreamWriter out(path, 1, 48000, wav::SampleKind::Pcm16, frames, dither);
        const float* held = out.write(offGrid.data(), static_cast<int>(offGrid.size()));
        double sum = 0.0;
        for (size_t i = 0; i < offGrid.size(); ++i)
        {
            const double steps = held[i] / lsb;
            ASSERT_EQ(steps, std::round(steps)) << "on the 16-bit grid";
            // Rounding alone goes from 100.3 to 100, at most half a step. The dither adds up to
            // one step more, so 1.5 in all, with a little to spare.
            ASSERT_LE(std::fabs(steps - 100.3), dither ? 1.7 : 0.5) << i;
            sum += steps;
        }
        // The error of dithered samples has a deviation of about half a step; over 20000 of them
        // the average strays by about 0.004, well within 0.03.
        EXPECT_NEAR(sum / static_cast<double>(offGrid.size()), dither ? 100.3 : 100.0, 0.03);

        // Each write hands back the values of that block, so held is taken anew.
        held = out.write(onGrid.data(), static_cast<int>(onGrid.size()));
        EXPECT_TRUE(std::equal(onGrid.begin(), onGrid.end(), held)) << "what the grid holds is kept";

        held = out.write(beyond.data(), static_cast<int>(beyond.size()));
        // 0.99999 is 32767.67 steps and would round to 32768, one more than 16 bits have, so it
        // ends on 32767 like 1.0. On the negative side -32768 exists and -1 is kept.
        EXPECT_EQ(std::vector<float>(held, held + 5),
                  (std::vector<float>{32767 * lsb, 32767 * lsb, -1.0f, -1.0f, 32767 * lsb}));
        // Only 1.5 and -2.0 are counted.
        EXPECT_EQ(out.clippedSamples(), 2) << "full scale itself is no over: rounded to the top step";
        out.finish();
    }
}

TEST_F(StreamFiles, TheDitherIsTheSameInEveryRun)
{
    std::vector<float> tone(4000);
    // An eighth of an 8-bit step at most, so without dither each sample would round to zero: what
    // varies in the file comes from the dither alone.
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.001f * std::sin(0.05f * static_cast<float>(i));
    const auto render = [&](const std::string& name) {
        vt_render::WavStreamWriter out(folder_.file(name), 1, 44100, wav::SampleKind::Pcm8, 4000, true);
        out.write(tone.data(), 4000);
        out.finish();
        return read(folder_.file(name));
    };
    // The files are compared byte for byte, header included.
    EXPECT_EQ(render("a.wav"), render("b.wav"));
}

// A replaced file keeps who may read it: a private one stays private.
TEST_F(StreamFiles, AReplacedFileKeepsItsPermissionsAndWhereAllowedItsOwner)
{
    namespace fs = std::filesystem;
    // Decides whether the case with another owner can run.
    const bool root = ::geteuid() == 0;
    const struct
    {
        const char* name;
        mode_t mode;
        bool otherOwner; // owned by another user (only root may give it back)
    } cases[] = {{"group-readable", 0640, false}, {"private", 0600, false}, {"another user's", 0600, true},
                 {"open to all", 0666, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Only root may give a file to another user.
        if (c.otherOwner && !root)
            continue;
        // Made anew for each case, with contents that are not audio, so the later check can only
        // pass on the new file.
        const std::string path = put("kept.wav", "old");
        // Set outright, as the mode a new file gets depends on the process's umask.
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        if (c.otherOwner)
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        struct stat before = {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        writeOneFrame(path);
        struct stat after = {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        // A new inode means a new file took the name. It would have its own mode and owner, so the
        // writer has to carry over the old ones.
        EXPECT_NE(after.st_ino, before.st_ino) << "replaced";
        // The mask drops the bits for the kind of file and keeps the permissions.
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(WavFile(path, 1, 0).samples(), std::vector<float>{0.5f});
        // Without this the next case would start from a file that may belong to the other user.
        fs::remove(path);
    }
}

// A read-only file in a folder the user may write is still the user's to
// keep: refused, as an editor refuses to save over it.
TEST_F(StreamFiles, AFileTheUserMayNotWriteIsNotReplaced)
{
    namespace fs = std::filesystem;
    const std::string path = put("locked.wav", "keep me");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    // Answers with a number because that is what runAsUser passes back: 0 for the expected
    // refusal, 1 if the file was written, 2 for another message.
    const auto attempt = [&path]() -> int {
        try
        {
            writeOneFrame(path);
            return 1;
        }
        catch (const std::runtime_error& e)
        {
            return std::string(e.what()) == "cannot write '" + path + "': Permission denied" ? 0 : 2;
        }
    };
    int outcome = -1;
    // Root may write a file whatever its mode, so for root the attempt has to run as someone else.
    if (::geteuid() == 0)
    {
        // As an ordinary user that owns the file and the folder's write.
        fs::permissions(folder_.path(), fs::perms::all);
        // The user who tries must own the file and be able to write in the folder, leaving the
        // file's mode as the only obstacle.
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        outcome = vt_test::runAsUser(65534, 65534, attempt);
    }
    else
        outcome = attempt();
    EXPECT_EQ(outcome, 0) << "1: replaced, 2: another reason given";
    // The refusal must come before the old contents are touched.
    EXPECT_EQ(read(path), "keep me");
    EXPECT_TRUE(othersIn(folder_.path(), {"locked.wav"}).empty());
}

TEST_F(StreamFiles, ALinkIsFollowedAndAFileNamedLikeTheTemporaryOneKept)
{
    namespace fs = std::filesystem;
    const std::string real = put("real.wav", "old");
    const std::string link = folder_.file("link.wav");
    fs::create_symlink(real, link);
    // A file that already has a name a writer might pick for its temporary one.
    const std::string partial = put("real.wav.partial", "the user's own");
    writeOneFrame(link);
    EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
    // The new audio is in the file the link points to.
    EXPECT_EQ(WavFile(real, 1, 0).samples(), std::vector<float>{0.5f});
    EXPECT_EQ(read(partial), "the user's own");
    EXPECT_TRUE(othersIn(folder_.path(), {"real.wav", "link.wav", "real.wav.partial"}).empty());
}

TEST_F(StreamFiles, TheOutputMayNotBeTheInputUnderAnyName)
{
    namespace fs = std::filesystem;
    // Not a real WAV file: the check is about which file a name leads to, not what is in it.
    const std::string in = put("in.wav", "audio");
    const std::string other = put("other.wav", "audio");
    fs::create_symlink(in, folder_.file("soft.wav"));
    fs::create_hard_link(in, folder_.file("hard.wav"));
    // The same file spelled by another route, through "." and "..", which comparing the two texts
    // would miss.
    const std::string roundabout = (folder_.path() / "." / ".." / folder_.path().filename() / "in.wav").string();
    for (const std::string& output : {in, roundabout, folder_.file("soft.wav"), folder_.file("hard.wav")})
    {
        SCOPED_TRACE(output);
        try
        {
            vt_render::checkOutputIsNotInput(in, output);
            ADD_FAILURE() << "taken";
        }
        catch (const std::runtime_error& e)
        {
            // The message names the output as the caller wrote it, not the path it resolves to.
            EXPECT_EQ(std::string(e.what()), "cannot write '" + output + "': it is the input file '" + in +
                                                 "'; choose another name for the output");
        }
    }
    // Same contents but a different file, so it is allowed. The next line allows a name that does
    // not exist yet.
    EXPECT_NO_THROW(vt_render::checkOutputIsNotInput(in, other));
    EXPECT_NO_THROW(vt_render::checkOutputIsNotInput(in, folder_.file("new.wav")));
    // The checks only look; the input still has its contents.
    EXPECT_EQ(read(in), "audio");
}

TEST_F(StreamFiles, TheDemoMixIsThirtySecondsOfStereoAndTheSameEachTime)
{
    const std::string a = folder_.file("a.wav");
    const std::string b = folder_.file("b.wav");
    vt_render::writeDemoMix(a);
    vt_render::writeDemoMix(b);
    // Two separate renders must agree in every byte, so the mix may not depend on the time or on a
    // random seed that changes.
    EXPECT_EQ(read(a), read(b));

    const WavFile mix(a, 2, 0);
    ASSERT_EQ(mix.numChannels(), 2);
    // 1323000 frames.
    EXPECT_EQ(mix.numFrames(), 30 * 44100);
    EXPECT_EQ(mix.sampleRate(), 44100.0);
    float peak = 0.0f;
    double energy = 0.0;
    for (float s : mix.samples())
    {
        peak = std::max(peak, std::fabs(s));
        // Summed in double, as over 2.6 million small squares would lose precision in a float.
        energy += static_cast<double>(s) * s;
    }
    // Over the samples of both channels together. A lone click would pass the peak check above
    // 0.25 but have next to no average level.
    const double rms = std::sqrt(energy / static_cast<double>(mix.samples().size()));
    EXPECT_LT(peak, 1.0f) << "no clipping";
    EXPECT_GT(peak, 0.25f);
    EXPECT_GT(rms, 0.05) << "a mix, not a click";
    // The left and right channels differ: the chords and hats are spread.
    const auto middle = mix.samples().begin() + mix.numFrames();
    // samples() holds the whole left channel and then the whole right, so the second half starts
    // numFrames in, and the two halves are compared with each other.
    EXPECT_FALSE(std::equal(mix.samples().begin(), middle, middle));
}
} // namespace
