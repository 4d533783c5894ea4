#pragma once
// A waveshaper curve computed off the audio thread. The audio thread asks
// for the curve of a text and later collects the finished table; a
// process-wide worker thread does the computing. Only the latest text asked
// for counts: a request made while another is being computed waits for it
// and then replaces it. The worker runs while any job exists: the last job
// to go stops and joins it, and so does the library's unloading.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

class CurveJob
{
public:
    static constexpr size_t kPoints = 513;
    // Longer texts are refused: the fill is told so.
    static constexpr size_t kMaxText = 511;

    // Worker thread: fills the table from the text; false keeps the table
    // the module has.
    using Fill = bool (*)(const wchar_t* text, size_t length, bool tooLong, float* table);

    // Not on the audio thread: registers with the worker, starting it.
    explicit CurveJob(Fill fill);
    // Waits for a fill in progress; the last job joins the worker.
    ~CurveJob();
    CurveJob(const CurveJob&) = delete;
    CurveJob& operator=(const CurveJob&) = delete;

    // Audio thread; never allocates or blocks.
    void request(const std::wstring& text);
    // The curve of `text` into `table` at once, on the calling thread; what
    // was asked of the worker before is dropped. True when the table
    // changed. For an offline render: allocates.
    bool computeNow(const std::wstring& text, float* table);
    // Audio thread: copies a finished curve into `table`; true when a new
    // curve arrived (false also when the fill kept the old one).
    bool collect(float* table);
    // Audio thread: a request is not collected yet.
    bool busy() const { return wanted_ || state_.load(std::memory_order_acquire) != Idle; }

    // Tests: waits until the worker has no outstanding fill of this job;
    // false on time-out.
    bool waitUntilComputed(int milliseconds) const;
    // Tests: whether the worker thread runs.
    static bool workerRunning();

private:
    friend class CurveWorker;
    enum State : int
    {
        Idle,
        Requested,
        Working,
        Filled,
        Kept,
    };

    void hand();  // audio thread: passes the latest text to the worker when it is free
    void compute();  // worker thread

    std::atomic<int> state_{Idle};
    Fill fill_;
    // Audio thread only.
    bool wanted_ = false;
    bool dropNextResult_ = false; // a curve computed since supersedes it
    wchar_t latest_[kMaxText];
    size_t latestLength_ = 0;
    bool latestTooLong_ = false;
    // The worker's while Requested or Working.
    wchar_t text_[kMaxText];
    size_t textLength_ = 0;
    bool textTooLong_ = false;
    float result_[kPoints];
};
