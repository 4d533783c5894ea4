// GIF decoding: a file from another encoder, file structure, interlaced row
// order, transparency and colour tables, placement, damaged data, and our
// two animations.
#include "gui/toolkit/jif.h"

#include "sdk/resources/binary_data.h"
#include "tools/gifgen/animations.h"
#include "tools/gifgen/gif_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <random>

namespace
{
using gifgen::BitWriter;
using gifgen::File;
using gifgen::Frame;

// The length goes along with the pointer, so zero bytes inside the file do not end it. Callers
// often pass a temporary string that is gone when they read the frames, so the decoded images must
// stand on their own.
jif::JIF decode(const std::string& bytes)
{
    return jif::JIF(bytes.data(), bytes.size());
}

// A fully transparent pixel reads as 0, which the tests use for pixels left clear.
juce::uint32 argbAt(const jif::Image& frame, int x, int y)
{
    return frame.image.getPixelAt(x, y).getARGB();
}

// Opaque ARGB of a 0xRRGGBB table colour.
juce::uint32 opaque(uint32_t rgb)
{
    return 0xff000000u | rgb;
}

// Four colours match a minimum code size of 2: indices 0 to 3 are red, green, blue and white.
const gifgen::ColourTable fourColours = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff};

// Fills the whole image with one index. With a minimum code size of 2, codes 0 to 3 are colours, 4
// clears the table and 5 ends the data, so the index must stay below 4 unless the caller raises
// the size.
Frame solidFrame(int width, int height, uint8_t index)
{
    Frame f;
    f.width = width;
    f.height = height;
    f.indices.assign(static_cast<size_t>(width) * height, index);
    f.minimumCodeSize = 2;
    return f;
}

// The logical screen is 16 x 16 whatever the frames measure, so a test can hold images larger than
// the screen.
File fileOf(std::vector<Frame> frames)
{
    File file;
    file.width = 16;
    file.height = 16;
    file.globalTable = fourColours;
    file.frames = std::move(frames);
    return file;
}

TEST(GifDecoder, DecodesAFileFromAnotherEncoder)
{
    // The classic 10 × 10 sample: white, red, blue, black; red and blue
    // blocks around a black centre.
    const unsigned char bytes[] = {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x0A, 0x00, 0x0A, 0x00, 0x91, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00,
        0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00,
        0x00, 0x00, 0x0A, 0x00, 0x0A, 0x00, 0x00, 0x02, 0x16, 0x8C, 0x2D, 0x99, 0x87, 0x2A, 0x1C, 0xDC, 0x33, 0xA0,
        0x02, 0x75, 0xEC, 0x95, 0xFA, 0xA8, 0xDE, 0x60, 0x8C, 0x04, 0x91, 0x4C, 0x01, 0x00, 0x3B};
    // Each digit is an index into the colours below: 1 is red, 2 is blue, 0 is white.
    const char* rows[] = {"1111122222", "1111122222", "1111122222", "1110000222", "1110000222",
                          "2220000111", "2220000111", "2222211111", "2222211111", "2222211111"};
    const juce::uint32 colours[] = {0xffffffff, 0xffff0000, 0xff0000ff, 0xff000000};
    const jif::JIF gif(bytes, sizeof bytes);
    ASSERT_EQ(gif.frames.size(), 1u);
    const auto& f = gif.frames[0];
    ASSERT_EQ(f.image.getWidth(), 10);
    ASSERT_EQ(f.image.getHeight(), 10);
    // The fallback is true, so a property that was never set fails this check instead of passing
    // as no alpha.
    EXPECT_FALSE(static_cast<bool>(f.image.getProperties()->getWithDefault("originalImageHadAlpha", true)));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(argbAt(f, x, y), colours[rows[y][x] - '0']) << x << ", " << y;
    EXPECT_EQ(gif.currentFrame, 0);
}

