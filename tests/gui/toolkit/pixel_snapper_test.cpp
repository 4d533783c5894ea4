// Device-pixel snapping: the rounding helpers, the component-to-device walk
// and when the two caches recompute.
#include "gui/toolkit/pixel_snapper.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Both directions must be filled in: snapping maps to device pixels, rounds there and maps back
// through fromDevice.
SnapTransforms scaledBy(float s)
{
    SnapTransforms t;
    t.toDevice = juce::AffineTransform::scale(s);
    t.fromDevice = t.toDevice.inverted();
    return t;
}

// Input and expected value are in component units; only the rounding happens in device pixels.
struct SnapCase
{
    const char* name;
    float scale;
    float in;
    int strokeWidth; // 0: snapPoint
    float expected;
};

// An odd line needs its centre in the middle of a pixel for both edges to fall on pixel edges:
// width 1 at 10.5 covers 10 to 11, width 2 at 10 covers 9 to 11. The width counts device pixels,
// so 3 stays odd at scale 2.
TEST(PixelSnapping, HelpersRoundInDevicePixels)
{
    const SnapCase cases[] = {
        {"a point on a device pixel stays", 2.0f, 13.0f, 0, 13.0f},
        {"12.3 at scale 2 is device 24.6, rounds to 25", 2.0f, 12.3f, 0, 12.5f},
        {"a half device pixel rounds away from zero", 1.0f, 2.5f, 0, 3.0f},
        {"negative halves round away from zero", 1.0f, -2.5f, 0, -3.0f},
        {"odd outline on a pixel edge moves to the centre", 1.0f, 10.0f, 1, 10.5f},
        {"odd outline at 10.7 moves to the centre 10.5", 1.0f, 10.7f, 1, 10.5f},
        {"even outline on a pixel edge stays", 1.0f, 10.0f, 2, 10.0f},
        {"even outline at 10.7 rounds to 11", 1.0f, 10.7f, 2, 11.0f},
        {"odd outline at scale 2: device 21.4 to 21.5", 2.0f, 10.7f, 3, 10.75f},
    };
    for (const auto& c : cases)
    {
        const auto t = scaledBy(c.scale);
        // The same value goes in for x and y, so one expected number checks both axes.
        const auto p = c.strokeWidth == 0 ? t.snapPoint({c.in, c.in}) : t.snapStrokeCentre({c.in, c.in}, c.strokeWidth);
        EXPECT_FLOAT_EQ(p.x, c.expected) << c.name;
        EXPECT_FLOAT_EQ(p.y, c.expected) << c.name;
    }
}

