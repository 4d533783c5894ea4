#pragma once
// The one thread that does an engine's file work away from the audio thread
// (reading wave files ahead, writing recordings), shared by every module of
// the engine and their voice copies. Each module hands it a job; the worker
// polls every job in turn and rests a millisecond after a round in which
// none had anything to do. The audio thread and the worker meet only through
// each job's atomics and single-writer rings.

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class FileJob
{
public:
    FileJob() = default;
    FileJob(const FileJob&) = delete;
    FileJob& operator=(const FileJob&) = delete;
    virtual ~FileJob() = default;

    // Worker thread: does what was asked; true when it did some work.
    virtual bool poll() = 0;

    // Its module wants nothing more of it: the worker finishes what was asked
    // (a recording's header, say) and then frees it, so the module may let go
    // of it from the audio thread. Any thread; never waits.
    void release();
    bool released() const { return released_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> released_{false};
};

class FileWorker
{
public:
    FileWorker() = default;
    FileWorker(const FileWorker&) = delete;
    FileWorker& operator=(const FileWorker&) = delete;
    // Lets go of every job, finishes them and joins the thread.
    ~FileWorker();

    // Takes the job; the first one starts the thread. Not on the audio
    // thread while it renders in real time: allocates and locks.
    template <class Job> Job& add(std::unique_ptr<Job> job)
    {
        Job& added = *job;
        adopt(std::move(job));
        return added;
    }

    size_t jobCount() const;
    bool running() const { return thread_.joinable(); }

    // For modules without an engine of their own (tests, tools): one worker
    // for the process, joined at exit.
    static FileWorker& shared();
    // Blocks until every job let go of, of every worker, has been finished
    // and freed. Not from the audio thread.
    static void waitUntilReleasedFinished();
    // While set, every worker holds back before its next round. Tests only.
    static inline std::atomic<bool> hold{false};

private:
    friend class FileJob;
    void adopt(std::unique_ptr<FileJob> job);
    void run();

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<FileJob>> jobs_;
    std::atomic<bool> quit_{false};
    std::thread thread_;

    // Jobs let go of and not yet freed, over all workers.
    static inline std::atomic<int> releasedJobs_{0};
};
