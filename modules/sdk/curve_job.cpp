/*
 * Computes curve tables on one shared worker thread and passes them to the audio thread without a
 * lock on the audio side. The atomic state_ decides who may touch text_ and result_: hand moves it
 * from Idle to Requested, compute to Working and then Filled or Kept, and collect back to Idle.
 * The audio thread has to keep calling collect, since that both delivers a result and hands over a
 * text that waited. The worker's mutex guards only the job list and the thread's start and stop.
 */
#include "modules/sdk/curve_job.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// The one thread that computes every curve, running while any job exists.
// The object itself is never destroyed, so that a job destroyed late in the
// process still finds it; its thread is joined by the last job to go, and at
// the latest when the library's statics are destroyed, before its code is
// unmapped.
class CurveWorker
{
public:
    static CurveWorker& instance()
    {
        static CurveWorker* worker = new CurveWorker;
        return *worker;
    }

    void add(CurveJob* job)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(job);
        if (!thread_.joinable())
        {
            quit_ = false;
            thread_ = std::thread([this] { run(); });
        }
    }

    // Returns once no fill of the job runs; the last job stops the thread.
    void remove(CurveJob* job)
    {
        // Declared outside the locked block because the join must happen unlocked: run needs
        // mutex_ to leave its wait, so joining under the lock would never end.
        std::thread finished;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // run holds mutex_ while it computes, so getting the lock already means that no fill
            // is running, and after the erase the worker has no pointer to the job.
            jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), job), jobs_.end());
            if (jobs_.empty())
                finished = stopLocked();
        }
        if (finished.joinable())
            finished.join();
    }

    void stop()
    {
        std::thread finished;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished = stopLocked();
        }
        if (finished.joinable())
            finished.join();
    }

    bool running()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return thread_.joinable();
    }

private:
    CurveWorker() = default;

    // The thread to join once the lock is let go.
    std::thread stopLocked()
    {
        // Set under the lock, so it cannot slip in between run's test of quit_ and its wait.
        quit_ = true;
        wake_.notify_all();
        return std::move(thread_);
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!quit_)
        {
            for (CurveJob* job : jobs_)
                job->compute();
            // The mutex is free only during this wait, so add and remove may have to sit out a
            // whole round of fills. A request does not signal wake_; the 2 ms time-out is what
            // finds it.
            wake_.wait_for(lock, std::chrono::milliseconds(2));
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<CurveJob*> jobs_;
    std::thread thread_;
    bool quit_ = false;
};

namespace
{
struct StopAtUnload
{
    ~StopAtUnload() { CurveWorker::instance().stop(); }
} stopAtUnload;
} // namespace

CurveJob::CurveJob(Fill fill) : fill_(fill)
{
    std::fill(std::begin(result_), std::end(result_), 0.0f);
    // Comes last, because the worker may visit the job as soon as it is listed.
    CurveWorker::instance().add(this);
}

CurveJob::~CurveJob()
{
    CurveWorker::instance().remove(this);
}

bool CurveJob::workerRunning()
{
    return CurveWorker::instance().running();
}

void CurveJob::request(const std::wstring& text)
{
    latestTooLong_ = text.size() > kMaxText;
    // A text of 600 characters is stored as its first 511, with the flag telling the fill that it
    // was cut.
    latestLength_ = std::min(text.size(), kMaxText);
    std::copy_n(text.data(), latestLength_, latest_);
    wanted_ = true;
    hand();
}

bool CurveJob::computeNow(const std::wstring& text, float* table)
{
    wanted_ = false;
    const int state = state_.load(std::memory_order_acquire);
    // A text already handed over cannot be called back, so its result is marked for collect to
    // throw away.
    if (state != Idle)
        dropNextResult_ = true;
    // The fill works on a copy, so one that gives up halfway leaves the caller's table as it was.
    // It may run here while the worker runs the same function, so a Fill must not depend on
    // unguarded shared data.
    float curve[kPoints];
    std::copy_n(table, kPoints, curve);
    const bool filled = fill_(text.data(), std::min(text.size(), kMaxText), text.size() > kMaxText, curve);
    if (filled)
        std::copy_n(curve, kPoints, table);
    return filled;
}

void CurveJob::hand()
{
    if (!wanted_ || state_.load(std::memory_order_acquire) != Idle)
        return;
    std::copy_n(latest_, latestLength_, text_);
    textLength_ = latestLength_;
    textTooLong_ = latestTooLong_;
    wanted_ = false;
    // The release publishes the text fields written above to the acquire in compute; storing the
    // state earlier would let the worker read a half-copied text.
    state_.store(Requested, std::memory_order_release);
}

bool CurveJob::collect(float* table)
{
    const int state = state_.load(std::memory_order_acquire);
    const bool done = state == Filled || state == Kept;
    const bool arrived = state == Filled && !dropNextResult_;
    if (arrived)
        std::copy(std::begin(result_), std::end(result_), table);
    if (done)
    {
        dropNextResult_ = false;
        // Only after the copy above, since Idle lets hand start a new fill that overwrites
        // result_. If B and then C were requested while A was computing, the hand below passes on
        // C alone.
        state_.store(Idle, std::memory_order_release);
    }
    hand();
    return arrived;
}

void CurveJob::compute()
{
    int expected = Requested;
    if (!state_.compare_exchange_strong(expected, Working, std::memory_order_acquire))
        return;
    const bool filled = fill_(text_, textLength_, textTooLong_, result_);
    state_.store(filled ? Filled : Kept, std::memory_order_release);
}

// A text still held back by wanted_ does not count here: it reaches the worker only through a
// later collect or request.
bool CurveJob::waitUntilComputed(int milliseconds) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;)
    {
        const int state = state_.load(std::memory_order_acquire);
        if (state != Requested && state != Working)
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
