/*
 * Turns the command-line arguments into one render. runRender parses them, then answers a help or
 * list request or calls render, which sets up the processor, resolves preset and parameters before
 * it creates the writer, and feeds the input through in blocks. The loop drops the plug-in's
 * latency from the front and adds silence at the end until the output has the input's frame count.
 * On a regular tick ModuleReports drains the controller's queue and GainReductionWatch takes a
 * sample. Results go to out, progress and warnings to err, and failures travel as exceptions to
 * runRender.
 */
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
#include "sdk/wav/riff_reader.h"
#include "tools/audio/measurement.h"
#include "tools/audio/wav_stream.h"
#include "tools/parameter_values/settings_lookup.h"

namespace vt_render
{
namespace
{
// Thrown as the error text when the arguments don't name exactly two files.
constexpr const char* kUsage =
    "usage: vt-render IN.wav OUT.wav [--preset NAME] [--param NAME=VALUE ...] [--patch FILE.xml] [--block N] "
    "[--realtime] [--bits 8|16|24|32|32f|64f] [--no-dither]";
// Printed as it stands. The limits, defaults and formats it names are plain text here, so a change
// to kMaxBlock, the --bits table or the option defaults has to be repeated in it and in kUsage.
constexpr const char* kHelp = R"(usage: vt-render IN.wav OUT.wav [options]
       vt-render --list-presets | --list-params | --help

Renders a WAV file through Volumetra, as a DAW's offline bounce does: the
plug-in's latency is compensated, so the output is aligned with the input and
as long; then prints the input file's and the output file's loudness and true
peak, the gain reduction and the speed.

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
  --realtime          render in the host's real-time mode instead of offline:
                      modules then go on without waiting for the file and
                      table work they start (a waveshaper's curve, a wave
                      player's file), as they must in a live host, so what
                      that work decides can come later and differ from run
                      to run; offline (the default, --offline) every render
                      of the same input and settings is the same
  --bits 8|16|24|32|32f|64f
                      the output's format: PCM of 8, 16, 24 or 32 bits, or
                      float of 32 or 64 bits (the input's format)
  --no-dither         no dither of 8- and 16-bit output: by default each
                      sample is dithered (TPDF of +-1 step, the plug-in's own
                      dither, at the output's depth) before it is rounded to
                      it; a sample already on that grid is written as it is,
                      so silence stays silent and Bypass gives a file of that
                      depth back bit for bit. 24 and 32 bits are rounded
                      (the plug-in's ADC dithers at 24 bits), float is
                      written as it is
  --list-presets      the factory and user presets, and where each comes from
  --list-params       the host parameters, their ranges, units and value texts
  --help              this text

The input is a WAV file (RIFF/WAVE: PCM of 8, 16, 24 or 32 bits, or float of
32 or 64 bits), mono or stereo, at any rate from 1 Hz to 768 kHz. The
readouts describe the files' samples: the output's are what was written,
dithered, rounded and clipped; samples beyond the full scale of a PCM output
are clipped to it, with a warning that counts them. The output is written
under a temporary name beside it and moved into place when the render is
complete (an interrupted render, Ctrl-C or SIGTERM included, leaves nothing
behind); it may not be the input, only a regular file the user may write is
replaced, and the new file keeps the old one's permissions (and owner and
group, where the user may give them).
)";
constexpr int kMaxBlock = 8192;
// The controller's tick: readouts reach it about as often as in a host.
constexpr double kTickSeconds = 0.033;
// Files this long or longer show their progress on a terminal.
constexpr double kProgressFromSeconds = 5.0;

// The text is meant for the user: runRender prints it after "vt-render: ". The type is local to
// this file, so an outside caller of parseRenderArguments can only catch it as std::runtime_error
// or a base of that.
class RenderError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

int parseBlock(const std::string& text)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // strtol stops at the first character it can't use, so "512x" leaves *end at 'x' and is
    // refused. A number too large for a long comes back as LONG_MAX and fails the upper limit, so
    // the cast below can't cut anything off.
    if (text.empty() || *end != '\0' || v < 1 || v > kMaxBlock)
        throw RenderError("block size '" + text + "' is not a number from 1 to " + std::to_string(kMaxBlock));
    return static_cast<int>(v);
}

std::string readPatch(const std::string& path)
{
    // Cleared first because a stream that fails to open need not set errno; a value left by an
    // earlier call would otherwise be printed as the reason.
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
    // The handle is looked up once, by name. Without such a parameter it stays -1, found() is
    // false, and neither this constructor nor the destructor touches the controller's
    // registration.
    GainReductionWatch(ZvJuceController& controller) : controller_(controller)
    {
        for (const auto& p : controller.parameters)
            if (p->name == L"GR Readout")
                handle_ = p->handle;
        if (found())
            controller_.RegisterGui2(this);
    }
    // The controller must still exist here. In render the watch is declared after the processor,
    // so it is destroyed first.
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
        // This averages over ticks, not over updates: a value stays in latest_ and counts again
        // until a new one arrives. Ticks that see 2, 2 and 5 give an average of 3; before the
        // first update a tick counts 0.
        sum_ += latest_;
        ++samples_;
    }
    double largest() const { return largest_; }
    // With no tick taken, as can happen with a very short file, the average is 0 instead of 0/0.
    double average() const { return samples_ > 0 ? sum_ / static_cast<double>(samples_) : 0.0; }

    int32_t setParameter(int32_t handle, ParameterFieldType field, int32_t, int32_t size, const void* data) override
    {
        // Updates of other parameters and of other fields are ignored, and the size has to be that
        // of a float before the bytes are copied as one.
        if (handle != handle_ || field != zmpi::Field::Value || size != static_cast<int32_t>(sizeof(float)) || !data)
            return 0;
        float value = 0.0f;
        std::memcpy(&value, data, sizeof value);
        // A single NaN or infinity would stay in sum_ for the rest of the render, so such a value
        // is dropped and the last finite one stays in effect. largest_ starts at 0, so negative
        // values never show in it.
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
    // The counts are fixed because the object lives on render's stack: its scope ends it, not a
    // release.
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
    // Infinity gets a fixed spelling; other values are rounded, so -14.256 becomes "-14.26".
    if (std::isinf(db))
        return db < 0 ? "-inf" : "inf";
    std::ostringstream s;
    s << std::fixed << std::setprecision(2) << db;
    return s.str();
}

void printTable(std::ostream& out, const vt_measure::Readout& in, const vt_measure::Readout& rendered)
{
    // Pointers to members let one loop read the same field from both readouts. The longest label
    // has 21 characters and the column 22, so a longer one needs a wider column here and in the
    // heading.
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

// A one-line bar that redraws itself after a carriage return. last_ holds the percentage on
// screen, or -1 when there is none, so the terminal is written to only when the number changes.
class Progress
{
public:
    Progress(std::ostream& err, bool shown) : err_(err), shown_(shown) {}
    // This also runs when an exception leaves render, so the bar is ended before runRender prints
    // the error.
    ~Progress() { end(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    void show(int64_t done, int64_t total)
    {
        // Multiplying before dividing keeps the fraction: 3 of 8 gives 37, drawn as 7 '#' and 13
        // '.'. done must not exceed total, or the count of dots could go below zero.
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
        // Marks the bar as gone, so the destructor's later call prints nothing.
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

// What is wrong with a format the readers refuse, in a sentence of the
// tool's own after their text; empty when the file does not say.
std::string formatProblem(const MYWAVEFORMATEX& f)
{
    const auto n = [](int v) { return std::to_string(v); };
    if (f.formatTag == wav::kFormatExtensible)
        return "Its extensible header names a sub-format other than PCM and float.";
    if (f.formatTag != wav::kFormatPcm && f.formatTag != wav::kFormatFloat)
        return "Its format tag is " + n(f.formatTag) + "; PCM (1) and float (3) are read.";
    if (wav::sampleKind(f) == wav::SampleKind::Unsupported)
        return f.formatTag == wav::kFormatFloat
                   ? "Its samples are float of " + n(f.bitsPerSample) + " bits; float is read at 32 or 64 bits."
                   : "Its samples are PCM of " + n(f.bitsPerSample) + " bits; PCM is read at 8, 16, 24 or 32 bits.";
    if (f.channels < 1 || f.channels > wav::kMaxChannels)
        return "Its header gives " + n(f.channels) + " channels; 1 to " + n(wav::kMaxChannels) + " are read.";
    // For example, 2 channels of 24 bits take 2 * 3 = 6 bytes; a header that gives 8 is reported
    // with both numbers.
    const int frame = f.channels * (f.bitsPerSample / 8);
    if (f.blockAlign != frame)
        return "Its header gives a frame of " + n(f.blockAlign) + " bytes, where " + n(f.channels) + " channel" +
               (f.channels == 1 ? "" : "s") + " of " + n(f.bitsPerSample) + " bits take " + n(frame) + ".";
    return {};
}

// Opens the file a second time, because the reader that refused it threw from its constructor and
// left nothing to ask. The first "fmt " chunk decides. Without one, or when reading it throws, the
// result is empty and the caller shows the reader's text alone.
std::string formatProblemOf(const std::string& path)
{
    std::ifstream in(toPath(path), std::ios::binary);
    try
    {
        wav::RiffReader riff(in);
        for (wav::RiffChunk chunk; riff.next(chunk);)
            if (chunkIdEquals(chunk.id, "fmt "))
                return formatProblem(riff.readFormat(chunk));
    }
    catch (const std::runtime_error&)
    {
        // The reader's own text says it.
    }
    return {};
}

// The engine's messages toward the editor, taken from the controller's
// queue as the editor's tick takes them: what the patch's modules report
// (their name first) is kept, everything else goes to the controller.
class ModuleReports : public zmpi::hosting::interThreadQueUser
{
public:
    explicit ModuleReports(ZvJuceController& controller) : controller_(controller) {}

    // Passes this object as the queue's user in place of the controller, so each message polled
    // comes to onQueMessageReady below.
    void service() { controller_.queueToGui.pollMessage(this); }
    const std::vector<std::string>& texts() const { return texts_; }

    bool onQueMessageReady(int handle, int msgId, zmpi::hosting::my_input_stream& stream) override
    {
        // The controller has to be given these, since a message taken from the queue here won't
        // reach it any other way.
        if (msgId != id_to_long("mbox"))
            return controller_.onQueMessageReady(handle, msgId, stream);
        std::wstring text;
        stream >> text;
        // A module that says the same again is told once; a patch that
        // says ever new things is cut short.
        const std::string line = WStringToUtf8(text);
        if (line.empty() || std::find(texts_.begin(), texts_.end(), line) != texts_.end())
            return true;
        // The cap bounds both the memory and the linear search above; past it a line is only
        // counted.
        if (texts_.size() < kMostReports)
            texts_.push_back(line);
        else
            ++more_;
        return true;
    }
    // Distinct reports beyond those kept.
    int64_t more() const { return more_; }

private:
    static constexpr size_t kMostReports = 20;
    ZvJuceController& controller_;
    std::vector<std::string> texts_;
    int64_t more_ = 0;
};

// Finds a parameter by its host name and reads its normalised value, with the upper half of the
// range as on. An unknown name counts as off.
bool isOn(juce::AudioProcessor& processor, const char* name)
{
    for (auto* p : processor.getParameters())
        if (p->getName(256) == name)
            return p->getValue() >= 0.5f;
    return false;
}

const char* formatName(wav::SampleKind kind)
{
    switch (kind)
    {
    case wav::SampleKind::Pcm8: return "8-bit";
    case wav::SampleKind::Pcm16: return "16-bit";
    case wav::SampleKind::Pcm24: return "24-bit";
    case wav::SampleKind::Pcm32: return "32-bit";
    case wav::SampleKind::Float32: return "32-bit float";
    case wav::SampleKind::Float64: return "64-bit float";
    default: return "unknown";
    }
}

// Returns 0 or throws. The steps are ordered so that bad input, names and values are refused
// before the output is opened, and the output before any audio is processed.
int render(const RenderOptions& o, std::ostream& out, std::ostream& err, bool showProgress)
{
    // A pointer, so that the reader can be built inside the try block and still be used after it.
    std::unique_ptr<WavStreamReader> in;
    try
    {
        in = std::make_unique<WavStreamReader>(o.input);
    }
    catch (const std::runtime_error& e)
    {
        const std::string problem = formatProblemOf(o.input);
        throw RenderError("cannot read '" + o.input + "': " + e.what() + (problem.empty() ? "" : " " + problem));
    }
    const int64_t frames = in->frames();
    const double rate = in->sampleRate();
    // The loop below would never run for an empty input, leaving nothing to write or measure.
    if (frames == 0)
        throw RenderError("'" + o.input + "' holds no audio");
    const int channels = in->channels();
    if (channels != 1 && channels != 2)
        throw RenderError("'" + o.input + "' has " + std::to_string(channels) + " channels; the plug-in takes 1 or 2");
    checkOutputIsNotInput(o.input, o.output);
    // Only a warning: frames is what the file really holds. With 96000 frames at 48 kHz and 480000
    // declared, it says 2.00 s of the 10.00 s.
    if (in->truncated())
        err << "vt-render: warning: '" << o.input << "' ends after " << std::fixed << std::setprecision(2)
            << static_cast<double>(frames) / rate << " s of the " << static_cast<double>(in->declaredFrames()) / rate
            << " s its header declares; the render has the length it holds\n";

    SynthRuntime::PatchSource patch;
    // The file is read once, here, so an unreadable one fails before the processor is built. The
    // lambda owns the text and returns a copy at each call.
    if (!o.patchFile.empty())
        patch = [text = readPatch(o.patchFile)] { return text; };

    // The same object the plug-in's wrappers host.
    const juce::ScopedJuceInitialiser_GUI juce;
    // The juce initialiser has to outlive the processor; being declared before it, it is destroyed
    // after it.
    VolumetraProcessor processor(patch);
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    processor.setBusesLayout(layout);
    processor.setNonRealtime(!o.realtime);
    processor.setRateAndBufferSizeDetails(rate, o.blockSize);

    // Refusals come before anything runs.
    std::vector<ParameterSetting> settings;
    // Only resolved here, so that a wrong name or value stops the run early; they are applied
    // after the preset.
    for (const auto& [name, value] : o.parameters)
        settings.push_back(parameterSetting(processor, name, value));
    std::optional<PresetChoice> preset;
    if (!o.preset.empty())
        preset = findPreset(processor.controller(), o.preset);
    // Unsupported in the options stands for "no --bits given", and the input's own format is then
    // kept.
    const wav::SampleKind format = o.format != wav::SampleKind::Unsupported ? o.format : in->sampleKind();
    const bool dither = o.dither && dithersByDefault(format);
    // Created only after the settings and the preset were found, so a misspelt name never gets as
    // far as the output. It is told the frame count in advance, and the loop below delivers
    // exactly that many.
    WavStreamWriter writer(o.output, channels, in->sampleRate(), format, frames, dither);

    processor.prepareToPlay(rate, o.blockSize);
    // Can only be asked after prepareToPlay.
    if (processor.engine().buildFailed() || !processor.engine().audioMaster())
        throw RenderError((o.patchFile.empty() ? std::string("the embedded patch") : "the patch '" + o.patchFile + "'") +
                          " builds no playable graph: " + processor.engine().buildError());
    ModuleReports reports(processor.controller());
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> none(channels, 0);
    if (preset)
    {
        applyPreset(processor, *preset);
        // An empty block lets the engine take the preset before the
        // parameters, which then change it as a host would.
        processor.processBlock(none, midi);
    }
    // Applied in command-line order, so when a parameter is given twice the last value holds.
    for (const auto& s : settings)
        s.parameter->setValueNotifyingHost(s.normalised);
    // And one for the parameters, so that the latency read next is theirs.
    processor.processBlock(none, midi);
    GainReductionWatch reduction(processor.controller());
    // Bypassed, the file holds the input: whatever the chain would take off
    // is not in it.
    const bool bypassed = isOn(processor, "Bypass");

    // What a DAW's bounce drops and appends: the first `latency` frames of
    // output come before the input's first one, and the last input frame
    // comes out `latency` frames after the input ends.
    const int64_t latency = std::max(0, processor.getLatencySamples());
    vt_measure::ReadoutMeter inputMeter(channels, rate), outputMeter(channels, rate);
    const int block = o.blockSize;
    // The reader, the writer and the meters take interleaved samples, the plug-in one array per
    // channel. This one buffer carries the input into a block and the output back out of it.
    std::vector<float> interleaved(static_cast<size_t>(block) * static_cast<size_t>(channels));
    juce::AudioBuffer<float> buffer(channels, block);
    // At 44.1 kHz this is 1455 frames. Very low rates would give 0, hence the lower limit of 1.
    const auto tickFrames = std::max<int64_t>(1, static_cast<int64_t>(rate * kTickSeconds));
    // fed counts every frame given to the plug-in, tail included; written counts those kept for
    // the file. They differ by the latency dropped and by what is cut off at the end.
    int64_t sinceTick = 0, fed = 0, written = 0;
    // Time spent outside the plug-in on reading, metering and writing, shown as a share in the
    // last line of the summary.
    double own = 0.0;
    Progress progress(err, showProgress && static_cast<double>(frames) / rate >= kProgressFromSeconds);
    const auto started = Clock::now();
    while (written < frames)
    {
        auto at = Clock::now();
        int n = in->read(interleaved.data(), block);
        // Only real input is metered; the silence of the tail would otherwise change the input's
        // readings.
        if (n > 0)
            inputMeter.add(interleaved.data(), n);
        else
        {
            // The tail: silence until the last input frame is out.
            n = block;
            // The buffer still holds the previous block's output, which would be fed back into the
            // plug-in without this.
            std::fill(interleaved.begin(), interleaved.end(), 0.0f);
        }
        // The last read can be shorter than a block. The final argument avoids a reallocation, and
        // the old contents needn't be kept because the loop below overwrites every sample.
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
        // With a latency of 700 and blocks of 512, the first block is skipped whole and the second
        // loses 188 frames. From then on latency - fed is negative and is clamped to 0.
        const int skip = static_cast<int>(std::clamp<int64_t>(latency - fed, 0, n));
        // The second limit ends the tail: if 812 of 1000 frames are written, a full block adds
        // only 188.
        const int keep = static_cast<int>(std::min<int64_t>(n - skip, frames - written));
        for (int c = 0; c < channels; ++c)
        {
            const float* from = buffer.getReadPointer(c) + skip;
            for (int f = 0; f < keep; ++f)
                interleaved[static_cast<size_t>(f * channels + c)] = from[f];
        }
        // The readout measures the file: what the writer made of the block.
        outputMeter.add(writer.write(interleaved.data(), keep), keep);
        // Counts the whole block, not just the frames kept, since the next skip depends on what
        // the plug-in has been given.
        fed += n;
        written += keep;
        own += secondsSince(at);

        // Ticks fall on block ends and the excess is dropped: at 44.1 kHz with blocks of 512 one
        // comes every third block, after 1536 frames. The queue is serviced before the sample, so
        // whatever the controller passes on then already counts.
        if ((sinceTick += n) >= tickFrames)
        {
            sinceTick = 0;
            reports.service();
            reduction.sample();
        }
        progress.show(written, frames);
    }
    const auto finishing = Clock::now();
    // Reached only when all frames are written; an exception in the loop leaves render without it.
    writer.finish();
    const vt_measure::Readout inputReadout = inputMeter.result();
    const vt_measure::Readout outputReadout = outputMeter.result();
    own += secondsSince(finishing);
    const double seconds = secondsSince(started);
    // The bar and the warnings share err, so it has to end before the first of them.
    progress.end();
    // Picks up what the modules reported after the last tick.
    reports.service();
    // The frames to skip were fixed before the loop, so a later change can only be reported.
    if (const int now = processor.getLatencySamples(); now != latency)
        err << "vt-render: warning: the plug-in's latency changed from " << latency << " to " << now
            << " samples during the render; the output is aligned for " << latency << "\n";
    for (const std::string& text : reports.texts())
    {
        // The engine puts the module's name and " : " before its text.
        const auto colon = text.find(" : ");
        // "Player : no file" is split into the name 'Player' and the text "no file"; the 3 is the
        // length of the separator. A text without one is printed whole.
        if (colon == std::string::npos)
            err << "vt-render: warning: a module of the patch reports: " << text << "\n";
        else
            err << "vt-render: warning: the patch's module '" << text.substr(0, colon)
                << "' reports: " << text.substr(colon + 3) << "\n";
    }
    if (reports.more() > 0)
        err << "vt-render: warning: and " << reports.more() << " more reports of the patch's modules\n";
    if (const int64_t clipped = writer.clippedSamples(); clipped > 0)
        err << "vt-render: warning: " << clipped << " sample" << (clipped == 1 ? " lay" : "s lay")
            << " beyond full scale and " << (clipped == 1 ? "was" : "were") << " clipped to it in the "
            << formatName(format) << " file (--bits 32f keeps them)\n";

    if (preset)
    {
        out << "preset: " << preset->name << " (" << preset->source << ")\n";
        if (!preset->note.empty())
            out << "  " << preset->note << "\n";
    }
    out << "latency: " << latency << " samples (" << std::fixed << std::setprecision(1)
        << 1000.0 * static_cast<double>(latency) / rate << " ms), compensated\n";
    printTable(out, inputReadout, outputReadout);
    // Without a "GR Readout" parameter neither line is printed.
    if (reduction.found() && bypassed)
        out << "gain reduction (dB): max 0.00, average 0.00 (bypassed)\n";
    else if (reduction.found())
        out << "gain reduction (dB): max " << level(reduction.largest()) << ", average " << level(reduction.average())
            << "\n";
    // 60 s of audio rendered in 3 s gives 20.0x, and 0.6 s of that spent in own gives 20%.
    const double audio = static_cast<double>(frames) / rate;
    out << "speed: " << std::fixed << std::setprecision(1) << (seconds > 0 ? audio / seconds : 0.0)
        << "x real time (reading, measuring and writing: " << std::setprecision(0)
        << (seconds > 0 ? 100.0 * own / seconds : 0.0) << "% of it)\n";
    return 0;
}
} // namespace

// Reads all arguments before it acts on any, so an unknown option is an error even beside --help.
// When an option is repeated the last one counts, except --param, which collects. A lone "-" is
// taken as a file name.
RenderOptions parseRenderArguments(const std::vector<std::string>& args)
{
    RenderOptions o;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        // Moves i on, so the loop doesn't see the value as an argument of its own. The next
        // argument is taken whatever it looks like, even if it starts with '-'.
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
            // The first '=' splits, so "A=b=c" sets A to "b=c". An empty name is refused here; an
            // empty value is passed on.
            const auto eq = p.find('=');
            if (eq == std::string::npos || eq == 0)
                throw RenderError("--param '" + p + "' is not NAME=VALUE");
            o.parameters.emplace_back(p.substr(0, eq), p.substr(eq + 1));
        }
        else if (a == "--block")
            o.blockSize = parseBlock(value());
        else if (a == "--offline")
            o.realtime = false;
        else if (a == "--realtime")
            o.realtime = true;
        else if (a == "--no-dither")
            o.dither = false;
        else if (a == "--bits")
        {
            const std::string& b = value();
            const std::pair<const char*, wav::SampleKind> formats[] = {
                {"8", wav::SampleKind::Pcm8},         {"16", wav::SampleKind::Pcm16},
                {"24", wav::SampleKind::Pcm24},       {"32", wav::SampleKind::Pcm32},
                {"32f", wav::SampleKind::Float32},    {"64f", wav::SampleKind::Float64}};
            const auto found = std::find_if(std::begin(formats), std::end(formats),
                                            [&](const auto& f) { return b == f.first; });
            if (found == std::end(formats))
                throw RenderError("--bits '" + b + "' is none of 8, 16, 24, 32, 32f and 64f");
            o.format = found->second;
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
    // These requests need no files, so they return before the files are counted.
    if (o.help || o.listPresets || o.listParameters)
        return o;
    if (positional.size() != 2)
        throw RenderError(kUsage);
    o.input = positional[0];
    o.output = positional[1];
    return o;
}

// The one place where exceptions become an exit status: 0 for success, 1 with the text on err.
// Help wins over the lists, and when both lists are asked for, the presets come first.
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
            // Listing needs a processor for its controller and parameters, but it is never
            // prepared and processes no audio.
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
