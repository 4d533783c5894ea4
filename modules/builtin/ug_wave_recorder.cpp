#include "modules/builtin/ug_wave_recorder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <thread>

#include "engine/module_factory.h"
#include "engine/zv_audio_master.h"
#include "modules/link_anchors.h"
#include "platform/user_folders.h"
#include "sdk/text/conversion.h"
#include "sdk/wav/wav_format.h"

namespace
{
[[maybe_unused]] const bool registered = ModuleFactory_RegisterModule(
    L"Wave Recorder", 523, 323, nullptr, &ug_wave_recorder::CreateObject, CF_STRUCTURE_VIEW);

constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36; // what the RIFF size field can say

// " (the system's text)" for the last error, or nothing without one.
std::string errorSuffix(int error)
{
    if (error == 0)
        return {};
    std::string text = std::system_category().message(error);
    if (text.empty())
        text = "Unknown error";
    return " (" + text + ")";
}

bool endsWithWav(const std::string& name)
{
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".wav";
}

void put(uint8_t*& p, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        *p++ = static_cast<uint8_t>(v >> (8 * i));
}

void putId(uint8_t*& p, const char* id)
{
    std::memcpy(p, id, 4);
    p += 4;
}
} // namespace

void zv_static_library_init_ug_wave_recorder() {}

ug_wave_recorder::ug_wave_recorder()
{
    // Polyphony stops here: a recorder records the sum.
    flags |= MF_VOICE_AGGREGATOR;
}

ug_wave_recorder::~ug_wave_recorder()
{
    if (worker_.running())
    {
        finishRequested_.store(true);
        worker_.stop();
    }
}

void ug_wave_recorder::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    constexpr const wchar_t* kNameComment =
        L"Enter the .WAV filename.  Check the menu 'Audio - Preferences' for the default directory.";
    ListPin(pins, nullptr, L"Left (Mono)", DR_IN, DT_AUDIO, L"", L"", IO_LINEAR_INPUT, L"", &left_);
    ListPin(pins, nullptr, L"Right", DR_IN, DT_AUDIO, L"", L"", IO_LINEAR_INPUT, L"", &right_);
    ListPin(pins, &fileName_, L"File Name", DR_IN, DT_TEXT, L"Wavefile", L"wav", IO_FILENAME, kNameComment);
    ListPin(pins, &format_, L"Format", DR_IN, DT_ENUM, L"0", L"16 bit, 32 bit float", IO_MINIMISED,
            L"Sets the file format");
    ListPin(pins, &timeLimit_, L"Time Limit", DR_IN, DT_DOUBLE, L"4", L"", IO_MINIMISED,
            L"Sets length of WAV file, in seconds");
    ListPin(pins, &playWavefile_, L"Play Wavefile", DR_IN, DT_BOOL, L"0", L"", IO_MINIMISED | IO_PRIVATE,
            L"Plays sound once it is written to file");
    ListPin(pins, &reportStats_, L"Report Stats", DR_IN, DT_BOOL, L"0", L"", IO_MINIMISED,
            L"After writing to File, shows efficiency statistics");
}

int ug_wave_recorder::Open()
{
    ug_base::Open();
    // Stereo only when something other than the default setter feeds "Right".
    channels_ = 1;
    for (ZvPlug* source : GetPlug(RightIn)->connections)
    {
        const auto* owner = static_cast<ug_base*>(source->UG());
        if (owner && (owner->flags & MF_DEFAULT_SETTER) == 0)
            channels_ = 2;
    }
    sampleRate_ = static_cast<int32_t>(getSampleRate());
    if (!buffers_)
        buffers_ = std::make_unique<Buffer[]>(kBuffers);
    worker_.start([this] { return poll(); });
    return 0;
}

void ug_wave_recorder::Close()
{
    if (recording_)
    {
        // The run ended before the time limit: what was encoded is written too.
        publishBuffer();
        recording_ = false;
        finishRequested_.store(true, std::memory_order_release);
    }
    worker_.stop();
    ug_base::Close();
}

void ug_wave_recorder::onSetPin(int64_t /*time*/, UPlug* plug, state_type /*state*/)
{
    if (plug->plugIndex != FileName)
        return;
    if (m_clock >= 6 || started_)
    {
        message(L"For change to take effect, Restart sound");
        return;
    }
    started_ = true;
    floatFile_ = format_;
    bitsPerSample_ = floatFile_ == 1 ? 32 : 16;
    writePos_ = 0;
    const bool named = !fileName_.empty() && fileName_.size() <= kMaxNameChars;
    requestedLength_ = named ? fileName_.size() : 0;
    std::copy_n(fileName_.data(), requestedLength_, requestedName_.data());
    openRequested_.store(true, std::memory_order_release);
    if (!named)
    {
        // The writer reports the failed open.
        SET_PROCESS_FUNC(&ug_base::process_nothing);
        return;
    }

    recording_ = true;
    if (floatFile_ == 1)
    {
        if (channels_ == 2)
            SET_PROCESS_FUNC(&ug_wave_recorder::writeFrames<true, true>);
        else
            SET_PROCESS_FUNC(&ug_wave_recorder::writeFrames<true, false>);
    }
    else if (channels_ == 2)
        SET_PROCESS_FUNC(&ug_wave_recorder::writeFrames<false, true>);
    else
        SET_PROCESS_FUNC(&ug_wave_recorder::writeFrames<false, false>);
    RunDelayed<&ug_wave_recorder::flush_buffer>(m_clock + flushInterval());

    // The time-up call runs before the sample at the limit is written, so a
    // limit of n samples records n frames.
    const double limit = timeLimit_ * getSampleRate();
    if (limit >= 1.0 && limit < 1e15)
        RunDelayed<&ug_wave_recorder::TimeUp>(m_clock + static_cast<int64_t>(limit));
}

