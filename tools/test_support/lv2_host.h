#pragma once
// A small LV2 host on lilv, as much of one as a DAW gives a mastering
// plug-in: a URID map, the options interface with the block lengths and the
// sample rate, a bounded block length, control ports by symbol and
// parameters published as patch:writable properties, which it sets with
// patch:Set messages on the control atom port, as hosts do for plug-ins that
// have no control ports (JUCE's wrapper among them).
//
// Threads: a world may be used from several threads at once, and
// instantiate() on several threads makes instances at the same time, as LV2
// allows and hosts that load a session in parallel do: lilv is asked only
// under the world's lock, the plug-in's own instantiate() is called outside
// it. An instance is used by one thread at a time. Construction,
// instantiate(), set() and sentValues() allocate; Lv2Instance::run() does not.

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace vt_test
{
// URIs to numbers, for the plug-ins and for the host's own messages. Any
// thread (LV2 lets a plug-in map on any thread but the audio one).
class UridMap
{
public:
    UridMap();
    UridMap(const UridMap&) = delete;
    UridMap& operator=(const UridMap&) = delete;
    LV2_URID map(const char* uri);
    const char* unmap(LV2_URID urid) const;
    LV2_URID_Map* mapFeature() { return &map_; }
    LV2_URID_Unmap* unmapFeature() { return &unmap_; }

private:
    mutable std::mutex lock_;
    std::unordered_map<std::string, LV2_URID> ids_;
    std::deque<std::string> uris_; // index = urid - 1; a deque keeps unmapped texts in place
    LV2_URID_Map map_{};
    LV2_URID_Unmap unmap_{};
};

// One setting: a control input port's symbol, or a writable parameter's
// label (or the tail of its URI), with its value in the port's or the
// parameter's own units.
struct Setting
{
    std::string name;
    float value = 0.0f;
};

// A parameter value the plug-in announced with a patch:Set on its atom
// output: the property's URI and the value.
struct SentValue
{
    std::string property;
    float value = 0.0f;
};

// A writable parameter as the plug-in's description gives it, as a host's
// generic controls read it: its URI, label, range and scale points (label
// and value, in the order given).
struct ParameterDescription
{
    std::string uri;
    std::string label;
    float minimum = 0.0f;
    float maximum = 1.0f;
    std::vector<std::pair<std::string, float>> scalePoints;
};

class Lv2World;

// An instantiated, activated plug-in with stereo (or mono) audio in and out.
class Lv2Instance
{
public:
    // Deactivates it when active, then frees it.
    ~Lv2Instance();
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    int audioInputs() const { return static_cast<int>(audioIn_.size()); }
    int audioOutputs() const { return static_cast<int>(audioOut_.size()); }
    // Processes `frames` (at most the block length it was made for); input
    // channel c reads in[min(c, channels - 1)]. Never allocates.
    void run(const float* const* in, int inChannels, float* const* out, int outChannels, int frames);
    // The latency the plug-in reports on its latency port, or -1.
    int reportedLatency() const;
    // Applies the settings as instantiate() does: control ports at once,
    // parameters with the next run; false with `error` set, and nothing
    // changed, when one names neither.
    bool set(const std::vector<Setting>& settings, std::string& error);
    // The LV2 activate() and deactivate(); instantiate() activates.
    void activate();
    void deactivate();
    // The patch:Set messages the plug-in wrote in the last run, in order.
    std::vector<SentValue> sentValues() const;

private:
    friend class Lv2World;
    struct Layout;
    Lv2Instance() = default;

    std::shared_ptr<const Layout> layout_;
    UridMap* urids_ = nullptr;
    const LV2_Descriptor* descriptor_ = nullptr;
    LV2_Handle handle_ = nullptr;
    bool active_ = false;
    // The options and features the instance was made with; they outlive it.
    int32_t minBlock_ = 1, maxBlock_ = 0, nominalBlock_ = 0, sequenceSize_ = 0;
    float sampleRate_ = 0.0f;
    std::vector<LV2_Options_Option> options_;
    std::vector<LV2_Feature> features_;
    std::vector<const LV2_Feature*> featureList_;

    std::vector<uint32_t> audioIn_, audioOut_;
    std::vector<float> controls_;          // one per port; unused for non-control ports
    std::vector<uint32_t> atomIn_, atomOut_;
    std::vector<std::vector<uint8_t>> atomBuffers_; // per atom port, in the order atomIn_, atomOut_
    std::vector<float> scratch_;            // inputs beyond the caller's channels, unconnected outputs
    int latencyPort_ = -1;
    std::vector<uint8_t> pendingMessages_;  // a forged sequence for the next run, empty when none
    uint32_t sequenceType_ = 0;
};

// The plug-ins LV2_PATH leads to, and what a host gives them. Any thread.
class Lv2World
{
public:
    // The plug-ins of LV2_PATH, or of the folders in `path` (as LV2_PATH
    // names them) when it is not empty.
    explicit Lv2World(const std::string& path = {});
    ~Lv2World();
    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    // The URI of the first plug-in whose name or URI contains `text`, or empty.
    std::string findPlugin(const std::string& text) const;
    bool hasPlugin(const std::string& uri) const;
    // Loads the plug-in's data now, so that a later instantiate() times only
    // what a host times: loading the binary and making the instance.
    void prepare(const std::string& uri);
    // Loads the plug-in's binary and keeps it loaded for the rest of the
    // process, so that instantiate() then times making the instance alone;
    // false when it cannot.
    bool loadBinary(const std::string& uri, std::string& error);
    // The plug-in's writable parameters; none when there is no such plug-in.
    std::vector<ParameterDescription> parameters(const std::string& uri) const;

    // Instantiates and activates the plug-in at `sampleRate` for blocks of at
    // most `maxBlock` frames, applies `settings` (control ports at once,
    // parameters with the first run) and returns it; null with `error` set
    // when it cannot.
    std::unique_ptr<Lv2Instance> instantiate(const std::string& uri, double sampleRate, int maxBlock,
                                             const std::vector<Setting>& settings, std::string& error);

private:
    // The plug-in's ports, parameters and binary, read once; null with
    // `error` set when it cannot be. Under the lock.
    std::shared_ptr<const Lv2Instance::Layout> layoutOf(const std::string& uri, std::string& error);

    mutable std::mutex lock_;
    LilvWorld* world_ = nullptr;
    UridMap urids_;
    std::map<std::string, std::shared_ptr<const Lv2Instance::Layout>> layouts_;
};
} // namespace vt_test
