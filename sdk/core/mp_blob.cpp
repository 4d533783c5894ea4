/*
 * Owns a heap byte array with value semantics: copies go through setValueRaw and duplicate the
 * bytes, while moves hand over the pointer and leave the source empty. After a shrink the array
 * may be larger than the used size.
 */
#include "sdk/core/mp_blob.h"

#include <cstring>
#include <utility>

MpBlob::MpBlob(MpBlob&& other) noexcept
    : size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      data_(std::exchange(other.data_, nullptr))
{
}

MpBlob& MpBlob::operator=(const MpBlob& other)
{
    if (this != &other)
        setValueRaw(other.size_, other.data_);
    return *this;
}

MpBlob& MpBlob::operator=(MpBlob&& other) noexcept
{
    if (this != &other)
    {
        delete[] data_;
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        data_ = std::exchange(other.data_, nullptr);
    }
    return *this;
}

MpBlob::~MpBlob()
{
    delete[] data_;
}

// Null data with a positive size still sets the size but copies nothing.
void MpBlob::setValueRaw(int64_t size, const void* data)
{
    if (size < 0)
        size = 0;

    if (size != size_)
    {
        delete[] data_;
        data_ = size > 0 ? new unsigned char[static_cast<size_t>(size)] : nullptr;
        capacity_ = size;
        size_ = size;
    }
    if (size > 0 && data)
        std::memcpy(data_, data, static_cast<size_t>(size));
}

void MpBlob::resize(int32_t n)
{
    if (n < 0)
        n = 0;

    // Going from 8 to 4 to 6 keeps one array and its old bytes; going on to 9 allocates a zeroed
    // one.
    if (capacity_ < n)
    {
        delete[] data_;
        data_ = new unsigned char[static_cast<size_t>(n)]();
        capacity_ = n;
    }
    size_ = n;
}

bool MpBlob::compare(const void* data, int64_t size) const
{
    if (size != size_)
        return false;
    return size == 0 || std::memcmp(data_, data, static_cast<size_t>(size)) == 0;
}
