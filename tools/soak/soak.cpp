#include "tools/soak/soak.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <memory>
#include <mutex>
#include <ostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <unistd.h>

#include "tools/audio/latency.h"
#include "tools/soak/audio_runner.h"

namespace vt_soak
{
namespace
{
constexpr const char* kUsage = "usage: vt-soak PLUGIN.vst3 --presets DIR [--seconds N] [--seed N] [--no-editor]";
constexpr double kRates[] = {44100.0, 48000.0, 88200.0, 96000.0};
constexpr int kBlocks[] = {16, 64, 100, 128, 256, 441, 512, 1024, 2048};
constexpr int kCeilingSteps = 1000;

using Clock = std::chrono::steady_clock;

class SoakError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

double parseNumber(const std::string& option, const std::string& text, double lowest, double highest)
{
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(v >= lowest && v <= highest))
        throw SoakError(option + " '" + text + "' is not a number from " + std::to_string(lowest) + " to " +
                        std::to_string(highest));
    return v;
}

// Where the session is, for the watchdog's report.
std::atomic<const char*> gPhase{"starting"};

// How long the session may overrun its length before the watchdog calls it
// hung, and how long gdb may take to show the stacks: the smoke test's
// timeout leaves room for both.
constexpr double kOverrunSeconds = 60.0;
constexpr int kStackSeconds = 60;
// How long any one wait for the soak's own threads may take.
constexpr auto kThreadWait = std::chrono::seconds(20);

// Says why the soak cannot go on, shows every thread's stack where gdb is
// installed, and aborts: a thread that no longer answers cannot be joined,
// and a hang must fail with a trace instead of a bare timeout.
[[noreturn]] void abortWithStacks(const std::string& why)
{
    std::fprintf(stderr, "vt-soak: %s (%s); every thread's stack follows where gdb is installed\n", why.c_str(),
                 gPhase.load());
    const std::string command = "timeout " + std::to_string(kStackSeconds) + " gdb -p " +
                                std::to_string(::getpid()) + " -batch -ex 'thread apply all bt' >&2 2>/dev/null";
    [[maybe_unused]] const int shown = std::system(command.c_str());
    std::abort();
}

// A bounded wait for one of the soak's threads that was not met ends the soak.
void expectWithin(bool met, const std::string& what)
{
    if (!met)
        abortWithStacks("waited " + std::to_string(kThreadWait.count()) + " s for " + what + " in vain");
}

// A session that overruns its length by far has hung somewhere: say where
// it was and abort with every thread's stack.
class Watchdog
{
public:
    explicit Watchdog(double seconds)
        : deadline_(Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)))
    {
        thread_ = std::thread([this] { run(); });
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_until(lock, deadline_, [this] { return done_; }))
            return;
        abortWithStacks("hung: the session overran its length by " + std::to_string(int(kOverrunSeconds)) + " s");
    }

    Clock::time_point deadline_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

// Watches from the start of the session until main ends it, after JUCE has
// shut down and unloaded the plug-in.
std::unique_ptr<Watchdog> gWatchdog;

void handleMessages(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}


// The first number in a value text ("-3.5 dB"); NaN when there is none.
double numberIn(const juce::String& text)
{
    const juce::String trimmed = text.trimStart();
    if (trimmed.isEmpty() || !(juce::CharacterFunctions::isDigit(trimmed[0]) || trimmed[0] == '-' || trimmed[0] == '+'))
        return std::nan("");
    return trimmed.getDoubleValue();
}


