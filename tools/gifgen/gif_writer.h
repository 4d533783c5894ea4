#pragma once
// A small GIF writer: GIF87a or GIF89a, global and local colour tables,
// transparency through a graphic control extension, interlaced images, the
// looping application extension. Our animation artwork is made with it, and
// the decoder's tests build their files with it. No JUCE.

#include <cstdint>
#include <string>
#include <vector>

namespace gifgen
{
// Colours are 0xRRGGBB.
using ColourTable = std::vector<uint32_t>;

struct Frame
{
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> indices;    // width × height, row by row (top to bottom)
    ColourTable localTable;          // empty: the global table applies
    bool interlaced = false;
    bool graphicControl = true;      // write a graphic control extension (GIF89a only)
    int transparentIndex = -1;       // -1: none
    int delayCentiseconds = 4;
    int minimumCodeSize = 8;         // LZW minimum code size, 2 to 8
    std::string codeStream;          // when not empty, written instead of the encoded indices
};

struct File
{
    bool gif89a = true;
    int width = 0, height = 0;       // logical screen
    ColourTable globalTable;         // empty: none
    bool loop = false;               // the looping application extension (GIF89a only)
    std::vector<Frame> frames;
    bool trailer = true;
};

// Codes packed least significant bit first, as GIF image data holds them.
class BitWriter
{
public:
    void put(int code, int width);
    std::string out;

private:
    int bits = 0;
};

// The LZW code stream of the indices (clear code first, end code last),
// packed least significant bit first, before it is cut into sub-blocks.
std::string encodeLzw(const std::vector<uint8_t>& indices, int minimumCodeSize);

// The whole file.
std::string write(const File& file);
} // namespace gifgen
