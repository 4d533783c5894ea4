#pragma once
// A non-owning view of one MIDI message: either MIDI 1.0 bytes or a MIDI 2.0
// Universal MIDI Packet. The bytes belong to the caller and are valid only
// during the call that receives the view.

#include <cstdint>

#include "sdk/core/vt_assert.h"

namespace zmpi::midi
{
class message_view
{
public:
    constexpr message_view() = default;
    constexpr message_view(const uint8_t* data, int32_t size) : data_(data), size_(size) {}

    constexpr const uint8_t* data() const { return data_; }
    constexpr int32_t size() const { return size_; }
    constexpr bool empty() const { return data_ == nullptr || size_ <= 0; }
    constexpr uint8_t operator[](int32_t i) const
    {
        VT_ASSERT(i >= 0 && i < size_);
        return data_[i];
    }
    constexpr const uint8_t* begin() const { return data_; }
    constexpr const uint8_t* end() const { return data_ + (size_ > 0 ? size_ : 0); }

private:
    const uint8_t* data_ = nullptr;
    int32_t size_ = 0;
};
} // namespace zmpi::midi