TEST(PixelSnapping, LengthsAreWholeDevicePixelsAndNeverZero)
{
    // A length is scaled, rounded, raised to at least one pixel and scaled back: 3.3 at scale 2 is
    // 6.6, so 7 pixels, or 3.5 units.
    struct
    {
        const char* name;
        float scale, in, expected;
    } const cases[] = {
        {"0.2 at scale 1 is one pixel", 1.0f, 0.2f, 1.0f},
        {"0 is still one pixel", 1.0f, 0.0f, 1.0f},
        {"3.3 at scale 2 is 7 device pixels", 2.0f, 3.3f, 3.5f},
        {"4.5 at scale 0.5 is 2.25, rounds to 2", 0.5f, 4.5f, 4.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(scaledBy(c.scale).snapLength(c.in), c.expected) << c.name;
}

TEST(PixelSnapping, SingularTransformStaysFinite)
{
    SnapTransforms t;
    t.toDevice = juce::AffineTransform::scale(0.0f);
    // A scale of 0 has no inverse; JUCE then returns the transform unchanged instead of dividing
    // by zero.
    t.fromDevice = t.toDevice.inverted();
    const auto p = t.snapPoint({3.0f, 4.0f});
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

// top (no peer) > panel at (10, 20) scaled by 0.5 about its origin > label at (4, 6).
struct Tree
{
    juce::Component top, panel, label;
    Tree()
    {
        top.setBounds(0, 0, 400, 300);
        top.addAndMakeVisible(panel);
        panel.setBounds(10, 20, 200, 100);
        // JUCE applies this after the panel's position, in the parent's space, so the panel's
        // origin lands at (5, 10) in top.
        panel.setTransform(juce::AffineTransform::scale(0.5f));
        panel.addAndMakeVisible(label);
        label.setBounds(4, 6, 50, 20);
    }
};

TEST(PixelSnapping, TransformFollowsTheComponentChainToTheTop)
{
    // The records are shared by all tests in the process, so each test that uses them clears them
    // before and after.
    PixelSnapper::invalidateAll();
    Tree tree;
    const auto& rec = PixelSnapper2::get(&tree.label);
    // For (0, 0) the sum of positions is (14, 26), which the panel's scale halves to (7, 13).
    for (auto p : {juce::Point<float>(0, 0), juce::Point<float>(7.5f, 3.25f), juce::Point<float>(-2, 9)})
    {
        // JUCE's own conversion is the reference for where the point lands.
        const auto expected = tree.top.getLocalPoint(&tree.label, p);
        const auto got = p.transformedBy(rec.toDevice);
        EXPECT_NEAR(got.x, expected.x, 1e-4f);
        EXPECT_NEAR(got.y, expected.y, 1e-4f);
        const auto back = got.transformedBy(rec.fromDevice);
        EXPECT_NEAR(back.x, p.x, 1e-4f);
        EXPECT_NEAR(back.y, p.y, 1e-4f);
    }
    // Label x 1 is panel x 5, device (5 + 10) * 0.5 = 7.5, which rounds to 8:
    // label x 8 / 0.5 - 10 - 4 = 2.
    EXPECT_FLOAT_EQ(rec.snapPoint({1.0f, 0.0f}).x, 2.0f);
    PixelSnapper::invalidateAll();
}

TEST(PixelSnapping, BufferedComponentSnapsInItsOwnImageSpace)
{
    PixelSnapper::invalidateAll();
    Tree tree;
    tree.label.setBufferedToImage(true);
    const auto& rec = PixelSnapper2::get(&tree.label);
    // Positions of the label and the panel are ignored, the panel's scale is not.
    const auto d = juce::Point<float>(10.0f, 6.0f).transformedBy(rec.toDevice);
    // With the positions counted, the point would land at (12, 16) instead of (5, 3).
    EXPECT_FLOAT_EQ(d.x, 5.0f);
    EXPECT_FLOAT_EQ(d.y, 3.0f);
    PixelSnapper::invalidateAll();
}

TEST(PixelSnapping, RecordsKeepTheirTransformUntilInvalidated)
{
    PixelSnapper::invalidateAll();
    Tree tree;
    // The second cache: this object keeps a transform of its own beside the shared records, and
    // both must behave alike.
    PixelSnapper member(&tree.label);
    const auto first2 = PixelSnapper2::get(&tree.label).toDevice;
    const auto first = member.getTransform().toDevice;

    // A move without a resize goes unnoticed, so code that moves components has to call
    // invalidateAll to get fresh transforms.
    tree.label.setTopLeftPosition(30, 40);
    EXPECT_EQ(PixelSnapper2::get(&tree.label).toDevice, first2) << "no resize: the first transform stays";
    EXPECT_EQ(member.getTransform().toDevice, first);

    PixelSnapper::invalidateAll();
    EXPECT_TRUE(PixelSnapper2::instances.empty());
    const auto expected = tree.top.getLocalPoint(&tree.label, juce::Point<float>());
    // The label's origin is now (30 + 10, 40 + 20) halved, or (20, 30), in both caches.
    EXPECT_EQ(juce::Point<float>().transformedBy(PixelSnapper2::get(&tree.label).toDevice), expected);
    EXPECT_EQ(juce::Point<float>().transformedBy(member.getTransform().toDevice), expected);
    PixelSnapper::invalidateAll();
}

TEST(PixelSnapping, DeletedComponentLeavesNoRecordBehind)
{
    PixelSnapper::invalidateAll();
    Tree tree;
    auto extra = std::make_unique<juce::Component>();
    tree.panel.addAndMakeVisible(*extra);
    extra->setBounds(1, 1, 5, 5);
    PixelSnapper2::get(extra.get());
    PixelSnapper2::get(&tree.label);
    // Without this the check after the deletion could pass on a map that was never filled.
    ASSERT_FALSE(PixelSnapper2::instances.empty());
    // The label is still alive, yet its record must go too: a deletion empties the whole map, not
    // just one entry.
    extra.reset();
    // A new component at the freed address must not find the old transform.
    EXPECT_TRUE(PixelSnapper2::instances.empty());
    PixelSnapper::invalidateAll();
}
} // namespace
