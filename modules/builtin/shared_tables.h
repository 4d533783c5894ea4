#pragma once
// Process-wide tables of the signal modules: found or made through the audio
// master and filled by the first module that gets one, under the lock the
// module family passes in. Process functions only read them.

#include <mutex>

#include "modules/framework/ug_base.h"

// The table `name` of `entries` floats for `sampleRate` (-1: any rate),
// filled by `fill(values, sampleRate)` when it is new. Null when no table of
// that size could be had. Message thread (open); may allocate.
template <class Fill>
const float* sharedFilledTable(ug_base& module, std::mutex& guard, const wchar_t* name, int sampleRate,
                               int entries, Fill&& fill)
{
    std::lock_guard<std::mutex> lock(guard);
    ULookup* table = nullptr;
    module.CreateSharedLookup2(name, table, sampleRate, static_cast<size_t>(entries), true, SLS_ALL_MODULES);
    if (!table || table->size < entries)
        return nullptr;
    if (!table->initialised)
    {
        fill(table->GetBlock());
        table->initialised = true;
    }
    return table->GetBlock();
}
