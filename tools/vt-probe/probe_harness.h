#pragma once
// Runs one registered module on its own under a real ZvAudioMaster: a small
// container holds a feeder, the module and a collector. The feeder supplies
// every input of the module (audio channels handed in per block, constant
// audio, control values), the collector reads every output: value changes
// with their sample times, and the audio outputs block by block.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/direction.h"
#include "sdk/core/plug_data_type.h"

class ug_base;
class ZvAudioMaster;

namespace vt_probe
{
// A failure the probe reports; the text says what was wrong.
class ProbeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One plug of the module under test.
struct PinInfo
{
    int index = 0;
    std::string name; // UTF-8
    EDirection direction = DR_IN;
    EPlugDataType datatype = DT_NONE;
    std::wstring enumList;
    std::wstring defaultValue;
};

// A control input set by name; the value text is read by the pin's datatype.
struct PinSetting
{
    std::string name;
    std::string value;
};

// A value an output sent: its sample time from the start, the plug, and the
// value's bytes as the engine carries them.
struct OutputChange
{
    int64_t sample = 0;
    int pin = 0;
    std::string bytes;
};

// The bytes a control input carries for `text`, checked strictly by the
// pin's datatype: numbers in the "C" convention, bool as 0, 1, true or false,
// an enum by item text or by a value of its list, text as UTF-8, a blob as
// Base64. Throws ProbeError for anything else.
std::string valueBytes(const PinInfo& pin, const std::string& text);

// An output value as CSV field text: numbers in the "C" convention, texts as
// UTF-8, anything else as hexadecimal bytes.
std::string formatValue(const PinInfo& pin, const std::string& bytes);

struct ProbeSetup
{
    std::wstring moduleId;
    float sampleRate = 48000.0f;
    // Samples per engine block, the most one process call takes.
    int blockSize = 512;
    // Channels handed in per process call; they feed the first audio inputs
    // in pin order, and the other audio inputs get their pins' defaults.
    int inputChannels = 0;
    // These replace the pins' own defaults.
    std::vector<PinSetting> settings;
};

class ProbeHarness
{
public:
    static constexpr int kMaxBlockSize = 65536;

    // Builds the module registered under the id and opens the graph. Throws
    // ProbeError.
    explicit ProbeHarness(const ProbeSetup& setup);
    ~ProbeHarness();
    ProbeHarness(const ProbeHarness&) = delete;
    ProbeHarness& operator=(const ProbeHarness&) = delete;

    const std::vector<PinInfo>& pins() const { return pins_; }
    // Plug indices of the audio inputs and outputs, in pin order.
    const std::vector<int>& audioInputs() const { return audioInputs_; }
    const std::vector<int>& audioOutputs() const { return audioOutputs_; }
    const PinInfo& pin(int index) const { return pins_.at(static_cast<size_t>(index)); }

    // The audio inputs fed by the channels handed in.
    int fedChannels() const { return fedChannels_; }

    // Runs `frames` samples (at most the block size): inputs[i] feeds the
    // i-th fed audio input, outputs[j] receives the j-th audio output.
    void process(const float* const* inputs, float* const* outputs, int frames);

    // The output values sent since the last call, in time order.
    std::vector<OutputChange> takeChanges();
    // Message texts the module sent toward the GUI since the last call.
    std::vector<std::wstring> takeMessages();

    ug_base* module() const { return module_; }
    ZvAudioMaster& master();
    int blockSize() const { return blockSize_; }

private:
    struct Graph;
    std::unique_ptr<Graph> graph_;
    ug_base* module_ = nullptr;
    std::vector<PinInfo> pins_;
    std::vector<int> audioInputs_;
    std::vector<int> audioOutputs_;
    int blockSize_ = 0;
    int fedChannels_ = 0;
};
} // namespace vt_probe
