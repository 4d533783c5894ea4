// GIF decoding: block loop, LZW bit reader and string table, interlaced rows.
#include "gui/toolkit/jif.h"

#include <algorithm>
#include <array>
#include <memory>

namespace jif
{
namespace
{
constexpr int tableSize = 4096;   // 12-bit codes
// Twice the table size, so a chain that visits each entry once fits; only a looping chain can fill
// it.
constexpr int stackSize = 8192;
constexpr int maxCodeSize = 8;    // 256 colours; larger code sizes stop the image
} // namespace

// decode() walks the file's blocks and hands each image to decodeImage(), which pulls one colour
// index per pixel from readLZWByte(). That expands codes from getCode(), which refills its buffer
// from the sub-blocks. They share one input stream, so each step must leave it at the start of the
// next block or sub-block.
class Format::Loader
{
public:
    Loader(const void* data, size_t size) : input(data, size, true) {}

    void decode(std::vector<Image>& frames);

private:
    bool readByte(int& value);
    bool readWord(int& value);
    void readColourTable(int count, std::array<juce::PixelARGB, 256>& table);
    void skipSubBlocks();
    bool readGraphicControl();
    bool decodeImage(std::vector<Image>& frames, int64_t& totalPixels);

    void initialiseLzw(int minimumCodeSize);
    void resetTables();
    int getCode(int width);
    int firstCode();
    int readLZWByte();
    bool push(int value);

    juce::MemoryInputStream input;

    std::array<juce::PixelARGB, 256> globalTable{};
    bool hasGlobalTable = false;
    std::array<juce::PixelARGB, 256> colourTable{};
    // Set by a graphic control block and used up by the next image; -1 means none.
    int transparentIndex = -1;

    // Holds two bytes carried over from the previous sub-block plus at most 255 new ones.
    std::array<uint8_t, 260> buffer{};
    bool terminatorMet = false;
    bool startFlag = true;
    bool endFlag = false;
    int bitPosition = 0, bitCount = 0, byteCount = 2;

    int minimumCodeSize = 0, codeWidth = 0;
    int clearCode = 0, endCode = 0;
    // growthThreshold stays equal to 1 << codeWidth, the first code too large for the current
    // width.
    int nextEntry = 0, growthThreshold = 0;
    int firstColour = 0, previousCode = 0;

