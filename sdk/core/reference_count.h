#pragma once
// The count behind addRef and release of objects handed out through the
// module interfaces: it starts at one, the creator's reference, and the
// release that takes it to zero deletes the owner. Not atomic: each object
// is counted on one thread at a time.

#include <cstdint>

namespace vt
{
class ReferenceCount
{
public:
    int32_t add() { return ++count_; }

    // Deletes `owner` (whose member this is) when its last reference goes;
    // returns the references left.
    template <typename Owner>
    int32_t release(Owner* owner)
    {
        const int32_t count = --count_;
        if (count == 0)
            delete owner;
        return count;
    }

private:
    int32_t count_ = 1;
};
} // namespace vt
