#pragma once
// "Wave Recorder": writes its input to a WAV file (16-bit PCM or 32-bit
// float, mono, or stereo when "Right" has a source) from the start of the run
// until the time limit. The audio thread only encodes samples into 2048-byte
// buffers and hands them on through a ring; a worker thread opens the file,
// writes the buffers and, at the end, the header with the sizes of what it
// wrote. Recordings go to the "Recordings" folder of the product's per-user
// data folder and never replace a file: a taken name gets a number.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "modules/builtin/file_worker.h"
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
    // Starts the writer thread. Engine-building thread; allocates.
    int Open() override;
    // Writes what is left and the header, then joins the writer.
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
    // The path the writer opened; empty before. Not from the audio thread.
    std::string writtenPath() const;
    int64_t framesWritten() const { return framesWritten_.load(std::memory_order_acquire); }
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

    // Worker thread.
    bool poll();
    void openFile();
    void finishFile();
    void fail(const std::string& text, bool reportAsMessage);

    // Audio thread.
    bool publishBuffer();
    void stopRecording();
    void reportFailure();
    int flushInterval() const { return 16384 / (bitsPerSample_ * channels_); }

    float* left_ = nullptr;
    float* right_ = nullptr;
    int16_t format_ = 0;
    bool playWavefile_ = false;
    double timeLimit_ = 4.0;
    bool reportStats_ = false;
    std::wstring fileName_;

    int32_t bitsPerSample_ = 16;
    int32_t channels_ = 1;
    int16_t floatFile_ = 0;
    int32_t sampleRate_ = 44100;
    bool recording_ = false; // audio thread: encoding and flushing
    bool started_ = false;   // the file was asked for in this run
    bool reported_ = false;

    std::unique_ptr<Buffer[]> buffers_;
    int writePos_ = 0;
    std::atomic<uint32_t> published_{0};
    std::atomic<uint32_t> consumed_{0};

    // Handed to the worker before openRequested_ is set.
    std::array<wchar_t, kMaxNameChars> requestedName_{};
    size_t requestedLength_ = 0;
    std::atomic<bool> openRequested_{false};
    std::atomic<bool> finishRequested_{false};

    // Written by the worker before status_ says Failed.
    std::atomic<int> status_{Idle};
    std::array<wchar_t, 2048> failureText_{};
    size_t failureLength_ = 0;

    // Worker thread only.
    std::FILE* file_ = nullptr;
    std::string path_;
    std::atomic<int64_t> framesWritten_{0};
    std::atomic<bool> busy_{false};

    FileWorker worker_;
};
