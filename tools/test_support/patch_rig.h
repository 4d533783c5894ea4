#pragma once
// The embedded patch in the engine shell, as the plug-in runs it: built at a
// rate, parameters set by handle (one by one or from a factory preset),
// stereo rendered in host blocks, and every value the engine writes to an
// output parameter recorded with the sample at which it left.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/shell_services.h"
#include "runtime/synth_runtime.h"

namespace vt_test
{
// Handles of the plug-in's parameters.
namespace handle
{
inline constexpr int release = 837332475;
inline constexpr int lufs = 200603810;
inline constexpr int ceiling = 754212439;
inline constexpr int clipLimit = 223184164;
inline constexpr int loudness = 1386128269;
inline constexpr int truePeak = 1912976399;
inline constexpr int hardness = 2134455867;
inline constexpr int lufsReset = 660300672;
inline constexpr int contour = 1891074872;
inline constexpr int ai = 1345941483;
inline constexpr int bypass = 1868562756;
inline constexpr int adc = 306011854;
inline constexpr int unity = 1850850224;
inline constexpr int inPeakL = 1912404701;
inline constexpr int inPeakR = 1135102976;
inline constexpr int outPeakL = 1460466163;
inline constexpr int outPeakR = 2060800288;
inline constexpr int clipInL = 65270258;
inline constexpr int clipInR = 859258032;
inline constexpr int clipOutL = 2054244362;
inline constexpr int clipOutR = 64294236;
inline constexpr int resetClipInL = 1853403802;
inline constexpr int resetClipInR = 435996988;
inline constexpr int resetClipOutL = 1846693169;
inline constexpr int resetClipOutR = 1193908361;
inline constexpr int hold = 1944330894;
inline constexpr int grMeter = 400721088;
inline constexpr int grReadout = 1008968745;
inline constexpr int shortTermReadout = 1298400694;
inline constexpr int momentaryReadout = 1260956385;
inline constexpr int integratedReadout = 135835013;
inline constexpr int scrollingWaveform = 994642161;
inline constexpr int captureDataA = 1517343213;
inline constexpr int captureDataB = 582961447;
} // namespace handle

class PatchRig
{
public:
    struct Update
    {
        int handle;
        int64_t sample; // frames rendered before the block that sent it
        std::vector<unsigned char> value;
        float asFloat() const;
        bool asBool() const { return !value.empty() && value[0] != 0; }
    };

    explicit PatchRig(int sampleRate, int blockSize = 512, bool realtime = false);
    // Another patch text in place of the embedded one.
    PatchRig(int sampleRate, std::string patch, int blockSize = 512);
    ~PatchRig();

    // The embedded patch as plain text (descrambled when stored scrambled).
    static std::string embeddedPatch();

    bool built() const;
    int latency();
    int sampleRate() const { return sampleRate_; }

    // A value as the patch's parameter text; false for a handle the graph
    // does not hold.
    bool set(int handle, const std::string& value);
    bool set(int handle, double value);
    // Every parameter of the factory preset `name` (its resource
    // "<name>.xmlpreset"); false when there is no such preset.
    bool applyPreset(const std::string& name);
    // The patch's current value of a parameter, as text.
    std::string value(int handle);

    // Stereo interleaved in, the same length out.
    std::vector<float> render(const std::vector<float>& interleaved);
    // One host block of two channels, as the plug-in hands it over.
    void process(int frames, const float* const* inputs, float* const* outputs);

    std::vector<Update> updates; // recorded while recording is on
    bool recording = false;

private:
    class Services;
    int sampleRate_;
    int blockSize_;
    int64_t rendered_ = 0;
    std::unique_ptr<Services> services_;
    std::unique_ptr<SynthRuntime> shell_;
};
} // namespace vt_test
