#pragma once
// "Wave Recorder": writes its input to a WAV file (16-bit PCM or 32-bit
// float, mono, or stereo when "Right" has a source) from the start of the run
// until the time limit. The audio thread only encodes samples into 2048-byte
// buffers and hands them on through a ring; the engine's file worker opens
// the file, writes the buffers and, at the end, the header with the sizes
// of what it wrote. A close never waits for the worker: it finishes the file
// alone. While the engine renders offline a ring that is full is waited on
// rather than given up. Recordings go to the "Recordings" folder of the
// product's per-user data folder and never replace a file: a taken name
// gets a number.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/file_worker.h"
#include "modules/framework/ug_base.h"

class ug_wave_recorder : public ug_base
{
public:
    enum Pin
    {
        LeftIn,
        RightIn,
        FileName,
        Format,
        TimeLimit,
        PlayWavefile,
        ReportStats,
    };
    static constexpr int kBufferBytes = 2048;
    static constexpr int kBuffers = 256;
    static constexpr int kHeaderBytes = 44;
    static constexpr size_t kMaxNameChars = 1024;

    ug_wave_recorder();
    ~ug_wave_recorder() override;
    static ZvModule* CreateObject() { return new ug_wave_recorder; }
    ug_base* Create() override { return new ug_wave_recorder; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    // Gives the engine's file worker a writer. Engine-building thread;
    // allocates.
    int Open() override;
    // Hands what is left to the writer, which then writes the header and
    // ends on its own. Never waits, so the audio thread may close.
    void Close() override;
    // Audio thread; never allocates, no file work.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;

    // Delayed calls on the audio thread.
    void flush_buffer();
    void TimeUp();

    template <bool Float, bool Stereo> void writeFrames(int start, int count);

    // The folder recordings go to; empty when there is no user folder.
    static std::string recordingsFolder();
    // The 44-byte canonical header for `frames` frames.
    static std::array<uint8_t, kHeaderBytes> header(bool isFloat, int channels, int sampleRate, int64_t frames);
    // A 16-bit sample: limited to -1..1 (NaN as -1), scaled by 32767, truncated.
    static int16_t to16(float x)
    {
        const float c = x > 1.0f ? 1.0f : (x > -1.0f ? x : -1.0f);
        return static_cast<int16_t>(c * 32767.0f);
    }

    // Blocks until the writer has dealt with everything handed to it so far.
    // Not from the audio thread.
    void waitUntilWritten() const;
    // Blocks until every closed recorder's writer has finished its file. Not
    // from the audio thread.
    static void waitUntilClosedFilesFinished() { FileWorker::waitUntilReleasedFinished(); }
    // While set, writers hold back finishing their files. Tests only.
    static inline std::atomic<bool> holdFinishing{false};
    // The path the writer opened; empty before. Not from the audio thread.
    std::string writtenPath() const;
    int64_t framesWritten() const { return writer_ ? writer_->framesWritten.load(std::memory_order_acquire) : 0; }
    bool recording() const { return recording_; }

private:
    enum Status : int
    {
        Idle,
        Opening,
        Writing,
        Failed,
        Closed,
    };
    struct Buffer
    {
        uint8_t bytes[kBufferBytes];
        int32_t size;
    };

    // What the file worker does for the module. It outlives the module when
    // a close hands the last of a recording over, so nothing in it points
    // back.
    struct Writer : FileJob
    {
        Writer() : buffers(std::make_unique<Buffer[]>(kBuffers)) {}
        // Worker thread.
        bool poll() override;
        void openFile();
        void finishFile();
        void fail(const std::string& text, bool reportAsMessage);

        std::unique_ptr<Buffer[]> buffers;
        std::atomic<uint32_t> published{0};
        std::atomic<uint32_t> consumed{0};

        // Set before openRequested.
        int32_t bitsPerSample = 16;
        int32_t channels = 1;
        int16_t floatFile = 0;
        int32_t sampleRate = 44100;
        std::array<wchar_t, kMaxNameChars> requestedName{};
        size_t requestedLength = 0;
        std::atomic<bool> openRequested{false};
        std::atomic<bool> finishRequested{false};

        // Written before status says Failed.
        std::atomic<int> status{Idle};
        std::array<wchar_t, 2048> failureText{};
        size_t failureLength = 0;

        // Writer thread only.
        std::FILE* file = nullptr;
        std::string path;
        std::atomic<int64_t> framesWritten{0};
        std::atomic<bool> busy{false};
    };

    // Audio thread.
    bool publishBuffer();
    void stopRecording();
    void reportFailure();
    int flushInterval() const { return 16384 / (writer_->bitsPerSample * writer_->channels); }

    float* left_ = nullptr;
    float* right_ = nullptr;
    int16_t format_ = 0;
    bool playWavefile_ = false;
    double timeLimit_ = 4.0;
    bool reportStats_ = false;
    std::wstring fileName_;

    bool recording_ = false; // audio thread: encoding and flushing
    bool started_ = false;   // the file was asked for in this run
    bool reported_ = false;
    int writePos_ = 0;

    // Null once a close has handed it over.
    Writer* writer_ = nullptr;
};
