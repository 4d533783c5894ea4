#include "tools/audio/wav_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    const auto is = [&](int at, const char* mark) {
        const auto n = static_cast<std::streamsize>(std::strlen(mark));
        return size >= at + n && std::memcmp(head + at, mark, static_cast<size_t>(n)) == 0;
    };
    const auto byte = [&](int at) { return size > at ? static_cast<unsigned char>(head[at]) : 0u; };
    std::string kind;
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
    std::error_code ignored;
    if (fs::is_directory(toPath(path), ignored))
        throw std::runtime_error("it is a directory");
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
    declaredFrames_ = static_cast<int64_t>(data.length) / align;
    // A frame the file cuts short is completed with zeros.
    frames_ = std::min<int64_t>(declaredFrames_, (static_cast<int64_t>(data.available) + align - 1) / align);
    available_ = static_cast<int64_t>(data.available);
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
    const int64_t left = available_ - position_ * format_.blockAlign;
    const auto fromFile = static_cast<std::streamsize>(std::clamp<int64_t>(left, 0, static_cast<int64_t>(want)));
    std::streamsize got = 0;
    if (fromFile > 0)
    {
        in_.read(reinterpret_cast<char*>(bytes_.data()), fromFile);
        got = std::max<std::streamsize>(in_.gcount(), 0);
    }
    std::fill(bytes_.begin() + got, bytes_.end(), uint8_t{0});
    const wav::SampleKind kind = wav::sampleKind(format_);
    wav::convertSamples(kind, bytes_.data(), static_cast<std::size_t>(wav::bytesPerSample(kind)), dst,
                        static_cast<std::size_t>(n) * format_.channels);
    position_ += n;
    return static_cast<int>(n);
}

void checkOutputIsNotInput(const std::string& input, const std::string& output)
{
    std::error_code error;
    // Any name of the same file: the path itself, a link, a hard link.
    if (fs::equivalent(toPath(input), toPath(output), error) && !error)
        throw std::runtime_error("cannot write '" + output + "': it is the input file '" + input +
                                 "'; choose another name for the output");
}

WavStreamWriter::WavStreamWriter(const std::string& path, int channels, uint32_t sampleRate, int bitsPerSample,
                                 int64_t frames)
    : path_(path), target_(path), channels_(channels), bits_(bitsPerSample), frames_(frames)
{
    if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32)
        fail(std::to_string(bitsPerSample) + " bits per sample is none of 8, 16, 24 and 32");

    struct stat s = {};
    if (::lstat(path.c_str(), &s) == 0)
    {
        if (S_ISLNK(s.st_mode))
        {
            std::error_code error;
            const fs::path resolved = fs::canonical(toPath(path), error);
            if (error)
                fail("it is a link to nothing that exists");
            target_ = resolved.string();
            if (::stat(target_.c_str(), &s) != 0)
                fail(systemReason(errno));
        }
        if (!S_ISREG(s.st_mode))
            fail("it is " + kindOf(s) + "; only a regular file is written");
    }
    else if (errno != ENOENT)
        fail(systemReason(errno));

    std::vector<uint8_t> header;
    try
    {
        header = wav::fileHeader(bitsPerSample == 32, static_cast<uint32_t>(channels), sampleRate,
                                 static_cast<uint32_t>(bitsPerSample), static_cast<uint64_t>(frames));
    }
    catch (const std::runtime_error&)
    {
        fail("the audio is longer than a WAV file can hold (4 GiB)");
    }

    // A name nothing else uses, created here: an existing file of that name
    // is never truncated.
    std::random_device entropy;
    std::mt19937 random(entropy());
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt)
    {
        std::string suffix = ".";
        for (int i = 0; i < 6; ++i)
            suffix += kLetters[random() % (sizeof kLetters - 1)];
        const std::string name = target_ + suffix + ".partial";
        fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0)
            temporary_ = name;
        else if (errno != EEXIST)
            fail(systemReason(errno));
    }
    if (fd_ < 0)
        fail("no free name for its temporary file");
    try
    {
        writeBytes(header.data(), header.size());
    }
    catch (...)
    {
        ::close(fd_);
        ::unlink(temporary_.c_str());
        throw;
    }
}

WavStreamWriter::~WavStreamWriter()
{
    if (temporary_.empty())
        return;
    if (fd_ >= 0)
        ::close(fd_);
    ::unlink(temporary_.c_str());
}

void WavStreamWriter::fail(const std::string& reason) const
{
    throw std::runtime_error("cannot write '" + path_ + "': " + reason);
}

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

void WavStreamWriter::write(const float* interleaved, int frames)
{
    if (frames <= 0)
        return;
    const std::size_t samples = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_);
    bytes_.resize(samples * static_cast<std::size_t>(bits_ / 8));
    wav::encodeSamples(interleaved, samples, bits_, bytes_.data());
    writeBytes(bytes_.data(), bytes_.size());
    written_ += frames;
}

void WavStreamWriter::finish()
{
    if (temporary_.empty())
        return;
    if (written_ != frames_)
        fail(std::to_string(written_) + " frames written of the " + std::to_string(frames_) + " announced");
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
    temporary_.clear();
}
} // namespace vt_render
