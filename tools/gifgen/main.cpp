// vt-gifgen FOLDER
// Writes the animation artwork, knob_disabled.gif and slider_disabled.gif,
// into the folder (resources/images in the source tree).

#include "tools/gifgen/animations.h"

#include <filesystem>
#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: vt-gifgen FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::filesystem::create_directories(folder);
    const std::pair<const char*, std::string> files[] = {{"knob_disabled.gif", gifgen::knobAnimation()},
                                                          {"slider_disabled.gif", gifgen::sliderAnimation()}};
    for (const auto& [name, bytes] : files)
    {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
        {
            std::cerr << "vt-gifgen: cannot write " << (folder / name) << "\n";
            return 1;
        }
        std::cout << (folder / name).string() << ": " << bytes.size() << " bytes\n";
    }
    return 0;
}
