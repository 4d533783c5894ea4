/*
 * Keeps a process-wide list of zero-filled, aligned tables keyed by name, sample rate and owner,
 * so that requests with the same key share one table. findOrCreateSharedLookup holds the shared
 * lock while it searches, builds and appends, so two threads asking for the same key cannot both
 * create it. The list owns its entries and their tables and frees both when it is destroyed.
 */
#include "engine/lookup_table.h"

#include <cerrno>
#include <cstring>
#include <new>

LookupTable::~LookupTable()
{
    ::operator delete(values, std::align_val_t(32), std::nothrow);
}

int LookupTable::SetSize(int n)
{
    ::operator delete(values, std::align_val_t(32), std::nothrow);
    // Cleared before the early returns, so that after a zero, negative or failed size the
    // destructor does not free the old block again.
    values = nullptr;
    size = 0;
    if (n <= 0)
        return n == 0 ? 0 : EINVAL;
    values = ::operator new(static_cast<size_t>(n) * 4, std::align_val_t(32), std::nothrow);
    if (!values)
        return ENOMEM;
    // Zeros until the first user fills it: one that reads before (a
    // waveshaper whose curve is still being computed) reads silence.
    std::memset(values, 0, static_cast<size_t>(n) * 4);
    size = n;
    return 0;
}

LookupTables::~LookupTables()
{
    for (lookup_table_entry* e : entries)
    {
        delete e->table;
        delete e;
    }
}

LookupTables& sharedLookupTables()
{
    static LookupTables tables;
    return tables;
}

std::mutex& sharedLookupLock()
{
    static std::mutex lock;
    return lock;
}

SharedLookupResult findOrCreateSharedLookup(const std::wstring& name, int sampleRate, size_t size, bool integerTable,
                                            bool create, uint64_t owner)
{
    SharedLookupResult result;
    std::lock_guard<std::mutex> guard(sharedLookupLock());
    auto& list = sharedLookupTables().entries;

    for (lookup_table_entry* e : list)
    {
        if (e->sampleRate == sampleRate && e->owner == owner && e->name == name)
        {
            result.table = e->table;
            result.sizeMismatch = create && static_cast<size_t>(e->table->size) != size;
            return result;
        }
    }

    // SetSize takes an int, so a larger size would be changed by the cast below.
    if (!create || size > static_cast<size_t>(INT32_MAX))
        return result;

    LookupTable* table = integerTable ? static_cast<LookupTable*>(new (std::nothrow) ULookup_Integer)
                                      : static_cast<LookupTable*>(new (std::nothrow) ULookup);
    if (!table)
        return result;
    if (table->SetSize(static_cast<int>(size)) != 0 || static_cast<size_t>(table->size) != size)
    {
        delete table;
        return result;
    }
    auto* entry = new (std::nothrow) lookup_table_entry{table, sampleRate, owner, name};
    if (!entry)
    {
        delete table;
        return result;
    }
    // Published only now, complete and under the lock.
    try
    {
        // Growing the vector can throw. Deleting an entry does not free its table, so the handler
        // deletes both.
        list.push_back(entry);
    }
    catch (const std::bad_alloc&)
    {
        delete entry;
        delete table;
        return result;
    }
    result.table = table;
    return result;
}
