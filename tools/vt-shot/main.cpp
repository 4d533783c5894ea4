// vt-shot OUT.png [--zoom Z] [--param NAME=VALUE ...] [--preset NAME]
//         [--feed IN.wav] [--component NAME]
// Paints the editor (or one named component) headless into a PNG.
#include "tools/vt-shot/shot.h"

#include <iostream>

// Turns the command line into a PNG in three steps: open the processor and editor, paint, write
// the file. Options are parsed before JUCE starts, so a usage error returns 2 without building
// anything; later failures return 1. The preset lines are printed only once painting has
// succeeded.
int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    vt_shot::ShotOptions options;
    if (auto error = vt_shot::parseArguments(arguments, options); !error.empty())
    {
        std::cerr << "vt-shot: " << error << "\n" << vt_shot::usage() << "\n";
        return 2;
    }
    // Declared before the image and the shot so that it is destroyed after them: the editor needs
    // JUCE's GUI alive until it is gone.
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Image image;
    vt_shot::Shot shot;
    std::string error = vt_shot::openShot(options, shot);
    if (error.empty())
        error = vt_shot::paintShot(options, shot, image);
    if (!error.empty())
    {
        std::cerr << "vt-shot: " << error << "\n";
        return 1;
    }
    if (!shot.presetTaken.empty())
        std::cout << "preset: " << shot.presetTaken << "\n";
    if (!shot.presetNote.empty())
        std::cout << "  " << shot.presetNote << "\n";
    if (!vt_shot::writePng(image, options.output))
    {
        std::cerr << "vt-shot: cannot write " << options.output << "\n";
        return 1;
    }
    std::cout << options.output << ": " << image.getWidth() << " x " << image.getHeight() << "\n";
    return 0;
}
