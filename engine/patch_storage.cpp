/*
 * Stores one value per patch slot and tells the caller whether a write changed it. Writes come
 * from memory or from a stream, and both return false for a refused value as well as for an equal
 * one. The length of the dirty vector is the patch count that every bounds check uses, so it must
 * be resized together with the value storage. Changing the count builds new value storage filled
 * from the old before the old is released.
 */
#include "engine/patch_storage.h"

#include <algorithm>
#include <cstring>

using zmpi::hosting::my_input_stream;

void PatchStorageBase::setPatchCount(int count)
{
    // Bits of the slots that remain are kept and added slots start clear.
    dirty.resize(static_cast<size_t>(std::max(count, 0)), false);
}

// --- fixed size ---

PatchStorageFixedSize::PatchStorageFixedSize(int patchCount, int valueSize)
    : valueSize_(std::max(valueSize, 0))
{
    const int count = std::max(patchCount, 0);
    dirty.assign(static_cast<size_t>(count), false);
    // make_unique zeroes the array, which gives new slots their zero bytes.
    values = std::make_unique<unsigned char[]>(static_cast<size_t>(count) * valueSize_);
}

bool PatchStorageFixedSize::SetValue(const void* data, size_t size, int patch)
{
    if (!validPatch(patch) || data == nullptr || size < static_cast<size_t>(valueSize_))
        return false;
    unsigned char* destination = slot(patch);
    // The comparison is by bytes, not by number: for a float, 0.0 and -0.0 differ, while a NaN
    // with the same bits counts as unchanged.
    if (std::memcmp(destination, data, valueSize_) == 0)
        return false;
    std::memcpy(destination, data, valueSize_);
    return true;
}

bool PatchStorageFixedSize::SetValue(my_input_stream& stream, int patch)
{
    if (!validPatch(patch) || stream.available() < valueSize_)
        return false;
    unsigned char* destination = slot(patch);
    // The old value is saved in an 8-byte buffer, so longer values must leave before the copy
    // below.
    if (valueSize_ > 8)
    {
        stream.Read(destination, static_cast<unsigned>(valueSize_));
        return true;
    }
    unsigned char old[8];
    std::memcpy(old, destination, valueSize_);
    stream.Read(destination, static_cast<unsigned>(valueSize_));
    return std::memcmp(old, destination, valueSize_) != 0;
}

RawView PatchStorageFixedSize::GetValueRaw(int patch)
{
    if (!validPatch(patch))
        return {};
    return {slot(patch), static_cast<size_t>(valueSize_)};
}

void PatchStorageFixedSize::setPatchCount(int count)
{
    count = std::max(count, 0);
    // Taken before the base call, because patchCount() reads the vector which that call resizes.
    const int oldCount = patchCount();
    PatchStorageBase::setPatchCount(count);
    if (count == oldCount)
        return;

    auto replacement = std::make_unique<unsigned char[]>(static_cast<size_t>(count) * valueSize_);
    if (count < oldCount)
    {
        std::memcpy(replacement.get(), values.get(), static_cast<size_t>(count) * valueSize_);
    }
    else if (oldCount > 0)
    {
        // Existing slots are overwritten too: going from 2 slots holding A, B to 4 gives A, A, A,
        // A. Growing from no slots skips this and leaves zeros.
        for (int i = 0; i < count; ++i)
            std::memcpy(replacement.get() + static_cast<size_t>(i) * valueSize_, values.get(), valueSize_);
    }
    values = std::move(replacement);
}

// --- variable size ---

void PatchStorageVariableSize::Slot::reserve(size_t n)
{
    if (n <= capacity)
        return;
    // The old bytes are dropped and size is left alone, so a caller must fill the buffer and set
    // size afterwards.
    buffer = std::make_unique<unsigned char[]>(n);
    capacity = n;
}

PatchStorageVariableSize::PatchStorageVariableSize(int patchCount)
{
    const int count = std::max(patchCount, 0);
    dirty.assign(static_cast<size_t>(count), false);
    slots.resize(static_cast<size_t>(count));
}

bool PatchStorageVariableSize::SetValue(const void* data, size_t size, int patch)
{
    // The upper limit is there because a slot keeps its size as an int32.
    if (!validPatch(patch) || size > static_cast<size_t>(INT32_MAX) || (size > 0 && data == nullptr))
        return false;
    Slot& s = slots[static_cast<size_t>(patch)];
    if (static_cast<size_t>(s.size) == size)
    {
        // The zero test comes first, since a slot that never held a value has no buffer to
        // compare.
        if (size == 0 || std::memcmp(s.buffer.get(), data, size) == 0)
            return false;
        std::memcpy(s.buffer.get(), data, size);
        return true;
    }
    s.reserve(size);
    if (size > 0)
        std::memcpy(s.buffer.get(), data, size);
    s.size = static_cast<int32_t>(size);
    return true;
}

bool PatchStorageVariableSize::SetValue(my_input_stream& stream, int patch)
{
    if (!validPatch(patch))
        return false;
    int32_t size = 0;
    stream >> size;
    if (size < 0 || size > stream.available())
        return false;

    Slot& s = slots[static_cast<size_t>(patch)];
    // Only a value of the same short size is compared: 4 bytes over 4 are checked, while 4 over 6
    // or 12 over 12 report a change. The old bytes must be saved before the read overwrites them.
    const bool compare = size == s.size && size <= 8;
    unsigned char old[8];
    if (compare && size > 0)
        std::memcpy(old, s.buffer.get(), static_cast<size_t>(size));

    s.reserve(static_cast<size_t>(size));
    s.size = size;
    if (size > 0)
        stream.Read(s.buffer.get(), static_cast<unsigned>(size));

    if (!compare)
        return true;
    // Reaching this with size 0 means an empty value replaced an empty one, which is no change.
    return size > 0 && std::memcmp(old, s.buffer.get(), static_cast<size_t>(size)) != 0;
}

RawView PatchStorageVariableSize::GetValueRaw(int patch)
{
    if (!validPatch(patch))
        return {};
    const Slot& s = slots[static_cast<size_t>(patch)];
    if (s.size == 0)
        return {};
    return {s.buffer.get(), static_cast<size_t>(s.size)};
}

void PatchStorageVariableSize::reserveRoom(size_t bytes)
{
    for (Slot& s : slots)
    {
        if (bytes <= s.capacity)
            continue;
        // Slot::reserve would lose the content, so the held value is copied across before the
        // buffers are swapped.
        auto grown = std::make_unique<unsigned char[]>(bytes);
        if (s.size > 0)
            std::memcpy(grown.get(), s.buffer.get(), static_cast<size_t>(s.size));
        s.buffer = std::move(grown);
        s.capacity = bytes;
    }
}

void PatchStorageVariableSize::setPatchCount(int count)
{
    count = std::max(count, 0);
    PatchStorageBase::setPatchCount(count);

    // There is no early return for an equal count: even then every slot ends up as a copy of slot
    // 0.
    std::vector<Slot> replacement(static_cast<size_t>(count));
    if (!slots.empty())
    {
        const Slot& first = slots.front();
        for (Slot& s : replacement)
        {
            // Room is made only for the copied value, so space gained earlier through reserveRoom
            // is not carried over and has to be reserved again after this call.
            s.reserve(static_cast<size_t>(first.size));
            if (first.size > 0)
                std::memcpy(s.buffer.get(), first.buffer.get(), static_cast<size_t>(first.size));
            s.size = first.size;
        }
    }
    slots = std::move(replacement);
}
