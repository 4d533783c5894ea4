#pragma once
// Device-pixel snapping for painters. Hairlines, outlines and text bands stay
// crisp at any zoom and pixel density when their edges land on whole device
// pixels: a point is mapped into device pixels, rounded there and mapped back.
// Message thread only; the caches are unguarded globals touched by paints and
// by the editor's resize.

#include <juce_gui_basics/juce_gui_basics.h>

#include <unordered_map>

// A component's component-to-device transform and its inverse, with the
// rounding helpers every snapping painter shares.
struct SnapTransforms
{
    juce::AffineTransform toDevice;
    juce::AffineTransform fromDevice;

    // The point moved to the nearest device pixel corner (halves away from zero).
    juce::Point<float> snapPoint(juce::Point<float> p) const;

    // The length as a whole number of device pixels, at least one; widths and
    // heights alike use the horizontal scale.
    float snapLength(float length) const;

    // The centre of an outline `deviceWidth` device pixels wide (at least 1):
    // odd widths run through pixel centres, even ones along pixel edges.
    juce::Point<float> snapStrokeCentre(juce::Point<float> p, int deviceWidth) const;

    // Fills both transforms for the component: its chain up to the top-level
    // component, the top-level's peer size correction and platform scale.
    // `ignorePositions` keeps only the components' own transforms, for a
    // component that paints into its own cached image.
    void computeFor(const juce::Component& component, bool ignorePositions);
};

// Per-component cache in a process-wide map, filled on first use.
struct PixelSnapper2 : SnapTransforms
{
    // The component's record, computed on first use after an invalidation.
    // Message thread; allocates on first use.
    static PixelSnapper2& get(juce::Component* component);

    // Fills the record for the component; a component buffered to an image
    // snaps in its own image space (positions ignored).
    void initTransform(juce::Component* component);

    // Keyed by component address. An entry is dropped when its component is
    // deleted, so a new component at a freed address computes afresh.
    static std::unordered_map<juce::Component*, PixelSnapper2> instances;

    // Empties the map and stops watching the components it held.
    static void clearInstances();
};

// A member cache bound to one component, recomputed when the global scaling
// counter moved since its last use.
class PixelSnapper
{
public:
    explicit PixelSnapper(juce::Component* component) : component(component) {}

    // The transforms of the component, recomputed (positions included) at
    // most once per counter value.
    const SnapTransforms& getTransform();

    // Bumped on every editor resize.
    static int scalingchanged;

    // What the editor calls on every resize: both caches go stale.
    static void invalidateAll();

private:
    juce::Component* component;
    SnapTransforms transforms;
    int lastScalingChange = -1;
};
