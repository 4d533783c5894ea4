// The scrolling waveform: the trace simplifier, the scroll steps, the blob
// reader and the drawn traces, driven by synthetic blobs and manual ticks.
#include "gui/editor/vt_wave_scroller.h"

#include "gui/support/png_reference.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace
{
using Points = std::vector<std::pair<float, float>>;

// Collects what the optimizer emits. Each pair holds the frames since the previously emitted point
// and the new point's value, so positions are relative and have to be summed. The lambda captures
// this, so a Recorded must stay where it was built.
struct Recorded
{
    Points out;
    GraphOptimizer optimizer{[this](float steps, float value) { out.emplace_back(steps, value); }};
};

TEST(GraphOptimizer, StraightRunsCollapseAndABendEmitsThePointBeforeIt)
{
    Recorded r;
    for (float v : {0.2f, 0.4f, 0.6f, 0.8f})
        r.optimizer.add(v);
    EXPECT_EQ(r.out, (Points{{0.0f, 0.2f}})) << "the first value at once, the ramp only extends the run";
    // The chord now runs from 0.2 at frame 0 to 0.9 at frame 4, a slope of 0.175. At frame 1 it
    // gives 0.375 against the stored 0.4, more than the 0.01 allowed, so the run ends at its last
    // fitting point: 0.8, three frames after the start.
    r.optimizer.add(0.9f); // the second point lies 0.025 off the new chord
    ASSERT_EQ(r.out.size(), 2u);
    EXPECT_FLOAT_EQ(r.out[1].first, 3.0f);
    EXPECT_FLOAT_EQ(r.out[1].second, 0.8f);
    ASSERT_EQ(r.optimizer.points.size(), 2u) << "the last two points start the next run";
    EXPECT_FLOAT_EQ(r.optimizer.points[0].y, 0.8f);
    EXPECT_FLOAT_EQ(r.optimizer.points[1].y, 0.9f);

    // flush emits the pending end, one frame after 0.8, and leaves one point from which the next
    // run can start.
    r.optimizer.flush();
    EXPECT_EQ(r.out.back(), (std::pair{1.0f, 0.9f}));
    EXPECT_EQ(r.optimizer.points.size(), 1u);
}

TEST(GraphOptimizer, ConstantInputEmitsNothingUntilItLeavesTheBand)
{
    Recorded r;
    r.optimizer.add(0.5f);
    for (int i = 0; i < 20; ++i)
        r.optimizer.add(i % 2 == 0 ? 0.505f : 0.5f); // within 0.01 of the line
    EXPECT_EQ(r.out.size(), 1u);
    // The first value is frame 0, so twenty more put the last fitting point at frame 20. The jump
    // to 0.7 tilts the chord out of the band, and the point before the jump is emitted.
    r.optimizer.add(0.7f);
    ASSERT_EQ(r.out.size(), 2u);
    EXPECT_FLOAT_EQ(r.out[1].first, 20.0f) << "frames since the run's first point";
    r.optimizer.add(std::nanf(""));
    EXPECT_EQ(r.out.size(), 3u) << "a NaN ends the run";
}

TEST(GraphOptimizer, ARunNobodyFlushesIsEmittedInBoundedPieces)
{
    Recorded r;
    // Ten full lengths and a remainder: the limit has to cut the run repeatedly, and flush still
    // has a rest to deliver.
    const int frames = 10 * static_cast<int>(GraphOptimizer::maxRunLength) + 7;
    for (int i = 0; i < frames; ++i)
        r.optimizer.add(0.25f);
    r.optimizer.flush();
    float covered = 0.0f;
    for (auto [steps, value] : r.out)
    {
        covered += steps;
        EXPECT_LE(steps, static_cast<float>(GraphOptimizer::maxRunLength));
        EXPECT_FLOAT_EQ(value, 0.25f);
    }
    // The first point is emitted with zero steps, so the sum counts the gaps between frames, one
    // less than the frames.
    EXPECT_FLOAT_EQ(covered, static_cast<float>(frames - 1)) << "the pieces cover every frame";
    EXPECT_LE(r.optimizer.points.capacity(), GraphOptimizer::maxRunLength + 1) << "no growth";
}

// One blob: counter, four floats per frame, the frames.
std::vector<float> blob(float counter, const std::vector<std::array<float, 4>>& frames, float perFrame = 4.0f)
{
    // perFrame only fills the header; the frames stay four floats wide, which lets the malformed
    // cases declare a count that their data contradicts.
    std::vector<float> b{counter, perFrame};
    for (const auto& f : frames)
        b.insert(b.end(), f.begin(), f.end());
    return b;
}

void send(VtWaveScroller& w, const std::vector<float>& b)
{
    w.addBlob(b.data(), static_cast<int>(b.size() * sizeof(float)));
}

TEST(VtWaveScroller, TicksFollowTheReceivedDataWithTheLearnedRate)
{
    VtWaveScroller w;
    w.setSize(1573, 382);
    w.received = 1000;
    w.scrollPos = 900.0;
    w.rate = 2.0;
    // The view aims to stay 96 units behind the received data. The gap is 1000 - 96 - 900 = 4, of
    // which one tick takes 2 percent, 0.08, on top of the rate of 2.
    w.tick();
    EXPECT_DOUBLE_EQ(w.step, 2.08);
    EXPECT_DOUBLE_EQ(w.scrollPos, 902.08);
    EXPECT_EQ(w.ticksSinceBlob, 1);

    w.offline = true;
    w.tick();
    EXPECT_DOUBLE_EQ(w.step, 2.0) << "offline: keeps the learned speed";
    EXPECT_EQ(w.ticksSinceBlob, 1) << "offline ticks are not counted";

    // With no learned rate only the gap term is left, 104 × 0.02 = 2.08, even though the test
    // leaves offline set. A position ahead of the data makes that term negative, and the step
    // stops at zero.
    w.rate = 0.0;
    w.scrollPos = 800.0;
    w.tick();
    EXPECT_DOUBLE_EQ(w.step, (1000.0 - 96.0 - 800.0) * 0.02);
    w.scrollPos = 2000.0;
    w.tick();
    EXPECT_DOUBLE_EQ(w.step, 0.0) << "never backwards";
}

TEST(VtWaveScroller, BlobsAdvanceTheTracesAndTeachTheRate)
{
    VtWaveScroller w;
    w.setSize(1573, 382);
    const std::vector<std::array<float, 4>> two = {{0.1f, 1.0f, 1.0f, 0.1f}, {0.5f, 0.7f, 0.9f, 0.4f}};

    w.offline = true;
    // Two frames advance received by 6, so one frame is 3 units wide.
    send(w, blob(1, two));
    EXPECT_FALSE(w.offline);
    EXPECT_EQ(w.received, 6);
    EXPECT_DOUBLE_EQ(w.rate, 0.0) << "no tick yet: nothing to learn from";

    for (int i = 0; i < 3; ++i)
        w.tick();
    // The first measurement is taken over whole, and scrollPos jumps to its place 96 units behind.
    // Later ones move the rate by a tenth of the difference: 6 units in one tick turn 2 into 2.4.
    send(w, blob(2, two));
    EXPECT_EQ(w.received, 12);
    EXPECT_DOUBLE_EQ(w.rate, 2.0) << "6 units over 3 ticks";
    EXPECT_DOUBLE_EQ(w.scrollPos, 12.0 - 96.0);
    EXPECT_EQ(w.ticksSinceBlob, 0);

    w.tick();
    send(w, blob(3, two));
    EXPECT_DOUBLE_EQ(w.rate, 2.0 + (6.0 - 2.0) * 0.1) << "smoothed";

    // The counter falls from 3 to 0, which drops the earlier 18 units; received then holds just
    // this blob's 6.
    send(w, blob(0, two));
    EXPECT_EQ(w.received, 6) << "a restarted writer resets the scroll state";
    EXPECT_DOUBLE_EQ(w.rate, 0.0);

    juce::Image canvas(juce::Image::ARGB, 1, 1, true);
    juce::Graphics g(canvas);
    w.paint(g);
    EXPECT_EQ(w.entry(VtWaveScroller::input, 0).value, 0.5f) << "the newest input value";
    EXPECT_EQ(w.entry(VtWaveScroller::compressor, 0).value, 0.7f);
    EXPECT_EQ(w.entry(VtWaveScroller::clipper, 0).value, 0.9f);
    EXPECT_EQ(w.entry(VtWaveScroller::output, 0).value, 0.4f);
}

TEST(VtWaveScroller, MalformedBlobsOnlyClearTheOfflineFlag)
{
    // Each case breaks the size or the per-frame count while the counter is 1, so a reset cannot
    // be mistaken for a rejected blob. A NaN and 1e30 have no int value, so the count has to be
    // checked before it is converted.
    struct
    {
        const char* name;
        std::vector<float> floats;
        int bytes; // -1: all of them
    } const cases[] = {
        {"two floats", {1.0f, 4.0f}, -1},
        {"eight bytes", {1.0f, 4.0f, 0.5f}, 8},
        {"three floats per frame", blob(1, {{0.5f, 0.5f, 0.5f, 0.5f}}, 3.0f), -1},
        {"no floats per frame", blob(1, {{0.5f, 0.5f, 0.5f, 0.5f}}, 0.0f), -1},
        {"a NaN count", blob(1, {{0.5f, 0.5f, 0.5f, 0.5f}}, std::nanf("")), -1},
        {"a huge count", blob(1, {{0.5f, 0.5f, 0.5f, 0.5f}}, 1e30f), -1},
    };
    for (const auto& c : cases)
    {
        VtWaveScroller w;
        w.setSize(1573, 382);
        w.received = 30;
        w.offline = true;
        w.tick();
        w.addBlob(c.floats.data(), c.bytes >= 0 ? c.bytes : static_cast<int>(c.floats.size() * 4));
        EXPECT_FALSE(w.offline) << c.name;
        EXPECT_EQ(w.received, 30) << c.name;
        EXPECT_TRUE(w.optimizers[0].points.empty()) << c.name;
    }

    // The counter is handled before the width check: received falls from 30 to 0, and the frame
    // itself is not added, or it would be 3.
    VtWaveScroller hidden; // no width yet
    hidden.received = 30;
    hidden.offline = true;
    send(hidden, blob(0, {{0.5f, 0.5f, 0.5f, 0.5f}}));
    EXPECT_FALSE(hidden.offline);
    EXPECT_EQ(hidden.received, 0) << "reset by its counter, then dropped";
    EXPECT_TRUE(hidden.optimizers[0].points.empty());
}

TEST(VtWaveScroller, LevelsAreEnvelopesAroundTheCentreAndGainsHangFromTheTop)
{
    VtWaveScroller w;
    w.setSize(1573, 382);
    for (int i = 0; i < 20; ++i)
        send(w, blob(1.0f + i, {{0.5f, 0.5f, 1.1f, 0.5f}, {0.5f, 0.5f, 1.1f, 0.5f}}));
    juce::Image canvas(juce::Image::ARGB, 1, 1, true);
    juce::Graphics g(canvas);
    w.paint(g);
    // A level is mirrored about the centre at 191, so 0.5 reaches 95.5 both up and down.
    const auto input = w.linePaths[VtWaveScroller::input].getBounds();
    EXPECT_FLOAT_EQ(input.getY(), 95.5f) << "191 - 0.5 × 191";
    EXPECT_FLOAT_EQ(input.getBottom(), 286.5f);
    // A gain is drawn at 382 × (1 - gain) from the top: 0.5 gives 191, 1.1 gives -38.2. The
    // compressor values sent here are all 0.5, so the 1.1 entries do not come from these blobs.
    const auto gain = w.linePaths[VtWaveScroller::compressor].getBounds();
    EXPECT_FLOAT_EQ(gain.getBottom(), 191.0f) << "a gain of 0.5 at mid height";
    EXPECT_NEAR(gain.getY(), -38.2f, 1e-3) << "older entries of 1.1 lie above the top";
    EXPECT_GE(w.fillPaths[VtWaveScroller::compressor].getBounds().getX(), -(1573.0f + 192.0f + 3.0f))
        << "the paths reach back about the width plus 192";
}

// Half scale turns 1573 × 382 into 787 × 191, the width rounded up. The software image type keeps
// the pixels independent of a native backend, and black goes underneath because the new image
// starts out transparent.
juce::Image render(VtWaveScroller& w)
{
    juce::Image image(juce::Image::ARGB, 787, 191, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.fillAll(juce::Colours::black);
    g.addTransform(juce::AffineTransform::scale(0.5f));
    w.paintEntireComponent(g, true);
    return image;
}

TEST(VtWaveScroller, FiveSecondsOfSignalThenOfflineMatchTheReferences)
{
    // A 60 Hz display and a writer of 100 frames a second in blobs of five.
    VtWaveScroller w;
    w.setSize(1573, 382);
    int frame = 0;
    for (int tick = 0; tick < 300; ++tick)
    {
        if (tick % 3 == 0)
        {
            std::vector<std::array<float, 4>> frames;
            for (int f = 0; f < 5; ++f, ++frame)
            {
                // in stays between 0.1 and 0.8. At 0.8, squash is 0.6875 and clip is 0.7 / 0.77,
                // about 0.909, which brings the output to 0.7; at low levels both gains rest at 1.
                const float t = static_cast<float>(frame) / 100.0f;
                const float in = 0.45f + 0.35f * std::sin(6.0f * t) * std::sin(1.3f * t);
                const float squash = std::min(1.0f, 0.55f / std::max(0.05f, in));
                const float clip = std::min(1.0f, 0.7f / std::max(0.05f, in * squash * 1.4f));
                frames.push_back({std::fabs(in), squash, clip, std::fabs(in) * squash * clip * 1.4f});
            }
            // The counters 1, 4, 7 and so on have gaps but never fall, so the scroller is not
            // reset on the way.
            send(w, blob(1.0f + static_cast<float>(tick), frames));
        }
        w.tick();
    }
    EXPECT_NEAR(w.rate, 5.0, 0.5) << "15 units per 3 ticks";
    vt_test::expectMatchesReference(render(w), "editor/waveform-signal");

    w.offline = true;
    for (int tick = 0; tick < 120; ++tick)
        w.tick();
    // The position has moved on without new data. received is sampled after the ticks and before
    // the render, so the growth checked below happens while painting.
    const auto before = w.received;
    vt_test::expectMatchesReference(render(w), "editor/waveform-offline");
    EXPECT_GT(w.received, before) << "silence filled up to the scroll position";
    EXPECT_GE(static_cast<double>(w.received), w.scrollPos + 96.0);
}
} // namespace