// The plug-in's ceiling and bypass as the host sees them, and the lock that
// keeps the published limits and the parameters they follow together.
class HostView
{
public:
    HostView(juce::AudioPluginInstance& plugin, Limits& limits) : limits_(limits)
    {
        for (auto* p : plugin.getParameters())
        {
            const juce::String name = p->getName(64);
            if (name == "CEILING")
                ceiling = p;
            else if (name == "Bypass")
                bypass = p;
        }
        if (!ceiling || !bypass)
            throw SoakError("the plug-in has no CEILING or no Bypass parameter");
        limits_.hostBypass.store(bypass);
        // The parameter is linear in dB: its ends from the texts, the rest
        // checked against them to the texts' one decimal.
        lowestDb_ = numberIn(ceiling->getText(0.0f, 64));
        highestDb_ = numberIn(ceiling->getText(1.0f, 64));
        for (int k = 0; k <= 100; ++k)
        {
            const double shown = numberIn(ceiling->getText(static_cast<float>(k) / 100, 64));
            if (!(std::fabs(shown - dbAt(static_cast<float>(k) / 100)) <= 0.051))
                throw SoakError("CEILING shows '" + ceiling->getText(static_cast<float>(k) / 100, 64).toStdString() +
                                "', not a level linear in its value");
        }
    }

    double dbAt(float normalised) const { return lowestDb_ + (highestDb_ - lowestDb_) * normalised; }

    // Publishes what the parameters hold now; on the message thread.
    void publishFromParameters()
    {
        std::lock_guard lock(mutex);
        limits_.ceiling.store(dbToGain(dbAt(ceiling->getValue())));
        limits_.bypass.store(bypass->getValue() >= 0.5f);
        limits_.unsettled.store(false);
        limits_.serial.fetch_add(1);
    }
    void unsettle()
    {
        std::lock_guard lock(mutex);
        limits_.unsettled.store(true);
        limits_.serial.fetch_add(1);
    }

    juce::AudioProcessorParameter* ceiling = nullptr;
    juce::AudioProcessorParameter* bypass = nullptr;
    std::mutex mutex;

private:
    Limits& limits_;
    double lowestDb_ = 0.0;
    double highestDb_ = 0.0;
};

// The second thread: every host parameter, at random values and times.
class Automation
{
public:
    Automation(juce::AudioPluginInstance& plugin, HostView& view, Limits& limits, uint32_t seed)
        : plugin_(plugin), view_(view), limits_(limits), random_(seed)
    {
        thread_.start([this] { run(); });
    }
    ~Automation() { thread_.finish(); }

    // False when the thread has not ended within `wait` (it is left running).
    bool stop(std::chrono::milliseconds wait) { return thread_.stop(wait); }
    // True once the thread waits between changes; false when it was not
    // there within `wait`, or has ended.
    bool hold(std::chrono::milliseconds wait) { return thread_.hold(wait); }
    void resume() { thread_.release(); }
    uint64_t changes() const { return changes_.load(); }

private:
    void run()
    {
        const auto parameters = plugin_.getParameters();
        std::uniform_int_distribution<int> which(0, parameters.size() - 1);
        std::uniform_int_distribution<int> step(0, kCeilingSteps);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        std::uniform_int_distribution<int> pause(0, 3000);
        while (!thread_.stopping())
        {
            if (thread_.pauseIfHeld())
                continue;
            const int index = which(random_);
            auto* p = parameters[index];
            const float from = p->getValue();
            if (p == view_.ceiling || p == view_.bypass)
            {
                // What loosens the check is published before the host takes
                // it, what tightens it only after: this thread may be held up
                // between the two for longer than the window after a change.
                std::lock_guard lock(view_.mutex);
                if (p == view_.ceiling)
                {
                    // Both ceilings hold until the window after the host took it.
                    const float v = static_cast<float>(step(random_)) / kCeilingSteps;
                    limits_.changing.store(true);
                    limits_.ceiling.store(dbToGain(view_.dbAt(v)));
                    limits_.serial.fetch_add(1);
                    p->setValue(v);
                    limits_.changing.store(false);
                }
                else
                {
                    // Mostly off: the ceiling is only checked outside bypass.
                    const bool on = value(random_) < 0.1f;
                    if (on)
                        limits_.bypass.store(true);
                    p->setValue(on ? 1.0f : 0.0f);
                    limits_.bypass.store(on);
                    limits_.serial.fetch_add(1);
                }
            }
            else
            {
                p->setValue(value(random_));
            }
            const uint64_t n = limits_.automated.load();
            auto& slot = limits_.changes[n % Limits::kChanges];
            slot.parameter.store(index);
            slot.from.store(from);
            slot.to.store(p->getValue());
            limits_.automated.store(n + 1);
            changes_.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(pause(random_)));
        }
    }

    juce::AudioPluginInstance& plugin_;
    HostView& view_;
    Limits& limits_;
    std::mt19937 random_;
    std::atomic<uint64_t> changes_{0};
    // Last: its thread uses everything above.
    HoldableThread thread_;
};

