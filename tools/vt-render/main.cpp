/*
 * Hands the command line to runRender and returns its result as the exit status.
 */
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "tools/audio/wav_stream.h"
#include "tools/vt-render/render_cli.h"

int main(int argc, char** argv)
{
    // Ctrl-C and SIGTERM leave no temporary output behind.
    vt_render::removePartialFilesOnSignals();
    // With argc 0 there is no program name to skip.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return vt_render::runRender(args, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
}
