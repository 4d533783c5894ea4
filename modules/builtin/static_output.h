#pragma once
// What the built-in modules share beside ug_base: the run/static choice of a
// process function. A module whose examined inputs all hold computes its
// output once per span, writes it until one block's worth of samples has gone
// out since the last ResetStaticOutput, then sleeps; an input event wakes it
// and its onSetPin chooses again.

#include <initializer_list>

#include "modules/framework/ug_base.h"

// The last step of a static process function: counts the span off the
// static-output countdown and, once the span reached the mark, makes the
// module sleep at its next run. True when it does. Audio thread.
inline bool countDownStaticOutput(ug_base& module, int sampleFrames)
{
    const bool done = sampleFrames >= module.static_output_count;
    module.static_output_count -= sampleFrames;
    if (done)
        module.SET_PROCESS_FUNC(&ug_base::process_sleep);
    return done;
}

// The largest stream state of the plugs: run when any of them streams.
inline state_type largestState(std::initializer_list<const UPlug*> plugs)
{
    state_type s = ST_STOP;
    for (const UPlug* p : plugs)
    {
        if (p && p->state > s)
            s = p->state;
    }
    return s;
}

// A factor or signal value that holds a product at 0 (NaN counts as 0).
inline bool isZeroOrNaN(float v)
{
    return !(v != 0.0f) || v != v;
}
