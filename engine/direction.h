#pragma once
// Which way a pin passes values, shared by pin descriptions and plugs.

#include <cstdint>

enum EDirection : int32_t
{
    DR_IN = 0,
    DR_OUT = 1,
};
