#include "tools/vt-render/render_cli.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "plugin/processor/volumetra_processor.h"
#include "sdk/text/conversion.h"
#include "tools/audio/measurement.h"
#include "tools/audio/wav_stream.h"
#include "tools/parameter_values/settings_lookup.h"

namespace vt_render
{
namespace
{
constexpr const char* kUsage =
    "usage: vt-render IN.wav OUT.wav [--preset NAME] [--param NAME=VALUE ...] [--patch FILE.xml] [--block N] "
    "[--offline] [--bits 16|24|32f]";
constexpr const char* kHelp = R"(usage: vt-render IN.wav OUT.wav [options]
       vt-render --list-presets | --list-params | --help

Renders a WAV file through Volumetra, as a DAW's offline bounce does: the
plug-in's latency is compensated, so the output is aligned with the input and
as long; then prints the input's and the output's loudness and true peak, the
gain reduction and the speed.

  --preset NAME       a factory or user preset by name (vt-render --list-presets
                      lists them); when a factory and a user preset share a
                      name the factory one is taken, "user:NAME" takes the
                      other ("factory:NAME" the factory one); a path (with a
                      '/') takes a preset file
  --param NAME=VALUE  a parameter by its host name, in its own units with or
                      without the unit or by a value text (vt-render
                      --list-params lists them and what they take); after the
                      preset; may be repeated
  --patch FILE.xml    another patch description instead of the embedded one
  --block N           the host's block size, 1 to 8192 (512)
  --offline           render as an offline bounce (the host's flag)
  --bits 16|24|32f    the output's format (the input's; 8-bit input gives 16)
  --list-presets      the factory and user presets, and where each comes from
  --list-params       the host parameters, their ranges, units and value texts
  --help              this text

The input is a WAV file (RIFF/WAVE: PCM of 8, 16, 24 or 32 bits, or float of
32 or 64 bits), mono or stereo, at any rate from 1 Hz to 768 kHz. The output
is written under a temporary name beside it and moved into place when the
render is complete; it may not be the input, and only a regular file is
replaced.
)";
constexpr int kMaxBlock = 8192;
// The controller's tick: readouts reach it about as often as in a host.
constexpr double kTickSeconds = 0.033;
// Files this long or longer show their progress on a terminal.
constexpr double kProgressFromSeconds = 5.0;

class RenderError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

int parseBlock(const std::string& text)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < 1 || v > kMaxBlock)
        throw RenderError("block size '" + text + "' is not a number from 1 to " + std::to_string(kMaxBlock));
    return static_cast<int>(v);
}

