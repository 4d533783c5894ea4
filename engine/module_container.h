#pragma once
// The execution list of an audio master: processors in execution order, each
// entry tagged with a sleep bit so that a sleeping processor costs one test.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/event_processor.h"

class ModuleContainer
{
public:
    int size() const { return static_cast<int>(entries_.size()); }
    bool empty() const { return entries_.empty(); }
    void reserve(size_t n) { entries_.reserve(n); }
    size_t capacity() const { return entries_.capacity(); }

    EventProcessor* at(int index) const
    {
        return reinterpret_cast<EventProcessor*>(entries_[static_cast<size_t>(index)] & ~kSleepBit);
    }
    bool isAsleep(int index) const { return (entries_[static_cast<size_t>(index)] & kSleepBit) != 0; }
    void setAsleep(int index) { entries_[static_cast<size_t>(index)] |= kSleepBit; }
    void setAwake(int index) { entries_[static_cast<size_t>(index)] &= ~kSleepBit; }
    void setAllAsleep();

    // Wakes a listed processor, else appends it awake at the end.
    void insertSorted(EventProcessor* p);

    // Sorts into execution order, renumbers, and moves the structure-only
    // processors at the end of the order to `structureOnly`.
    void SortAll(std::vector<EventProcessor*>& structureOnly);

    void clear() { entries_.clear(); }

private:
    static constexpr uintptr_t kSleepBit = 1;
    std::vector<uintptr_t> entries_;
};
