// vt-demo-mix OUT.wav: writes the demo mix.
#include <iostream>
#include <stdexcept>

#include "tools/audio/demo_mix.h"

// The exit status is 2 for a wrong argument count, 1 when writing the mix throws, 0 otherwise;
// both messages go to stderr.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: vt-demo-mix OUT.wav\n";
        return 2;
    }
    try
    {
        vt_render::writeDemoMix(argv[1]);
    }
    catch (const std::exception& e)
    {
        std::cerr << "vt-demo-mix: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
