/*
 * Draws four scrolling traces, two levels mirrored about the centre and two gains hanging from the
 * top edge. Incoming blobs feed each trace's optimizer, which merges nearly straight runs and
 * writes the remaining points to that trace's ring. Paint turns the rings into paths when new data
 * has arrived and otherwise only shifts the existing ones. The display tick advances scrollPos,
 * which counts in the same units as received, three for each value on the x axis; the difference
 * between the two places the paths.
 */
#include "gui/editor/vt_wave_scroller.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

GraphOptimizer::GraphOptimizer(Output output_) : output(std::move(output_))
{
    // A straight run is flushed once it holds maxRunLength + 1 points, so this capacity is enough.
    points.reserve(maxRunLength + 1);
}

void GraphOptimizer::add(float value)
{
    // The very first value goes out at once with zero steps, as the start of the trace.
    if (points.empty())
    {
        points.push_back({0.0f, value});
        if (output)
            output(0.0f, value);
        return;
    }
    points.push_back({points.back().x + 1.0f, value});
    const size_t n = points.size();
    if (n < 3)
        return;
    const auto first = points.front();
    const auto last = points.back();
    const float span = static_cast<float>(n - 1);
    bool straight = true;
    // Every point is checked against the line from first to last, not just the newest, so slow
    // bends cannot add up unnoticed.
    for (size_t i = 0; i < n && straight; ++i)
    {
        const float off = points[i].y - (first.y + static_cast<float>(i) * (last.y - first.y) / span);
        straight = off >= -0.01f && off <= 0.01f; // a NaN ends the run too
    }
    if (straight)
    {
        if (n > maxRunLength)
            flush();
        return;
    }
    // The run ends at the point before the one that broke it. Values 0, 0, 0, 1 send out 0 with 2
    // steps here, and the new run starts with that 0 and the 1.
    if (output)
        output(points[n - 2].x - first.x, points[n - 2].y);
    restartFrom(n - 2);
}

void GraphOptimizer::flush()
{
    // A single point has already been sent out, so nothing is pending. After a flush the last
    // point stays as the start of the next run.
    if (points.size() < 2)
        return;
    if (output)
        output(points.back().x - points.front().x, points.back().y);
    restartFrom(points.size() - 1);
}

void GraphOptimizer::restartFrom(size_t first)
{
    // Only differences of x matter; counting from the new run's start keeps
    // them exact however long the trace runs.
    points.erase(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(first));
    const float base = points.front().x;
    for (auto& p : points)
        p.x -= base;
}

// Colours come in pairs: trace k fills with entry 2k and strokes its line with 2k + 1.
const std::array<juce::Colour, 8> VtWaveScroller::graphColors = {
    juce::Colour(0xff101721), juce::Colour(0xff233257), juce::Colour(0x77241f3b), juce::Colour(0xff6b52cc),
    juce::Colour(0x77ad8610), juce::Colour(0xffad8610), juce::Colour(0xff2b3f57), juce::Colour(0xff1f4981),
};

VtWaveScroller::VtWaveScroller() : display(this, [this] { tick(); })
{
    setName("waveform");
    for (int k = 0; k < 4; ++k)
    {
        // Gains start above the top edge, out of sight; levels at the centre.
        const float initial = (k == compressor || k == clipper) ? 1.1f : 0.0f;
        rings[static_cast<size_t>(k)].assign(ringSize, Entry{1.0f, initial});
        optimizers[static_cast<size_t>(k)].output = [this, k](float steps, float value) { append(k, steps, value); };
    }
    for (auto& p : fillPaths)
        p.setUsingNonZeroWinding(true);
}

VtWaveScroller::~VtWaveScroller() = default;

void VtWaveScroller::append(int trace, float steps, float value)
{
    // The head is the next slot to write, so a full ring overwrites its oldest entry.
    auto& head = heads[static_cast<size_t>(trace)];
    rings[static_cast<size_t>(trace)][static_cast<size_t>(head)] = {steps, value};
    head = (head + 1) % ringSize;
}

