/*
 * Streams a WAV file through a VST3 plug-in block by block and writes the result to a second WAV
 * file. The input is opened before the plug-in is loaded, because its sample rate and channel
 * count decide how the plug-in is created and laid out. State and parameter values are applied
 * before playback is prepared; latency and saved state are read after the last block. The helpers
 * report failure by throwing, and runHost turns any standard exception into a message and exit
 * code 1.
 */
#include "tools/vt-host/host_cli.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <stdexcept>

#include "tools/audio/wav_stream.h"
#include "tools/parameter_values/parameter_value.h"

namespace vt_host
{
namespace
{
constexpr const char* kUsage = "usage: vt-host PLUGIN.vst3 IN.wav OUT.wav [--param NAME=VALUE ...] [--block N] "
                               "[--state-in FILE] [--state-out FILE]";
// Also bounds the buffers runHost allocates: for a stereo file the interleaved one holds at most
// 16384 floats.
constexpr int kMaxBlock = 8192;

// Local to this file, so callers of parseHostArguments catch it through its base,
// std::runtime_error.
class HostError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

int parseBlock(const std::string& text)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // strtol stops at the first character it cannot use, so "512x" leaves end at the 'x' and is
    // refused. Empty text would leave end at the terminator and needs its own test. A number too
    // large for long comes back as LONG_MAX and fails the range check.
    if (text.empty() || *end != '\0' || v < 1 || v > kMaxBlock)
        throw HostError("block size '" + text + "' is not a number from 1 to " + std::to_string(kMaxBlock));
    return static_cast<int>(v);
}

std::unique_ptr<juce::AudioPluginInstance> load(juce::VST3PluginFormat& format, const std::string& path,
                                               double rate, int block)
{
    // A relative path is resolved against the working directory; an absolute one is used as it
    // stands. exists() accepts directories too, which matters because a VST3 plug-in can be a
    // bundle folder.
    const juce::File bundle = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
    if (!bundle.exists())
        throw HostError("no plug-in at '" + path + "'");
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundle.getFullPathName());
    if (types.isEmpty())
        throw HostError("'" + path + "' holds no VST3 plug-in");
    juce::String error;
    // When the file holds several plug-ins, the first one found is loaded.
    auto instance = format.createInstanceFromDescription(*types[0], rate, block, error);
    if (!instance)
        throw HostError("cannot load '" + path + "': " + error.toStdString());
    return instance;
}

// The plug-in's main buses at the file's channel count, other buses off.
void setLayout(juce::AudioPluginInstance& plugin, int channels)
{
    // Starting from the plug-in's own layout keeps its number of buses; only their channel sets
    // change. For a stereo file, a plug-in with a main and a side-chain input gets stereo on the
    // first and nothing on the second.
    juce::AudioProcessor::BusesLayout layout = plugin.getBusesLayout();
    const juce::AudioChannelSet set = juce::AudioChannelSet::canonicalChannelSet(channels);
    for (int i = 0; i < layout.inputBuses.size(); ++i)
        layout.inputBuses.getReference(i) = i == 0 ? set : juce::AudioChannelSet::disabled();
    for (int i = 0; i < layout.outputBuses.size(); ++i)
        layout.outputBuses.getReference(i) = i == 0 ? set : juce::AudioChannelSet::disabled();
    // A plug-in without inputs passes, one without outputs does not. The main output then has as
    // many channels as the file, so the buffer in runHost is wide enough for its copy loops.
    if (layout.outputBuses.isEmpty() || !plugin.setBusesLayout(layout))
        throw HostError("the plug-in takes no " + std::to_string(channels) + "-channel layout");
}

// A plug-in tells its latency, as other changes, by a restart request that
// the host handles later on its message thread: let those through, as a DAW's
// event loop does.
void handleMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
}

// Names must match exactly, including case, and the first match wins when names repeat. The error
// lists all names so that the user can pick the right spelling.
juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin, const std::string& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName(1024).toStdString() == name)
            return p;
    std::string names;
    for (auto* p : plugin.getParameters())
        names += (names.empty() ? "" : ", ") + p->getName(1024).toStdString();
    throw HostError("the plug-in has no parameter '" + name + "' (it has " + names + ")");
}

