/*
 * Hands the command line, without the program name, to runMeasure and returns its exit code.
 */
#include <iostream>
#include <string>
#include <vector>

#include "tools/measure/measure_cli.h"

int main(int argc, char** argv)
{
    return vt_measure::runMeasure(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