VtWaveScroller::Entry VtWaveScroller::entry(int trace, int back) const
{
    // back = 0 is the newest entry. Adding ringSize keeps the index positive: head 0 and back 0
    // give -1, which becomes ringSize - 1.
    const int index = ((heads[static_cast<size_t>(trace)] - 1 - back) % ringSize + ringSize) % ringSize;
    return rings[static_cast<size_t>(trace)][static_cast<size_t>(index)];
}

void VtWaveScroller::resized()
{
    pathReach = getWidth() + 192;
    step = 0.0;
    received = 0;
    scrollPos = 0.0;
    rate = 0.0;
}

void VtWaveScroller::tick()
{
    if (offline && rate > 0.0)
        step = rate; // keep scrolling at the learned speed
    else
    {
        if (!offline)
            ++ticksSinceBlob;
        // Moves at the learned rate plus 2% of the remaining gap: rate 6 and a gap of 50 give 7.
        // The lower limit of 0 keeps the picture from running backwards when it is ahead of the
        // data.
        step = std::max(0.0, (static_cast<double>(received - hiddenUnits) - scrollPos) * 0.02 + rate);
    }
    scrollPos += step;
    const uint32_t n = tickCount++;
    // Repaints on every second tick, and only once a rate is known.
    if (n % 2 == 0 && rate > 0.0)
        repaint();
}

namespace
{
// The float truncated to int, or nothing when it has no int value.
bool truncated(float f, int& out)
{
    // INT_MAX rounds up to 2147483648 as a float, so the strict comparison is needed to keep the
    // cast in range. NaN fails both comparisons.
    if (!(f > static_cast<float>(INT_MIN) && f < static_cast<float>(INT_MAX)))
        return false;
    out = static_cast<int>(f);
    return true;
}

float floatAt(const void* data, size_t index)
{
    // Copied bytewise because the blob need not be aligned for floats.
    float f = 0.0f;
    std::memcpy(&f, static_cast<const char*>(data) + index * sizeof(float), sizeof(float));
    return f;
}

// A value the paths can take: NaN and infinities become silence.
float drawable(float v)
{
    return std::isfinite(v) ? juce::jlimit(-10.0f, 10.0f, v) : 0.0f;
}
} // namespace

void VtWaveScroller::addBlob(const void* data, int size)
{
    offline = false;
    // Two floats of header take 8 bytes: a counter, then the number of values per frame.
    if (data == nullptr || size < 9)
        return;
    int counter = 0, perFrame = 0;
    const bool counterKnown = truncated(floatAt(data, 0), counter);
    // Frames shorter than the four values read from each are not ours.
    if (!truncated(floatAt(data, 1), perFrame) || perFrame < 4)
        return;
    const int64_t n = size / 4 - 2;
    if (counterKnown && counter == 0)
    {
        // A restarted writer.
        step = 0.0;
        received = 0;
        scrollPos = 0.0;
        rate = 0.0;
    }
    if (getWidth() <= 0)
        return;
    if (n >= perFrame)
        for (int64_t f = 0; f < n / perFrame; ++f)
        {
            // Skips the two header floats; only the first four values of each frame are used, one
            // per trace.
            const auto base = static_cast<size_t>(2 + f * perFrame);
            for (size_t k = 0; k < 4; ++k)
                optimizers[k].add(drawable(floatAt(data, base + k)));
        }
    const int64_t units = 3 * (n / 4);
    received += units;
    // A second blob within the same tick adds to received but not to the rate, which also avoids a
    // division by zero.
    if (ticksSinceBlob > 0)
    {
        const double r = static_cast<double>(units) / static_cast<double>(ticksSinceBlob);
        // The first measurement is taken whole, 48 units over 8 ticks giving 6, and the scroll
        // position jumps to its target. Later ones count a tenth: 6 followed by 8 gives 6.2.
        if (rate == 0.0)
        {
            rate = r;
            scrollPos = static_cast<double>(received - hiddenUnits);
        }
        else
            rate += (r - rate) * 0.1;
        ticksSinceBlob = 0;
    }
}

