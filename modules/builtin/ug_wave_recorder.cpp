/*
 * Encodes audio into a ring of buffers on the audio thread and writes them to a WAV file from poll
 * on the worker thread. A file name arriving in onSetPin starts it: the request goes to the
 * writer, a process function begins encoding, and delayed calls to flush_buffer and TimeUp hand
 * buffers over and end the recording. Request fields and buffers are filled in before the atomic
 * store that announces them. Data must be published before finishRequested is set, because the
 * writer then drains the ring one last time and closes the file.
 */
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
#include "modules/builtin/file_work.h"
#include "modules/link_anchors.h"
#include "platform/user_folders.h"
#include "sdk/text/conversion.h"
#include "sdk/wav/wav_format.h"

namespace
{
[[maybe_unused]] const bool registered = ModuleFactory_RegisterModule(
    L"Wave Recorder", 523, 323, nullptr, &ug_wave_recorder::CreateObject, CF_STRUCTURE_VIEW);

// The RIFF size is the data size plus 36 and has 32 bits, so the data may take 4294967259 bytes at
// most.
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
    // openFile cuts the last four characters off as the extension, which relies on this test or on
    // the ".wav" it appends.
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".wav";
}

// Writes the low bytes of v, least significant first as WAV needs, and moves p past them: 0x1234
// in 2 bytes becomes 34 12.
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

// A reference to this empty function makes the linker keep this object file when it comes from a
// static library, and with it the registration above.
void zv_static_library_init_ug_wave_recorder() {}

ug_wave_recorder::ug_wave_recorder()
{
    // Polyphony stops here: a recorder records the sum.
    flags |= MF_VOICE_AGGREGATOR;
}

ug_wave_recorder::~ug_wave_recorder()
{
    // Close sets writer_ to null, so this runs only for a recorder destroyed without a Close after
    // its last Open.
    if (writer_)
    {
        writer_->finishRequested.store(true, std::memory_order_release);
        writer_->release();
    }
}

void ug_wave_recorder::ListInterface2(std::vector<InterfaceObject*>& pins)
{
    constexpr const wchar_t* kNameComment =
        L"Enter the .WAV filename.  Check the menu 'Audio - Preferences' for the default directory.";
    // The order here has to follow the Pin enum: onSetPin and Open find their plugs by those
    // indexes.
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
    // Close gives the writer away, so a reopened module gets a new one with its counters at zero.
    if (!writer_)
        writer_ = &fileWorkerOf(*this).add(std::make_unique<Writer>());
    // Stereo only when something other than the default setter feeds "Right".
    writer_->channels = 1;
    for (ZvPlug* source : GetPlug(RightIn)->connections)
    {
        const auto* owner = static_cast<ug_base*>(source->UG());
        if (owner && (owner->flags & MF_DEFAULT_SETTER) == 0)
            writer_->channels = 2;
    }
    writer_->sampleRate = static_cast<int32_t>(getSampleRate());
    return 0;
}

void ug_wave_recorder::Close()
{
    if (writer_)
    {
        // The run ended before the time limit: what was encoded is written too.
        if (recording_)
            publishBuffer();
        recording_ = false;
        // Set after the last buffer is published: the release store makes that buffer visible to
        // the final drain in poll. The pointer is dropped after release because the writer now
        // lives on without the module.
        writer_->finishRequested.store(true, std::memory_order_release);
        writer_->release();
        writer_ = nullptr;
    }
    ug_base::Close();
}

