#pragma once
// The last step of a static process function: count the span off the
// static-output countdown and, once a block's worth of the constant is out,
// go to sleep. True when the module goes to sleep.

#include "modules/framework/ug_base.h"

inline bool countDownStaticOutput(ug_base& module, int sampleFrames)
{
    const bool done = sampleFrames >= module.static_output_count;
    module.static_output_count -= sampleFrames;
    if (done)
        module.SET_PROCESS_FUNC(&ug_base::process_sleep);
    return done;
}

// A value that makes a product or quotient constant.
inline bool isZeroOrNaN(float v)
{
    return !(v != 0.0f) || v != v;
}