    // A code from clearCode + 2 up stands for the string of its prefix followed by its suffix
    // colour; a code below clearCode is a colour itself.
    std::array<int, tableSize> prefix{};
    std::array<int, tableSize> suffix{};
    std::array<int, stackSize> stack{};
    int stackTop = 0;
};

bool Format::Loader::readByte(int& value)
{
    uint8_t b = 0;
    if (input.read(&b, 1) != 1)
        return false;
    value = b;
    return true;
}

bool Format::Loader::readWord(int& value)
{
    uint8_t b[2] = {};
    if (input.read(b, 2) != 2)
        return false;
    // Low byte first: 0x2C 0x01 gives 300.
    value = b[0] | (b[1] << 8);
    return true;
}

void Format::Loader::readColourTable(int count, std::array<juce::PixelARGB, 256>& table)
{
    // Entries past a short or missing table read as opaque black.
    table.fill(juce::PixelARGB(255, 0, 0, 0));
    for (int i = 0; i < count; ++i)
    {
        uint8_t rgb[3] = {};
        if (input.read(rgb, 3) != 3)
            return;
        table[static_cast<size_t>(i)] = juce::PixelARGB(255, rgb[0], rgb[1], rgb[2]);
    }
}

void Format::Loader::skipSubBlocks()
{
    int size = 0;
    // Ends at a zero size, or at the end of the data, where readByte() fails.
    while (readByte(size) && size != 0)
        input.skipNextBytes(size);
}

bool Format::Loader::readGraphicControl()
{
    int size = 0;
    if (!readByte(size))
        return false;
    uint8_t block[255] = {};
    const auto got = input.read(block, size);
    if (size > 0 && got == size && size >= 4 && (block[0] & 1) != 0)
        transparentIndex = block[3];
    // A size of zero was itself the terminator; skipping then would eat into the next block.
    if (size > 0)
        skipSubBlocks();
    return got == size;
}

void Format::Loader::decode(std::vector<Image>& frames)
{
    char signature[6] = {};
    int screenWidth = 0, screenHeight = 0;
    if (input.read(signature, 6) != 6 || !readWord(screenWidth) || !readWord(screenHeight))
        return;
    const juce::String sig(signature, 6);
    if ((sig != "GIF87a" && sig != "GIF89a") || screenWidth == 0 || screenHeight == 0)
        return;
    int flags = 0, background = 0, aspect = 0;
    if (!readByte(flags) || !readByte(background) || !readByte(aspect))
        return;
    globalTable.fill(juce::PixelARGB(255, 0, 0, 0));
    if ((flags & 0x80) != 0)
    {
        hasGlobalTable = true;
        // The low three bits give 2 to 256 entries: a value of 3 gives 2 << 3 = 16.
        readColourTable(2 << (flags & 7), globalTable);
    }

    int64_t totalPixels = 0;
    int block = 0;
    // A byte that starts no known block is passed over on its own.
    while (!input.isExhausted() && readByte(block))
    {
        if (block == 0x21)
        {
            int label = 0;
            if (!readByte(label))
                break;
            if (label == 0xF9)
            {
                if (!readGraphicControl())
                    break;
            }
            else
                skipSubBlocks();
        }
        else if (block == 0x2C)
        {
            if (!decodeImage(frames, totalPixels))
                break;
        }
        else if (block == 0x3B)
            break;
    }

    // Scaling waits for the end of the loop, when the largest sides are known. With frames of
    // 200x100 at (0, 0) and 50x50 at (100, 25), the second becomes (0.5, 0.25) sized 0.25 by 0.5.
    // Images with a zero side are not stored, so neither divisor is zero.
    float largestWidth = 0.0f, largestHeight = 0.0f;
    for (const auto& f : frames)
    {
        largestWidth = std::max(largestWidth, f.bounds.getWidth());
        largestHeight = std::max(largestHeight, f.bounds.getHeight());
    }
    for (auto& f : frames)
        f.bounds = {f.bounds.getX() / largestWidth, f.bounds.getY() / largestHeight,
                    f.bounds.getWidth() / largestWidth, f.bounds.getHeight() / largestHeight};
}

// Returns false when decoding must end (the descriptor is cut short or the
// frames are over budget).
bool Format::Loader::decodeImage(std::vector<Image>& frames, int64_t& totalPixels)
{
    int left = 0, top = 0, width = 0, height = 0, flags = 0;
    if (!readWord(left) || !readWord(top) || !readWord(width) || !readWord(height) || !readByte(flags))
        return false;

    // Either way colourTable is a separate copy, so clearing the transparent entry below leaves
    // the global table intact for later images.
    if ((flags & 0x80) != 0)
        readColourTable(2 << (flags & 7), colourTable);
    else
        colourTable = globalTable;
    const bool transparent = transparentIndex >= 0;
    if (transparent)
        colourTable[static_cast<size_t>(transparentIndex)] = juce::PixelARGB(0, 0, 0, 0);
    // Dropped before the size checks, so a skipped image uses it up too.
    transparentIndex = -1;

    // 64 bits, because two sides of 65535 multiply past the range of a 32-bit int.
    const int64_t pixels = int64_t{width} * height;
    if (width == 0 || height == 0 || width > JIF::maxImageSide || height > JIF::maxImageSide
        || pixels > JIF::maxImagePixels)
    {
        // Nothing to show, or too large to hold: read past its data.
        int codeSize = 0;
        if (!readByte(codeSize))
            return false;
        skipSubBlocks();
        return true;
    }
    if (totalPixels + pixels > JIF::maxTotalPixels)
        return false;
    totalPixels += pixels;

    // Cleared in every case: pixels the data never reaches read as transparent.
    juce::Image image(juce::Image::ARGB, width, height, true);
    image.getProperties()->set("originalImageHadAlpha", transparent);

    int codeSize = 0;
    if (readByte(codeSize))
    {
        if (codeSize <= maxCodeSize)
        {
            initialiseLzw(codeSize);
            juce::Image::BitmapData pixelsOut(image, juce::Image::BitmapData::writeOnly);
            const bool interlaced = (flags & 0x40) != 0;
            // Interlaced rows come in four passes. For a height of 5 the order is 0, then 4, then
            // 2, then 1 and 3.
            static constexpr int passStart[] = {0, 4, 2, 1};
            static constexpr int passStep[] = {8, 8, 4, 2};
            int pass = 0;
            int row = 0;
            bool more = true;
            while (more)
            {
                auto* line = reinterpret_cast<juce::PixelARGB*>(pixelsOut.getLinePointer(row));
                for (int x = 0; x < width; ++x)
                {
                    // Negative means the data ended, the end code came or a chain was corrupt; the
                    // rest of the image stays transparent.
                    const int index = readLZWByte();
                    if (index < 0)
                    {
                        more = false;
                        break;
                    }
                    line[x] = colourTable[static_cast<size_t>(index)];
                }
                if (!more)
                    break;
                if (!interlaced)
                    more = ++row < height;
                else
                {
                    row += passStep[pass];
                    // A loop, because a short image can have no rows in a pass: at height 1 the
                    // passes starting at 4, 2 and 1 are all stepped over.
                    while (row >= height && ++pass < 4)
                        row = passStart[pass];
                    more = pass < 4;
                }
            }
        }
        // The pixels can be complete before the sub-blocks are used up. Once the terminator has
        // been read, skipping again would swallow the next block.
        if (!terminatorMet)
            skipSubBlocks();
    }

    frames.push_back({image, juce::Rectangle<float>(static_cast<float>(left), static_cast<float>(top),
                                                    static_cast<float>(width), static_cast<float>(height))});
    return true;
}

// Also runs in mid-stream on a clear code, so it leaves the buffer and bit position alone.
void Format::Loader::resetTables()
{
    for (int i = 0; i < tableSize; ++i)
    {
        prefix[static_cast<size_t>(i)] = 0;
        suffix[static_cast<size_t>(i)] = i < clearCode ? i : 0;
    }
    // For a code size of 8, codes 256 and 257 are clear and end, the first free entry is 258, and
    // codes start 9 bits wide until entry 512.
    codeWidth = minimumCodeSize + 1;
    growthThreshold = 2 * clearCode;
    nextEntry = clearCode + 2;
    stackTop = 0;
}

void Format::Loader::initialiseLzw(int codeSize)
{
    minimumCodeSize = codeSize;
    clearCode = 1 << codeSize;
    endCode = clearCode + 1;
    // Needs clearCode and minimumCodeSize set first, as the table contents and widths derive from
    // them.
    resetTables();
    buffer.fill(0);
    // Lets the first refill carry over two blank bytes and move bitPosition to 16, the first bit
    // of real data.
    byteCount = 2;
    bitPosition = bitCount = 0;
    endFlag = false;
    terminatorMet = false;
    startFlag = true;
}

int Format::Loader::getCode(int width)
{
    if (bitPosition + width >= bitCount)
    {
        if (endFlag)
            return -1;
        // At most 12 bits are unread here, so the last two bytes hold them all and a code can span
        // two sub-blocks.
        buffer[0] = buffer[static_cast<size_t>(byteCount - 2)];
        buffer[1] = buffer[static_cast<size_t>(byteCount - 1)];
        int size = 0;
        int got = 0;
        if (readByte(size))
            got = input.read(buffer.data() + 2, size);
        // A missing or cut-short sub-block ends the data like the terminator.
        terminatorMet = size == 0 || got < size;
        endFlag = terminatorMet;
        byteCount = 2 + got;
        // Moves the position along with the carried bytes: with 2056 bits held and position 2049,
        // it becomes 9, the same bit now in buffer[1].
        bitPosition = bitPosition - bitCount + 16;
        bitCount = byteCount * 8;
        if (bitPosition + width > bitCount)
            return -1;
    }
    // Codes are packed lowest bit first: bytes 0x05 0x03 read at width 9 give 5 + 256 = 261.
    int code = 0;
    for (int i = 0; i < width; ++i)
    {
        const int bit = bitPosition + i;
        if ((buffer[static_cast<size_t>(bit >> 3)] >> (bit & 7)) & 1)
            code |= 1 << i;
    }
    bitPosition += width;
    return code;
}

// The first code after the start or a clear code: a colour, or the end.
int Format::Loader::firstCode()
{
    int code = clearCode;
    while (code == clearCode)
        code = getCode(codeWidth);
    if (code < 0)
        return code;
    if (code >= clearCode)
        return -2; // the end code, or a code the empty table cannot hold
    // Gives the next code a string to extend; no table entry is made for this one.
    firstColour = previousCode = code;
    return code;
}

bool Format::Loader::push(int value)
{
    if (stackTop >= stackSize)
        return false;
    stack[static_cast<size_t>(stackTop++)] = value;
    return true;
}

int Format::Loader::readLZWByte()
{
    if (startFlag)
    {
        startFlag = false;
        return firstCode();
    }
    // The rest of the current string goes out before more bits are read.
    if (stackTop > 0)
        return stack[static_cast<size_t>(--stackTop)];

    int code = getCode(codeWidth);
    if (code < 0)
        return code;
    if (code == clearCode)
    {
        resetTables();
        return firstCode();
    }
    if (code == endCode)
        return -2;

    const int incoming = code;
    // The code may name the entry about to be made: the previous string plus its own first colour.
    // That colour is pushed first so that it comes out last. After 65, code 258 pushes 65 twice,
    // and entry 258 becomes 65, 65.
    if (code >= nextEntry)
    {
        push(firstColour);
        code = previousCode;
    }
    while (code >= clearCode)
    {
        if (!push(suffix[static_cast<size_t>(code)]))
            return -2; // a looping chain: corrupt data
        // Catches an entry that names itself; a longer loop ends when the stack is full.
        if (prefix[static_cast<size_t>(code)] == code)
            return -2;
        code = prefix[static_cast<size_t>(code)];
    }
    firstColour = suffix[static_cast<size_t>(code)];
    if (!push(firstColour))
        return -2;

    // A full table takes no more entries, and the existing ones stay in use until a clear code.
    if (nextEntry < tableSize)
    {
        prefix[static_cast<size_t>(nextEntry)] = previousCode;
        suffix[static_cast<size_t>(nextEntry)] = firstColour;
        ++nextEntry;
        // Growth stops at a threshold of 4096, which keeps codes within 12 bits and so within the
        // tables.
        if (nextEntry >= growthThreshold && growthThreshold < tableSize)
        {
            growthThreshold *= 2;
            ++codeWidth;
        }
    }
    // The code as read, since the walk above has reduced `code` to a single colour.
    previousCode = incoming;
    return stack[static_cast<size_t>(--stackTop)];
}

JIF::JIF(const void* data, size_t size)
{
    // The tables and stack make the loader large, so it lives on the heap; it is freed on return
    // and the frames remain.
    auto loader = std::make_unique<Format::Loader>(data, size);
    loader->decode(frames);
}

JIF::~JIF() = default;
} // namespace jif