std::unique_ptr<juce::AudioPluginInstance> load(juce::VST3PluginFormat& format, const std::string& path, double rate,
                                               int block)
{
    const juce::File bundle = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
    if (!bundle.exists())
        throw SoakError("no plug-in at '" + path + "'");
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundle.getFullPathName());
    if (types.isEmpty())
        throw SoakError("'" + path + "' holds no VST3 plug-in");
    juce::String error;
    auto instance = format.createInstanceFromDescription(*types[0], rate, block, error);
    if (!instance)
        throw SoakError("cannot load '" + path + "': " + error.toStdString());
    juce::AudioProcessor::BusesLayout layout = instance->getBusesLayout();
    for (auto* buses : {&layout.inputBuses, &layout.outputBuses})
        for (int i = 0; i < buses->size(); ++i)
            buses->getReference(i) = i == 0 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
    if (!instance->setBusesLayout(layout))
        throw SoakError("the plug-in takes no stereo layout");
    return instance;
}

// A preset as a host hands it back: JUCE's host keeps a VST3 plug-in's
// state as XML whose "IComponent" holds the component's bytes in Base64.
std::string hostStateOf(const std::string& presetXml)
{
    juce::XmlElement state("VST3PluginState");
    const juce::MemoryBlock component(presetXml.data(), presetXml.size());
    state.createNewChildElement("IComponent")->addTextElement(component.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(state, block);
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

// The folder's presets in host form, by file name; the first is "Full Reset"
// when the folder has it.
std::vector<std::string> readPresets(const std::string& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".xmlpreset")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::stable_partition(files.begin(), files.end(), [](const auto& f) { return f.stem() == "Full Reset"; });
    std::vector<std::string> texts;
    for (const auto& file : files)
    {
        std::ifstream in(file, std::ios::binary);
        texts.push_back(hostStateOf(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())));
    }
    if (texts.empty())
        throw SoakError("no .xmlpreset file in '" + folder + "'");
    return texts;
}

