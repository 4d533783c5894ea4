#pragma once
// A diagnostic snapshot frozen in the block loop, and the hand-over that
// carries it to the thread that writes its files. The block loop only copies
// into buffers made when the snapshot was armed and posts them; the folder
// and the files are made off the audio thread.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <vector>

struct FrozenSnapshot
{
    std::filesystem::path folder;
    std::vector<char> records; // the block size, then the module records
    std::vector<char> names;   // one line per record
    size_t recordsSize = 0;
    size_t namesSize = 0;

    // snapshot_<local time>.raw and beside it the names file (.names.txt), in
    // the folder, which is made here. No snapshot when the folder or the
    // snapshot file cannot be made; no names file when that one cannot.
    void writeFiles() const;
};

class SnapshotOutbox
{
public:
    SnapshotOutbox() = default;
    ~SnapshotOutbox() { delete posted_.exchange(nullptr, std::memory_order_acquire); }
    SnapshotOutbox(const SnapshotOutbox&) = delete;
    SnapshotOutbox& operator=(const SnapshotOutbox&) = delete;

    // Audio thread: takes the snapshot over, unless the last one is still
    // unwritten; then false, and it stays with the caller. No allocation,
    // no lock.
    bool post(std::unique_ptr<FrozenSnapshot>& snapshot)
    {
        FrozenSnapshot* empty = nullptr;
        if (!snapshot || !posted_.compare_exchange_strong(empty, snapshot.get(), std::memory_order_release,
                                                          std::memory_order_relaxed))
            return false;
        snapshot.release();
        return true;
    }

    // Off the audio thread: writes a posted snapshot's files and frees it;
    // true when there was one.
    bool writePending()
    {
        const std::unique_ptr<FrozenSnapshot> snapshot(posted_.exchange(nullptr, std::memory_order_acquire));
        if (!snapshot)
            return false;
        snapshot->writeFiles();
        return true;
    }

private:
    std::atomic<FrozenSnapshot*> posted_{nullptr};
};
