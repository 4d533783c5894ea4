/*
 * Streams WAV audio as interleaved floats in blocks, in and out. The reader checks the format and
 * finds the data chunk once, in its constructor; each read() then converts the next stretch of
 * bytes. The writer puts the complete header into a temporary file first, and each write() reduces
 * a block to the file's format, encodes it and appends it. finish() renames the temporary file
 * over the target, and a writer destroyed before that deletes it. A static table of temporary
 * paths is shared between the writers and the signal handler, so each path is entered after its
 * file is created and taken out after the file is renamed or unlinked.
 */
#include "tools/audio/wav_stream.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "modules/product/dsp/vt_dither.h"
#include "sdk/wav/riff_reader.h"

namespace vt_render
{
namespace
{
namespace fs = std::filesystem;

std::string systemReason(int error)
{
    return error != 0 ? std::strerror(error) : "reason unknown";
}

// What a file that is not a WAV file is, from its first bytes.
std::string notAWavFile(const char* head, std::streamsize size)
{
    // Compares only when the mark lies wholly within the bytes read, so a file of three bytes
    // matches no four-letter mark.
    const auto is = [&](int at, const char* mark) {
        const auto n = static_cast<std::streamsize>(std::strlen(mark));
        return size >= at + n && std::memcmp(head + at, mark, static_cast<size_t>(n)) == 0;
    };
    const auto byte = [&](int at) { return size > at ? static_cast<unsigned char>(head[at]) : 0u; };
    std::string kind;
    // The order matters at the end: RIFF comes last and is reached only without WAVE at byte 8,
    // since the caller has ruled that pair out. A bare MP3 frame is known by its eleven set sync
    // bits: for 0xFF 0xFB, 0xFB & 0xE0 is 0xE0, so it matches.
    if (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC")))
        kind = "an AIFF file";
    else if (is(0, "fLaC"))
        kind = "a FLAC file";
    else if (is(0, "OggS"))
        kind = "an Ogg file";
    else if (is(0, "ID3") || (byte(0) == 0xFF && (byte(1) & 0xE0) == 0xE0))
        kind = "an MP3 file";
    else if (is(0, "RF64") || is(0, "BW64"))
        kind = "an RF64 file";
    else if (is(0, "caff"))
        kind = "a CAF file";
    else if (is(0, "RIFF"))
        kind = "a RIFF file of another kind";
    if (kind.empty())
        return "it is not a WAV file (RIFF/WAVE: PCM of 8, 16, 24 or 32 bits, or float of 32 or 64 bits)";
    return "it is " + kind + ", not a WAV file (RIFF/WAVE: PCM of 8, 16, 24 or 32 bits, or float of 32 or 64 bits)";
}

// For a file already known not to be regular: anything unmatched, a symbolic link included, gets
// the last text.
std::string kindOf(const struct stat& s)
{
    if (S_ISDIR(s.st_mode))
        return "a directory";
    if (S_ISCHR(s.st_mode) || S_ISBLK(s.st_mode))
        return "a device";
    if (S_ISFIFO(s.st_mode))
        return "a pipe";
    if (S_ISSOCK(s.st_mode))
        return "a socket";
    return "not a regular file";
}
} // namespace

WavStreamReader::WavStreamReader(const std::string& path)
{
    // Opening a directory for reading can succeed on POSIX systems and fail only at the first
    // read, so it is tested beforehand. An error here is ignored because the open below reports
    // its own reason.
    std::error_code ignored;
    if (fs::is_directory(toPath(path), ignored))
        throw std::runtime_error("it is a directory");
    // Cleared so that a stale error from an earlier call is not reported; if the open sets none,
    // the text is "reason unknown".
    errno = 0;
    in_.open(toPath(path), std::ios::binary);
    if (!in_)
        throw std::runtime_error(systemReason(errno));

    char head[12] = {};
    in_.read(head, sizeof head);
    const std::streamsize got = in_.gcount();
    if (got < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        throw std::runtime_error(notAWavFile(head, got));

    wav::RiffReader riff(in_);
    bool haveFormat = false;
    wav::RiffChunk data;
    bool haveData = false;
    // All chunks are walked without stopping at the data, so the format may come after it. If a
    // kind occurs twice, the last one counts.
    for (wav::RiffChunk chunk; riff.next(chunk);)
    {
        if (chunkIdEquals(chunk.id, "fmt "))
        {
            format_ = riff.readFormat(chunk);
            haveFormat = true;
        }
        else if (chunkIdEquals(chunk.id, "data"))
        {
            data = chunk;
            haveData = true;
        }
    }
    if (!haveFormat)
        throw std::runtime_error("no format chunk");
    wav::validateFormat(format_);
    if (!haveData)
        throw std::runtime_error("no data chunk");
    const int64_t align = format_.blockAlign;
    // Declared frames round down, held frames round up. With 6-byte frames, 1200 bytes declared
    // and 1000 present, 200 frames are declared and (1000 + 5) / 6 = 167 are held, the last from
    // only 4 bytes.
    declaredFrames_ = static_cast<int64_t>(data.length) / align;
    // A frame the file cuts short is completed with zeros.
    frames_ = std::min<int64_t>(declaredFrames_, (static_cast<int64_t>(data.available) + align - 1) / align);
    available_ = static_cast<int64_t>(data.available);
    // The chunk walk may have run into the end of the file, and seekg does nothing while the
    // stream's fail bit is set.
    in_.clear();
    in_.seekg(data.bodyOffset);
}

int WavStreamReader::read(float* dst, int maxFrames)
{
    const int64_t n = std::min<int64_t>(maxFrames, frames_ - position_);
    if (n <= 0)
        return 0;
    const std::size_t want = static_cast<std::size_t>(n) * format_.blockAlign;
    bytes_.resize(want);
    // Bytes of the data chunk not yet consumed. For 1000 bytes in 6-byte frames, at frame 166 this
    // is 1000 - 996 = 4, so 4 bytes are read where 6 are wanted. The clamp also keeps the read
    // from running into a chunk that follows the data.
    const int64_t left = available_ - position_ * format_.blockAlign;
    const auto fromFile = static_cast<std::streamsize>(std::clamp<int64_t>(left, 0, static_cast<int64_t>(want)));
    std::streamsize got = 0;
    if (fromFile > 0)
    {
        in_.read(reinterpret_cast<char*>(bytes_.data()), fromFile);
        got = std::max<std::streamsize>(in_.gcount(), 0);
    }
    // The buffer is reused and still holds the previous block, so whatever the file did not
    // deliver must be overwritten. A short read still counts as n frames.
    std::fill(bytes_.begin() + got, bytes_.end(), uint8_t{0});
    const wav::SampleKind kind = wav::sampleKind(format_);
    wav::convertSamples(kind, bytes_.data(), static_cast<std::size_t>(wav::bytesPerSample(kind)), dst,
                        static_cast<std::size_t>(n) * format_.channels);
    position_ += n;
    return static_cast<int>(n);
}

void checkOutputIsNotInput(const std::string& input, const std::string& output)
{
    // The error_code form does not throw: an output that does not exist yet cannot be the input,
    // and passes.
    std::error_code error;
    // Any name of the same file: the path itself, a link, a hard link.
    if (fs::equivalent(toPath(input), toPath(output), error) && !error)
        throw std::runtime_error("cannot write '" + output + "': it is the input file '" + input +
                                 "'; choose another name for the output");
}

namespace
{
// The temporary files open now, where a signal handler can find them: a
// slot is claimed (1) while its name is copied, and only a ready one (2)
// is removed. Atomics of int are lock-free, so the handler may read them.
constexpr int kSlots = 8;
constexpr int kSlotFree = 0, kSlotClaimed = 1, kSlotReady = 2;
struct PartialFile
{
    std::atomic<int> state{kSlotFree};
    // Fixed storage, because a signal handler may neither allocate nor safely read a std::string
    // that is being changed.
    char path[4096] = {};
};
PartialFile partialFiles[kSlots];

// Returns the slot, or -1 when the path with its terminator does not fit or all slots are taken.
// The writer works without a slot; only the removal on a signal is lost.
int registerPartialFile(const std::string& path)
{
    if (path.size() >= sizeof partialFiles[0].path)
        return -1;
    for (int i = 0; i < kSlots; ++i)
    {
        // Reset on each turn, because a failed exchange overwrites it with the state it found.
        int expected = kSlotFree;
        if (partialFiles[i].state.compare_exchange_strong(expected, kSlotClaimed))
        {
            std::memcpy(partialFiles[i].path, path.c_str(), path.size() + 1);
            partialFiles[i].state.store(kSlotReady, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void unregisterPartialFile(int slot)
{
    if (slot >= 0)
        partialFiles[slot].state.store(kSlotFree, std::memory_order_release);
}

// Async-signal-safe: unlink, signal and raise only.
void removePartialFilesAndEnd(int signalNumber)
{
    for (auto& file : partialFiles)
        if (file.state.load(std::memory_order_acquire) == kSlotReady)
            ::unlink(file.path);
    // The signal is blocked while its handler runs: raised again, it ends
    // the process as soon as the handler returns.
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

bool isFloat(wav::SampleKind kind)
{
    return kind == wav::SampleKind::Float32 || kind == wav::SampleKind::Float64;
}

int bitsOf(wav::SampleKind kind)
{
    return 8 * wav::bytesPerSample(kind);
}

// 32 means float here, so integer PCM of 32 bits can only be asked for by its SampleKind. Other
// depths become Unsupported, which the main constructor refuses.
wav::SampleKind kindOfBits(int bits)
{
    switch (bits)
    {
    case 8: return wav::SampleKind::Pcm8;
    case 16: return wav::SampleKind::Pcm16;
    case 24: return wav::SampleKind::Pcm24;
    case 32: return wav::SampleKind::Float32;
    default: return wav::SampleKind::Unsupported;
    }
}
} // namespace

void removePartialFilesOnSignals()
{
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP})
    {
        struct sigaction now = {};
        // With a null new action, sigaction only reports the current one.
        if (::sigaction(signalNumber, nullptr, &now) != 0 || now.sa_handler == SIG_IGN)
            continue;
        struct sigaction handler = {};
        handler.sa_handler = &removePartialFilesAndEnd;
        // Nothing else is blocked, but the signal itself is while its handler runs, which
        // removePartialFilesAndEnd relies on when it raises it again.
        sigemptyset(&handler.sa_mask);
        ::sigaction(signalNumber, &handler, nullptr);
    }
}

WavStreamWriter::WavStreamWriter(const std::string& path, int channels, uint32_t sampleRate, int bitsPerSample,
                                 int64_t frames)
    : WavStreamWriter(path, channels, sampleRate, kindOfBits(bitsPerSample), frames, false)
{
}

WavStreamWriter::WavStreamWriter(const std::string& path, int channels, uint32_t sampleRate, wav::SampleKind format,
                                 int64_t frames, bool dither)
    : path_(path), target_(path), channels_(channels), format_(format), dither_(dither), frames_(frames)
{
    if (format == wav::SampleKind::Unsupported)
        fail("the format is none of PCM of 8, 16, 24 or 32 bits and float of 32 or 64 bits");

    struct stat s = {};
    bool replacing = false;
    // lstat sees the link itself, stat what it leads to. If nothing has this name (ENOENT), the
    // path stays the target and a new file is made.
    if (::lstat(path.c_str(), &s) == 0)
    {
        if (S_ISLNK(s.st_mode))
        {
            // What the link leads to, even when that has no name in the file
            // system (/dev/stdout as a pipe).
            if (::stat(path.c_str(), &s) != 0)
                fail(errno == ENOENT ? "it is a link to nothing that exists" : systemReason(errno));
            // rename() would replace the link rather than the file behind it, so the target
            // becomes the resolved path. A link to anything else is refused just below.
            if (S_ISREG(s.st_mode))
            {
                std::error_code error;
                const fs::path resolved = fs::canonical(toPath(path), error);
                if (error)
                    fail(systemReason(error.value()));
                target_ = resolved.string();
            }
        }
        if (!S_ISREG(s.st_mode))
            fail("it is " + kindOf(s) + "; only a regular file is written");
        // A file the user may not write is not replaced behind its back.
        if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0)
            fail(systemReason(errno));
        replacing = true;
    }
    else if (errno != ENOENT)
        fail(systemReason(errno));

    std::vector<uint8_t> header;
    try
    {
        // The sizes in the header come from the announced frame count and are not patched later,
        // which is why finish() insists on exactly that count.
        header = wav::fileHeader(isFloat(format), static_cast<uint32_t>(channels), sampleRate,
                                 static_cast<uint32_t>(bitsOf(format)), static_cast<uint64_t>(frames));
    }
    catch (const std::runtime_error&)
    {
        fail("the audio is longer than a WAV file can hold (4 GiB)");
    }

    // A name nothing else uses, created here: an existing file of that name
    // is never truncated. A file that replaces another is private until it
    // has that one's owner and permissions.
    std::random_device entropy;
    std::mt19937 random(entropy());
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // Only a name already in use leads to another attempt; any other error would recur, so it is
    // reported at once.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt)
    {
        std::string suffix = ".";
        for (int i = 0; i < 6; ++i)
            suffix += kLetters[random() % (sizeof kLetters - 1)];
        // Beside the target, hence in the same directory, so that the final rename does not have
        // to cross file systems.
        const std::string name = target_ + suffix + ".partial";
        fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : 0666);
        if (fd_ >= 0)
        {
            temporary_ = name;
            slot_ = registerPartialFile(name);
        }
        else if (errno != EEXIST)
            fail(systemReason(errno));
    }
    if (fd_ < 0)
        fail("no free name for its temporary file");
    try
    {
        if (replacing)
        {
            // The owner and group where the user may give them (root may),
            // else the group alone, else the user's own.
            if (::fchown(fd_, s.st_uid, s.st_gid) != 0 && ::fchown(fd_, static_cast<uid_t>(-1), s.st_gid) != 0)
            {
                // The user's own owner and group: nothing to do.
            }
            // Only the read, write and execute bits are carried over, not set-user-ID,
            // set-group-ID or sticky. Unlike the ownership, a failure here ends the attempt.
            if (::fchmod(fd_, s.st_mode & 0777) != 0)
                fail(systemReason(errno));
        }
        writeBytes(header.data(), header.size());
    }
    catch (...)
    {
        ::close(fd_);
        ::unlink(temporary_.c_str());
        // The destructor does not run for a constructor that throws, so this block does its
        // cleanup before passing the error on.
        unregisterPartialFile(slot_);
        throw;
    }
}

WavStreamWriter::~WavStreamWriter()
{
    // An empty name means finish() has moved the file into place, or nothing is left to remove.
    if (temporary_.empty())
        return;
    if (fd_ >= 0)
        ::close(fd_);
    ::unlink(temporary_.c_str());
    unregisterPartialFile(slot_);
}

void WavStreamWriter::fail(const std::string& reason) const
{
    throw std::runtime_error("cannot write '" + path_ + "': " + reason);
}

// write() may take less than it is offered: if 1000 of 4096 bytes go out, the loop continues with
// the other 3096. An interrupted call is repeated, and a result of 0 is treated as an I/O error so
// that the loop cannot spin forever.
void WavStreamWriter::writeBytes(const uint8_t* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(systemReason(n < 0 ? errno : EIO));
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void WavStreamWriter::reduce(const float* in, size_t samples)
{
    float* out = reduced_.data();
    if (isFloat(format_))
    {
        std::copy_n(in, samples, out);
        return;
    }
    // For 16 bits the scale is 32768 and the steps run from -32768 to 32767. An input of 0.5
    // becomes step 16384 exactly; 1.1 becomes 36044.8, is counted as clipped and ends at 32767.
    const double scale = std::ldexp(1.0, bitsOf(format_) - 1);
    const double lowest = -scale, highest = scale - 1.0;
    for (size_t i = 0; i < samples; ++i)
    {
        const double x = static_cast<double>(in[i]) * scale;
        // A NaN would pass through both the rounding and the clamp, so it is made silence here,
        // uncounted.
        if (std::isnan(x))
        {
            out[i] = 0.0f;
            continue;
        }
        // Scaling by a power of two in double is exact, so step equals x just when the sample is
        // already on the grid, and then no dither is added. Otherwise, x = 100.3 with an offset of
        // 0.6 gives 100.9 and is written as 101.
        double step = std::nearbyint(x);
        // Full scale itself is no over: it is rounded to the top step.
        if (x > scale || x < -scale)
            ++clipped_;
        else if (dither_ && step != x)
            step = std::nearbyint(x + static_cast<double>(vtTpdfOffset(ditherState_)));
        // The clamp comes after the dither, which can push a sample near the top past the last
        // step; that is not counted as clipped.
        out[i] = static_cast<float>(std::clamp(step, lowest, highest) / scale);
    }
}

const float* WavStreamWriter::write(const float* interleaved, int frames)
{
    if (frames <= 0)
        return reduced_.data();
    const std::size_t samples = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_);
    reduced_.resize(samples);
    reduce(interleaved, samples);
    const int width = wav::bytesPerSample(format_);
    bytes_.resize(samples * static_cast<std::size_t>(width));
    uint8_t* to = bytes_.data();
    switch (format_)
    {
    case wav::SampleKind::Pcm32:
        // Whole steps of 2^-31, which the shared encoder does not write.
        for (std::size_t i = 0; i < samples; ++i, to += width)
        {
            // A float cannot hold 2^31 - 1 steps, so full scale arrives as 1.0 and scales to 2^31,
            // one more than int32_t can take. The minimum brings it back; -1.0 gives -2^31, which
            // fits.
            const double step = std::ldexp(static_cast<double>(reduced_[i]), 31);
            const auto v = static_cast<uint32_t>(static_cast<int32_t>(std::min(step, 2147483647.0)));
            for (int b = 0; b < width; ++b)
                to[b] = static_cast<uint8_t>(v >> (8 * b));
        }
        break;
    case wav::SampleKind::Float64:
        for (std::size_t i = 0; i < samples; ++i, to += width)
        {
            // Widening to double is exact, and shifting out the low byte first gives WAV's
            // little-endian order on any host.
            const auto v = std::bit_cast<uint64_t>(static_cast<double>(reduced_[i]));
            for (int b = 0; b < width; ++b)
                to[b] = static_cast<uint8_t>(v >> (8 * b));
        }
        break;
    default:
        // On the grid already: the shared encoder's rounding keeps every value.
        wav::encodeSamples(reduced_.data(), samples, bitsOf(format_), to);
        break;
    }
    writeBytes(bytes_.data(), bytes_.size());
    written_ += frames;
    return reduced_.data();
}

void WavStreamWriter::finish()
{
    if (temporary_.empty())
        return;
    if (written_ != frames_)
        fail(std::to_string(written_) + " frames written of the " + std::to_string(frames_) + " announced");
    // The descriptor is given up before close() is checked, so that the destructor does not close
    // it a second time after a failure.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        fail(systemReason(errno));
    // Only a regular file, or none, is ever replaced.
    struct stat s = {};
    if (::lstat(target_.c_str(), &s) == 0 && !S_ISREG(s.st_mode))
        fail("it has become " + kindOf(s) + " meanwhile");
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        fail(systemReason(errno));
    // From here the destructor and a second finish() do nothing. The slot is freed after the
    // rename; a signal in between only tries to unlink a name that is gone.
    temporary_.clear();
    unregisterPartialFile(slot_);
    slot_ = -1;
}
} // namespace vt_render