template <bool Float, bool Stereo> void ug_wave_recorder::writeFrames(int start, int count)
{
    constexpr int frameBytes = (Float ? 4 : 2) * (Stereo ? 2 : 1);
    uint8_t* p = buffers_[published_.load(std::memory_order_relaxed) % kBuffers].bytes + writePos_;
    const int frames = std::min(count, (kBufferBytes - writePos_) / frameBytes);
    auto encode = [&p](float x) {
        if constexpr (Float)
        {
            uint32_t bits;
            std::memcpy(&bits, &x, 4);
            put(p, bits, 4);
        }
        else
            put(p, static_cast<uint16_t>(to16(x)), 2);
    };
    for (int k = start; k < start + frames; ++k)
    {
        encode(left_[k]);
        if constexpr (Stereo)
            encode(right_[k]);
    }
    writePos_ += frames * frameBytes;
}

bool ug_wave_recorder::publishBuffer()
{
    const uint32_t p = published_.load(std::memory_order_relaxed);
    buffers_[p % kBuffers].size = writePos_;
    published_.store(p + 1, std::memory_order_release);
    writePos_ = 0;
    // The next buffer must be one the writer is done with.
    return p + 1 - consumed_.load(std::memory_order_acquire) < kBuffers;
}

void ug_wave_recorder::stopRecording()
{
    recording_ = false;
    SET_PROCESS_FUNC(&ug_base::process_nothing);
}

void ug_wave_recorder::reportFailure()
{
    if (reported_)
        return;
    reported_ = true;
    if (failureLength_ > 0)
        message(std::wstring_view(failureText_.data(), failureLength_));
    if (ZvAudioMaster* master = AudioMaster2())
        master->end_run();
}

void ug_wave_recorder::flush_buffer()
{
    if (!recording_)
        return;
    if (status_.load(std::memory_order_acquire) == Failed)
    {
        reportFailure();
        stopRecording();
        return;
    }
    if (!publishBuffer())
    {
        // The writer fell behind by a whole ring: what follows could not be kept.
        message(L"Error writing audio data");
        stopRecording();
        finishRequested_.store(true, std::memory_order_release);
        return;
    }
    RunDelayed<&ug_wave_recorder::flush_buffer>(m_clock + flushInterval());
}