// What a host knows of a parameter is its texts: a discrete one's steps, or
// the numbers it shows at both ends (the ones it reads back as those ends,
// when a text holds more than one) and the unit its texts carry.
double rangeEnd(juce::AudioProcessorParameter& p, float end)
{
    // If the text at end 1 yields 2 and 10, and the plug-in reads 2 back as 0.2 but 10 as 1.0, the
    // result is 10.
    const std::vector<double> numbers = vt_tools::numbersIn(p.getText(end, 1024).toStdString());
    for (const double n : numbers)
        if (std::fabs(p.getValueForText(juce::String(vt_tools::numberText(n))) - end) < 1e-4f)
            return n;
    // With no number that reads back, the first one shown stands; a text without numbers gives the
    // normalised end itself, 0 or 1.
    return numbers.empty() ? end : numbers.front();
}

vt_tools::ParameterDescription describe(juce::AudioProcessorParameter& p)
{
    vt_tools::ParameterDescription d;
    d.name = p.getName(1024).toStdString();
    const int steps = p.getNumSteps();
    // At least two steps are needed, or the division by steps - 1 would be by zero. Above 64 steps
    // the parameter is described as a range instead. Five steps are read at 0, 0.25, 0.5, 0.75 and
    // 1.
    if (p.isDiscrete() && steps >= 2 && steps <= 64)
    {
        for (int i = 0; i < steps; ++i)
            d.texts.push_back(p.getText(static_cast<float>(i) / static_cast<float>(steps - 1), 1024).toStdString());
        return d;
    }
    d.lowest = rangeEnd(p, 0.0f);
    d.highest = rangeEnd(p, 1.0f);
    d.unit = vt_tools::unitOfValueText(p.getText(0.5f, 1024).toStdString());
    return d;
}

// The normalised value for NAME=VALUE as vt-render reads it; out of range is
// refused, not clamped.
float hostValue(juce::AudioProcessorParameter& p, const std::string& text)
{
    const vt_tools::ParameterDescription d = describe(p);
    const vt_tools::ParsedValue parsed = vt_tools::parseParameterValue(d, text);
    if (!parsed.ok())
        throw HostError(parsed.error);
    // The parsed value is taken as a step index: index 3 of 5 texts gives 3 / 4 = 0.75, the
    // position at which describe read that text.
    if (d.isChoice())
        return static_cast<float>(parsed.value) / static_cast<float>(d.texts.size() - 1);
    // The plug-in converts the number itself, so a range that is not linear keeps the plug-in's
    // own scale.
    return p.getValueForText(juce::String(vt_tools::numberText(parsed.value)));
}

juce::MemoryBlock readState(const std::string& path)
{
    // Binary mode keeps the bytes as saved, without line-end translation.
    std::ifstream in(toPath(path), std::ios::binary);
    if (!in)
        throw HostError("cannot read state file '" + path + "'");
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return juce::MemoryBlock(bytes.data(), bytes.size());
}

void writeState(const std::string& path, const juce::MemoryBlock& state)
{
    // Written beside the target and moved into place, like the audio.
    const std::string partial = path + ".partial";
    {
        // The inner scope closes the stream before the rename, which Windows can refuse for an
        // open file.
        std::ofstream out(toPath(partial), std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(state.getData()), static_cast<std::streamsize>(state.getSize()));
        if (!out)
            throw HostError("cannot write state file '" + path + "'");
    }
    std::error_code error;
    std::filesystem::rename(toPath(partial), toPath(path), error);
    if (error)
        throw HostError("cannot write state file '" + path + "'");
}
} // namespace

HostOptions parseHostArguments(const std::vector<std::string>& args)
{
    HostOptions o;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        // Moves i onto the value, so the loop does not look at it again as an option, even when it
        // starts with a dash.
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw HostError(a + " needs a value");
            return args[++i];
        };
        if (a == "--param")
        {
            const std::string& p = value();
            // Only the first '=' separates: "Mode=a=b" names Mode with the value "a=b". An empty
            // value passes here and is left to parseParameterValue.
            const auto eq = p.find('=');
            if (eq == std::string::npos || eq == 0)
                throw HostError("--param '" + p + "' is not NAME=VALUE");
            o.parameters.emplace_back(p.substr(0, eq), p.substr(eq + 1));
        }
        else if (a == "--block")
            o.blockSize = parseBlock(value());
        else if (a == "--state-in")
            o.stateIn = value();
        else if (a == "--state-out")
            o.stateOut = value();
        else if (a.size() > 1 && a[0] == '-')
            throw HostError("unknown option " + a + "\n" + kUsage);
        else
            positional.push_back(a);
    }
    // Options may stand before, between or after the three paths. A lone "-" counts as a path.
    if (positional.size() != 3)
        throw HostError(kUsage);
    o.plugin = positional[0];
    o.input = positional[1];
    o.output = positional[2];
    return o;
}