std::string readPatch(const std::string& path)
{
    errno = 0;
    std::ifstream in(toPath(path), std::ios::binary);
    if (!in)
        throw RenderError("cannot read patch file '" + path + "': " + (errno ? std::strerror(errno) : "reason unknown"));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every value the "GR Readout" parameter takes, as the editor's readout
// sees them.
class GainReductionWatch : public zmpi::api::IParameterObserver
{
public:
    GainReductionWatch(ZvJuceController& controller) : controller_(controller)
    {
        for (const auto& p : controller.parameters)
            if (p->name == L"GR Readout")
                handle_ = p->handle;
        if (found())
            controller_.RegisterGui2(this);
    }
    virtual ~GainReductionWatch()
    {
        if (found())
            controller_.UnRegisterGui2(this);
    }
    GainReductionWatch(const GainReductionWatch&) = delete;
    GainReductionWatch& operator=(const GainReductionWatch&) = delete;

    bool found() const { return handle_ >= 0; }
    // The value in effect now counts toward the average.
    void sample()
    {
        sum_ += latest_;
        ++samples_;
    }
    double largest() const { return largest_; }
    double average() const { return samples_ > 0 ? sum_ / static_cast<double>(samples_) : 0.0; }

    int32_t setParameter(int32_t handle, ParameterFieldType field, int32_t, int32_t size, const void* data) override
    {
        if (handle != handle_ || field != zmpi::Field::Value || size != static_cast<int32_t>(sizeof(float)) || !data)
            return 0;
        float value = 0.0f;
        std::memcpy(&value, data, sizeof value);
        if (std::isfinite(value))
        {
            latest_ = value;
            largest_ = std::max(largest_, static_cast<double>(value));
        }
        return 0;
    }
    int32_t queryInterface(const zmpi::api::Guid*, void** out) override
    {
        *out = nullptr;
        return zmpi::MP_NOSUPPORT;
    }
    int32_t addRef() override { return 1; }
    int32_t release() override { return 1; }

private:
    ZvJuceController& controller_;
    int32_t handle_ = -1;
    double latest_ = 0.0;
    double largest_ = 0.0;
    double sum_ = 0.0;
    int64_t samples_ = 0;
};

// Levels as a mastering engineer reads them: two decimals, -inf for silence.
std::string level(double db)
{
    if (std::isinf(db))
        return db < 0 ? "-inf" : "inf";
    std::ostringstream s;
    s << std::fixed << std::setprecision(2) << db;
    return s.str();
}

void printTable(std::ostream& out, const vt_measure::Readout& in, const vt_measure::Readout& rendered)
{
    const std::pair<const char*, double vt_measure::Readout::*> rows[] = {
        {"integrated (LUFS)", &vt_measure::Readout::integratedLufs},
        {"loudness range (LU)", &vt_measure::Readout::loudnessRange},
        {"short-term max (LUFS)", &vt_measure::Readout::shortTermMaxLufs},
        {"true peak (dBTP)", &vt_measure::Readout::truePeakDb},
    };
    out << std::left << std::setw(22) << "" << std::right << std::setw(9) << "input" << std::setw(9) << "output"
        << "\n";
    for (const auto& [label, field] : rows)
        out << std::left << std::setw(22) << label << std::right << std::setw(9) << level(in.*field) << std::setw(9)
            << level(rendered.*field) << "\n";
}

class Progress
{
public:
    Progress(std::ostream& err, bool shown) : err_(err), shown_(shown) {}
    ~Progress() { end(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    void show(int64_t done, int64_t total)
    {
        const int percent = total > 0 ? static_cast<int>(100 * done / total) : 100;
        if (!shown_ || percent == last_)
            return;
        last_ = percent;
        err_ << "\rrendering [" << std::string(static_cast<size_t>(percent / 5), '#')
             << std::string(static_cast<size_t>(20 - percent / 5), '.') << "] " << std::setw(3) << percent << "%"
             << std::flush;
    }
    // The bar gives way to what follows.
    void end()
    {
        if (shown_ && last_ >= 0)
            err_ << "\r" << std::string(36, ' ') << "\r" << std::flush;
        last_ = -1;
    }

private:
    std::ostream& err_;
    bool shown_;
    int last_ = -1;
};

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int render(const RenderOptions& o, std::ostream& out, std::ostream& err, bool showProgress)
{
    std::unique_ptr<WavStreamReader> in;
    try
    {
        in = std::make_unique<WavStreamReader>(o.input);
    }
    catch (const std::runtime_error& e)
    {
        throw RenderError("cannot read '" + o.input + "': " + e.what());
    }
    const int64_t frames = in->frames();
    const double rate = in->sampleRate();
    if (frames == 0)
        throw RenderError("'" + o.input + "' holds no audio");
    const int channels = in->channels();
    if (channels != 1 && channels != 2)
        throw RenderError("'" + o.input + "' has " + std::to_string(channels) + " channels; the plug-in takes 1 or 2");
    checkOutputIsNotInput(o.input, o.output);
    if (in->truncated())
        err << "vt-render: warning: '" << o.input << "' ends after " << std::fixed << std::setprecision(2)
            << static_cast<double>(frames) / rate << " s of the " << static_cast<double>(in->declaredFrames()) / rate
            << " s its header declares; the render has the length it holds\n";

    SynthRuntime::PatchSource patch;
    if (!o.patchFile.empty())
        patch = [text = readPatch(o.patchFile)] { return text; };

    // The same object the plug-in's wrappers host.
    const juce::ScopedJuceInitialiser_GUI juce;
    VolumetraProcessor processor(patch);
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    processor.setBusesLayout(layout);
    processor.setNonRealtime(o.offline);
    processor.setRateAndBufferSizeDetails(rate, o.blockSize);

    // Refusals come before anything runs.
    std::vector<ParameterSetting> settings;
    for (const auto& [name, value] : o.parameters)
        settings.push_back(parameterSetting(processor, name, value));
    std::optional<PresetChoice> preset;
    if (!o.preset.empty())
        preset = findPreset(processor.controller(), o.preset);
    const int bits = o.bits ? o.bits : (in->isFloat() ? 32 : std::max(16, std::min(in->bitsPerSample(), 24)));
    WavStreamWriter writer(o.output, channels, in->sampleRate(), bits, frames);

    processor.prepareToPlay(rate, o.blockSize);
    if (processor.engine().buildFailed() || !processor.engine().audioMaster())
        throw RenderError("the patch builds no playable graph: " + processor.engine().buildError());
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> none(channels, 0);
    if (preset)
    {
        applyPreset(processor, *preset);
        // An empty block lets the engine take the preset before the
        // parameters, which then change it as a host would.
        processor.processBlock(none, midi);
    }
    for (const auto& s : settings)
        s.parameter->setValueNotifyingHost(s.normalised);
    // And one for the parameters, so that the latency read next is theirs.
    processor.processBlock(none, midi);
    GainReductionWatch reduction(processor.controller());

    // What a DAW's bounce drops and appends: the first `latency` frames of
    // output come before the input's first one, and the last input frame
    // comes out `latency` frames after the input ends.
    const int64_t latency = std::max(0, processor.getLatencySamples());
    vt_measure::ReadoutMeter inputMeter(channels, rate), outputMeter(channels, rate);
    const int block = o.blockSize;
    std::vector<float> interleaved(static_cast<size_t>(block) * static_cast<size_t>(channels));
    juce::AudioBuffer<float> buffer(channels, block);
    const auto tickFrames = std::max<int64_t>(1, static_cast<int64_t>(rate * kTickSeconds));
    int64_t sinceTick = 0, fed = 0, written = 0;
    double own = 0.0;
    Progress progress(err, showProgress && static_cast<double>(frames) / rate >= kProgressFromSeconds);
    const auto started = Clock::now();
    while (written < frames)
    {
        auto at = Clock::now();
        int n = in->read(interleaved.data(), block);
        if (n > 0)
            inputMeter.add(interleaved.data(), n);
        else
        {
            // The tail: silence until the last input frame is out.
            n = block;
            std::fill(interleaved.begin(), interleaved.end(), 0.0f);
        }
        buffer.setSize(channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
        {
            float* to = buffer.getWritePointer(c);
            for (int f = 0; f < n; ++f)
                to[f] = interleaved[static_cast<size_t>(f * channels + c)];
        }
        own += secondsSince(at);

        processor.processBlock(buffer, midi);

        at = Clock::now();
        const int skip = static_cast<int>(std::clamp<int64_t>(latency - fed, 0, n));
        const int keep = static_cast<int>(std::min<int64_t>(n - skip, frames - written));
        for (int c = 0; c < channels; ++c)
        {
            const float* from = buffer.getReadPointer(c) + skip;
            for (int f = 0; f < keep; ++f)
                interleaved[static_cast<size_t>(f * channels + c)] = from[f];
        }
        writer.write(interleaved.data(), keep);
        outputMeter.add(interleaved.data(), keep);
        fed += n;
        written += keep;
        own += secondsSince(at);

        if ((sinceTick += n) >= tickFrames)
        {
            sinceTick = 0;
            processor.controller().serviceGuiQueue();
            reduction.sample();
        }
        progress.show(written, frames);
    }
    const auto finishing = Clock::now();
    writer.finish();
    const vt_measure::Readout inputReadout = inputMeter.result();
    const vt_measure::Readout outputReadout = outputMeter.result();
    own += secondsSince(finishing);
    const double seconds = secondsSince(started);
    progress.end();
    processor.controller().serviceGuiQueue();
    if (const int now = processor.getLatencySamples(); now != latency)
        err << "vt-render: warning: the plug-in's latency changed from " << latency << " to " << now
            << " samples during the render; the output is aligned for " << latency << "\n";

    if (preset)
    {
        out << "preset: " << preset->name << " (" << preset->source << ")\n";
        if (!preset->note.empty())
            out << "  " << preset->note << "\n";
    }
    out << "latency: " << latency << " samples (" << std::fixed << std::setprecision(1)
        << 1000.0 * static_cast<double>(latency) / rate << " ms), compensated\n";
    printTable(out, inputReadout, outputReadout);
    if (reduction.found())
        out << "gain reduction (dB): max " << level(reduction.largest()) << ", average " << level(reduction.average())
            << "\n";
    const double audio = static_cast<double>(frames) / rate;
    out << "speed: " << std::fixed << std::setprecision(1) << (seconds > 0 ? audio / seconds : 0.0)
        << "x real time (reading, measuring and writing: " << std::setprecision(0)
        << (seconds > 0 ? 100.0 * own / seconds : 0.0) << "% of it)\n";
    return 0;
}
} // namespace

RenderOptions parseRenderArguments(const std::vector<std::string>& args)
{
    RenderOptions o;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw RenderError(a + " needs a value");
            return args[++i];
        };
        if (a == "--patch")
            o.patchFile = value();
        else if (a == "--preset")
            o.preset = value();
        else if (a == "--param")
        {
            const std::string& p = value();
            const auto eq = p.find('=');
            if (eq == std::string::npos || eq == 0)
                throw RenderError("--param '" + p + "' is not NAME=VALUE");
            o.parameters.emplace_back(p.substr(0, eq), p.substr(eq + 1));
        }
        else if (a == "--block")
            o.blockSize = parseBlock(value());
        else if (a == "--offline")
            o.offline = true;
        else if (a == "--bits")
        {
            const std::string& b = value();
            if (b == "16")
                o.bits = 16;
            else if (b == "24")
                o.bits = 24;
            else if (b == "32f")
                o.bits = 32;
            else
                throw RenderError("--bits '" + b + "' is not 16, 24 or 32f");
        }
        else if (a == "--help" || a == "-h")
            o.help = true;
        else if (a == "--list-presets")
            o.listPresets = true;
        else if (a == "--list-params")
            o.listParameters = true;
        else if (a.size() > 1 && a[0] == '-')
            throw RenderError("unknown option " + a + " (vt-render --help lists the options)");
        else
            positional.push_back(a);
    }
    if (o.help || o.listPresets || o.listParameters)
        return o;
    if (positional.size() != 2)
        throw RenderError(kUsage);
    o.input = positional[0];
    o.output = positional[1];
    return o;
}

int runRender(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool showProgress)
{
    try
    {
        const RenderOptions o = parseRenderArguments(args);
        if (o.help)
        {
            out << kHelp;
            return 0;
        }
        if (o.listPresets || o.listParameters)
        {
            const juce::ScopedJuceInitialiser_GUI juce;
            VolumetraProcessor processor;
            if (o.listPresets)
                out << presetList(processor.controller());
            if (o.listParameters)
                out << parameterList(processor);
            return 0;
        }
        return render(o, out, err, showProgress);
    }
    catch (const std::exception& e)
    {
        err << "vt-render: " << e.what() << "\n";
        return 1;
    }
}
} // namespace vt_render
