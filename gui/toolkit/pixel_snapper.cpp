/*
 * Maps component coordinates to device pixels and rounds points and lengths on that grid.
 * computeFor walks the parent chain to build the forward matrix and its inverse; the snap helpers
 * go forward, round and come back. Results are kept in two places, a process-wide map keyed by
 * component and a copy inside each PixelSnapper that is compared with a global counter.
 * invalidateAll makes both stale, and the next lookup computes afresh.
 */
#include "gui/toolkit/pixel_snapper.h"

#include <cmath>
#include <vector>

namespace
{
juce::Point<float> roundedToDevice(juce::Point<float> d)
{
    return {std::round(d.x), std::round(d.y)};
}

// Drops a component's cached record as it is deleted. Never destroyed, so a
// component deleted late in shutdown still finds it.
struct DeletionWatcher : juce::ComponentListener
{
    void componentBeingDeleted(juce::Component& c) override
    {
        c.removeComponentListener(this);
        // The whole map is emptied, not just this component's record; the surviving components
        // compute theirs again at their next get.
        PixelSnapper2::clearInstances();
    }
};

DeletionWatcher& deletionWatcher()
{
    static auto* watcher = new DeletionWatcher;
    return *watcher;
}
} // namespace

juce::Point<float> SnapTransforms::snapPoint(juce::Point<float> p) const
{
    return roundedToDevice(p.transformedBy(toDevice)).transformedBy(fromDevice);
}

float SnapTransforms::snapLength(float length) const
{
    // At a plain scale of 1.5 a length of 1 becomes 1.5, rounds to 2 and comes back as 1.33; a
    // length of 0.2 would round to 0 and is held at one pixel.
    const float n = std::max(1.0f, std::round(length * toDevice.mat00));
    return n * fromDevice.mat00;
}

juce::Point<float> SnapTransforms::snapStrokeCentre(juce::Point<float> p, int deviceWidth) const
{
    auto d = p.transformedBy(toDevice);
    // At device position 10.3 a width of 1 centres on 10.5 and covers pixel 10 exactly; a width of
    // 2 centres on 10 and covers 9 to 11.
    if (deviceWidth % 2 != 0)
        d = {std::floor(d.x) + 0.5f, std::floor(d.y) + 0.5f};
    else
        d = roundedToDevice(d);
    return d.transformedBy(fromDevice);
}

void SnapTransforms::computeFor(const juce::Component& component, bool ignorePositions)
{
    std::vector<const juce::Component*> chain;
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        chain.push_back(c);
    const auto& top = *chain.back();

    // The chain from the component up to (not including) the top level.
    juce::AffineTransform t;
    for (size_t i = 0; i + 1 < chain.size(); ++i)
    {
        const auto* c = chain[i];
        // The position goes in before the component's own transform, because JUCE applies that
        // transform to the already positioned component.
        if (!ignorePositions)
            t = t.translated(static_cast<float>(c->getX()), static_cast<float>(c->getY()));
        if (c->isTransformed())
            t = t.followedBy(c->getTransform());
    }

    // The top level's own transform and the mismatch between its size and its
    // window's follow the chain: they act on top-level coordinates.
    if (top.isTransformed())
        t = t.followedBy(top.getTransform());

    float platformScale = 1.0f;
    if (auto* peer = top.getPeer())
    {
        platformScale = static_cast<float>(peer->getPlatformScaleFactor());
        auto size = top.getLocalBounds();
        if (top.isTransformed())
            size = top.getLocalBounds().toFloat().transformedBy(top.getTransform()).getSmallestIntegerContainer();
        // A peer 1200 wide over a top level 1000 wide adds a horizontal factor of 1.2. The size
        // checks keep the division away from zero.
        const auto peerBounds = peer->getBounds();
        if ((peerBounds.getWidth() != size.getWidth() || peerBounds.getHeight() != size.getHeight()) &&
            size.getWidth() > 0 && size.getHeight() > 0)
            t = t.scaled(static_cast<float>(peerBounds.getWidth()) / static_cast<float>(size.getWidth()),
                         static_cast<float>(peerBounds.getHeight()) / static_cast<float>(size.getHeight()));
    }

    toDevice = t.scaled(platformScale);
    // JUCE answers the transform itself when it cannot be inverted.
    fromDevice = toDevice.inverted();
}

std::unordered_map<juce::Component*, PixelSnapper2> PixelSnapper2::instances;

PixelSnapper2& PixelSnapper2::get(juce::Component* component)
{
    jassert(component != nullptr);
    auto [it, inserted] = instances.try_emplace(component);
    // Only a new record registers the watcher, so a component is watched once however often it is
    // looked up.
    if (inserted)
    {
        component->addComponentListener(&deletionWatcher());
        it->second.initTransform(component);
    }
    // The reference survives later insertions into the map but not clearInstances, so fetch it
    // anew for each paint.
    return it->second;
}

void PixelSnapper2::initTransform(juce::Component* component)
{
    computeFor(*component, component->getCachedComponentImage() != nullptr);
}

void PixelSnapper2::clearInstances()
{
    auto& watcher = deletionWatcher();
    // The keys are the only list of watched components, so the watcher is detached before the map
    // is emptied.
    for (auto& entry : instances)
        entry.first->removeComponentListener(&watcher);
    instances.clear();
}

int PixelSnapper::scalingchanged = 0;

const SnapTransforms& PixelSnapper::getTransform()
{
    // The stored value starts at -1 and the counter at 0, so the first call computes.
    if (lastScalingChange != scalingchanged)
    {
        lastScalingChange = scalingchanged;
        transforms.computeFor(*component, false);
    }
    return transforms;
}

void PixelSnapper::invalidateAll()
{
    ++scalingchanged;
    if (!PixelSnapper2::instances.empty())
        PixelSnapper2::clearInstances();
}
