#pragma once
// Our code and a peer's timed in turn on the same block, in one run, so the
// ratio holds on a machine that others load.

#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

namespace vt_bench
{
// This thread's CPU time: other processes' load does not count.
inline double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs `ours` then `theirs` each iteration and reports nanoseconds per
// `unit` of each ("ours_ns_per_UNIT", "PEER_ns_per_UNIT") and their ratio
// ("ours_per_PEER").
template <typename Ours, typename Theirs>
void timePaired(benchmark::State& state, double unitsPerIteration, const std::string& unit,
                const std::string& peer, Ours ours, Theirs theirs)
{
    double oursTime = 0.0;
    double theirsTime = 0.0;
    for (auto _ : state)
    {
        const double t0 = threadSeconds();
        ours();
        benchmark::ClobberMemory();
        const double t1 = threadSeconds();
        theirs();
        benchmark::ClobberMemory();
        oursTime += t1 - t0;
        theirsTime += threadSeconds() - t1;
    }
    const double units = static_cast<double>(state.iterations()) * unitsPerIteration;
    state.counters["ours_ns_per_" + unit] = oursTime * 1e9 / units;
    state.counters[peer + "_ns_per_" + unit] = theirsTime * 1e9 / units;
    state.counters["ours_per_" + peer] = theirsTime > 0.0 ? oursTime / theirsTime : 0.0;
}
} // namespace vt_bench
