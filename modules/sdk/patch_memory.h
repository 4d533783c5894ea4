#pragma once
// The patch-memory relays: a module that copies its input to its output,
// joining a patch parameter and the signal flow. Bound to the parameter by
// its description: a private input fed by the parameter setter (parameter
// to patch), or a private output stored by the parameter watcher (patch to
// parameter). A value equal to the output's is not sent again.

#include <cstdint>
#include <string>

#include "sdk/zmpi/mp_base.h"

template <typename In, typename Out>
class PatchMemoryRelay : public MpBase
{
public:
    PatchMemoryRelay()
    {
        initializePin(in);
        initializePin(out);
    }
    // Audio thread; never allocates for fixed-size values.
    void onSetPins() override
    {
        if (in.updated)
            out.setValue(in.value, -1);
    }

    In in;
    Out out;
};

using PatchMemoryBool = PatchMemoryRelay<MpControlPin<bool, MP_IN>, MpControlPin<bool, MP_OUT>>;
using PatchMemoryFloat = PatchMemoryRelay<MpControlPin<float, MP_IN>, MpControlPin<float, MP_OUT>>;
using PatchMemoryInt = PatchMemoryRelay<MpControlPin<int32_t, MP_IN>, MpControlPin<int32_t, MP_OUT>>;
// A list index in, the same index out as a list choice.
using PatchMemoryList =
    PatchMemoryRelay<MpControlPin<int32_t, MP_IN>, MpControlPin<int32_t, MP_OUT, DT_ENUM>>;
using PatchMemoryText = PatchMemoryRelay<StringInPin, StringOutPin>;

// While "Latch" is on both outputs follow "Latched Value" and a parameter
// value arriving meanwhile is overwritten by it; once the latch is off the
// outputs keep the latched value until the parameter changes again.
class PatchMemoryFloatLatchable : public MpBase2
{
public:
    PatchMemoryFloatLatchable();
    void onSetPins() override;

    MpControlPin<float, MP_IN> value;
    MpControlPin<float, MP_OUT> valueOut;
    MpControlPin<bool, MP_IN> latch;
    MpControlPin<float, MP_IN> latchedValue;
    MpControlPin<float, MP_OUT> latchedOut;
};
