// GIF writing: blocks, sub-blocks and the LZW encoder with a 12-bit table.
#include "tools/gifgen/gif_writer.h"

#include <algorithm>
#include <unordered_map>

namespace gifgen
{
namespace
{
// Least significant byte first, as GIF stores its numbers: 322 (0x142) becomes 42 01. Bits above
// the sixteenth are dropped.
void word(std::string& out, int value)
{
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>((value >> 8) & 0xff);
}

// The size field of a table of n colours: tables hold 2 << field entries.
int tableField(size_t count)
{
    // Rounds up to the next size the format can state: 4 colours give 1, 5 give 2 (eight entries),
    // 256 give 7. The field has three bits, hence the stop at 7.
    int field = 0;
    while ((size_t{2} << field) < count && field < 7)
        ++field;
    return field;
}

void colourTable(std::string& out, const ColourTable& table)
{
    // The table must fill the size its field announces, or the reader would take the following
    // bytes as colours. Missing entries are written as black; those beyond 256 are left out.
    const size_t entries = size_t{2} << tableField(table.size());
    for (size_t i = 0; i < entries; ++i)
    {
        const uint32_t c = i < table.size() ? table[i] : 0;
        out += static_cast<char>((c >> 16) & 0xff);
        out += static_cast<char>((c >> 8) & 0xff);
        out += static_cast<char>(c & 0xff);
    }
}

// Each piece is led by its length in one byte, hence the limit of 255: 600 bytes go out as 255,
// 255 and 90. The zero length ends the chain, and is all that is written for empty data.
void subBlocks(std::string& out, const std::string& data)
{
    for (size_t at = 0; at < data.size(); at += 255)
    {
        const size_t n = std::min<size_t>(255, data.size() - at);
        out += static_cast<char>(n);
        out.append(data, at, n);
    }
    out += '\0';
}

} // namespace

// `bits` counts the bits used in the last byte; at 0 a new byte is begun. A code may run across
// bytes. From empty, put(4, 3) gives 0x04, and put(1, 3) then sets bit 3, which makes it 0x0c.
void BitWriter::put(int code, int width)
{
    for (int i = 0; i < width; ++i)
    {
        if (bits == 0)
            out += '\0';
        if ((code >> i) & 1)
            out.back() = static_cast<char>(out.back() | (1 << bits));
        bits = (bits + 1) & 7;
    }
}

// `current` is the code of the longest run matched so far; when a colour does not extend it, the
// code goes out and the longer run gets the next free code. With minimum size 2, the indices 1 1 1
// give 4 (clear), 1, 6, 5 (end), where 6 stands for "1 1". Indices must be below 1 <<
// minimumCodeSize, or they would be taken for the clear, end or table codes.
std::string encodeLzw(const std::vector<uint8_t>& indices, int minimumCodeSize)
{
    const int clear = 1 << minimumCodeSize;
    const int end = clear + 1;
    BitWriter bits;
    std::unordered_map<int, int> table; // (prefix << 8 | colour) → code
    int width = minimumCodeSize + 1;
    int next = clear + 2;
    const auto reset = [&] {
        table.clear();
        width = minimumCodeSize + 1;
        next = clear + 2;
    };
    bits.put(clear, width);
    int current = -1;
    for (const uint8_t index : indices)
    {
        if (current < 0)
        {
            current = index;
            continue;
        }
        const int key = (current << 8) | index;
        if (const auto found = table.find(key); found != table.end())
        {
            current = found->second;
            continue;
        }
        bits.put(current, width);
        table.emplace(key, next++);
        // The reader adds its entry one code later: it widens once the
        // table holds an entry beyond the present width.
        if (next > (1 << width) && width < 12)
            ++width;
        // Code 4095 has just been given out and twelve bits hold no more. The clear code must go
        // out at the old width, before reset() narrows it, because the reader narrows only after
        // reading it. The pending colour starts the first run of the new table.
        if (next >= 4096)
        {
            bits.put(clear, width);
            reset();
        }
        current = index;
    }
    if (current >= 0)
        bits.put(current, width);
    bits.put(end, width);
    return bits.out;
}

std::string write(const File& file)
{
    std::string out = file.gif89a ? "GIF89a" : "GIF87a";
    word(out, file.width);
    word(out, file.height);
    const bool global = !file.globalTable.empty();
    // 0x80 says a global table follows, 0x70 states eight bits per primary colour, and the low
    // three bits are the table's size field: four colours give 0xf1.
    out += static_cast<char>(global ? 0x80 | 0x70 | tableField(file.globalTable.size()) : 0x70);
    out += '\0'; // background index
    out += '\0'; // aspect ratio
    if (global)
        colourTable(out, file.globalTable);
    if (file.gif89a && file.loop)
    {
        out += "\x21\xff\x0b";
        out += "NETSCAPE2.0";
        // The explicit length keeps the zero bytes, at which a plain literal would end.
        out += std::string("\x03\x01\x00\x00\x00", 5); // loop forever
    }
    for (const auto& frame : file.frames)
    {
        if (file.gif89a && frame.graphicControl)
        {
            out += "\x21\xf9\x04";
            out += static_cast<char>(frame.transparentIndex >= 0 ? 0x09 : 0x08); // restore to background
            word(out, frame.delayCentiseconds);
            out += static_cast<char>(frame.transparentIndex >= 0 ? frame.transparentIndex : 0);
            out += '\0';
        }
        out += '\x2c';
        word(out, frame.left);
        word(out, frame.top);
        word(out, frame.width);
        word(out, frame.height);
        const bool local = !frame.localTable.empty();
        out += static_cast<char>((local ? 0x80 | tableField(frame.localTable.size()) : 0)
                                 | (frame.interlaced ? 0x40 : 0));
        if (local)
            colourTable(out, frame.localTable);

        std::vector<uint8_t> ordered;
        if (!frame.interlaced)
            ordered = frame.indices;
        else
        {
            // Interlaced rows go out in four passes; a height of 10 gives rows 0 8, then 4, then 2
            // 6, then 1 3 5 7 9. `indices` must hold width × height values, since whole rows are
            // copied from it unchecked.
            static constexpr int start[] = {0, 4, 2, 1};
            static constexpr int step[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int row = start[pass]; row < frame.height; row += step[pass])
                    ordered.insert(ordered.end(), frame.indices.begin() + static_cast<long>(row) * frame.width,
                                   frame.indices.begin() + static_cast<long>(row + 1) * frame.width);
        }
        out += static_cast<char>(frame.minimumCodeSize);
        // A ready-made code stream replaces the encoded indices but is still cut into sub-blocks,
        // so a test can supply image data the encoder would not produce.
        subBlocks(out, frame.codeStream.empty() ? encodeLzw(ordered, frame.minimumCodeSize) : frame.codeStream);
    }
    if (file.trailer)
        out += '\x3b';
    return out;
}
} // namespace gifgen
