#pragma once
// The tooltips of the main controls: the "hint" of each parameter of the
// embedded parameter description, title and sentence on two lines. The
// description is read once per process; every editor of every instance
// shares the cache. Message thread only.

#include <juce_core/juce_core.h>

#include <cstdint>

// The hint of the parameter with that handle, every "|" a line break; empty
// when it has none or is not in the description.
juce::String getTooltip(int32_t handle);

namespace tooltips
{
// How often the description was read this process (once, after the first
// getTooltip call).
int descriptionReads();
} // namespace tooltips
