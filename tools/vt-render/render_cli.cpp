#include "tools/vt-render/render_cli.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>

#include "plugin/processor/volumetra_processor.h"
#include "sdk/text/conversion.h"
#include "tools/measure/measurement.h"
#include "tools/vt-render/wav_stream.h"

namespace vt_render
{
namespace
{
constexpr const char* kUsage =
    "usage: vt-render IN.wav OUT.wav [--preset NAME] [--param NAME=VALUE ...] [--patch FILE.xml] [--block N] "
    "[--offline] [--bits 16|24|32f]";
constexpr int kMaxBlock = 8192;
// The controller's tick: readouts reach it about as often as in a host.
constexpr double kTickSeconds = 0.033;

class RenderError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

int parseInt(const std::string& text, const char* what)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < 1 || v > kMaxBlock)
        throw RenderError(std::string(what) + " '" + text + "' is not a number from 1 to " + std::to_string(kMaxBlock));
    return static_cast<int>(v);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(toPath(path), std::ios::binary);
    if (!in)
        throw RenderError("cannot read patch file '" + path + "'");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<double> parseNumber(const std::string& text)
{
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v))
        return std::nullopt;
    return v;
}

juce::RangedAudioParameter* hostParameterNamed(juce::AudioProcessor& processor, const std::string& name)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p); ranged && ranged->getName(256) == name.c_str())
            return ranged;
    return nullptr;
}

// The host value of a parameter given in its own units (floats) or by one of
// its texts (choices, switches).
float hostValueOf(juce::RangedAudioParameter& p, const std::string& name, const std::string& text)
{
    const juce::String value = juce::String::fromUTF8(text.c_str()).trim();
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(&p))
    {
        for (int i = 0; i < choice->choices.size(); ++i)
            if (choice->choices[i].equalsIgnoreCase(value))
                return choice->convertTo0to1(static_cast<float>(i));
        throw RenderError("parameter '" + name + "': '" + text + "' is none of " +
                          choice->choices.joinIntoString(", ").toStdString());
    }
    if (dynamic_cast<juce::AudioParameterBool*>(&p))
    {
        for (const char* on : {"on", "1", "true"})
            if (value.equalsIgnoreCase(on))
                return 1.0f;
        for (const char* off : {"off", "0", "false"})
            if (value.equalsIgnoreCase(off))
                return 0.0f;
        throw RenderError("parameter '" + name + "': '" + text + "' is not ON or OFF");
    }
    const auto number = parseNumber(text);
    if (!number)
        throw RenderError("parameter '" + name + "': '" + text + "' is not a number");
    const auto& range = p.getNormalisableRange();
    if (*number < range.start || *number > range.end)
    {
        std::ostringstream says;
        says << "parameter '" << name << "': " << text << " is outside " << range.start << " to " << range.end;
        throw RenderError(says.str());
    }
    return p.convertTo0to1(static_cast<float>(*number));
}

std::string presetXml(ZvJuceController& controller, const std::string& name)
{
    for (const auto& entry : controller.presets)
    {
        if (entry.name != name)
            continue;
        const std::string xml = entry.isFactory ? controller.getFactoryPresetXml(WStringToUtf8(entry.filename))
                                                : controller.loadNativePresetAnyFormat(entry.filename);
        if (xml.empty())
            throw RenderError("preset '" + name + "' is empty");
        return xml;
    }
    throw RenderError("no preset '" + name + "'");
}

