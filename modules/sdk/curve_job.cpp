#include "modules/sdk/curve_job.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

// The one thread that computes every curve. Never destroyed: modules of a
// plug-in may outlive static destruction order.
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
    }

    // Returns once no fill of the job runs.
    void remove(CurveJob* job)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), job), jobs_.end());
    }

private:
    CurveWorker()
    {
        std::thread([this] {
            for (;;)
            {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    for (CurveJob* job : jobs_)
                        job->compute();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }).detach();
    }

    std::mutex mutex_;
    std::vector<CurveJob*> jobs_;
};

CurveJob::CurveJob(Fill fill) : fill_(fill)
{
    std::fill(std::begin(result_), std::end(result_), 0.0f);
    CurveWorker::instance().add(this);
}

CurveJob::~CurveJob()
{
    CurveWorker::instance().remove(this);
}

void CurveJob::request(const std::wstring& text)
{
    latestTooLong_ = text.size() > kMaxText;
    latestLength_ = std::min(text.size(), kMaxText);
    std::copy_n(text.data(), latestLength_, latest_);
    wanted_ = true;
    hand();
}

void CurveJob::hand()
{
    if (!wanted_ || state_.load(std::memory_order_acquire) != Idle)
        return;
    std::copy_n(latest_, latestLength_, text_);
    textLength_ = latestLength_;
    textTooLong_ = latestTooLong_;
    wanted_ = false;
    state_.store(Requested, std::memory_order_release);
}

bool CurveJob::collect(float* table)
{
    const int state = state_.load(std::memory_order_acquire);
    const bool arrived = state == Filled;
    if (arrived)
        std::copy(std::begin(result_), std::end(result_), table);
    if (state == Filled || state == Kept)
        state_.store(Idle, std::memory_order_release);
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