void ug_wave_recorder::TimeUp()
{
    if (ZvAudioMaster* master = AudioMaster2())
        master->end_run();
    if (!recording_)
        return;
    if (status_.load(std::memory_order_acquire) == Failed)
        reportFailure();
    else
        publishBuffer();
    stopRecording();
    finishRequested_.store(true, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// The writer thread

bool ug_wave_recorder::poll()
{
    busy_.store(true);
    bool worked = false;
    if (openRequested_.exchange(false))
    {
        openFile();
        worked = true;
    }
    auto drain = [this, &worked] {
        const uint32_t end = published_.load(std::memory_order_acquire);
        for (uint32_t c = consumed_.load(std::memory_order_relaxed); c != end; ++c)
        {
            const Buffer& b = buffers_[c % kBuffers];
            if (file_ && status_.load() == Writing && b.size > 0)
            {
                const int blockAlign = bitsPerSample_ / 8 * channels_;
                const uint64_t dataBytes = static_cast<uint64_t>(framesWritten_.load()) * blockAlign;
                if (dataBytes + static_cast<uint64_t>(b.size) > kMaxDataBytes)
                    fail("Error writing audio data: the file is full", true);
                else
                {
                    errno = 0;
                    const size_t n = std::fwrite(b.bytes, 1, static_cast<size_t>(b.size), file_);
                    const int error = errno;
                    framesWritten_.fetch_add(static_cast<int64_t>(n) / blockAlign);
                    if (n < static_cast<size_t>(b.size))
                        fail("Error writing audio data" + errorSuffix(error), true);
                }
            }
            consumed_.store(c + 1, std::memory_order_release);
            worked = true;
        }
    };
    drain();
    if (finishRequested_.load(std::memory_order_acquire))
    {
        drain();
        finishFile();
        finishRequested_.store(false);
        worked = true;
    }
    busy_.store(false);
    return worked;
}

std::string ug_wave_recorder::recordingsFolder()
{
    const std::string data = platform::applicationSupportFolder();
    return data.empty() ? std::string() : data + "/Qel Audio/Volumetra/Recordings";
}

void ug_wave_recorder::openFile()
{
    framesWritten_.store(0);
    status_.store(Opening);
    // Only the last part of the name counts: recordings stay in their folder.
    std::string name = WStringToUtf8(std::wstring(requestedName_.data(), requestedLength_));
    if (const size_t cut = name.find_last_of("/\\"); cut != std::string::npos)
        name = name.substr(cut + 1);
    if (name == "." || name == "..")
        name.clear();
    const std::string folder = recordingsFolder();
    if (!name.empty() && !endsWithWav(name))
        name += ".wav";
    path_ = folder + "/" + name;
    if (name.empty() || folder.empty())
    {
        std::cerr << "Wave Recorder: failed to open: " << path_ << std::endl;
        fail({}, false);
        return;
    }

    std::error_code ignored;
    std::filesystem::create_directories(toPath(folder), ignored);
    const std::string stem = name.substr(0, name.size() - 4);
    const std::string extension = name.substr(name.size() - 4);
    int error = 0;
    for (int n = 1; n < 10000 && !file_; ++n)
    {
        const std::string candidate = folder + "/" + (n == 1 ? name : stem + " " + std::to_string(n) + extension);
        errno = 0;
        file_ = std::fopen(candidate.c_str(), "wbx"); // never over an existing file
        error = errno;
        if (file_)
            path_ = candidate;
        else if (error != EEXIST)
            break;
    }
    if (!file_)
    {
        const std::string text = "File open error: '" + path_ + "'" + errorSuffix(error);
        std::cerr << "Wave Recorder: " << text << std::endl;
        fail(text, true);
        return;
    }
    // Each buffer goes straight to the file, so a short write is seen at once.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    const uint8_t zeros[kHeaderBytes] = {};
    errno = 0;
    if (std::fwrite(zeros, 1, kHeaderBytes, file_) < kHeaderBytes)
    {
        fail("Error writing file header to '" + path_ + "'" + errorSuffix(errno), true);
        return;
    }
    std::cerr << "Wave Recorder: Writing to file: " << path_ << std::endl;
    status_.store(Writing, std::memory_order_release);
}

void ug_wave_recorder::fail(const std::string& text, bool reportAsMessage)
{
    const std::wstring wide = reportAsMessage ? Utf8ToWstring(text) : std::wstring();
    failureLength_ = std::min(wide.size(), failureText_.size());
    std::copy_n(wide.data(), failureLength_, failureText_.data());
    status_.store(Failed, std::memory_order_release);
    // What was written stays readable: the header says how much.
    finishFile();
}

void ug_wave_recorder::finishFile()
{
    if (!file_)
        return;
    const int64_t frames = framesWritten_.load();
    const auto bytes = header(floatFile_ == 1, channels_, sampleRate_, frames);
    errno = 0;
    const bool headerWritten =
        std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
    const int error = errno;
    std::fclose(file_);
    file_ = nullptr;
    // A frame cut short by a failed write is no part of the data.
    std::error_code ignored;
    std::filesystem::resize_file(toPath(path_), kHeaderBytes + static_cast<uint64_t>(frames) * (bitsPerSample_ / 8) * channels_,
                                 ignored);
    if (!headerWritten)
    {
        const std::wstring text = Utf8ToWstring("Error writing file header" + errorSuffix(error));
        failureLength_ = std::min(text.size(), failureText_.size());
        std::copy_n(text.data(), failureLength_, failureText_.data());
        status_.store(Failed, std::memory_order_release);
        return;
    }
    if (status_.load() != Failed)
        status_.store(Closed, std::memory_order_release);
}

std::array<uint8_t, ug_wave_recorder::kHeaderBytes> ug_wave_recorder::header(bool isFloat, int channels,
                                                                             int sampleRate, int64_t frames)
{
    const uint32_t bits = isFloat ? 32 : 16;
    const uint32_t blockAlign = bits / 8 * static_cast<uint32_t>(channels);
    const auto dataSize = static_cast<uint32_t>(static_cast<uint64_t>(frames) * blockAlign);
    std::array<uint8_t, kHeaderBytes> h{};
    uint8_t* p = h.data();
    putId(p, "RIFF");
    put(p, dataSize + 36, 4);
    putId(p, "WAVE");
    putId(p, "fmt ");
    put(p, 16, 4);
    put(p, isFloat ? 3 : 1, 2);
    put(p, static_cast<uint32_t>(channels), 2);
    put(p, static_cast<uint32_t>(sampleRate), 4);
    put(p, static_cast<uint32_t>(sampleRate) * blockAlign, 4);
    put(p, blockAlign, 2);
    put(p, bits, 2);
    putId(p, "data");
    put(p, dataSize, 4);
    return h;
}

void ug_wave_recorder::waitUntilWritten() const
{
    while (openRequested_.load() || busy_.load() || finishRequested_.load() ||
           consumed_.load() != published_.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string ug_wave_recorder::writtenPath() const
{
    return path_;
}