// Readouts the host's editor shows, by their parameter names.
void printReadouts(ZvJuceController& controller, std::ostream& out)
{
    const std::pair<const char*, const wchar_t*> readouts[] = {
        {"LUFS integrated", L"Integrated Readout"},
        {"LUFS momentary", L"Momentary Readout"},
        {"LUFS short-term", L"Short-Term Readout"},
        {"gain reduction", L"GR Readout"},
    };
    for (const auto& [label, name] : readouts)
        for (const auto& p : controller.parameters)
            if (p->name == name)
            {
                out << label << ": " << std::fixed << std::setprecision(2) << p->getValueReal() << "\n";
                break;
            }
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
            o.blockSize = parseInt(value(), "block size");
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
        else if (a.size() > 1 && a[0] == '-')
            throw RenderError("unknown option " + a + "\n" + kUsage);
        else
            positional.push_back(a);
    }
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
        std::unique_ptr<WavStreamReader> in;
        try
        {
            in = std::make_unique<WavStreamReader>(o.input);
        }
        catch (const std::runtime_error& e)
        {
            throw RenderError("cannot read '" + o.input + "': " + e.what());
        }
        if (in->frames() == 0)
            throw RenderError("'" + o.input + "' holds no audio");
        const int channels = in->channels();
        if (channels != 1 && channels != 2)
            throw RenderError("'" + o.input + "' has " + std::to_string(channels) + " channels; the plug-in takes 1 or 2");

        SynthRuntime::PatchSource patch;
        if (!o.patchFile.empty())
            patch = [text = readFile(o.patchFile)] { return text; };

        // The same object the plug-in's wrappers host.
        const juce::ScopedJuceInitialiser_GUI juce;
        VolumetraProcessor processor(patch);
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(set);
        layout.outputBuses.add(set);
        processor.setBusesLayout(layout);
        processor.setNonRealtime(o.offline);
        processor.setRateAndBufferSizeDetails(in->sampleRate(), o.blockSize);
        // Refusals come before anything runs.
        std::vector<std::pair<juce::RangedAudioParameter*, float>> settings;
        for (const auto& [name, value] : o.parameters)
        {
            juce::RangedAudioParameter* p = hostParameterNamed(processor, name);
            if (!p)
                throw RenderError("the plug-in has no parameter '" + name + "'");
            settings.emplace_back(p, hostValueOf(*p, name, value));
        }
        const std::string preset = o.preset.empty() ? std::string() : presetXml(processor.controller(), o.preset);

        processor.prepareToPlay(in->sampleRate(), o.blockSize);
        if (processor.engine().buildFailed() || !processor.engine().audioMaster())
            throw RenderError("the patch builds no playable graph");
        juce::MidiBuffer midi;
        if (!preset.empty())
        {
            processor.controller().setPresetXmlFromSelf(preset);
            // An empty block lets the engine take the preset before the
            // parameters, which then change it as a host would.
            juce::AudioBuffer<float> none(channels, 0);
            processor.processBlock(none, midi);
        }
        for (const auto& [p, value] : settings)
            p->setValueNotifyingHost(value);

        const int bits = o.bits ? o.bits : (in->isFloat() ? 32 : std::min(in->bitsPerSample(), 24));
        WavStreamWriter writer(o.output, channels, in->sampleRate(), bits == 8 ? 16 : bits, in->frames());
        vt_measure::Meter meter(channels, static_cast<unsigned>(in->sampleRate()));

        const int block = o.blockSize;
        std::vector<float> interleaved(static_cast<size_t>(block * channels));
        juce::AudioBuffer<float> buffer(channels, block);
        const auto tickFrames = static_cast<int64_t>(in->sampleRate() * kTickSeconds);
        int64_t sinceTick = 0;
        const auto started = std::chrono::steady_clock::now();
        int64_t done = 0;
        int lastPercent = -1;
        for (int n; (n = in->read(interleaved.data(), block)) > 0;)
        {
            buffer.setSize(channels, n, false, false, true);
            for (int c = 0; c < channels; ++c)
                for (int f = 0; f < n; ++f)
                    buffer.setSample(c, f, interleaved[static_cast<size_t>(f * channels + c)]);
            processor.processBlock(buffer, midi);
            for (int c = 0; c < channels; ++c)
                for (int f = 0; f < n; ++f)
                    interleaved[static_cast<size_t>(f * channels + c)] = buffer.getSample(c, f);
            writer.write(interleaved.data(), n);
            meter.add(interleaved.data(), n);
            done += n;
            if ((sinceTick += n) >= tickFrames)
            {
                sinceTick = 0;
                processor.controller().serviceGuiQueue();
            }
            const int percent = static_cast<int>(100 * done / in->frames());
            if (showProgress && percent != lastPercent)
            {
                lastPercent = percent;
                err << "\r[" << std::string(static_cast<size_t>(percent / 5), '#')
                    << std::string(static_cast<size_t>(20 - percent / 5), '.') << "] " << percent << "%" << std::flush;
            }
        }
        if (showProgress)
            err << "\n";
        writer.finish();
        processor.controller().serviceGuiQueue();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const double audio = static_cast<double>(in->frames()) / in->sampleRate();
        const vt_measure::Measurement measured = meter.result();

        out << "latency: " << processor.getLatencySamples() << " samples\n";
        printReadouts(processor.controller(), out);
        out << "output true peak: " << std::fixed << std::setprecision(2) << measured.truePeak4xDb << " dBTP\n";
        out << "speed: " << std::fixed << std::setprecision(1) << (seconds > 0 ? audio / seconds : 0.0)
            << "x real time\n";
        return 0;
    }
    catch (const std::exception& e)
    {
        err << "vt-render: " << e.what() << "\n";
        return 1;
    }
}
} // namespace vt_render
