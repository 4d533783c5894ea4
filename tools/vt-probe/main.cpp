/*
 * Hands the arguments and standard streams to runProbe and returns its exit code.
 */
#include <iostream>
#include <string>
#include <vector>

#include "tools/vt-probe/probe_cli.h"

int main(int argc, char** argv)
{
    // argc may be 0, and then there is no program name to skip.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return vt_probe::runProbe(args, std::cout, std::cerr);
}