std::string stateOf(juce::AudioPluginInstance& plugin)
{
    // The host's form of the state (JUCE wraps the plug-in's text): bytes.
    juce::MemoryBlock block;
    plugin.getStateInformation(block);
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

void restore(juce::AudioPluginInstance& plugin, const std::string& state)
{
    plugin.setStateInformation(state.data(), static_cast<int>(state.size()));
}

std::vector<float> valuesOf(juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (auto* p : plugin.getParameters())
        values.push_back(p->getValue());
    return values;
}

// Runs blocks of a quiet tone at the pace of the audio, handling messages,
// until the output has sounded and the latency the host sees has stayed the
// same for a quarter of a second: after a prepare the engine may rebuild on
// its worker (silent meanwhile) and reports its new latency when it plays.
// False when that takes longer than ten seconds.
bool settle(juce::AudioPluginInstance& plugin, double rate, int block)
{
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    const auto started = Clock::now();
    const auto blockTime = std::chrono::duration<double>(block / rate);
    int steady = 0;
    int latency = plugin.getLatencySamples();
    double phase = 0.0;
    while (Clock::now() - started < std::chrono::seconds(10))
    {
        for (int i = 0; i < block; ++i, phase += 0.05)
            buffer.setSample(0, i, 0.01f * static_cast<float>(std::sin(phase)));
        buffer.copyFrom(1, 0, buffer, 0, 0, block);
        plugin.processBlock(buffer, midi);
        handleMessages(0);
        const bool sounded = buffer.getMagnitude(0, 0, block) > 0.0f;
        const int now = plugin.getLatencySamples();
        steady = sounded && now == latency ? steady + block : 0;
        latency = now;
        if (steady >= rate / 4)
            return true;
        std::this_thread::sleep_for(blockTime);
    }
    return false;
}

// The latency an impulse measures through the plug-in's default settings, on
// the message thread while the audio thread is held; -1 when the output
// stays silent.
int measureLatency(juce::AudioPluginInstance& plugin, const std::string& neutral, double rate, int block)
{
    restore(plugin, neutral);
    if (!settle(plugin, rate, block))
        return -1;
    const int reported = plugin.getLatencySamples();
    const int frames = 4 * reported + 8 * block + 4096;
    std::vector<float> input(2 * static_cast<size_t>(frames), 0.0f), output(input.size(), 0.0f);
    input[0] = input[1] = 0.25f;
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    for (int at = 0; at < frames; at += block)
    {
        const int n = std::min(block, frames - at);
        buffer.setSize(2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample(c, i, input[2 * static_cast<size_t>(at + i) + static_cast<size_t>(c)]);
        plugin.processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                output[2 * static_cast<size_t>(at + i) + static_cast<size_t>(c)] = buffer.getSample(c, i);
    }
    return vt_measure::correlationLag(input, output, 2, frames - block);
}

// An editor window on the desktop, closed again when it goes.
class EditorWindow
{
public:
    explicit EditorWindow(juce::AudioPluginInstance& plugin)
    {
        editor_.reset(plugin.createEditorIfNeeded());
        if (!editor_)
            throw SoakError("the plug-in gives no editor");
        window_ = std::make_unique<juce::DocumentWindow>("vt-soak", juce::Colours::black, 0, true);
        window_->setContentNonOwned(editor_.get(), true);
        window_->setVisible(true);
    }
    ~EditorWindow()
    {
        window_->clearContentComponent();
        window_.reset();
        editor_.reset();
    }

private:
    std::unique_ptr<juce::AudioProcessorEditor> editor_;
    std::unique_ptr<juce::DocumentWindow> window_;
};

struct Counts
{
    uint64_t presets = 0, saves = 0, restores = 0, editors = 0, preparations = 0;
};

// When each kind of event comes next, in seconds from the start.
class Schedule
{
public:
    explicit Schedule(uint32_t seed) : random_(seed) {}
    double after(double lowest, double highest)
    {
        return std::uniform_real_distribution<double>(lowest, highest)(random_);
    }
    template <typename T, size_t N>
    T pick(const T (&items)[N])
    {
        return items[std::uniform_int_distribution<size_t>(0, N - 1)(random_)];
    }
    size_t index(size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(random_); }

private:
    std::mt19937 random_;
};
} // namespace

void endSessionWatch()
{
    gWatchdog.reset();
}

SoakOptions parseSoakArguments(const std::vector<std::string>& args)
{
    SoakOptions o;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw SoakError(a + " needs a value");
            return args[++i];
        };
        if (a == "--presets")
            o.presets = value();
        else if (a == "--seconds")
            o.seconds = parseNumber(a, value(), 1.0, 86400.0);
        else if (a == "--seed")
            o.seed = static_cast<uint32_t>(parseNumber(a, value(), 0.0, 4294967295.0));
        else if (a == "--no-editor")
            o.editor = false;
        else if (a.size() > 1 && a[0] == '-')
            throw SoakError("unknown option " + a + "\n" + kUsage);
        else
            positional.push_back(a);
    }
    if (positional.size() != 1 || o.presets.empty())
        throw SoakError(kUsage);
    o.plugin = positional[0];
    return o;
}