void ug_wave_recorder::onSetPin(int64_t /*time*/, UPlug* plug, state_type /*state*/)
{
    if (plug->plugIndex != FileName)
        return;
    // One name per run is taken, and only while the clock is below 6. started_ is set even for an
    // unusable name, so a second name gets the message too.
    if (m_clock >= 6 || started_)
    {
        message(L"For change to take effect, Restart sound");
        return;
    }
    if (!writer_)
        return;
    Writer& w = *writer_;
    started_ = true;
    w.floatFile = format_;
    w.bitsPerSample = w.floatFile == 1 ? 32 : 16;
    writePos_ = 0;
    // The name goes into a fixed array so that the audio thread need not allocate. An empty or
    // overlong name is sent as length 0, which openFile turns into a failure.
    const bool named = !fileName_.empty() && fileName_.size() <= kMaxNameChars;
    w.requestedLength = named ? fileName_.size() : 0;
    std::copy_n(fileName_.data(), w.requestedLength, w.requestedName.data());
    // Comes after the plain request fields, since the writer may read them as soon as it sees the
    // flag.
    w.openRequested.store(true, std::memory_order_release);
    if (!named)
    {
        // The writer reports the failed open.
        SET_PROCESS_FUNC(&ug_base::process_nothing);
        return;
    }

    recording_ = true;
    // Format and channel count are settled here by picking an instantiation, so the sample loop
    // tests neither. Any format other than 1 records 16 bits.
    if (w.floatFile == 1)
    {
        if (w.channels == 2)
            SET_PROCESS_FUNC(&ug_wave_recorder::writeFrames<true, true>);
        else
            SET_PROCESS_FUNC(&ug_wave_recorder::writeFrames<true, false>);
    }
    else if (w.channels == 2)
        SET_PROCESS_FUNC(&ug_wave_recorder::writeFrames<false, true>);
    else
        SET_PROCESS_FUNC(&ug_wave_recorder::writeFrames<false, false>);
    // The interval is the number of frames that fill one buffer: 1024 for 16-bit mono, 256 for
    // float stereo. A change to the buffer size has to be matched in flushInterval.
    RunDelayed<&ug_wave_recorder::flush_buffer>(m_clock + flushInterval());

    // The time-up call runs before the sample at the limit is written, so a
    // limit of n samples records n frames.
    const double limit = timeLimit_ * getSampleRate();
    // 4 s at 44100 Hz gives 176400 samples. A limit below one sample, a huge one or a NaN
    // schedules no TimeUp, and the upper bound keeps the cast in range.
    if (limit >= 1.0 && limit < 1e15)
        RunDelayed<&ug_wave_recorder::TimeUp>(m_clock + static_cast<int64_t>(limit));
}

