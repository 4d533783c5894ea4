// vt-peer-cpu: Volumetra's LV2 and its peers on one signal in one host, the
// processing cost per channel-sample, the memory one instance adds and the
// time it takes to instantiate, interleaved and repeated, as one table with
// the ratios to x42-dpl.
//
// Every run happens in a child process forked from a host that has already
// read the LV2 world, so each instance starts from the same clean process:
// the memory it adds and the time it takes are its own, and no run warms a
// cache or an allocator for the next.

#include "tools/audio/test_signals.h"
#include "tools/test_support/lv2_host.h"

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace vt_test;

namespace
{
// Dpl, ZaMaximX2 and the Volumetra entries take this in dB, while the LSP and Calf entries take it
// as a linear gain through dbToGain().
constexpr double kDrive = 12.0;   // dB into the processor
constexpr double kCeiling = -1.0; // dBFS
// main() makes the signal this much longer than --seconds, and measure() plays that stretch before
// its CPU clock starts.
constexpr double kWarmUpSeconds = 0.5;

double dbToGain(double db)
{
    // Amplitude decibels, so 20 dB is a factor of ten: +12 dB gives about 3.98 and -1 dB about
    // 0.891.
    return std::pow(10.0, db / 20.0);
}

struct Processor
{
    // Row title in the tables, and the text in which --only looks for its substrings.
    std::string name;
    std::string uri; // empty: found by `find` in the world
    std::string find;
    std::vector<Setting> settings;
    // Marks the entry whose cost the others are divided by. main() keeps it whatever --only says,
    // so that the ratios still have their denominator.
    bool reference = false;
};

// The peers with true peak on where they have it, and Volumetra in three
// presets' settings, all driven kDrive into kCeiling.
std::vector<Processor> defaultProcessors()
{
    const auto g = static_cast<float>(dbToGain(kDrive));
    const auto c = static_cast<float>(dbToGain(kCeiling));
    const auto drive = static_cast<float>(kDrive), ceiling = static_cast<float>(kCeiling);
    // Setting names must match a plug-in's port symbols or parameter labels. ZaMaximX2 gets the
    // drive as a threshold lowered to -12, where the others raise their input level. The three
    // Volumetra entries share one search text, so they resolve to the same URI and differ in their
    // settings alone.
    return {
        {"x42-dpl, true peak", "http://gareus.org/oss/lv2/dpl#stereo", "",
         {{"gain", drive}, {"threshold", ceiling}, {"truepeak", 1}}, true},
        {"LSP Limiter stereo, x4", "http://lsp-plug.in/plugins/lv2/limiter_stereo", "",
         {{"g_in", g}, {"th", c}, {"boost", 0}, {"ovs", 16}}},
        {"Calf Limiter, x4", "http://calf.sourceforge.net/plugins/Limiter", "",
         {{"level_in", g}, {"limit", c}, {"oversampling", 4}, {"auto_level", 0}}},
        {"ZaMaximX2", "urn:zamaudio:ZaMaximX2", "", {{"thresh", -drive}, {"ceil", ceiling}}},
        {"Volumetra, Fast Limiter TP", "", "Volumetra",
         {{"RELEASE", 5}, {"CLIP <--> LIMIT", 90}, {"HARDNESS", 50}, {"CONTOUR", 0}, {"AI", 0}, {"TPL", 1},
          {"LOUDNESS", drive}, {"CEILING", ceiling}}},
        {"Volumetra, AI Mastering Maximizer", "", "Volumetra",
         {{"RELEASE", 20}, {"CLIP <--> LIMIT", 50}, {"HARDNESS", 50}, {"CONTOUR", 0}, {"AI", 1}, {"TPL", 1},
          {"LOUDNESS", drive}, {"CEILING", ceiling}}},
        {"Volumetra, Fast Limiter (TPL off)", "", "Volumetra",
         {{"RELEASE", 5}, {"CLIP <--> LIMIT", 90}, {"HARDNESS", 50}, {"CONTOUR", 0}, {"AI", 0}, {"TPL", 0},
          {"LOUDNESS", drive}, {"CEILING", ceiling}}},
    };
}

// The renderer's pink-tremolo mix (which vt-bench's WholePatch plays): about
// -18.5 LUFS with peaks near -5 dBFS, so that +12 dB keeps every limiter
// working. The same seeds at every rate.
struct StereoSignal
{
    std::vector<float> left, right;
};

StereoSignal pinkTremolo(int rate, double seconds)
{
    const vt_render::TestSignal mix = vt_render::pinkTremolo(rate, seconds);
    StereoSignal s;
    // The mix is interleaved, frame i at samples 2i and 2i + 1, while Lv2Instance::run() wants one
    // array per channel.
    s.left.resize(static_cast<size_t>(mix.frames()));
    s.right.resize(static_cast<size_t>(mix.frames()));
    for (size_t i = 0; i < s.left.size(); ++i)
    {
        s.left[i] = mix.samples[2 * i];
        s.right[i] = mix.samples[2 * i + 1];
    }
    return s;
}

long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    // The first two fields of statm are the total and the resident size, counted in pages, hence
    // the page size below. The total is read just to get past it. If the file can't be read, both
    // stay 0 and so does the result.
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

double threadCpuNs()
{
    timespec ts{};
    // Counts the calling thread's CPU time alone: time spent preempted is left out, and so is work
    // a plug-in hands to threads of its own.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

double wallNs()
{
    // The steady clock never jumps back, but its origin is arbitrary, so just the difference of
    // two readings means anything. Wall time suits loading, where waiting for the disk is part of
    // the cost.
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// What a child sends back through its pipe.
struct RunResult
{
    // Set as the last step of measure(), so 0 means that the run stopped early and the figures are
    // not to be used.
    int ok = 0;
    double nsPerChannelSample = 0;
    double residentAdded = 0; // bytes, after the instance has processed
    double instantiateMs = 0; // loading the binary + instantiate + activate
    double loadMs = 0;        // of which loading the binary (with its static initialisers)
    // Mean over the instances after the first; stays 0 when there is just one.
    double furtherInstantiateMs = 0;
    // -200 stands for silence, which has no finite level in dB.
    float peakDb = -200;
    int latency = -1;
    // A fixed array and not a std::string, because the struct crosses the pipe as raw bytes: a
    // pointer into the child's heap would mean nothing in the parent. Keep every field trivially
    // copyable.
    char error[200] = {};
};

struct Config
{
    int rate = 48000;
    int block = 256;
    std::string label() const
    {
        char b[32];
        // 44100 at blocks of 256 reads "44.1 k/256".
        std::snprintf(b, sizeof b, "%g k/%d", rate / 1000.0, block);
        return b;
    }
};

// Runs one processor over the signal (after a warm-up the plug-in may spend
// on its first blocks) and measures it; in the child.
RunResult measure(Lv2World& world, const Processor& p, const Config& cfg, const StereoSignal& signal,
                  int instances)
{
    RunResult r;
    // Keeps the instances alive until the function returns, so that the memory reading near the
    // end counts them all.
    std::vector<std::unique_ptr<Lv2Instance>> all;
    // Shared by all instances, each run overwriting the last. They are zero-filled before the
    // first memory reading, so their pages are not charged to the plug-in.
    std::vector<float> outL(static_cast<size_t>(cfg.block)), outR(static_cast<size_t>(cfg.block));
    float* outs[] = {outL.data(), outR.data()};
    const auto frames = static_cast<int64_t>(signal.left.size());
    // Dividing before multiplying rounds down to whole blocks: at 48 kHz and 256, 24000 frames
    // become 93 blocks or 23808 frames. A block longer than half a second gives 0, hence no
    // warm-up.
    const auto warmUp = static_cast<int64_t>(kWarmUpSeconds * cfg.rate) / cfg.block * cfg.block;

    // Taken before the binary is loaded, so the plug-in's code and static data count as added
    // memory too.
    const long before = residentBytes();
    {
        std::string error;
        const double t0 = wallNs();
        if (!world.loadBinary(p.uri, error))
        {
            std::snprintf(r.error, sizeof r.error, "%s", error.c_str());
            return r;
        }
        r.loadMs = (wallNs() - t0) / 1e6;
        // The first instance's own time is added to this in the loop, which makes the figure cover
        // loading and instantiating together.
        r.instantiateMs = r.loadMs;
    }
    double furtherMs = 0;
    for (int n = 0; n < instances; ++n)
    {
        std::string error;
        const double t0 = wallNs();
        auto inst = world.instantiate(p.uri, cfg.rate, cfg.block, p.settings, error);
        // Read before the warm-up below, so processing never enters the instantiation time.
        const double ms = (wallNs() - t0) / 1e6;
        if (!inst)
        {
            std::snprintf(r.error, sizeof r.error, "%s", error.c_str());
            return r;
        }
        (n == 0 ? r.instantiateMs : furtherMs) += ms;
        // Every instance processes, so that the pages it touches count.
        for (int64_t pos = 0; pos + cfg.block <= warmUp; pos += cfg.block)
        {
            const float* ins[] = {signal.left.data() + pos, signal.right.data() + pos};
            inst->run(ins, 2, outs, 2, cfg.block);
        }
        all.push_back(std::move(inst));
    }
    // The first instance is not in furtherMs, hence one less in the divisor; the test keeps that
    // from being zero.
    if (instances > 1)
        r.furtherInstantiateMs = furtherMs / (instances - 1);

    // Needs `instances` to be at least 1, or there is no front. Cost, peak and latency come from
    // the first instance; the others have had their warm-up and stay idle, but still hold their
    // memory.
    Lv2Instance& inst = *all.front();
    // Largest magnitude among every eighth output sample, so it may read a little under the real
    // sample peak. The scan lies inside the timed span, the same for every processor.
    float peak = 0.0f;
    const double c0 = threadCpuNs();
    int64_t measured = 0;
    // Carries on where the warm-up stopped and drops a last partial block. With 264000 frames and
    // a start at 23808, 938 blocks of 256 fit, so `measured` ends at 240128.
    for (int64_t pos = warmUp; pos + cfg.block <= frames; pos += cfg.block)
    {
        const float* ins[] = {signal.left.data() + pos, signal.right.data() + pos};
        inst.run(ins, 2, outs, 2, cfg.block);
        measured += cfg.block;
        // A cheap look at the output shows that the settings took.
        for (int i = 0; i < cfg.block; i += 8)
            peak = std::max({peak, std::fabs(outL[static_cast<size_t>(i)]), std::fabs(outR[static_cast<size_t>(i)])});
    }
    // Read before anything else, so that opening statm and the arithmetic below are not charged to
    // the plug-in.
    const double cpu = threadCpuNs() - c0;
    r.residentAdded = static_cast<double>(residentBytes() - before);
    // The 2 is for the two channels: 48 ms of CPU over 240128 frames is about 100 ns per
    // channel-sample. If no whole block followed the warm-up, the cost is 0.
    r.nsPerChannelSample = measured > 0 ? cpu / (static_cast<double>(measured) * 2.0) : 0.0;
    r.peakDb = peak > 0 ? static_cast<float>(20.0 * std::log10(peak)) : -200.0f;
    // Asked after processing because an LV2 plug-in writes its latency to an output control port
    // when it runs.
    r.latency = inst.reportedLatency();
    r.ok = 1;
    return r;
}

RunResult measureInChild(Lv2World& world, const Processor& p, const Config& cfg, const StereoSignal& signal,
                         int instances)
{
    // Serves both as the error report of a failed start and as the buffer the child's bytes are
    // read into.
    RunResult r;
    int fds[2];
    if (pipe(fds) != 0)
    {
        std::snprintf(r.error, sizeof r.error, "pipe failed");
        return r;
    }
    // Empties the stdio buffers first; otherwise the child would inherit unwritten text, and a
    // flush there could print it a second time.
    std::fflush(nullptr);
    // The child gets a copy of the world with the plug-in data that main() prepared. What it loads
    // or allocates afterwards disappears with it.
    const pid_t pid = fork();
    if (pid == 0)
    {
        close(fds[0]);
        // The instances are destroyed when measure() returns, before the result is written, so a
        // crash in a plug-in's cleanup also counts as a run that died.
        const RunResult mine = measure(world, p, cfg, signal, instances);
        // The struct is far smaller than a pipe's atomic write limit, so one write delivers it
        // whole.
        const ssize_t written = write(fds[1], &mine, sizeof mine);
        // _exit() skips the static destructors and exit handlers copied from the parent, which
        // must not run in the child.
        _exit(written == static_cast<ssize_t>(sizeof mine) ? 0 : 1);
    }
    // The parent has to drop its write end, or read() would never see the end of the pipe after a
    // child that died, and would block for good. Doing it before the fork check covers a failed
    // fork too.
    close(fds[1]);
    if (pid < 0)
    {
        close(fds[0]);
        std::snprintf(r.error, sizeof r.error, "fork failed");
        return r;
    }
    size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(&r);
    // A read may return fewer bytes than asked for, so this continues until the struct is full. 0
    // means the child closed its end, a negative value an error.
    while (got < sizeof r)
    {
        const ssize_t n = read(fds[0], bytes + got, sizeof r - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fds[0]);
    int status = 0;
    // Waits after the pipe is drained and reaps the child, so that none is left as a zombie over
    // hundreds of runs.
    waitpid(pid, &status, 0);
    if (got != sizeof r)
    {
        // Throws away a partly filled struct before the message is set. The status is the raw wait
        // value: on Linux, exit code 1 shows as 256 and a death by signal 11 without a core dump
        // as 11.
        r = RunResult{};
        std::snprintf(r.error, sizeof r.error, "the run died (status %d)", status);
    }
    return r;
}

// The median of the runs, or with --min their least: on a machine others
// load, the least disturbed run.
bool useMinimum = false;

// Takes a copy because it sorts. {3, 1, 2} gives 2 and {4, 1, 3, 2} gives 2.5. An empty list gives
// NaN, which the tables print as it is and which fails the "> 0" tests in main(). With --min the
// memory and time columns become minima too.
double median(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    if (useMinimum)
        return v.front();
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// "44.1,48,96000": rates in kHz or Hz.
std::vector<int> parseRates(const std::string& s)
{
    std::vector<int> out;
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, ','))
    {
        const double v = std::strtod(item.c_str(), nullptr);
        // Anything under 1000 is taken as kHz: 44.1 becomes 44100 and 96000 stays. Rounding guards
        // against a product just below the whole number. Text that is no number becomes 0, which
        // the range check in main() rejects.
        out.push_back(static_cast<int>(std::lround(v < 1000 ? v * 1000 : v)));
    }
    return out;
}

void usage()
{
    std::fprintf(stderr,
                 "usage: vt-peer-cpu [--rates 44.1,48,96,192] [--blocks 32,256,4096] [--grid] [--seconds S]\n"
                 "                   [--repeats N] [--instances N] [--only TEXT[,TEXT...]] [--min]\n"
                 "Runs Volumetra's LV2 and its peers (from LV2_PATH) on one signal, +%g dB into %g dBFS,\n"
                 "interleaved, and prints the median cost per channel-sample with the ratio to x42-dpl.\n"
                 "Without --grid the rates are measured at blocks of 256 and the blocks at 48 kHz;\n"
                 "--min reports the least of the runs instead of their median.\n",
                 kDrive, kCeiling);
}

struct Stats
{
    // One entry per successful run, so an empty `ns` means that every run of this pair failed.
    std::vector<double> ns, memory, instantiate, load;
    // Peak and latency are those of the latest successful run, not medians.
    float peakDb = -200;
    int latency = -1;
    // The latest failure; it is printed just when no run of the pair succeeded.
    std::string error;
};
} // namespace

// Parses the options, resolves the plug-ins, chooses the configurations and makes the signals, all
// before the first fork, so that each child inherits them ready. Then it collects the repeated
// runs in `stats` and prints three reports from them, the last with extra runs of many instances.
int main(int argc, char** argv)
{
    std::vector<int> rates{44100, 48000, 96000, 192000}, blocks{32, 256, 4096};
    bool grid = false;
    double seconds = 5.0;
    int repeats = 5, manyInstances = 16;
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        // Moves `i` on to the option's argument, so each option must call it exactly once.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
            {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--rates")
            rates = parseRates(value());
        else if (a == "--blocks")
        {
            blocks.clear();
            std::stringstream ss(value());
            std::string item;
            // atoi() turns text that is no number into 0, which the block check below refuses.
            while (std::getline(ss, item, ','))
                blocks.push_back(std::atoi(item.c_str()));
        }
        else if (a == "--grid")
            grid = true;
        else if (a == "--min")
            useMinimum = true;
        else if (a == "--seconds")
            seconds = std::atof(value().c_str());
        else if (a == "--repeats")
            repeats = std::atoi(value().c_str());
        else if (a == "--instances")
            manyInstances = std::atoi(value().c_str());
        else if (a == "--only")
        {
            std::stringstream ss(value());
            std::string item;
            while (std::getline(ss, item, ','))
                only.push_back(item);
        }
        else
        {
            usage();
            return 2;
        }
    }
    const bool badBlock = std::any_of(blocks.begin(), blocks.end(), [](int b) { return b < 1 || b > 65536; });
    const bool badRate = std::any_of(rates.begin(), rates.end(), [](int r) { return r < 8000 || r > 768000; });
    // 0 and 1 are allowed for --instances, and both skip the last table.
    if (rates.empty() || blocks.empty() || badBlock || badRate || seconds <= 0 || seconds > 600 || repeats < 1 ||
        manyInstances < 0 || manyInstances > 64)
    {
        usage();
        return 2;
    }

    Lv2World world;
    std::vector<Processor> processors;
    for (Processor p : defaultProcessors())
    {
        if (!only.empty() && !p.reference &&
            std::none_of(only.begin(), only.end(), [&](const std::string& o) { return p.name.find(o) != std::string::npos; }))
            continue;
        if (p.uri.empty())
            p.uri = world.findPlugin(p.find);
        if (p.uri.empty() || !world.hasPlugin(p.uri))
        {
            std::fprintf(stderr, "vt-peer-cpu: %s not found (LV2_PATH), left out\n", p.name.c_str());
            continue;
        }
        // Done in the parent, so the children inherit the plug-in's data and their load times
        // don't include reading it.
        world.prepare(p.uri);
        processors.push_back(p);
    }
    if (processors.empty())
    {
        std::fprintf(stderr, "vt-peer-cpu: no plug-in found\n");
        return 1;
    }

    std::vector<Config> configs;
    // Skips duplicates, as from --rates 48,48000, which would otherwise be measured twice and get
    // two columns.
    auto add = [&](int rate, int block) {
        for (const Config& c : configs)
            if (c.rate == rate && c.block == block)
                return;
        configs.push_back({rate, block});
    };
    // The main configuration is 48 kHz at 256 when both are among the choices; otherwise the first
    // value given stands in.
    const int mainRate = std::find(rates.begin(), rates.end(), 48000) != rates.end() ? 48000 : rates.front();
    const int mainBlock = std::find(blocks.begin(), blocks.end(), 256) != blocks.end() ? 256 : blocks.front();
    // Without --grid this takes one row and one column that cross at the main configuration: the
    // default 4 rates and 3 blocks give 4 + 3 - 1 = 6 configurations, with --grid 12.
    for (int r : rates)
        for (int b : blocks)
            if (grid || b == mainBlock || r == mainRate)
                add(r, b);
    std::sort(configs.begin(), configs.end(),
              [](const Config& a, const Config& b) { return a.rate != b.rate ? a.rate < b.rate : a.block < b.block; });

    // One signal per rate, shared by all block sizes and processors at that rate.
    std::map<int, StereoSignal> signals;
    for (const Config& c : configs)
        if (!signals.count(c.rate))
            signals[c.rate] = pinkTremolo(c.rate, kWarmUpSeconds + seconds);

    // stats[config][processor]
    std::vector<std::vector<Stats>> stats(configs.size(), std::vector<Stats>(processors.size()));
    const size_t total = static_cast<size_t>(repeats) * configs.size() * processors.size();
    size_t done = 0;
    // Repetitions are the outermost loop, so a slow drift in the machine's load spreads over all
    // configurations and processors instead of falling on one.
    for (int rep = 0; rep < repeats; ++rep)
        for (size_t ci = 0; ci < configs.size(); ++ci)
            for (size_t k = 0; k < processors.size(); ++k)
            {
                // A different order each repetition, so no processor always
                // follows the same one.
                const size_t pi = (k + static_cast<size_t>(rep)) % processors.size();
                const RunResult r =
                    measureInChild(world, processors[pi], configs[ci], signals[configs[ci].rate], 1);
                Stats& s = stats[ci][pi];
                if (r.ok)
                {
                    s.ns.push_back(r.nsPerChannelSample);
                    s.memory.push_back(r.residentAdded / (1024.0 * 1024.0));
                    s.instantiate.push_back(r.instantiateMs);
                    s.load.push_back(r.loadMs);
                    s.peakDb = r.peakDb;
                    s.latency = r.latency;
                }
                else
                    s.error = r.error;
                std::fprintf(stderr, "\rvt-peer-cpu: %zu/%zu runs", ++done, total);
                std::fflush(stderr);
            }
    std::fprintf(stderr, "\n");

    // Equals processors.size() when the reference plug-in was not found; cell() tests for that and
    // then leaves out the ratio.
    const size_t reference = static_cast<size_t>(
        std::find_if(processors.begin(), processors.end(), [](const Processor& p) { return p.reference; }) -
        processors.begin());
    auto cell = [&](size_t ci, size_t pi) -> std::string {
        const Stats& s = stats[ci][pi];
        if (s.ns.empty())
            return "failed";
        char b[48];
        const double ns = median(s.ns);
        // 50 ns against a reference of 40 ns prints "50 (1.25)". The reference itself, or a row
        // whose reference failed here, shows the bare cost.
        if (reference < processors.size() && !stats[ci][reference].ns.empty() && pi != reference)
            std::snprintf(b, sizeof b, "%.0f (%.2f)", ns, ns / median(stats[ci][reference].ns));
        else
            std::snprintf(b, sizeof b, "%.0f", ns);
        return b;
    };
    size_t mainConfig = 0, topConfig = 0;
    for (size_t ci = 0; ci < configs.size(); ++ci)
    {
        if (configs[ci].rate == mainRate && configs[ci].block == mainBlock)
            mainConfig = ci;
        // Finds the highest rate at the main block size. The comparison must accept equality: with
        // --grid, index 0 is 44.1 kHz at 32, and 44.1 kHz at 256 has to be able to replace it.
        if (configs[ci].block == mainBlock && configs[ci].rate >= configs[topConfig].rate)
            topConfig = ci;
    }

    std::printf("\nPink noise with a tremolo, +%g dB into %g dBFS, %g s per run, %s of %d interleaved runs.\n"
                "CPU in ns per channel-sample (ratio to x42-dpl in the same configuration); memory is the\n"
                "resident memory one instance adds after it has processed; instantiate is loading the binary,\n"
                "making the instance and activating it, of which loading is the first.\n\n",
                kDrive, kCeiling, seconds, useMinimum ? "least" : "median", repeats);
    std::printf("| processor |");
    for (const Config& c : configs)
        std::printf(" %s |", c.label().c_str());
    // False when the main rate is also the highest, where a second memory column would repeat the
    // first.
    const bool twoMemories = topConfig != mainConfig;
    std::printf(" MB at %s |", configs[mainConfig].label().c_str());
    if (twoMemories)
        std::printf(" MB at %s |", configs[topConfig].label().c_str());
    std::printf(" instantiate ms | of which loading ms | out peak dBFS | latency |\n|---|");
    // The first column's rule is already in the string above. That leaves the configurations, one
    // or two memory columns and four more, hence 5 or 6; change this along with the header.
    for (size_t ci = 0; ci < configs.size() + (twoMemories ? 6 : 5); ++ci)
        std::printf("---|");
    std::printf("\n");
    for (size_t pi = 0; pi < processors.size(); ++pi)
    {
        std::printf("| %s |", processors[pi].name.c_str());
        for (size_t ci = 0; ci < configs.size(); ++ci)
            std::printf(" %s |", cell(ci, pi).c_str());
        const Stats& m = stats[mainConfig][pi];
        std::printf(" %.1f |", median(m.memory));
        if (twoMemories)
            std::printf(" %.1f |", median(stats[topConfig][pi].memory));
        std::printf(" %.1f | %.1f | %.2f | %d |\n", median(m.instantiate), median(m.load), m.peakDb, m.latency);
        for (size_t ci = 0; ci < configs.size(); ++ci)
            if (!stats[ci][pi].error.empty() && stats[ci][pi].ns.empty())
                std::fprintf(stderr, "vt-peer-cpu: %s at %s: %s\n", processors[pi].name.c_str(),
                             configs[ci].label().c_str(), stats[ci][pi].error.c_str());
    }

    // The engine's own targets: small blocks and high rates against 48 kHz / 256.
    std::printf("\n");
    for (size_t pi = 0; pi < processors.size(); ++pi)
    {
        const double base = median(stats[mainConfig][pi].ns);
        std::string line;
        for (size_t ci = 0; ci < configs.size(); ++ci)
        {
            // A failed main configuration makes `base` NaN, and the negated test catches that as
            // well as 0.
            if (ci == mainConfig || stats[ci][pi].ns.empty() || !(base > 0))
                continue;
            const Config& c = configs[ci];
            char b[96];
            // At the same rate the number of samples per second is equal, so the costs divide
            // directly.
            if (c.rate == mainRate)
                std::snprintf(b, sizeof b, " blocks of %d: %.2fx;", c.block, median(stats[ci][pi].ns) / base);
            else if (c.block == mainBlock)
                std::snprintf(b, sizeof b, " %g kHz per second of audio: %.2fx;", c.rate / 1000.0,
                              median(stats[ci][pi].ns) * c.rate / (base * mainRate));
            else
                continue;
            line += b;
        }
        if (!line.empty())
            std::printf("- %s, against %s:%s\n", processors[pi].name.c_str(), configs[mainConfig].label().c_str(),
                        line.c_str());
    }

    if (manyInstances > 1)
    {
        std::printf("\n%d instances in one process at %s (each processes %.1f s):\n\n", manyInstances,
                    configs[mainConfig].label().c_str(), kWarmUpSeconds);
        std::printf("| processor | MB added | MB per instance | against one | first ms | each further ms |\n");
        std::printf("|---|---|---|---|---|---|\n");
        for (size_t pi = 0; pi < processors.size(); ++pi)
        {
            // A single run for each processor, so these figures are not medians and --min doesn't
            // affect them.
            const RunResult r = measureInChild(world, processors[pi], configs[mainConfig],
                                               signals[configs[mainConfig].rate], manyInstances);
            if (!r.ok)
            {
                std::printf("| %s | failed: %s | | | | |\n", processors[pi].name.c_str(), r.error);
                continue;
            }
            const double mb = r.residentAdded / (1024.0 * 1024.0);
            const double one = median(stats[mainConfig][pi].memory);
            // "Against one" compares the memory per instance with that of a lone instance: 16
            // instances adding 80 MB are 5 MB each, and against 10 MB alone that is 0.50. Values
            // under 1 show memory the instances share, such as the binary.
            std::printf("| %s | %.1f | %.1f | %.2f | %.1f | %.1f |\n", processors[pi].name.c_str(), mb,
                        mb / manyInstances, one > 0 ? mb / manyInstances / one : NAN, r.instantiateMs,
                        r.furtherInstantiateMs);
        }
    }
    return 0;
}
