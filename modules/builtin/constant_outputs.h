#pragma once
// Modules whose outputs hold constants set while the graph is built (the
// default setter, the Fixed Values modules): what their copies for other
// voices take over, and how they send everything once at the start.

#include "modules/framework/ug_base.h"

// After ug_base::Clone: each output of `copy` holds the value of the same
// output of `original`; audio outputs as the audio master's constant pins.
// While the graph is built.
void copyConstantOutputs(ug_base& copy, ug_base& original);

// ug_base::Clone, then copyConstantOutputs: the Clone of these modules.
ug_base* cloneHoldingConstants(ug_base& original, CUGLookupList& lookup);

// The Open of a module that only holds values: it sleeps from its first run
// and sends every output once at its clock, audio as a one-off (the value is
// the audio master's constant), the rest as values.
int openSendingOnce(ug_base& module);