template <bool Float, bool Stereo> void ug_wave_recorder::writeFrames(int start, int count)
{
    constexpr int frameBytes = (Float ? 4 : 2) * (Stereo ? 2 : 1);
    Writer& w = *writer_;
    uint8_t* p = w.buffers[w.published.load(std::memory_order_relaxed) % kBuffers].bytes + writePos_;
    // Keeps the encoder inside the buffer: at write position 2000 a float stereo frame of 8 bytes
    // leaves room for 6 frames.
    const int frames = std::min(count, (kBufferBytes - writePos_) / frameBytes);
    // 16-bit samples pass through uint16_t so that negative values keep their two's complement
    // bits: -1.0 becomes -32767, stored as 01 80.
    auto encode = [&p](float x) {
        if constexpr (Float)
        {
            uint32_t bits;
            // Copies the bit pattern of the float; put then fixes the byte order whatever the
            // machine uses.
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

// Hands over the current buffer in any case; the result only tells whether the next slot may be
// written. With p = 255 and nothing consumed, 256 buffers are outstanding and slot 0 is still
// unread, so the answer is false; one consumed buffer makes it true. The unsigned difference stays
// right when the counters wrap, and 256 divides 2^32, so the slots stay in sequence too.
bool ug_wave_recorder::publishBuffer()
{
    Writer& w = *writer_;
    const uint32_t p = w.published.load(std::memory_order_relaxed);
    w.buffers[p % kBuffers].size = writePos_;
    w.published.store(p + 1, std::memory_order_release);
    writePos_ = 0;
    // The next buffer must be one the writer is done with; offline the
    // writer is waited for.
    const auto free = [&w, p] { return p + 1 - w.consumed.load(std::memory_order_acquire) < kBuffers; };
    return free() || (rendersOffline(*this) && waitForFileWork(free));
}

// A flush_buffer call still scheduled finds recording_ false and neither publishes nor schedules
// another.
void ug_wave_recorder::stopRecording()
{
    recording_ = false;
    SET_PROCESS_FUNC(&ug_base::process_nothing);
}

// Call only after reading Failed from status with acquire, which makes the text visible. A failure
// without text still ends the run.
void ug_wave_recorder::reportFailure()
{
    if (reported_)
        return;
    reported_ = true;
    if (writer_ && writer_->failureLength > 0)
        message(std::wstring_view(writer_->failureText.data(), writer_->failureLength));
    if (ZvAudioMaster* master = AudioMaster2())
        master->end_run();
}

void ug_wave_recorder::flush_buffer()
{
    if (!recording_)
        return;
    if (writer_->status.load(std::memory_order_acquire) == Failed)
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
        writer_->finishRequested.store(true, std::memory_order_release);
        return;
    }
    RunDelayed<&ug_wave_recorder::flush_buffer>(m_clock + flushInterval());
}

// Publishes the partly filled last buffer. For 176400 frames of 16-bit mono started at clock 0,
// 172 full flushes take 176128 frames and the remaining 272 go out here. The run is ended even if
// recording has stopped earlier.
void ug_wave_recorder::TimeUp()
{
    if (ZvAudioMaster* master = AudioMaster2())
        master->end_run();
    if (!recording_)
        return;
    if (writer_->status.load(std::memory_order_acquire) == Failed)
        reportFailure();
    else
        publishBuffer();
    stopRecording();
    writer_->finishRequested.store(true, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// The writer thread

bool ug_wave_recorder::Writer::poll()
{
    // Raised before openRequested is cleared, so waitUntilWritten, which reads the request first,
    // cannot find both false while the file is being opened.
    busy.store(true);
    bool worked = false;
    if (openRequested.exchange(false))
    {
        openFile();
        worked = true;
    }
    // Takes what was published when it starts. Buffers are consumed even when there is no file or
    // writing has failed, so the ring keeps moving; empty ones are skipped.
    auto drain = [this, &worked] {
        const uint32_t end = published.load(std::memory_order_acquire);
        for (uint32_t c = consumed.load(std::memory_order_relaxed); c != end; ++c)
        {
            const Buffer& b = buffers[c % kBuffers];
            if (file && status.load() == Writing && b.size > 0)
            {
                const int blockAlign = bitsPerSample / 8 * channels;
                const uint64_t dataBytes = static_cast<uint64_t>(framesWritten.load()) * blockAlign;
                if (dataBytes + static_cast<uint64_t>(b.size) > kMaxDataBytes)
                    fail("Error writing audio data: the file is full", true);
                else
                {
                    errno = 0;
                    const size_t n = std::fwrite(b.bytes, 1, static_cast<size_t>(b.size), file);
                    const int error = errno;
                    // Counts whole frames only: 1003 bytes written at 8 bytes a frame count as
                    // 125, and finishFile cuts off the other 3.
                    framesWritten.fetch_add(static_cast<int64_t>(n) / blockAlign);
                    if (n < static_cast<size_t>(b.size))
                        fail("Error writing audio data" + errorSuffix(error), true);
                }
            }
            // Moves only after the bytes have been used, because the audio thread may overwrite
            // the slot from then on.
            consumed.store(c + 1, std::memory_order_release);
            worked = true;
        }
    };
    drain();
    if (finishRequested.load(std::memory_order_acquire))
    {
        while (holdFinishing.load(std::memory_order_acquire))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Buffers may have been published between the first drain and the finish request. Having
        // seen the request, this pass sees all that came before it.
        drain();
        finishFile();
        // Cleared only once the file is closed, so a waiting caller does not return early.
        finishRequested.store(false);
        worked = true;
    }
    busy.store(false);
    return worked;
}

std::string ug_wave_recorder::recordingsFolder()
{
    const std::string data = platform::applicationSupportFolder();
    return data.empty() ? std::string() : data + "/Qel Audio/Volumetra/Recordings";
}

void ug_wave_recorder::Writer::openFile()
{
    framesWritten.store(0);
    status.store(Opening);
    // Only the last part of the name counts: recordings stay in their folder.
    std::string name = WStringToUtf8(std::wstring(requestedName.data(), requestedLength));
    // Both kinds of slash count, so "a/b\take" is reduced to "take".
    if (const size_t cut = name.find_last_of("/\\"); cut != std::string::npos)
        name = name.substr(cut + 1);
    if (name == "." || name == "..")
        name.clear();
    const std::string folder = recordingsFolder();
    if (!name.empty() && !endsWithWav(name))
        name += ".wav";
    path = folder + "/" + name;
    if (name.empty() || folder.empty())
    {
        std::cerr << "Wave Recorder: failed to open: " << path << std::endl;
        fail({}, false);
        return;
    }

    // A folder that cannot be made shows up as a failed open below, which is reported.
    std::error_code ignored;
    std::filesystem::create_directories(toPath(folder), ignored);
    // "Take.WAV" splits into "Take" and ".WAV", so the next free name is "Take 2.WAV".
    const std::string stem = name.substr(0, name.size() - 4);
    const std::string extension = name.substr(name.size() - 4);
    int error = 0;
    // Only a name that is already taken leads to another try; a different error ends the search at
    // once.
    for (int n = 1; n < 10000 && !file; ++n)
    {
        const std::string candidate = folder + "/" + (n == 1 ? name : stem + " " + std::to_string(n) + extension);
        errno = 0;
        file = std::fopen(candidate.c_str(), "wbx"); // never over an existing file
        error = errno;
        if (file)
            path = candidate;
        else if (error != EEXIST)
            break;
    }
    if (!file)
    {
        const std::string text = "File open error: '" + path + "'" + errorSuffix(error);
        std::cerr << "Wave Recorder: " << text << std::endl;
        fail(text, true);
        return;
    }
    // Each buffer goes straight to the file, so a short write is seen at once.
    std::setvbuf(file, nullptr, _IONBF, 0);
    // Reserves the header's 44 bytes so that the data starts behind them; finishFile writes the
    // real header over the zeros.
    const uint8_t zeros[kHeaderBytes] = {};
    errno = 0;
    if (std::fwrite(zeros, 1, kHeaderBytes, file) < kHeaderBytes)
    {
        fail("Error writing file header to '" + path + "'" + errorSuffix(errno), true);
        return;
    }
    std::cerr << "Wave Recorder: Writing to file: " << path << std::endl;
    status.store(Writing, std::memory_order_release);
}

// Text is cut to the fixed array and stored before status, as the audio thread reads it on seeing
// Failed. An empty text gives no message.
void ug_wave_recorder::Writer::fail(const std::string& text, bool reportAsMessage)
{
    const std::wstring wide = reportAsMessage ? Utf8ToWstring(text) : std::wstring();
    failureLength = std::min(wide.size(), failureText.size());
    std::copy_n(wide.data(), failureLength, failureText.data());
    status.store(Failed, std::memory_order_release);
    // What was written stays readable: the header says how much.
    finishFile();
}

void ug_wave_recorder::Writer::finishFile()
{
    // Makes a second call harmless, as when a finish request follows a failure that already closed
    // the file.
    if (!file)
        return;
    const int64_t frames = framesWritten.load();
    const auto bytes = header(floatFile == 1, channels, sampleRate, frames);
    errno = 0;
    const bool headerWritten =
        std::fseek(file, 0, SEEK_SET) == 0 && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int error = errno;
    std::fclose(file);
    file = nullptr;
    // A frame cut short by a failed write is no part of the data.
    std::error_code ignored;
    // After the short write of 1003 bytes above, the file is set to 44 + 125 * 8 = 1044 bytes,
    // matching its header.
    std::filesystem::resize_file(toPath(path), kHeaderBytes + static_cast<uint64_t>(frames) * (bitsPerSample / 8) * channels,
                                 ignored);
    if (!headerWritten)
    {
        const std::wstring text = Utf8ToWstring("Error writing file header" + errorSuffix(error));
        failureLength = std::min(text.size(), failureText.size());
        std::copy_n(text.data(), failureLength, failureText.data());
        status.store(Failed, std::memory_order_release);
        return;
    }
    // An earlier failure must stay visible, so Closed never replaces Failed.
    if (status.load() != Failed)
        status.store(Closed, std::memory_order_release);
}

// 100 frames of 16-bit stereo at 44100 Hz give a block of 4 bytes, 400 data bytes, a RIFF size of
// 436 and 176400 bytes per second. Format tag 3 is IEEE float, 1 is PCM. The 32-bit sizes hold
// because poll stops at kMaxDataBytes.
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
    if (!writer_)
        return;
    const Writer& w = *writer_;
    // The requests are read before busy because poll raises busy first; the other order could miss
    // work just being picked up.
    while (w.openRequested.load() || w.busy.load() || w.finishRequested.load() || w.consumed.load() != w.published.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string ug_wave_recorder::writtenPath() const
{
    // The worker writes this plain string, so call waitUntilWritten first. After Close the result
    // is empty.
    return writer_ ? writer_->path : std::string();
}
