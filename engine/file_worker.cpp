/*
 * Runs file jobs on one background thread, which polls them in turn and sleeps a millisecond when
 * a round brought no work. A job stays in the list until it has been released and a poll begun
 * after that finds nothing left to do. Released jobs not yet finished are counted, so that process
 * exit can wait for them.
 */
#include "engine/file_worker.h"

#include <chrono>

namespace
{
// A process that ends without destroying an engine still lets the jobs it
// let go of finish: a recording's header is written before the exit.
struct WaitAtExit
{
    ~WaitAtExit() { FileWorker::waitUntilReleasedFinished(); }
} waitAtExit;
} // namespace

void FileJob::release()
{
    // The exchange counts a job once however often it is released; run() takes off one per job it
    // erases.
    if (!released_.exchange(true, std::memory_order_acq_rel))
        FileWorker::releasedJobs_.fetch_add(1, std::memory_order_acq_rel);
}

FileWorker::~FileWorker()
{
    {
        // The lock must be gone before the join, as run() needs it to finish the jobs.
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& job : jobs_)
            job->release();
    }
    quit_.store(true, std::memory_order_release);
    if (thread_.joinable())
        thread_.join();
}

size_t FileWorker::jobCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return jobs_.size();
}

FileWorker& FileWorker::shared()
{
    static FileWorker worker;
    return worker;
}

void FileWorker::waitUntilReleasedFinished()
{
    while (releasedJobs_.load(std::memory_order_acquire) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FileWorker::adopt(std::unique_ptr<FileJob> job)
{
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
}

void FileWorker::run()
{
    for (;;)
    {
        while (hold.load(std::memory_order_acquire))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bool worked = false;
        bool empty = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = jobs_.begin(); it != jobs_.end();)
            {
                // Let go of before a round that found nothing: all asked is done.
                const bool letGo = (*it)->released();
                if ((*it)->poll())
                    worked = true;
                else if (letGo)
                {
                    // The job is destroyed before the count drops, so a waiter that sees zero
                    // knows its destructor has run.
                    it = jobs_.erase(it);
                    releasedJobs_.fetch_sub(1, std::memory_order_acq_rel);
                    continue;
                }
                ++it;
            }
            empty = jobs_.empty();
        }
        if (empty && quit_.load(std::memory_order_acquire))
            return;
        if (!worked)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
