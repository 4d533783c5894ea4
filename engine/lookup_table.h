#pragma once
// Precomputed tables shared between modules. A table, once made, lives until
// the process ends, so a module may keep the pointer it was handed.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/core/vt_assert.h"

class LookupTable
{
public:
    LookupTable() = default;
    virtual ~LookupTable();
    LookupTable(const LookupTable&) = delete;
    LookupTable& operator=(const LookupTable&) = delete;

    // Frees the old values and allocates n 32-bit elements, 32-byte aligned
    // and zero. Returns 0 on success, else an error code (the size is then 0).
    int SetSize(int n);

    void* values = nullptr; // owned
    int32_t size = 0;
    bool initialised = false;
};

class ULookup : public LookupTable
{
public:
    float* GetBlock() { return static_cast<float*>(values); }
    // Magnitudes below 1e-20 are flushed to zero so that nothing denormal is
    // stored; NaN is kept.
    void SetValue(int index, float value)
    {
        VT_ASSERT(index >= 0 && index < size);
        if (value != 0.0f && value > -1e-20f && value < 1e-20f)
            value = 0.0f;
        GetBlock()[index] = value;
    }
    float GetValueIndexed2(int index)
    {
        VT_ASSERT(index >= 0 && index < size);
        return GetBlock()[index];
    }
};

class ULookup_Integer : public LookupTable
{
public:
    int32_t* GetBlock() { return static_cast<int32_t*>(values); }
    void SetValue(int index, int32_t value)
    {
        VT_ASSERT(index >= 0 && index < size);
        GetBlock()[index] = value;
    }
};

struct lookup_table_entry
{
    LookupTable* table; // owned
    int32_t sampleRate;
    uint64_t owner; // the engine shell's key for per-instance tables, else 0
    std::wstring name;
};

// The process-wide list of tables, in creation order.
class LookupTables
{
public:
    LookupTables() = default;
    ~LookupTables();
    LookupTables(const LookupTables&) = delete;
    LookupTables& operator=(const LookupTables&) = delete;

    std::vector<lookup_table_entry*> entries;
};

// The one list and the one lock that guards it.
LookupTables& sharedLookupTables();
std::mutex& sharedLookupLock();

// Finds the table of (name, sample rate, owner) or, with `create`, makes it.
// `owner` is an engine shell's sharedLookupOwner() for a table of one
// instance, 0 for one of the whole process.
// With `create` and an existing table of another size, that table is the
// result and `sizeMismatch` is set; the caller stays within its own size.
struct SharedLookupResult
{
    LookupTable* table = nullptr;
    bool sizeMismatch = false;
};
SharedLookupResult findOrCreateSharedLookup(const std::wstring& name, int sampleRate, size_t size, bool integerTable,
                                            bool create, uint64_t owner);
