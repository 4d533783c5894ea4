#pragma once
// "Wave Player": plays a mono or stereo WAV file from the plug-in's data
// folder. A rising "Gate" starts the file from its beginning; "Pitch Shift"
// transposes it at 1 V per octave (5 V: as recorded) through an 8-tap
// windowed-sinc interpolator; a sample loop in the file repeats while the
// gate is held. The engine's file worker opens the file and reads it ahead
// in runs; the first run stays at hand, so a retrigger sounds at once. The
// file the patch names is asked for when the graph opens, so that a gate
// high from the start plays it from time 0 once it is read in time; while
// the engine renders offline the audio thread waits for the worker instead
// of going on without the file.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/file_worker.h"
#include "engine/zv_shell_dsp.h"
#include "modules/framework/ug_base.h"
#include "sdk/wav/wav_file_streaming.h"

class ug_wave_player : public ug_base
{
public:
    enum Pin
    {
        Gate,
        PitchShift,
        LeftOut,
        RightOut,
        FileName,
    };
    static constexpr int kRunFloats = WavFileCursor::kBufferSamples;
    static constexpr int kRuns = 4;
    static constexpr int kHistoryFrames = 4;
    static constexpr size_t kMaxNameChars = 1024;

    ~ug_wave_player() override;
    static ZvModule* CreateObject() { return new ug_wave_player; }
    ug_base* Create() override { return new ug_wave_player; }
    void ListInterface2(std::vector<InterfaceObject*>& pins) override;
    // Gives the engine's file worker a reader and asks it for the file the
    // patch names. Engine-building thread; allocates.
    int Open() override;
    // Lets go of the reader without waiting for it, so the audio thread may close.
    void Close() override;
    // Audio thread; never allocates, no file work.
    void onSetPin(int64_t time, UPlug* plug, state_type state) override;

    // Hands a new file name to the reader. Audio thread.
    void open_file();
    void retrigger_sample(int64_t time);
    // 8.24 fixed point: 2^24 is one file frame per output sample.
    int32_t calc_increment(float pitch) const;

    void sub_process_file(int start, int count);
    void sub_process_file_silence(int start, int count);
    void sub_process_file_mono(int start, int count) { play<1>(start, count); }
    void sub_process_file_stereo(int start, int count) { play<2>(start, count); }
    void sub_process_file_ended(int start, int count);

    // Blocks until the reader has answered every request and filled its
    // runs. Not from the audio thread.
    void waitUntilRead() const;
    // Blocks until every reader a close let go of has ended. Not from the audio
    // thread.
    static void waitUntilReadersEnded() { FileWorker::waitUntilReleasedFinished(); }
    // While set, readers hold back before their next round. Tests only.
    static inline std::atomic<bool> holdReading{false};
    bool fileReady() const { return ready_; }
    int32_t increment() const { return increment_; }

private:
    struct Run
    {
        // Interleaved: 4 history frames, the run's frames, 4 look-ahead frames.
        float samples[kRunFloats];
        int32_t frames = 0; // whole frames, not samples
        uint32_t load = 0;
        uint32_t start = 0;
        bool end = false;
    };
    enum Result : int
    {
        NoFile,
        Loaded,
        CannotOpen,
        Multichannel,
    };

    template <int Channels> void play(int start, int count);
    void writeZeros(int start, int count);
    // Asks the reader for a file. Audio thread, or at open.
    void requestLoad(const wchar_t* name, size_t length);
    // Audio thread: the reader's answer to the last load, stale runs dropped.
    // Offline it waits for the answer.
    void takeReaderNews();
    bool nextRun();
    // nextRun, offline waiting for the reader to publish.
    bool nextRunInTime();
    void releaseRun();
    void stopOutputs(int64_t time);
    // Never waits: a reader still busy frees itself.
    void releaseReader();

    std::wstring fileName_;
    float* gate_ = nullptr;
    float* pitch_ = nullptr;
    float* left_ = nullptr;
    float* right_ = nullptr;
    const float* table_ = nullptr;

    int32_t increment_ = 1 << 24;
    uint32_t fraction_ = 0;
    const float* pos_ = nullptr;
    const float* end_ = nullptr;
    using PlayFunction = void (ug_wave_player::*)(int, int);
    PlayFunction play_ = &ug_wave_player::sub_process_file_silence;
    uint8_t gateMode_ = 0;
    state_type pitchState_ = ST_STOP;
    bool gateHigh_ = false;
    bool messageSent_ = false;

    // Audio thread's view of the file.
    std::array<wchar_t, kMaxNameChars> loadedName_{};
    size_t loadedLength_ = 0;
    bool loading_ = false;
    bool ready_ = false;
    bool startPending_ = false;
    bool holdingRun_ = false;
    int channels_ = 1;
    float fileRate_ = 44100.0f;

    // What the file worker does for the module. It outlives the module when
    // a close lets go of it (what is left undone is then not wanted), so
    // nothing in it points back.
    struct Reader : FileJob
    {
        Reader() : head(std::make_unique<Run>()), runs(std::make_unique<Run[]>(kRuns)) {}
        // Worker thread.
        bool poll() override;
        void load();
        bool readRun();
        void setFailure(const std::string& text);
        // Nothing more will be published for the current start.
        bool idle() const;

        // Set at open, before any request.
        IZvShellDsp* shell = nullptr;

        // Requests, written by the audio thread before the counters move.
        std::array<std::atomic<wchar_t>, kMaxNameChars> requestedName{};
        std::atomic<size_t> requestedLength{0};
        std::atomic<uint32_t> loadRequest{0};
        std::atomic<uint32_t> startRequest{0};
        std::atomic<bool> loopAllowed{false};

        // Answers, written by the reader before loadDone moves.
        std::atomic<uint32_t> loadDone{0};
        int result = NoFile;
        int resultChannels = 1;
        uint32_t resultRate = 44100;
        std::array<wchar_t, 2048> failureText{};
        size_t failureLength = 0;
        std::unique_ptr<Run> head;
        std::unique_ptr<Run[]> runs;
        std::atomic<uint32_t> published{0};
        std::atomic<uint32_t> consumed{0};

        // Reader thread only.
        WavFileStreaming file;
        std::unique_ptr<WavFileCursor> cursor;
        uint32_t readerLoad = 0;
        // Read by waitUntilRead too.
        std::atomic<uint32_t> readerStart{0};
        std::atomic<bool> readerEnded{true};
        std::atomic<bool> busy{false};
    };
    // Null once a close has let go of it.
    Reader* reader_ = nullptr;
    bool offline_ = false; // the engine renders offline, read per block
};
