// vt-signals DIR: writes the measurement signals into DIR, one WAV file each.
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "tools/audio/test_signals.h"

// Creates the directory if it is missing, writes each signal of allTestSignals() into it, and
// prints a path once its file is written. Returns 2 for a wrong argument count, 1 after an
// exception; files already written stay.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: vt-signals DIR\n";
        return 2;
    }
    try
    {
        const std::filesystem::path dir(argv[1]);
        std::filesystem::create_directories(dir);
        for (const auto& signal : vt_render::allTestSignals())
        {
            vt_render::writeTestSignal(dir / signal.name, signal);
            std::cout << (dir / signal.name).string() << "\n";
        }
    }
    catch (const std::exception& e)
    {
        std::cerr << "vt-signals: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
