/*
 * Feeds a WAV file to one module and writes the values and audio that its outputs send. runProbe
 * parses the options, then run reads the whole input, builds a ProbeHarness and steps through the
 * file block by block. Changes and messages are taken from the harness after each block, while
 * audio gathers in one buffer that is written at the end. Two exception types keep a wrong command
 * line, exit code 2, apart from a failed run, exit code 1.
 */
#include "tools/vt-probe/probe_cli.h"

#include "sdk/core/scoped_flush_to_zero.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>

#include "sdk/text/unicode_conversion.h"
#include "sdk/wav/wav_file.h"
#include "sdk/wav/wav_format.h"
#include "tools/vt-probe/probe_harness.h"

namespace vt_probe
{
namespace
{
constexpr const char* kUsage =
    "usage: vt-probe --module ID --in FILE.wav [--pin NAME=VALUE ...] [--block N]\n"
    "                [--csv OUT.csv] [--wav OUT.wav]\n"
    "\n"
    "Runs the module registered as ID at the sample rate of FILE.wav. The\n"
    "file's channels feed the module's audio inputs in pin order; --pin sets a\n"
    "control input by its name (numbers in C notation, bool 0/1/true/false, an\n"
    "enum by item text or value, a blob as Base64). The module runs in blocks\n"
    "of N samples (512). Every value an output sends is written as\n"
    "sample,pin,value to OUT.csv (standard output without --csv); the audio\n"
    "outputs go to OUT.wav as 32-bit float.\n"
    "\n"
    "Exit codes: 0 done, 1 the run failed, 2 wrong command line.\n";

// A type of its own lets runProbe add the usage text and return ExitUsage for these errors only.
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct Options
{
    std::string module;
    std::string input;
    // Kept in command-line order with repeats; the harness lets the last value for a pin win.
    std::vector<PinSetting> pins;
    int block = 512;
    std::string csv;
    std::string wav;
    bool help = false;
};

Options parseOptions(const std::vector<std::string>& args)
{
    Options o;
    bool haveModule = false;
    bool haveInput = false;
    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        // Returns at once, so later arguments go unchecked and --module and --in may be absent.
        if (a == "--help" || a == "-h")
        {
            o.help = true;
            return o;
        }
        const bool takesValue = a == "--module" || a == "--in" || a == "--pin" || a == "--block" ||
                                a == "--csv" || a == "--wav";
        if (!takesValue)
            throw UsageError("unknown option '" + a + "'");
        if (i + 1 >= args.size())
            throw UsageError("option " + a + " needs a value");
        // Taken whatever it looks like, so a value may start with a dash.
        const std::string& value = args[++i];
        if (a == "--module")
        {
            o.module = value;
            haveModule = true;
        }
        else if (a == "--in")
        {
            o.input = value;
            haveInput = true;
        }
        else if (a == "--pin")
        {
            // Only the first '=' separates, so Base64 padding survives: "Data=QUI=" gives the name
            // Data and the value "QUI=".
            const size_t equals = value.find('=');
            if (equals == std::string::npos || equals == 0)
                throw UsageError("--pin takes NAME=VALUE, not '" + value + "'");
            o.pins.push_back({value.substr(0, equals), value.substr(equals + 1)});
        }
        else if (a == "--block")
        {
            int n = 0;
            // from_chars accepts no blanks or plus sign. The pointer test refuses "512x", and the
            // error code catches a number too large for int.
            const auto r = std::from_chars(value.data(), value.data() + value.size(), n);
            if (r.ec != std::errc{} || r.ptr != value.data() + value.size() || n < 1 ||
                n > ProbeHarness::kMaxBlockSize)
                throw UsageError("--block takes a whole number from 1 to " +
                                 std::to_string(ProbeHarness::kMaxBlockSize) + ", not '" + value + "'");
            o.block = n;
        }
        else if (a == "--csv")
        {
            o.csv = value;
        }
        else
        {
            o.wav = value;
        }
    }
    // An empty value counts as missing too.
    if (!haveModule || o.module.empty())
        throw UsageError("--module is missing");
    if (!haveInput || o.input.empty())
        throw UsageError("--in is missing");
    return o;
}

WavFile readInput(const std::string& path)
{
    std::error_code error;
    // The error_code overload turns a missing path or a directory into this message instead of a
    // filesystem exception. Opening the file also shows whether it may be read.
    if (!std::filesystem::is_regular_file(toPath(path), error) || !std::ifstream(toPath(path), std::ios::binary))
        throw ProbeError("cannot open '" + path + "'");
    try
    {
        WavFile file(path, wav::kMaxChannels, 0);
        if (file.numChannels() < 1)
            throw ProbeError("'" + path + "' has no channels");
        return file;
    }
    catch (const ProbeError&)
    {
        // Passed on unchanged; the handler below would put a second "cannot read" prefix before
        // the message.
        throw;
    }
    catch (const std::exception& e)
    {
        throw ProbeError("cannot read '" + path + "': " + e.what());
    }
}

int run(const Options& o, std::ostream& out, std::ostream& err)
{
    const WavFile input = readInput(o.input);
    const double rate = input.sampleRate();
    // Written as a negated range so that NaN fails as well.
    if (!(rate >= 1.0 && rate <= 1.0e7))
        throw ProbeError("'" + o.input + "' has an unusable sample rate");

    ProbeSetup setup;
    setup.moduleId = WbUnicodeConversions::Utf8ToWstring(o.module.data(), o.module.size());
    setup.sampleRate = static_cast<float>(rate);
    setup.blockSize = o.block;
    setup.inputChannels = input.numChannels();
    setup.settings = o.pins;
    ProbeHarness probe(setup);

    const int channels = input.numChannels();
    // Only surplus channels are worth a note; with too few, the harness holds the remaining audio
    // inputs at their defaults.
    if (channels > probe.fedChannels())
        err << "vt-probe: '" << o.input << "' has " << channels << " channels; the module takes "
            << probe.fedChannels() << ", the others are not used\n";
    const auto outputCount = probe.audioOutputs().size();
    if (!o.wav.empty() && outputCount == 0)
        throw ProbeError("module '" + o.module + "' has no audio outputs to write to '" + o.wav + "'");

    // Opened after the harness is built, so an unknown module or a bad pin value does not truncate
    // an existing file.
    std::ofstream csvFile;
    if (!o.csv.empty())
    {
        csvFile.open(toPath(o.csv), std::ios::binary | std::ios::trunc);
        if (!csvFile)
            throw ProbeError("cannot write '" + o.csv + "'");
    }
    std::ostream& csv = o.csv.empty() ? out : csvFile;
    csv << "sample,pin,value\n";

    const int frames = input.numFrames();
    // Outputs lie one after another, not interleaved: with 1000 frames, output 1 starts at element
    // 1000.
    std::vector<float> audio(outputCount * static_cast<size_t>(frames));
    std::vector<const float*> in(static_cast<size_t>(channels));
    std::vector<float*> outs(outputCount);
    // Taking empties the harness's lists, so each change and message is written once.
    const auto writeChanges = [&] {
        for (const OutputChange& change : probe.takeChanges())
        {
            const PinInfo& pin = probe.pin(change.pin);
            csv << change.sample << ',' << csvField(pin.name) << ',' << csvField(formatValue(pin, change.bytes))
                << '\n';
        }
        for (const std::wstring& text : probe.takeMessages())
            err << "vt-probe: message from the module: " << FastUnicode::WStringToUtf8(text) << '\n';
    };

    for (int at = 0; at < frames; at += o.block)
    {
        const int n = std::min(o.block, frames - at);
        // The input is stored channel after channel too. With 1000 frames and block size 512, the
        // second block of channel 1 starts at 1000 + 512 = 1512 and is 488 frames long.
        for (int c = 0; c < channels; ++c)
            in[static_cast<size_t>(c)] = input.samples().data() + static_cast<size_t>(c) * frames + at;
        for (size_t j = 0; j < outputCount; ++j)
            outs[j] = audio.data() + j * static_cast<size_t>(frames) + at;
        probe.process(in.data(), outs.data(), n);
        writeChanges();
    }
    // With a file of no frames the loop never runs, and this call alone passes on what arose while
    // the graph opened.
    writeChanges();

    // Flushing brings out write errors that buffering would still hide from the test below.
    csv.flush();
    if (!csv)
        throw ProbeError(o.csv.empty() ? std::string("cannot write the CSV output") : "cannot write '" + o.csv + "'");

    if (!o.wav.empty())
    {
        try
        {
            // The samples are moved out, so audio must not be used after this.
            WavFile(static_cast<int32_t>(outputCount), rate, std::move(audio)).write(o.wav, 32);
        }
        catch (const std::exception& e)
        {
            throw ProbeError("cannot write '" + o.wav + "': " + e.what());
        }
    }
    return ExitDone;
}
} // namespace

std::string csvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    // Quotes inside are doubled: a field 5" wide becomes "5"" wide" with its outer quotes.
    for (const char c : text)
    {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

int runProbe(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    // As the engine shell processes: decaying filter states never go subnormal.
    const ScopedFlushToZero flushToZero;
    Options options;
    try
    {
        options = parseOptions(args);
    }
    catch (const UsageError& e)
    {
        err << "vt-probe: " << e.what() << "\n" << kUsage;
        return ExitUsage;
    }
    // Requested help goes to the normal output with code 0, unlike the usage text after an error.
    if (options.help)
    {
        out << kUsage;
        return ExitDone;
    }
    try
    {
        return run(options, out, err);
    }
    catch (const ProbeError& e)
    {
        err << "vt-probe: " << e.what() << '\n';
    }
    catch (const std::exception& e)
    {
        err << "vt-probe: " << e.what() << '\n';
    }
    return ExitFailed;
}
} // namespace vt_probe
