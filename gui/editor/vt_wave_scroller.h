#pragma once
// The scrolling waveform: the last few seconds of the input and output
// levels (envelopes around the centre line) and of the compressor's and the
// clipper's gain (areas hanging from the top). Each frame of the writer
// advances the traces by 3 units; the newest 96 units stay right of the
// visible area, so the irregular arrival of blobs never shows. The scroll
// speed is learned from the arrival of blobs and stepped on every display
// refresh. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// Collapses a trace into straight runs: only points that bend the run by
// more than 0.01 reach the output, each with the frames since the point
// before it.
class GraphOptimizer
{
public:
    using Output = std::function<void(float steps, float value)>;

    // Longest run kept before it is emitted anyway: a trace that nobody
    // paints (a hidden editor) costs no more per value than a shown one.
    static constexpr size_t maxRunLength = 256;

    explicit GraphOptimizer(Output output = {});

    // Message thread; never allocates (the run's storage is reserved).
    void add(float value);
    // Emits the run's last point when the run holds two or more, keeping
    // only that point: what a paint needs drawn up to the newest value.
    void flush();

    Output output;
    // x: frames since the run's first point; y: value.
    std::vector<juce::Point<float>> points;

private:
    void restartFrom(size_t first);
};

class VtWaveScroller : public juce::Component
{
public:
    struct Entry
    {
        float steps; // frames since the previous entry
        float value;
    };
    static constexpr int ringSize = 4096;
    static constexpr int hiddenUnits = 96;
    enum Trace
    {
        input,
        compressor,
        clipper,
        output
    };

    // Fill and line colour of each trace, two per trace in trace order.
    static const std::array<juce::Colour, 8> graphColors;

    VtWaveScroller();
    ~VtWaveScroller() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // One display refresh: steps the scroll, repaints every second refresh
    // once a rate is known. Called by the display; tests call it directly.
    void tick();
    // One "Scrolling Waveform" blob: block counter, floats per frame, then
    // the frames (input, compressor, clipper, output first in each).
    void addBlob(const void* data, int size);

    // The newest entry of a trace, `back` entries ago.
    Entry entry(int trace, int back) const;

    std::array<GraphOptimizer, 4> optimizers;
    std::array<std::vector<Entry>, 4> rings;
    std::array<int32_t, 4> heads{};
    std::array<juce::Path, 4> fillPaths;
    std::array<juce::Path, 4> linePaths;

    double step = 0.0;
    int64_t received = 0;
    int64_t drawnUpTo = 0;
    double scrollPos = 0.0;
    double rate = 0.0;
    int64_t ticksSinceBlob = 0;
    int32_t pathReach = 192;
    uint32_t tickCount = 0;
    bool offline = false;

private:
    void append(int trace, float steps, float value);
    void buildPaths();

    juce::VBlankAttachment display;
};
