#include "tools/vt-render/render_cli.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <memory>
#include <ostream>
#include <stdexcept>

#include <tinyxml.h>

#include "controller/bundle/bundle_info.h"
#include "engine/dsp_patch_parameter_base.h"
#include "engine/module_factory.h"
#include "engine/shell_services.h"
#include "engine/zv_audio_master.h"
#include "runtime/patch_graph_builder.h"
#include "runtime/synth_runtime.h"
#include "sdk/core/scoped_flush_to_zero.h"
#include "sdk/text/conversion.h"
#include "tools/vt-render/wav_stream.h"

namespace vt_render
{
namespace
{
constexpr const char* kUsage =
    "usage: vt-render IN.wav OUT.wav [--patch FILE.xml] [--param NAME=VALUE ...] [--block N] [--offline] "
    "[--bits 16|24|32f]";
constexpr int kMaxBlock = 8192;

class RenderError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class QuietServices : public IShellServices
{
public:
    void onQueDataAvailable() override {}
    void flushPendingParameterUpdates() override {}
    void onSetParameter(int, int, RawView, int) override {}
    void EnableIgnoreProgramChange() override {}
    void latencyChanged(int samples) override { latency = samples; }
    int latency = 0;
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

// Named parameters of the patch: name and handle, from the Parameters of
// every PatchManager.
std::vector<std::pair<std::string, int>> namedParameters(const std::string& patchText)
{
    std::string text = patchText;
    if (!text.empty() && text[0] != '<')
        Scramble(text);
    TiXmlDocument doc;
    doc.Parse(text.c_str());
    std::vector<std::pair<std::string, int>> out;
    std::vector<TiXmlElement*> pending;
    if (doc.RootElement())
        pending.push_back(doc.RootElement());
    while (!pending.empty())
    {
        TiXmlElement* e = pending.back();
        pending.pop_back();
        if (std::string(e->Value()) == "Parameters")
        {
            for (TiXmlElement* p = e->FirstChildElement(); p; p = p->NextSiblingElement())
            {
                int handle = 0;
                if (const char* name = p->Attribute("Name"); name && p->QueryIntAttribute("Handle", &handle) == TIXML_SUCCESS)
                    out.emplace_back(name, handle);
            }
            continue;
        }
        for (TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement())
            pending.push_back(c);
    }
    return out;
}

bool isNumber(const std::string& text)
{
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && std::isfinite(v);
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

        const std::string patch =
            o.patchFile.empty() ? BundleInfo::instance().getResource("dsp.zv.xml") : readFile(o.patchFile);
        const auto named = namedParameters(patch);
        std::vector<std::pair<int, std::string>> settings;
        for (const auto& [name, value] : o.parameters)
        {
            const auto it = std::find_if(named.begin(), named.end(), [&](const auto& n) { return n.first == name; });
            if (it == named.end())
                throw RenderError("the patch has no parameter '" + name + "'");
            if (!isNumber(value))
                throw RenderError("parameter '" + name + "': '" + value + "' is not a number");
            settings.emplace_back(it->second, value);
        }

        CModuleFactory::Instance()->initialise_zorvane_modules(true);
        SynthRuntime shell(BuildDspGraph, [patch] { return patch; });
        QuietServices services;
        shell.prepareToPlay(&services, static_cast<int>(in->sampleRate()), o.blockSize, !o.offline);
        if (shell.buildFailed() || !shell.audioMaster())
            throw RenderError("the patch builds no playable graph");
        ZvAudioMaster& master = *shell.audioMaster();
        for (const auto& [handle, value] : settings)
        {
            auto* parameter = dynamic_cast<dsp_patch_parameter_base*>(master.HandleToObject(handle));
            if (!parameter)
                throw RenderError("the patch's parameter " + std::to_string(handle) + " is not in the graph");
            if (parameter->SetValueFromXml(value, 0, 0))
                parameter->OnValueChanged(0, master.SampleClock(), false);
        }

        const int channels = in->channels();
        const int bits = o.bits ? o.bits : (in->isFloat() ? 32 : std::min(in->bitsPerSample(), 24));
        WavStreamWriter writer(o.output, channels, in->sampleRate(), bits == 8 ? 16 : bits, in->frames());

        const ScopedFlushToZero flushToZero;
        const int block = o.blockSize;
        std::vector<float> interleaved(static_cast<size_t>(block * channels));
        std::vector<std::vector<float>> planes(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(block)));
        std::vector<std::vector<float>> results = planes;
        std::vector<const float*> ins(static_cast<size_t>(channels));
        std::vector<float*> outs(static_cast<size_t>(channels));
        const auto started = std::chrono::steady_clock::now();
        int64_t done = 0;
        int lastPercent = -1;
        for (int n; (n = in->read(interleaved.data(), block)) > 0;)
        {
            for (int c = 0; c < channels; ++c)
            {
                for (int f = 0; f < n; ++f)
                    planes[static_cast<size_t>(c)][static_cast<size_t>(f)] = interleaved[static_cast<size_t>(f * channels + c)];
                ins[static_cast<size_t>(c)] = planes[static_cast<size_t>(c)].data();
                outs[static_cast<size_t>(c)] = results[static_cast<size_t>(c)].data();
            }
            int64_t silent = 0;
            shell.process(n, ins.data(), outs.data(), channels, channels, 0, silent);
            for (int c = 0; c < channels; ++c)
                for (int f = 0; f < n; ++f)
                    interleaved[static_cast<size_t>(f * channels + c)] = results[static_cast<size_t>(c)][static_cast<size_t>(f)];
            writer.write(interleaved.data(), n);
            done += n;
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
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const double audio = static_cast<double>(in->frames()) / in->sampleRate();

        out << "latency: " << shell.getLatencySamples() << " samples\n";
        // Output parameters: those the patch's modules write.
        for (const auto& [name, handle] : named)
        {
            auto* parameter = dynamic_cast<dsp_patch_parameter_base*>(master.HandleToObject(handle));
            if (parameter && !parameter->outputPlugs.empty())
                out << "parameter " << name << ": " << parameter->GetValueAsXml(0) << "\n";
        }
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
