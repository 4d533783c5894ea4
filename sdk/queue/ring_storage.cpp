/*
 * Provides zero-filled storage for a ring, from an anonymous mapping when it is large and from the
 * heap otherwise. The constructor chooses once and records the choice in mapped_, which the
 * destructor needs to release the bytes the same way. residentBytes asks the kernel which pages
 * are in memory and works for both kinds.
 */
#include "sdk/queue/ring_storage.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace zmpi::hosting
{
namespace
{
// Below this a ring is small enough that its first use touches it anyway.
constexpr size_t kMapFrom = 256 * 1024;

size_t pageSize()
{
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}
} // namespace

RingStorage::RingStorage(size_t size) : size_(std::max<size_t>(size, 1))
{
    if (size_ >= kMapFrom)
    {
        void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED)
        {
            bytes_ = static_cast<unsigned char*>(p);
            mapped_ = true;
            return;
        }
    }
    // Also reached when mmap fails; the () zero-fills the array.
    bytes_ = new unsigned char[size_]();
}

RingStorage::~RingStorage()
{
    if (mapped_)
        munmap(bytes_, size_);
    else
        delete[] bytes_;
}

size_t RingStorage::residentBytes() const
{
    const size_t page = pageSize();
    // mincore wants a page-aligned start; heap storage may begin mid-page.
    const auto start = reinterpret_cast<uintptr_t>(bytes_) & ~(page - 1);
    // Counted from the rounded-down start: 100 bytes beginning 4090 into a 4096-byte page give
    // 4190, so two pages.
    const size_t length = reinterpret_cast<uintptr_t>(bytes_) + size_ - start;
    std::vector<unsigned char> pages((length + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(start), length, pages.data()) != 0)
        return size_;
    const auto resident = std::count_if(pages.begin(), pages.end(), [](unsigned char v) { return (v & 1) != 0; });
    return std::min(size_, static_cast<size_t>(resident) * page);
}

} // namespace zmpi::hosting