void VtWaveScroller::buildPaths()
{
    // Writes out the pending runs, so that the newest ring entry is the latest value received.
    for (auto& o : optimizers)
        o.flush();
    const int W = getWidth();
    const int H = getHeight();
    const float half = static_cast<float>(H / 2);
    const float full = 2.0f * half;
    const float reach = static_cast<float>(W + 192);

    for (int k = 0; k < 4; ++k)
    {
        auto& fill = fillPaths[static_cast<size_t>(k)];
        auto& line = linePaths[static_cast<size_t>(k)];
        fill.clear();
        line.clear();
        if (k == input || k == output)
        {
            // Lower edge, newest to oldest.
            float x = 0.0f;
            int last = 0;
            for (int i = 0; i < ringSize; ++i)
            {
                const auto e = entry(k, i);
                // x = 0 is the newest value and older ones lie to the left. With half = 50 a value
                // of 0.5 gives y = 75 here and 25 on the upper edge.
                const juce::Point<float> p(x, half + e.value * half);
                if (i == 0)
                {
                    fill.startNewSubPath(p);
                    line.startNewSubPath(p);
                }
                else
                {
                    fill.lineTo(p);
                    line.lineTo(p);
                }
                last = i;
                x -= 3.0f * e.steps;
                if (!(x > -reach))
                    break;
            }
            // Upper edge, oldest back to the entry before the newest.
            for (int i = last; i >= 1; --i)
            {
                const auto e = entry(k, i);
                const juce::Point<float> p(x, half - e.value * half);
                if (i == last)
                    line.startNewSubPath(p);
                else
                    line.lineTo(p);
                fill.lineTo(p);
                x += 3.0f * e.steps;
            }
        }
        else
        {
            // A gain of 1 lies at the top edge and 0 at the bottom for an even height; at height
            // 100 the idle 1.1 gives -10, out of sight.
            const auto y = [&](const Entry& e) { return static_cast<float>(H) - e.value * full; };
            const auto newest = entry(k, 0);
            // The fill hangs from just above the component down to the gain curve, so its top edge
            // is never visible.
            fill.startNewSubPath(0.0f, -4.0f);
            fill.lineTo(0.0f, y(newest));
            line.startNewSubPath(0.0f, y(newest));
            float x = 0.0f;
            float lastSteps = 0.0f;
            for (int i = 0; i < ringSize; ++i)
            {
                const auto e = entry(k, i);
                x -= 3.0f * e.steps;
                line.lineTo(x, y(e));
                fill.lineTo(x, y(e));
                lastSteps = e.steps;
                if (!(x > -reach))
                    break;
            }
            fill.lineTo(x + 3.0f * lastSteps, -4.0f);
        }
        fill.closeSubPath();
    }
}

void VtWaveScroller::paint(juce::Graphics& g)
{
    if (offline)
    {
        // Silence without gain reduction while no data comes; a bounded
        // share per paint, the rest in the next one.
        for (int i = 0; i < 2 * ringSize && scrollPos + hiddenUnits > static_cast<double>(received); ++i)
        {
            optimizers[input].add(0.0f);
            optimizers[compressor].add(1.1f);
            optimizers[clipper].add(1.1f);
            optimizers[output].add(0.0f);
            received += 3;
        }
    }
    if (drawnUpTo < received)
    {
        buildPaths();
        drawnUpTo = received;
    }

    // Puts the newest value at width + drawnUpTo - scrollPos: width 800, 1200 and 1100 give 900,
    // still 100 beyond the right edge. The subtraction is done in double, because a float would
    // lose precision as the counts grow.
    g.addTransform(juce::AffineTransform::translation(
        static_cast<float>(static_cast<double>(drawnUpTo) - scrollPos + pathReach - 192), 0.0f));
    const juce::PathStrokeType stroke(4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
    // The gains come last so that they lie over the levels.
    for (int k : {input, output, compressor, clipper})
    {
        g.setColour(graphColors[static_cast<size_t>(2 * k)]);
        g.fillPath(fillPaths[static_cast<size_t>(k)]);
        g.setColour(graphColors[static_cast<size_t>(2 * k + 1)]);
        g.strokePath(linePaths[static_cast<size_t>(k)], stroke);
    }
}
