/*
 * Streams WAV audio as interleaved floats in both directions. The reader walks the chunk list once
 * in its constructor, then read() moves through the sample data strictly forward. The writer puts
 * the header out first, so the frame count must be known before any audio; write() appends blocks
 * and finish() must come last, since the destructor deletes the temporary file of a writer that
 * was not finished.
 */
#include "tools/vt-render/wav_stream.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "sdk/wav/riff_reader.h"

namespace vt_render
{
WavStreamReader::WavStreamReader(const std::string& path) : in_(toPath(path), std::ios::binary)
{
    if (!in_)
        throw std::runtime_error("cannot open");
    wav::RiffReader riff(in_);
    bool haveFormat = false;
    wav::RiffChunk data;
    bool haveData = false;
    // The walk goes on until next() finds no more chunks, so the format may follow the data, and
    // of repeated chunks the last one counts.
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
    frames_ = wav::dataChunkFrames(data.length, data.available, format_.blockAlign);
    available_ = static_cast<int64_t>(data.available);
    // Walking to the end of the file can leave the stream in a failed state, in which seekg would
    // do nothing.
    in_.clear();
    in_.seekg(data.bodyOffset);
}

int WavStreamReader::read(float* dst, int maxFrames)
{
    const int64_t n = std::min<int64_t>(maxFrames, frames_ - position_);
    if (n <= 0)
        return 0;
    const std::size_t want = static_cast<std::size_t>(n) * format_.blockAlign;
    bytes_.assign(want, 0);
    // For a file cut short: with 1000 bytes present, 4-byte frames and position 200, 200 bytes are
    // left; a 512-frame read wants 2048, takes 200 and keeps the other 1848 at zero. Later calls
    // make this negative, hence the clamp.
    const int64_t left = available_ - position_ * format_.blockAlign;
    const auto fromFile = static_cast<std::streamsize>(std::clamp<int64_t>(left, 0, static_cast<int64_t>(want)));
    if (fromFile > 0)
        in_.read(reinterpret_cast<char*>(bytes_.data()), fromFile);
    const wav::SampleKind kind = wav::sampleKind(format_);
    wav::convertSamples(kind, bytes_.data(), static_cast<std::size_t>(wav::bytesPerSample(kind)), dst,
                        static_cast<std::size_t>(n) * format_.channels);
    position_ += n;
    return static_cast<int>(n);
}

WavStreamWriter::WavStreamWriter(const std::string& path, int channels, uint32_t sampleRate, int bitsPerSample,
                                 int64_t frames)
    : path_(path), temporary_(path + ".partial"), channels_(channels), bits_(bitsPerSample), frames_(frames)
{
    if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32)
        throw std::runtime_error(wav::kErrorInvalidBits);
    const std::vector<uint8_t> header = wav::fileHeader(bitsPerSample == 32, static_cast<uint32_t>(channels),
                                                        sampleRate, static_cast<uint32_t>(bitsPerSample),
                                                        static_cast<uint64_t>(frames));
    out_.open(toPath(temporary_), std::ios::binary | std::ios::trunc);
    if (!out_)
        throw std::runtime_error(wav::kErrorCantSave);
    out_.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
}

WavStreamWriter::~WavStreamWriter()
{
    if (finished_)
        return;
    // Closed before the removal, because Windows does not delete a file that is still open.
    out_.close();
    std::error_code ignored;
    std::filesystem::remove(toPath(temporary_), ignored);
}

void WavStreamWriter::write(const float* interleaved, int frames)
{
    const std::size_t samples = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_);
    bytes_.resize(samples * static_cast<std::size_t>(bits_ / 8));
    wav::encodeSamples(interleaved, samples, bits_, bytes_.data());
    out_.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
    written_ += frames;
}

void WavStreamWriter::finish()
{
    out_.close();
    // Checked after close(), which flushes the last buffered bytes and can itself fail. Errors
    // from earlier writes also show here, as the stream state is sticky and write() does not test
    // it.
    if (!out_ || written_ != frames_)
        throw std::runtime_error(wav::kErrorCantSave);
    std::error_code error;
    std::filesystem::rename(toPath(temporary_), toPath(path_), error);
    if (error)
        throw std::runtime_error(wav::kErrorCantSave);
    finished_ = true;
}
} // namespace vt_render
