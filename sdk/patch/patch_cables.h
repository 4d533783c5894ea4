#pragma once
// Extra connections drawn on a running patch, carried as XML text in the blob
// value of the "PatchCables" host control.

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/core/raw_view.h"

namespace ZV2
{
class PatchCables
{
public:
    struct Cable
    {
        int32_t fromModule = -1; // module handle
        int32_t toModule = -1;
        int32_t fromPin = -1; // pin index on its module
        int32_t toPin = -1;
        int32_t colour = 0; // kept for the editor; unused by the engine

        bool operator==(const Cable&) const = default;
    };

    std::vector<Cable> cables; // in document order

    PatchCables() = default;
    // Text that does not parse gives an empty list.
    explicit PatchCables(RawView raw);

    // Note the argument order: each pin follows its module.
    void push_back(int32_t fromModule, int32_t fromPin, int32_t toModule, int32_t toPin, int32_t colour);

    std::string Serialise() const;
};
} // namespace ZV2
