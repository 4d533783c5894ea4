#pragma once
// A small LV2 host on lilv, as much of one as a DAW gives a mastering
// plug-in: a URID map, the options interface with the block lengths and the
// sample rate, a bounded block length, control ports by symbol and
// parameters published as patch:writable properties, which it sets with
// patch:Set messages on the control atom port, as hosts do for plug-ins that
// have no control ports (JUCE's wrapper among them).
//
// Everything here runs on one thread. Construction, instantiate() and
// setting values allocate; Lv2Instance::run() does not.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace peer_cpu
{
// URIs to numbers, for the plug-ins and for the host's own messages.
class UridMap
{
public:
    UridMap();
    LV2_URID map(const char* uri);
    const char* unmap(LV2_URID urid) const;
    LV2_URID_Map* mapFeature() { return &map_; }
    LV2_URID_Unmap* unmapFeature() { return &unmap_; }

private:
    std::unordered_map<std::string, LV2_URID> ids_;
    std::vector<std::string> uris_; // index = urid - 1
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

class Lv2World;

// An instantiated, activated plug-in with stereo (or mono) audio in and out.
class Lv2Instance
{
public:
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

private:
    friend class Lv2World;
    Lv2Instance() = default;

    LilvInstance* instance_ = nullptr;
    std::vector<uint32_t> audioIn_, audioOut_;
    std::vector<float> controls_;          // one per port; unused for non-control ports
    std::vector<uint32_t> atomIn_, atomOut_;
    std::vector<std::vector<uint8_t>> atomBuffers_; // per atom port, in the order atomIn_, atomOut_
    std::vector<float> scratch_;            // inputs beyond the caller's channels, unconnected outputs
    int latencyPort_ = -1;
    std::vector<uint8_t> pendingMessages_;  // a forged sequence for the next run, empty when none
    int maxBlock_ = 0;
    uint32_t sequenceType_ = 0;
};

// The plug-ins LV2_PATH leads to, and what a host gives them.
class Lv2World
{
public:
    Lv2World();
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

    // Instantiates and activates the plug-in at `sampleRate` for blocks of at
    // most `maxBlock` frames, applies `settings` (control ports at once,
    // parameters with the first run) and returns it; null with `error` set
    // when it cannot.
    std::unique_ptr<Lv2Instance> instantiate(const std::string& uri, double sampleRate, int maxBlock,
                                             const std::vector<Setting>& settings, std::string& error);

private:
    struct Property
    {
        std::string uri;
        std::string label;
    };
    std::vector<Property> writableProperties(const LilvPlugin* plugin) const;
    void forgeSets(Lv2Instance& instance, const std::vector<std::pair<LV2_URID, float>>& sets);

    LilvWorld* world_ = nullptr;
    UridMap urids_;
    std::vector<LV2_Options_Option> options_;
    int32_t minBlock_ = 1, maxBlock_ = 0, nominalBlock_ = 0, sequenceSize_ = 0;
    float sampleRate_ = 0.0f;
};
} // namespace peer_cpu
