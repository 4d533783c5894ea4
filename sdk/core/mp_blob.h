#pragma once
// A byte block value on blob pins and parameters.

#include <cstddef>
#include <cstdint>

class MpBlob
{
public:
    MpBlob() = default;
    MpBlob(int64_t size, const void* data) { setValueRaw(size, data); }
    MpBlob(const MpBlob& other) { setValueRaw(other.size_, other.data_); }
    MpBlob(MpBlob&& other) noexcept;
    MpBlob& operator=(const MpBlob& other);
    MpBlob& operator=(MpBlob&& other) noexcept;
    ~MpBlob();

    // Reallocates only when the size changes, then copies `size` bytes.
    void setValueRaw(int64_t size, const void* data);

    // Grows into a fresh array (content not kept); shrinking keeps the array.
    void resize(int32_t n);

    int32_t getSize() const { return static_cast<int32_t>(size_); }
    unsigned char* getData() const { return data_; }

    bool compare(const void* data, int64_t size) const;
    bool operator==(const MpBlob& other) const { return compare(other.data_, other.size_); }
    bool operator!=(const MpBlob& other) const { return !(*this == other); }

private:
    int64_t size_ = 0;
    int64_t capacity_ = 0;
    unsigned char* data_ = nullptr;
};