int runSoak(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    try
    {
        const SoakOptions o = parseSoakArguments(args);
        // Outlives the plug-in and JUCE (main ends it), so that their
        // teardown is watched too.
        gWatchdog = std::make_unique<Watchdog>(o.seconds + kOverrunSeconds);
        const std::vector<std::string> presets = readPresets(o.presets);
        // The defaults, for the latency measurement: the preset that lists
        // every parameter at its default value.
        const std::string neutral = presets.front();

        Schedule schedule(o.seed);
        double rate = 48000.0;
        int block = 512;
        juce::VST3PluginFormat format;
        auto plugin = load(format, o.plugin, rate, block);
        plugin->setNonRealtime(false);
        plugin->prepareToPlay(rate, block);
        handleMessages(200);

        Limits limits;
        HostView view(*plugin, limits);
        std::vector<std::string> failures;
        std::vector<std::string> latencies;
        Counts counts;
        std::vector<std::string> saved;

        // Applies a state with the audio going on; the limits follow once the
        // plug-in took it.
        AudioRunner audio(*plugin, limits);
        const auto applyState = [&](const std::string& state) {
            view.unsettle();
            restore(*plugin, state);
            expectWithin(audio.waitForBlocks(3, kThreadWait), "three blocks of the audio thread after a state restore");
            handleMessages(30);
            view.publishFromParameters();
        };
        const auto checkLatency = [&](double at, int size) {
            const std::string before = stateOf(*plugin);
            const int measured = measureLatency(*plugin, neutral, at, size);
            const int reported = plugin->getLatencySamples();
            latencies.push_back(std::to_string(static_cast<int>(at)) + "/" + std::to_string(size) + ": " +
                                std::to_string(reported));
            if (measured != reported)
                failures.push_back("at " + std::to_string(static_cast<int>(at)) + " Hz in blocks of " +
                                   std::to_string(size) + " the plug-in reports " + std::to_string(reported) +
                                   " samples of latency, an impulse measures " + std::to_string(measured));
            limits.latency.store(reported);
            restore(*plugin, before);
            handleMessages(30);
        };

        checkLatency(rate, block);
        view.publishFromParameters();
        audio.start(rate, block);
        Automation automation(*plugin, view, limits, o.seed + 1);

        gPhase = "in the session";
        const auto started = Clock::now();
        const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - started).count(); };
        double nextPreset = schedule.after(0.2, 1.5), nextSave = schedule.after(0.1, 1.0);
        double nextRestore = schedule.after(1.0, 3.0), nextEditor = o.editor ? schedule.after(0.5, 2.0) : 1e300;
        double nextPrepare = schedule.after(3.0, 8.0);
        std::unique_ptr<EditorWindow> editor;
        double editorCloses = 0.0;
        for (double now = elapsed(); now < o.seconds; now = elapsed())
        {
            handleMessages(5);
            now = elapsed();
            if (editor && now >= editorCloses)
                editor.reset();
            if (now >= nextPreset)
            {
                applyState(presets[schedule.index(presets.size())]);
                ++counts.presets;
                nextPreset = now + schedule.after(0.2, 1.5);
            }
            if (now >= nextSave)
            {
                saved.push_back(stateOf(*plugin));
                if (saved.size() > 16)
                    saved.erase(saved.begin());
                ++counts.saves;
                nextSave = now + schedule.after(0.1, 1.0);
            }
            if (now >= nextRestore && !saved.empty())
            {
                applyState(saved[schedule.index(saved.size())]);
                ++counts.restores;
                nextRestore = now + schedule.after(1.0, 3.0);
            }
            if (now >= nextEditor && !editor)
            {
                editor = std::make_unique<EditorWindow>(*plugin);
                ++counts.editors;
                editorCloses = now + schedule.after(0.2, 1.5);
                nextEditor = editorCloses + schedule.after(0.2, 2.0);
            }
            if (now >= nextPrepare)
            {
                // As a host does: the audio stops, the plug-in is prepared
                // again, the audio goes on at the new rate and block size.
                editor.reset();
                expectWithin(automation.hold(kThreadWait), "the automation thread to wait between changes");
                expectWithin(audio.hold(kThreadWait), "the audio thread to wait between blocks");
                rate = schedule.pick(kRates);
                block = schedule.pick(kBlocks);
                plugin->releaseResources();
                plugin->prepareToPlay(rate, block);
                handleMessages(100);
                checkLatency(rate, block);
                ++counts.preparations;
                view.publishFromParameters();
                expectWithin(audio.resume(rate, block, kThreadWait), "the audio thread to leave its hold");
                automation.resume();
                nextPrepare = elapsed() + schedule.after(3.0, 8.0);
            }
        }
        gPhase = "closing: stopping the automation";
        editor.reset();
        expectWithin(automation.stop(kThreadWait), "the automation thread to end");
        // The last host changes reach the plug-in in its next blocks, and
        // its controller on its next tick.
        gPhase = "closing: the last blocks";
        expectWithin(audio.waitForBlocks(8, kThreadWait), "the last eight blocks of the audio thread");
        handleMessages(100);
        expectWithin(audio.stop(kThreadWait), "the audio thread to end");
        gPhase = "closing: the last save";

        // The state manager takes what the last blocks changed on its timer
        // (177 ms), later still on a loaded machine: the last save is the one
        // that stays the same across two of its ticks.
        std::string last = stateOf(*plugin);
        for (int tries = 0; tries < 25; ++tries)
        {
            handleMessages(400);
            std::string now = stateOf(*plugin);
            if (now == last)
                break;
            last = std::move(now);
        }

        // The last saved state, restored in a fresh instance.
        gPhase = "closing: restoring the last state in a fresh instance";
        const std::vector<float> values = valuesOf(*plugin);
        {
            auto fresh = load(format, o.plugin, rate, block);
            fresh->prepareToPlay(rate, block);
            handleMessages(100);
            restore(*fresh, last);
            juce::AudioBuffer<float> buffer(2, block);
            juce::MidiBuffer midi;
            buffer.clear();
            fresh->processBlock(buffer, midi);
            handleMessages(200);
            const std::vector<float> restored = valuesOf(*fresh);
            const auto parameters = fresh->getParameters();
            for (size_t i = 0; i < values.size() && i < restored.size(); ++i)
            {
                // Automation leaves a choice or a switch anywhere between its
                // steps; what it stands for is the step the host shows.
                // A continuous value is written with six significant digits,
                // so it comes back within a few millionths of its range.
                auto* p = parameters[static_cast<int>(i)];
                const bool stepped = p->isDiscrete() || p->isBoolean();
                if (stepped ? p->getText(values[i], 64) != p->getText(restored[i], 64)
                            : std::fabs(values[i] - restored[i]) > 1e-5f)
                    failures.push_back("the last saved state restores " +
                                       parameters[static_cast<int>(i)]->getName(64).toStdString() + " to " +
                                       std::to_string(restored[i]) + ", saved as " + std::to_string(values[i]));
            }
            if (stateOf(*fresh) != last)
                failures.push_back("the last saved state, restored, saves to another text");
            fresh->releaseResources();
        }
        plugin->releaseResources();
        gPhase = "closing: releasing the plug-in";

        if (audio.nonFinite() > 0)
            failures.push_back(std::to_string(audio.nonFinite()) + " output samples not finite, the first: " +
                               audio.describeFirstFailure());
        if (audio.overCeiling() > 0)
            failures.push_back(std::to_string(audio.overCeiling()) + " output samples above the ceiling, the first: " +
                               audio.describeFirstFailure());

        std::ostringstream report;
        report.setf(std::ios::fixed);
        report.precision(1);
        report << "soak: " << elapsed() << " s, " << audio.blocks() << " blocks (" << audio.frames()
               << " frames, " << audio.audioSeconds() << " s of audio), " << automation.changes()
               << " parameter changes, " << counts.presets << " presets, " << counts.saves << " state saves, "
               << counts.restores << " state restores, " << counts.editors << " editor openings, "
               << counts.preparations << " rate or block changes\n";
        report << "checked: " << audio.checkedFrames() << " frames against the ceiling (highest peak "
               << std::setprecision(3) << audio.worstMarginDb() << std::setprecision(1) << " dB from it), every frame for NaN and infinity, the latency after "
               << latencies.size() << " preparations, the last state in a fresh instance\n";
        report << "latencies (rate/block: samples):";
        for (const std::string& l : latencies)
            report << " " << l;
        report << "\n";
        out << report.str();
        for (const std::string& f : failures)
            err << "vt-soak: " << f << "\n";
        return failures.empty() ? 0 : 1;
    }
    catch (const std::exception& e)
    {
        err << "vt-soak: " << e.what() << "\n";
        return 2;
    }
}
} // namespace vt_soak
