#pragma once
// What the registry-entry tests compare of a pin: its datatype and direction,
// in the index order a created module registers its pins.

#include <cstdint>

#include "sdk/core/plug_data_type.h"
#include "sdk/zmpi/mp_pins.h"

namespace vt_test
{
struct PinSignature
{
    EPlugDataType datatype;
    int32_t direction;
    bool operator==(const PinSignature&) const = default;
};

constexpr PinSignature audioIn{DT_AUDIO, MP_IN};
constexpr PinSignature audioOut{DT_AUDIO, MP_OUT};
constexpr PinSignature floatIn{DT_FLOAT, MP_IN};
constexpr PinSignature floatOut{DT_FLOAT, MP_OUT};
constexpr PinSignature intIn{DT_INT, MP_IN};
} // namespace vt_test
