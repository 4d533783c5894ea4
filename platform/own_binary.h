#pragma once
// Self-location of the loaded image that contains this code: the plug-in's
// shared object when the plug-in is loaded by a host, the executable when the
// code is linked into a program.

#include <string>

namespace platform
{
// Absolute UTF-8 path of that file; empty when the loader cannot tell.
std::string ownBinaryPath();
} // namespace platform
