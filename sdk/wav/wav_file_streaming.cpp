#include "sdk/wav/wav_file_streaming.h"

#include "sdk/wav/riff_reader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace
{
constexpr std::size_t kLoopCountOffset = 28;
constexpr std::size_t kFirstLoopOffset = 36;
constexpr std::size_t kLoopStartOffset = kFirstLoopOffset + 8;
constexpr std::size_t kLoopEndOffset = kFirstLoopOffset + 12;
constexpr std::size_t kFirstLoopEnd = kFirstLoopOffset + 24;
} // namespace

uint32_t WavFileStreaming::loopCount() const
{
    return wav::le32(sampler_.data() + kLoopCountOffset);
}

uint32_t WavFileStreaming::loopStartFrame() const
{
    return wav::le32(sampler_.data() + kLoopStartOffset);
}

uint32_t WavFileStreaming::loopEndFrame() const
{
    return wav::le32(sampler_.data() + kLoopEndOffset);
}

void WavFileStreaming::dropLoopsBeyondData()
{
    const auto frames = static_cast<uint32_t>(std::max<int32_t>(numFrames_, 0));
    if (loopStartFrame() >= frames || loopEndFrame() >= frames)
        std::fill_n(sampler_.data() + kLoopCountOffset, 4, uint8_t{0});
}

std::unique_ptr<WavFileCursor> WavFileStreaming::open(const std::string& path)
{
    fileName_ = path;
    format_ = MYWAVEFORMATEX{};
    dataStart_ = -1;
    numFrames_ = 0;
    sampler_.fill(0);

    std::ifstream in(toPath(path), std::ios::binary);
    if (!in)
        return nullptr;

    wav::RiffReader riff(in);
    uint32_t dataLength = 0;
    uint64_t dataAvailable = 0;

    for (wav::RiffChunk chunk; riff.next(chunk);)
    {
        if (chunkIdEquals(chunk.id, "fmt "))
        {
            format_ = riff.readFormat(chunk);
            // Float of fewer than 32 bits is read as PCM.
            if (format_.formatTag == wav::kFormatFloat && format_.bitsPerSample < 32)
                format_.formatTag = wav::kFormatPcm;
        }
        else if (chunkIdEquals(chunk.id, "data"))
        {
            // Frames cannot be counted without a usable format before the data.
            wav::validateFormat(format_);
            dataLength = chunk.length;
            dataAvailable = chunk.available;
            numFrames_ = wav::dataChunkFrames(dataLength, dataAvailable, format_.blockAlign);
            dataStart_ = chunk.bodyOffset;
        }
        else if (chunkIdEquals(chunk.id, "smpl"))
        {
            sampler_.fill(0);
            const auto got = riff.read(chunk, sampler_.data(), sampler_.size());
            // A chunk too short for its first loop has none.
            if (got < kFirstLoopEnd)
                sampler_.fill(0);
            dropLoopsBeyondData();
        }
    }

    wav::validateFormat(format_);
    if (dataStart_ >= 0)
    {
        // A later "fmt " chunk may have changed the frame size.
        numFrames_ = wav::dataChunkFrames(dataLength, dataAvailable, format_.blockAlign);
        dropLoopsBeyondData();
    }

    if (numFrames_ == 0 || dataStart_ < 0)
        return nullptr;
    return std::make_unique<WavFileCursor>(this);
}

WavFileCursor::WavFileCursor(WavFileStreaming* s)
    : streaming(s), buffer(kBufferSamples, 0.0f),
      diskBuffer(static_cast<std::size_t>(s->format().bitsPerSample) * 512, 0)
{
    const int channels = s->format().channels;
    loopEnd = s->loopCount() > 0 ? static_cast<int64_t>(channels) * s->loopEndFrame() : -1;
    std::ifstream::open(toPath(s->fileName()), std::ios::binary);
    Reset();
}

void WavFileCursor::Reset()
{
    const int channels = streaming->format().channels;
    lastCount = 0;
    std::fill_n(buffer.begin(), 8 * channels, 0.0f);
    clear();
    seekg(streaming->dataStart());
    position = 0;
    fromStart = true;
}

std::pair<float*, int> WavFileCursor::GetMoreSamples(bool loop)
{
    const MYWAVEFORMATEX& format = streaming->format();
    const int64_t ch = format.channels;
    const int64_t total = ch * streaming->numFrames();
    const int64_t frames4 = 4 * ch;

    // Keep the last 4 frames of the previous run and the 4 look-ahead frames.
    std::memmove(buffer.data(), buffer.data() + lastCount, static_cast<std::size_t>(2 * frames4) * sizeof(float));

    int64_t writeIndex;   // where new samples go
    int64_t diskPosition; // interleaved index the file stands at
    int64_t held;         // new samples kept back as look-ahead
    if (loop && position == loopEnd)
    {
        const int64_t startFrame = streaming->loopStartFrame();
        position = ch * startFrame;
        clear();
        seekg(streaming->dataStart() + static_cast<int64_t>(format.blockAlign) * startFrame);
        writeIndex = frames4; // replaces the look-ahead past the loop end
        diskPosition = position;
        held = frames4;
    }
    else if (fromStart)
    {
        writeIndex = 2 * frames4;
        diskPosition = 0;
        held = frames4;
    }
    else
    {
        writeIndex = 2 * frames4;
        diskPosition = position + frames4; // the look-ahead was read already
        held = 0;
    }
    fromStart = false;

    const int64_t end = position < loopEnd ? loopEnd : total;
    int64_t n = std::max<int64_t>(0, end - position) + held;
    // Whole frames only: the buffer's size is no multiple of 3 channels.
    n = std::min<int64_t>(n, (kBufferSamples - writeIndex) / ch * ch);

    // Past the end of the data the stream continues with zeros.
    const int64_t overflow = std::clamp<int64_t>(diskPosition + n - total, 0, n);
    float* region = buffer.data() + writeIndex;
    std::fill(region + (n - overflow), region + n, 0.0f);
    if (n - overflow > 0)
        DiskSamplesToBuffer(format, static_cast<int>(n - overflow), region);

    // A run that starts with new samples has its history before them; one
    // that continues starts with the previous look-ahead.
    const int64_t runStart = held > 0 ? writeIndex : frames4;
    const int64_t count = n - held;
    lastCount = runStart + count - frames4;
    position += count;
    return {buffer.data() + runStart, static_cast<int>(count)};
}

void WavFileCursor::DiskSamplesToBuffer(const MYWAVEFORMATEX& format, int count, float* destination)
{
    const wav::SampleKind kind = wav::sampleKind(format);
    const int width = wav::bytesPerSample(kind);
    if (width == 0 || count <= 0)
        return;
    count = std::min<int>(count, static_cast<int>(diskBuffer.size()) / width);
    const std::size_t want = static_cast<std::size_t>(count) * width;

    clear();
    read(reinterpret_cast<char*>(diskBuffer.data()), static_cast<std::streamsize>(want));
    const auto got = static_cast<std::size_t>(std::max<std::streamsize>(gcount(), 0));
    std::fill(diskBuffer.begin() + static_cast<std::ptrdiff_t>(got), diskBuffer.begin() + static_cast<std::ptrdiff_t>(want),
              uint8_t{0});
    wav::convertSamples(kind, diskBuffer.data(), static_cast<std::size_t>(width), destination,
                        static_cast<std::size_t>(count));
}