TEST(GifDecoder, EncodedIndicesComeBackThroughFullCodeTables)
{
    // Noise fills the 4096-entry table many times over: clear codes, 12-bit
    // codes and the code-not-yet-in-the-table case all occur.
    std::mt19937 random(7);
    Frame noisy;
    noisy.width = 205;
    noisy.height = 160;
    // Every third pixel ranges over all 256 indices and the others over only 0 to 2, which mixes
    // repeats that build longer table entries with values that break them off.
    for (int i = 0; i < 205 * 160; ++i)
        noisy.indices.push_back(static_cast<uint8_t>(random() % (i % 3 == 0 ? 256 : 3)));
    gifgen::ColourTable table;
    // The multiplier is odd, so the 256 products stay distinct after masking to 24 bits and a
    // wrong index cannot pass for the right colour. For 255 the product 0x10100fd is masked to
    // 0x0100fd.
    for (uint32_t i = 0; i < 256; ++i)
        table.push_back(i * 0x010203u & 0xffffff);
    File file;
    file.width = 205;
    file.height = 160;
    file.globalTable = table;
    file.frames = {noisy};
    const auto gif = decode(gifgen::write(file));
    ASSERT_EQ(gif.frames.size(), 1u);
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 205; ++x)
            ASSERT_EQ(argbAt(gif.frames[0], x, y), opaque(table[noisy.indices[static_cast<size_t>(y * 205 + x)]]))
                << x << ", " << y;
}