int runHost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    try
    {
        const HostOptions o = parseHostArguments(args);
        // Declared outside the inner try so that only opening the file gets the "cannot read"
        // wording.
        std::unique_ptr<vt_render::WavStreamReader> in;
        try
        {
            in = std::make_unique<vt_render::WavStreamReader>(o.input);
        }
        catch (const std::runtime_error& e)
        {
            throw HostError("cannot read '" + o.input + "': " + e.what());
        }
        if (in->frames() == 0)
            throw HostError("'" + o.input + "' holds no audio");
        // The input is read during the whole render, so this must come before the writer opens the
        // output.
        vt_render::checkOutputIsNotInput(o.input, o.output);
        const double rate = in->sampleRate();
        const int channels = in->channels();

        // Declared before the plug-in instance, so it is destroyed after it.
        juce::VST3PluginFormat format;
        auto plugin = load(format, o.plugin, rate, o.blockSize);
        setLayout(*plugin, channels);

        // A restored state first, then the named values over it, as a user
        // opening a session and then turning a knob.
        if (!o.stateIn.empty())
        {
            const juce::MemoryBlock state = readState(o.stateIn);
            plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        }
        // Applied in command-line order, so the last value given for a parameter stays.
        for (const auto& [name, text] : o.parameters)
        {
            auto* parameter = findParameter(*plugin, name);
            parameter->setValueNotifyingHost(hostValue(*parameter, text));
            // What the plug-in made of the text, as a host's text field shows it.
            out << name << ": " << parameter->getCurrentValueAsText().toStdString() << "\n";
        }

        // Asks for the behaviour of live playback, not that of an offline bounce.
        plugin->setNonRealtime(false);
        plugin->prepareToPlay(rate, o.blockSize);
        handleMessages();

        // In the input's format, word length reduced as the renderer reduces it.
        const wav::SampleKind kind = in->sampleKind();
        // Created only now, so a bad plug-in, state or parameter ends the run before the output is
        // opened.
        vt_render::WavStreamWriter writer(o.output, channels, in->sampleRate(), kind, in->frames(),
                                          vt_render::dithersByDefault(kind));

        // JUCE passes input and output in one buffer, so it must be as wide as the larger side.
        const int busChannels = std::max(plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer(busChannels, o.blockSize);
        juce::MidiBuffer midi;
        std::vector<float> interleaved(static_cast<size_t>(o.blockSize) * static_cast<size_t>(channels));
        // The last block may be short: 1200 frames at block size 512 run as 512, 512 and 176. No
        // blocks follow the input, so the output has the input's length.
        for (int n; (n = in->read(interleaved.data(), o.blockSize)) > 0;)
        {
            // The last argument keeps the existing allocation when a block is shorter.
            buffer.setSize(busChannels, n, false, false, true);
            // Channels beyond the file's would otherwise carry the previous block's output back in
            // as input.
            buffer.clear();
            for (int c = 0; c < channels; ++c)
                for (int f = 0; f < n; ++f)
                    buffer.setSample(c, f, interleaved[static_cast<size_t>(f * channels + c)]);
            // The plug-in may leave events of its own in this buffer, which must not return as
            // input.
            midi.clear();
            plugin->processBlock(buffer, midi);
            for (int c = 0; c < channels; ++c)
                for (int f = 0; f < n; ++f)
                    interleaved[static_cast<size_t>(f * channels + c)] = buffer.getSample(c, f);
            writer.write(interleaved.data(), n);
        }
        writer.finish();
        // Lets a latency change requested during the render arrive before the latency is read.
        handleMessages();
        out << "latency: " << plugin->getLatencySamples() << " samples\n";

        if (!o.stateOut.empty())
        {
            juce::MemoryBlock state;
            plugin->getStateInformation(state);
            writeState(o.stateOut, state);
        }
        plugin->releaseResources();
        return 0;
    }
    catch (const std::exception& e)
    {
        err << "vt-host: " << e.what() << "\n";
        return 1;
    }
}
} // namespace vt_host
