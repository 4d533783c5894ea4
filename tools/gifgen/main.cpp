// vt-gifgen FOLDER
// Writes the animation artwork, knob_disabled.gif and slider_disabled.gif,
// into the folder (resources/images in the source tree).
// vt-gifgen --seeds FOLDER
// Writes small GIF files of every kind the decoder reads, as seeds for its
// fuzzer (tools/fuzz/corpus/gif).

#include "tools/gifgen/animations.h"
#include "tools/gifgen/gif_writer.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The three files differ in what they make a decoder do: a bare GIF87a image, a looping animation
// whose second image is offset, interlaced and has its own table, and a 256-colour image in a file
// without a trailer.
std::vector<std::pair<std::string, std::string>> seeds()
{
    using namespace gifgen;
    const ColourTable four = {0x000000, 0xff0000, 0x00ff00, 0xffffff};
    const auto frame = [](int w, int h, int codeSize) {
        Frame f;
        f.width = w;
        f.height = h;
        f.minimumCodeSize = codeSize;
        // The modulo keeps every index within the code size. Adding the row number shifts the
        // pattern from row to row: at width 8 and code size 2 the first row starts 0 3 2 1 and the
        // second starts at 1.
        for (int i = 0; i < w * h; ++i)
            f.indices.push_back(static_cast<uint8_t>((i * 7 + i / w) % (1 << codeSize)));
        return f;
    };
    File plain;
    // This also leaves out the graphic control extension, which the frame asks for by default.
    plain.gif89a = false;
    plain.width = plain.height = 8;
    plain.globalTable = four;
    plain.frames = {frame(8, 8, 2)};

    File animated;
    animated.width = 12;
    animated.height = 10;
    animated.globalTable = four;
    animated.loop = true;
    auto first = frame(12, 10, 2);
    first.transparentIndex = 3;
    // Code size 3 uses indices up to 7, too many for the global table of four, so this image needs
    // the eight local colours set below. Its offset and size keep it inside the 12 × 10 screen.
    auto second = frame(6, 5, 3);
    second.left = 3;
    second.top = 2;
    second.interlaced = true;
    second.localTable = {0x102030, 0x405060, 0x708090, 0xa0b0c0, 0xd0e0f0, 0x123456, 0x654321, 0xabcdef};
    animated.frames = {first, second};

    File wide;
    wide.width = 64;
    wide.height = 40;
    // Equal red, green and blue: a grey ramp from black to white.
    for (uint32_t i = 0; i < 256; ++i)
        wide.globalTable.push_back(i * 0x010101u);
    wide.frames = {frame(64, 40, 8)};
    wide.trailer = false;

    return {{"plain87a.gif", write(plain)}, {"animated.gif", write(animated)}, {"wide.gif", write(wide)}};
}
} // namespace

int main(int argc, char** argv)
{
    const bool seedMode = argc == 3 && std::string(argv[1]) == "--seeds";
    if (argc != 2 && !seedMode)
    {
        std::cerr << "usage: vt-gifgen FOLDER | vt-gifgen --seeds FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder(argv[seedMode ? 2 : 1]);
    std::filesystem::create_directories(folder);
    // All files are built in memory before the first one is written.
    const auto files = seedMode ? seeds()
                                : std::vector<std::pair<std::string, std::string>>{
                                      {"knob_disabled.gif", gifgen::knobAnimation()},
                                      {"slider_disabled.gif", gifgen::sliderAnimation()}};
    for (const auto& [name, bytes] : files)
    {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // A stream that failed to open stays failed through the write, so this test covers that
        // too. Files written earlier in the loop remain.
        if (!out)
        {
            std::cerr << "vt-gifgen: cannot write " << (folder / name) << "\n";
            return 1;
        }
        std::cout << (folder / name).string() << ": " << bytes.size() << " bytes\n";
    }
    return 0;
}
