/*
 * Keeps the execution list in order: insertSorted appends in arrival order and SortAll later puts
 * the entries in place, after which each listed processor's executionIndex is its position here.
 */
#include "engine/module_container.h"

#include <algorithm>

#include "engine/zv_module.h"

void ModuleContainer::setAllAsleep()
{
    for (auto& e : entries_)
        e |= kSleepBit;
}

void ModuleContainer::insertSorted(EventProcessor* p)
{
    // The index may be stale, so the entry itself must confirm that p stands there.
    if (p->executionIndex >= 0 && p->executionIndex < size() && at(p->executionIndex) == p)
    {
        setAwake(p->executionIndex);
        return;
    }
    p->executionIndex = size();
    entries_.push_back(reinterpret_cast<uintptr_t>(p));
}

void ModuleContainer::SortAll(std::vector<EventProcessor*>& structureOnly)
{
    struct Key
    {
        bool structureOnly;
        int32_t sortOrder;
        int32_t voice;
        uintptr_t entry;
    };
    std::vector<Key> keys;
    keys.reserve(entries_.size());
    for (int i = 0; i < size(); ++i)
    {
        EventProcessor* p = at(i);
        const auto* m = dynamic_cast<const ZvModule*>(p);
        keys.push_back({(p->flags & UGF_NEVER_EXECUTES) != 0, p->sortOrder, m ? m->voiceNumber : -1,
                        entries_[static_cast<size_t>(i)]});
    }
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.structureOnly != b.structureOnly)
            return !a.structureOnly;
        if (a.sortOrder != b.sortOrder)
            return a.sortOrder < b.sortOrder;
        // Processors that are not a ZvModule carry voice -1 and so come before voice 0.
        return a.voice < b.voice;
    });
    for (size_t i = 0; i < keys.size(); ++i)
    {
        // The raw entry is copied, so its sleep bit moves with it.
        entries_[i] = keys[i].entry;
        at(static_cast<int>(i))->executionIndex = static_cast<int32_t>(i);
    }

    int last = size() - 1;
    // Structure-only entries were sorted last, so trimming the tail finds them; entry 0 stays even
    // when it is one.
    while (last > 0 && (at(last)->flags & UGF_NEVER_EXECUTES) != 0)
    {
        EventProcessor* p = at(last);
        p->executionIndex = -1;
        structureOnly.push_back(p);
        --last;
    }
    if (!entries_.empty())
        entries_.resize(static_cast<size_t>(last + 1));
}