TEST(GifDecoder, FileStructure)
{
    // Builds a new file on each call, so a case can alter its copy without affecting the others.
    const auto threeFrames = [] { return fileOf({solidFrame(4, 4, 0), solidFrame(4, 4, 1), solidFrame(4, 4, 2)}); };
    struct Case
    {
        const char* name;
        std::function<std::string()> bytes;
        size_t frames;
    };
    const Case cases[] = {
        {"a file with its trailer has one frame per image", [&] { return gifgen::write(threeFrames()); }, 3},
        {"a file without a trailer gives the same",
         [&] {
             auto f = threeFrames();
             f.trailer = false;
             return gifgen::write(f);
         },
         3},
        {"bytes after the trailer are not read",
         [&] { return gifgen::write(threeFrames()) + gifgen::write(fileOf({solidFrame(4, 4, 0)})); }, 3},
        {"stray bytes between blocks are skipped",
         [&] {
             auto one = gifgen::write(fileOf({solidFrame(4, 4, 0)}));
             // The first file's image with garbage before it, then the trailer.
             const auto header = 13 + 12;
             // The 25 bytes kept in front are the 6-byte signature, the 7-byte screen descriptor
             // and four colours of 3 bytes. The stray bytes must not include 0x21, 0x2c or 0x3b,
             // which begin real blocks, and the length 4 is given because the zero among them
             // would end a plain C string.
             return one.substr(0, header) + std::string("\x01\x02\x00\x7f", 4) + one.substr(header);
         },
         1},
        {"another signature gives nothing",
         [&] {
             auto b = gifgen::write(threeFrames());
             // Changes the fifth character, turning GIF89a into GIF88a, which is not a known
             // signature.
             b[4] = '8';
             return b;
         },
         0},
        {"a logical screen of width 0 gives nothing",
         [&] {
             auto f = threeFrames();
             f.width = 0;
             return gifgen::write(f);
         },
         0},
        {"a logical screen of height 0 gives nothing",
         [&] {
             auto f = threeFrames();
             f.height = 0;
             return gifgen::write(f);
         },
         0},
        {"a header cut short gives nothing", [&] { return gifgen::write(threeFrames()).substr(0, 11); }, 0},
        {"no bytes at all give nothing", [] { return std::string(); }, 0},
        {"a file cut inside the second image keeps the first",
         [&] {
             // The second image's graphic control extension starts where
             // a one-image file has its trailer.
             const auto second = gifgen::write(fileOf({solidFrame(4, 4, 0)})).size() - 1 + 8;
             // The graphic control extension takes 8 bytes, so the second image's 10-byte
             // descriptor begins there and the cut leaves only 4 bytes of it. The offset holds
             // because both files are the same up to the end of their first image.
             return gifgen::write(threeFrames()).substr(0, second + 4);
         },
         1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode(c.bytes()).frames.size(), c.frames) << c.name;
}

TEST(GifDecoder, Gif87aWithoutExtensionsDecodesLikeGif89a)
{
    auto file = fileOf({solidFrame(4, 4, 2), solidFrame(4, 4, 1)});
    const auto a = decode(gifgen::write(file));
    // The same file is written again with only this flag changed, so a difference in pixels can
    // come only from the version.
    file.gif89a = false;
    const auto b = decode(gifgen::write(file));
    ASSERT_EQ(a.frames.size(), 2u);
    ASSERT_EQ(b.frames.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(argbAt(a.frames[i], x, y), argbAt(b.frames[i], x, y));
    // The comparison above would also pass if both decoded wrongly in the same way. Image 0 is
    // filled with index 2, so it must be blue.
    EXPECT_EQ(argbAt(b.frames[0], 0, 0), opaque(0x0000ff));
}

TEST(GifDecoder, InterlacedRowsComeInFourPasses)
{
    struct Case
    {
        int height;
        std::vector<int> rowOrder; // the image row each stored row lands in
    };
    // Rows are stored in passes: every 8th from 0, every 8th from 4, every 4th from 2, then every
    // 2nd from 1. At height 10 that gives 0, 8, then 4, then 2, 6, then the odd rows. Low heights
    // leave passes empty: at height 2 only rows 0 and 1 remain.
    const Case cases[] = {
        {1, {0}}, {2, {0, 1}}, {5, {0, 4, 2, 1, 3}}, {10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}}};
    for (const auto& c : cases)
    {
        // Stored row k holds index k; written plainly, then marked interlaced.
        Frame f;
        f.width = 3;
        f.height = c.height;
        // Without this extension the image descriptor directly follows the colour table, which the
        // offset computed below depends on.
        f.graphicControl = false;
        // A code size of 4 allows 16 indices, enough for one per row at the largest height of 10.
        f.minimumCodeSize = 4;
        for (int k = 0; k < c.height; ++k)
            f.indices.insert(f.indices.end(), 3, static_cast<uint8_t>(k));
        gifgen::ColourTable table;
        for (uint32_t i = 0; i < 16; ++i)
            table.push_back(0x100000u * i + 7);
        File file;
        file.width = 3;
        file.height = c.height;
        file.globalTable = table;
        file.frames = {f};
        auto bytes = gifgen::write(file);
        // The table ends at 13 + 48 = 61, where the descriptor starts. Its separator and four
        // 2-byte fields take 9 bytes, so the flags are at 70. The assertion checks the separator
        // first, so a change of layout fails there instead of altering some other byte.
        const size_t flags = 13 + 16 * 3 + 9;
        ASSERT_EQ(bytes[flags - 9], '\x2c');
        // Bit 0x40 marks the image as interlaced. The pixel data is untouched, so stored row k
        // still holds index k and its colour tells where the row landed.
        bytes[flags] = static_cast<char>(bytes[flags] | 0x40);

        const auto gif = decode(bytes);
        ASSERT_EQ(gif.frames.size(), 1u);
        for (int k = 0; k < c.height; ++k)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(argbAt(gif.frames[0], x, c.rowOrder[static_cast<size_t>(k)]), opaque(table[static_cast<size_t>(k)]))
                    << "height " << c.height << ", stored row " << k;
    }
}

TEST(GifDecoder, TransparencyAndColourTablesApplyPerImage)
{
    // Image 1: a local table and transparent index 1. Image 2: no local
    // table, no transparency of its own, so the global table applies whole.
    Frame first;
    first.width = 4;
    first.height = 1;
    first.indices = {0, 1, 2, 3};
    first.minimumCodeSize = 2;
    first.localTable = {0x112233, 0x445566, 0x778899, 0xaabbcc};
    first.transparentIndex = 1;
    // The same indices are used again, so index 1 must be clear in the first image and opaque
    // green in the second. A table or transparent index carried over from the first image would
    // show.
    Frame second = first;
    second.localTable.clear();
    second.transparentIndex = -1;
    const auto gif = decode(gifgen::write(fileOf({first, second})));
    ASSERT_EQ(gif.frames.size(), 2u);

    const juce::uint32 expected[2][4] = {{0xff112233, 0x00000000, 0xff778899, 0xffaabbcc},
                                         {0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffffff}};
    for (size_t i = 0; i < 2; ++i)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(argbAt(gif.frames[i], x, 0), expected[i][x]) << "image " << i << ", pixel " << x;
    const auto hadAlpha = [&](size_t i) {
        return static_cast<bool>(gif.frames[i].image.getProperties()->getWithDefault("originalImageHadAlpha", false));
    };
    EXPECT_TRUE(hadAlpha(0));
    EXPECT_FALSE(hadAlpha(1));
    EXPECT_EQ(gif.frames[0].image.getFormat(), juce::Image::ARGB);
}

TEST(GifDecoder, FramesArePlacedOverTheLargestImage)
{
    Frame big = solidFrame(100, 50, 0);
    Frame small = solidFrame(40, 20, 1);
    small.left = 10;
    small.top = 5;
    const auto gif = decode(gifgen::write(fileOf({big, small})));
    ASSERT_EQ(gif.frames.size(), 2u);
    EXPECT_EQ(gif.frames[0].bounds, juce::Rectangle<float>(0, 0, 1, 1));
    // The fractions are relative to the largest image, 100 x 50, not to the 16 x 16 screen: 10 /
    // 100 and 5 / 50 give 0.1, 40 / 100 and 20 / 50 give 0.4. The image itself keeps its own 40 x
    // 20 pixels.
    EXPECT_EQ(gif.frames[1].bounds, juce::Rectangle<float>(0.1f, 0.1f, 0.4f, 0.4f));
    EXPECT_EQ(gif.frames[1].image.getWidth(), 40);
    EXPECT_EQ(gif.frames[1].image.getHeight(), 20);
}

// A 4 × 4 image whose codes (minimum code size 2) are given by hand.
Frame handCoded(const std::vector<std::pair<int, int>>& codes)
{
    Frame f = solidFrame(4, 4, 0);
    f.transparentIndex = 3; // cleared to transparent: undecoded pixels show
    // Each pair is a code and its width in bits. The caller must widen the codes as the table
    // grows: they start at 3 bits, and 6 is the first free entry.
    BitWriter bits;
    for (const auto& [code, width] : codes)
        bits.put(code, width);
    f.codeStream = bits.out;
    return f;
}

TEST(GifDecoder, ACorruptCodeStreamEndsItsImageOnly)
{
    // Clear, colour 0, then code 7 twice before the table holds it: the
    // second makes entry 7 its own prefix. Six pixels decode before the
    // next code 7 meets that entry; the rest of the image stays clear.
    const auto corrupt = handCoded({{4, 3}, {0, 3}, {7, 3}, {7, 3}, {7, 4}, {1, 4}, {1, 4}, {5, 4}});
    const auto gif = decode(gifgen::write(fileOf({corrupt, solidFrame(4, 4, 2)})));
    ASSERT_EQ(gif.frames.size(), 2u);
    // The first six pixels are row 0 and the first two of row 1. They must be red, index 0, and
    // the other ten must read as 0.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(argbAt(gif.frames[0], i % 4, i / 4), i < 6 ? 0xffff0000u : 0u) << "pixel " << i;
    EXPECT_EQ(argbAt(gif.frames[1], 3, 3), opaque(0x0000ff)) << "the next image decodes";
}

// Appends an intact blue image, so the frame count shows what became of the damaged one: 2 when it
// still yields a frame, 1 when it is skipped.
std::string withGoodImageAfter(Frame damaged)
{
    return gifgen::write(fileOf({std::move(damaged), solidFrame(4, 4, 2)}));
}

TEST(GifDecoder, DamagedImagesStopCleanly)
{
    // Each damage must neither read nor write out of range (the sanitizer
    // build checks) and must not take the following good image with it.
    const auto withNext = withGoodImageAfter;
    // Only the number of frames is compared here; what a damaged image shows is left open.
    struct Case
    {
        const char* name;
        std::string bytes;
        size_t frames;
    };
    const Case cases[] = {
        {"a code size above 8", withNext([] { auto f = solidFrame(4, 4, 0); f.minimumCodeSize = 9; f.codeStream = "\xff\xff\xff"; return f; }()), 2},
        {"a code size of 255", withNext([] { auto f = solidFrame(4, 4, 0); f.minimumCodeSize = 255; f.codeStream = "\x01"; return f; }()), 2},
        {"the end code first", withNext(handCoded({{4, 3}, {5, 3}})), 2},
        {"a code beyond the empty table first", withNext(handCoded({{4, 3}, {7, 3}, {0, 3}})), 2},
        {"clear codes only", withNext(handCoded({{4, 3}, {4, 3}, {4, 3}, {4, 3}})), 2},
        {"data ends without an end code", withNext(handCoded({{4, 3}, {0, 3}})), 2},
        {"indices beyond a short colour table",
         [] {
             // Index 200 lies far beyond the four global colours. The code size is raised to 8 so
             // that the index can be encoded at all, and the image must still count as a frame.
             auto f = solidFrame(4, 4, 200);
             f.minimumCodeSize = 8;
             return gifgen::write(fileOf({f}));
         }(),
         1},
        {"an image larger than the cap is skipped",
         [] {
             auto f = solidFrame(1, 1, 0);
             // Only the declared width grows; the data still holds a single pixel, so the image
             // has to be rejected by its stated size.
             f.width = 4097;
             return withGoodImageAfter(f);
         }(),
         1},
        {"an image of zero width is skipped", withGoodImageAfter([] { auto f = solidFrame(1, 1, 0); f.width = 0; return f; }()), 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode(c.bytes).frames.size(), c.frames) << c.name;
}

// Pairs an embedded resource with the generator that must reproduce it, plus the frame size and
// count expected of both.
struct Animation
{
    const char* resource;
    std::function<File()> generate;
    int width, height;
    size_t frames;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Animation. Without it a failure would print the raw bytes of the struct.
void PrintTo(const Animation& a, std::ostream* out)
{
    *out << a.resource;
}

class OurAnimations : public ::testing::TestWithParam<Animation>
{
};

TEST_P(OurAnimations, DecodeToEveryFrameOfTheGenerator)
{
    const auto& a = GetParam();
    int size = 0;
    const char* data = BinaryData::getNamedResource(a.resource, size);
    ASSERT_NE(data, nullptr);
    const auto file = a.generate();
    const auto written = gifgen::write(file);
    // The resource must equal the generator's output byte for byte. That is what allows the
    // decoded pixels to be checked against the generator's own indices further down.
    ASSERT_EQ(std::string(data, static_cast<size_t>(size)), written)
        << "resources/images is out of date: rebuild it with vt-gifgen";

    // The make the owners rely on: a 256-colour global table, the looping
    // application extension, a graphic control extension naming index 252
    // before every image, local tables after the first.
    EXPECT_EQ(static_cast<unsigned char>(data[10]), 0xf7);
    // The header of 13 bytes and 256 colours of 3 bytes come first. The 14 bytes compared are the
    // extension's two marker bytes, its length 0x0b = 11 and the 11-character identifier.
    EXPECT_EQ(std::string(data + 13 + 768, 14), std::string("\x21\xff\x0bNETSCAPE2.0"));
    ASSERT_EQ(file.frames.size(), a.frames);
    for (size_t i = 0; i < file.frames.size(); ++i)
    {
        EXPECT_EQ(file.frames[i].transparentIndex, 252);
        EXPECT_EQ(file.frames[i].localTable.empty(), i == 0);
        // Later images carry a copy of the global table, so the pixel check below can look colours
        // up in the global one for all frames.
        if (i > 0)
            EXPECT_EQ(file.frames[i].localTable, file.globalTable);
    }

    const jif::JIF gif(data, static_cast<size_t>(size));
    ASSERT_EQ(gif.frames.size(), a.frames);
    for (size_t i = 0; i < gif.frames.size(); ++i)
    {
        const auto& f = gif.frames[i];
        ASSERT_EQ(f.image.getWidth(), a.width);
        ASSERT_EQ(f.image.getHeight(), a.height);
        // All frames have the full size, so each one must cover the whole unit rectangle.
        ASSERT_EQ(f.bounds, juce::Rectangle<float>(0, 0, 1, 1));
        const auto& indices = file.frames[i].indices;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
            {
                const auto index = indices[static_cast<size_t>(y * a.width + x)];
                // Index 252 must come out fully clear, whatever colour the table holds for it; all
                // other indices are opaque.
                const auto want = index == 252 ? 0u : opaque(file.globalTable[index]);
                ASSERT_EQ(argbAt(f, x, y), want) << "frame " << i << " at " << x << ", " << y;
            }
    }
}

// The resource name becomes the test name. GoogleTest accepts only letters, digits and underscores
// there, so a resource added here must keep to them.
INSTANTIATE_TEST_SUITE_P(GifDecoder, OurAnimations,
                         ::testing::Values(Animation{"knob_disabled_gif", gifgen::knobAnimationFile, 205, 160, 150},
                                           Animation{"slider_disabled_gif", gifgen::sliderAnimationFile, 322, 60, 151}),
                         [](const auto& info) { return std::string(info.param.resource); });
} // namespace
