#pragma once
// Where a diagnostic snapshot's bytes go: a file (written off the audio
// thread) or a buffer made before the first block, so that the freeze in the
// block loop only copies. A sink without storage only counts, which sizes
// the buffer.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class ZvModule;

class SnapshotSink
{
public:
    virtual ~SnapshotSink() = default;
    virtual void write(const void* data, size_t size) = 0;
};

class FileSnapshotSink final : public SnapshotSink
{
public:
    explicit FileSnapshotSink(std::FILE* file) : file_(file) {}
    void write(const void* data, size_t size) override { std::fwrite(data, 1, size, file_); }

private:
    std::FILE* file_;
};

// Fills a buffer it does not own; what does not fit is counted, not written.
class MemorySnapshotSink final : public SnapshotSink
{
public:
    MemorySnapshotSink(char* data, size_t capacity) : data_(data), capacity_(capacity) {}
    MemorySnapshotSink() = default; // counts only
    void write(const void* bytes, size_t size) override
    {
        if (data_ && size > 0 && !overflowed() && size <= capacity_ - size_)
            std::memcpy(data_ + size_, bytes, size);
        size_ += size;
    }
    size_t size() const { return size_; }
    bool overflowed() const { return size_ > capacity_; }

private:
    char* data_ = nullptr;
    size_t capacity_ = 0;
    size_t size_ = 0;
};

// The modules' names in UTF-8, taken before the first block: converting a
// name allocates. Filled by a dry run, then read on the audio thread.
class SnapshotNames
{
public:
    void startFilling()
    {
        entries_.clear();
        filling_ = true;
    }
    void finish()
    {
        std::sort(entries_.begin(), entries_.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        filling_ = false;
    }
    bool filling() const { return filling_; }
    void remember(const ZvModule* module, std::string name) { entries_.emplace_back(module, std::move(name)); }
    // Empty for a module made after the dry run.
    std::string_view find(const ZvModule* module) const
    {
        auto at = std::lower_bound(entries_.begin(), entries_.end(), module,
                                   [](const auto& entry, const ZvModule* m) { return entry.first < m; });
        return at != entries_.end() && at->first == module ? std::string_view(at->second) : std::string_view();
    }

private:
    std::vector<std::pair<const ZvModule*, std::string>> entries_;
    bool filling_ = false;
};
