#pragma once
// The map from an original module to its copy while voices and containers are
// cloned or copied.

#include <map>

class ug_base;

class CUGLookupList
{
public:
    // Keeps the first copy recorded for a module.
    void insert(ug_base* original, ug_base* copy) { map_.emplace(original, copy); }
    bool contains(ug_base* original) const { return map_.count(original) != 0; }

    // The copy, or the module itself when it has none.
    ug_base* Lookup2(ug_base* module) const;
    // The copy; without one, null for a polyphonic module, else the module.
    ug_base* LookupPolyphonic(ug_base* module) const;

    void clear() { map_.clear(); }
    size_t size() const { return map_.size(); }

private:
    std::map<ug_base*, ug_base*> map_;
};
