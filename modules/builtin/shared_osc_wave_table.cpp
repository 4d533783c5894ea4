/*
 * Obtains an oscillator table through the module and decides who fills it: Create answers true
 * only to the caller that finds it uninitialised.
 */
#include "modules/builtin/shared_osc_wave_table.h"

#include "modules/framework/ug_base.h"

std::mutex& oscillatorTableLock()
{
    static std::mutex lock;
    return lock;
}

bool SharedOscWaveTable::Create(ug_base* module, const std::wstring& name, int rate)
{
    table = nullptr;
    module->CreateSharedLookup2(name, table, rate, kWords, true, SLS_ALL_MODULES);
    if (table && table->size < kWords)
        table = nullptr; // another module's table under this name: not ours to read
    // False covers both no table and one already initialised; a null words() tells them apart.
    if (!table || table->initialised)
        return false;
    table->initialised = true;
    sampleRate = rate;
    return true;
}

float* SharedOscWaveTable::words() const
{
    return table ? table->GetBlock() : nullptr;
}
