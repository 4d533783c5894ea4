#pragma once
// Animated GIF frames for the disabled knobs and slider. A GIF87a or GIF89a
// file in memory becomes a list of complete ARGB images, one per image of the
// file, each placed relative to the largest image. Delays, disposal and loop
// count are read past: owners step through the frames on their own timer.
//
// The decoder is written for any input, not only our own artwork: codes,
// colour indices, code chains and sub-blocks are bounded, an image larger
// than the caps below is skipped, and a damaged image ends with the pixels
// decoded so far. Message thread; allocates.

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace jif
{
struct Image
{
    juce::Image image;               // ARGB, the size of the GIF image
    juce::Rectangle<float> bounds;   // position and size over the largest width and height
};

class JIF
{
public:
    // Decodes the bytes, which are copied at once. Never fails: a file that
    // cannot be decoded gives fewer frames or none.
    JIF(const void* data, size_t size);
    ~JIF();

    std::vector<Image> frames;
    int32_t currentFrame = 0;

    // Images wider or higher than this, or with more pixels than
    // maxImagePixels, are skipped; decoding ends once the frames hold
    // maxTotalPixels (each pixel costs four bytes).
    static constexpr int maxImageSide = 4096;
    static constexpr int64_t maxImagePixels = int64_t{1} << 22;
    static constexpr int64_t maxTotalPixels = int64_t{1} << 25;
};

// The decoder; its state lives only while a JIF is built.
class Format
{
public:
    class Loader;
};
} // namespace jif
