/*
 * Writes a frozen snapshot to two files that share a time stamp, giving up silently at the first
 * step that fails, so a caller learns nothing of the outcome.
 */
#include "engine/snapshot_outbox.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <system_error>

void FrozenSnapshot::writeFiles() const
{
    if (folder.empty())
        return;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return;

    char stamp[64] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local) || std::strftime(stamp, sizeof(stamp), "%Y%m%d_%H%M%S.raw", &local) == 0)
        return;
    const std::filesystem::path snapshotPath = folder / (std::string("snapshot_") + stamp);
    std::filesystem::path namesPath = snapshotPath;
    // Replaces the .raw ending, so both files keep the same stem.
    namesPath.replace_extension(".names.txt");

    std::FILE* snapshot = std::fopen(snapshotPath.c_str(), "wb");
    if (!snapshot)
        return;
    // Takes just the first recordsSize bytes, since the buffer may be larger.
    std::fwrite(records.data(), 1, recordsSize, snapshot);
    std::fclose(snapshot);
    if (std::FILE* namesFile = std::fopen(namesPath.c_str(), "w"))
    {
        std::fwrite(names.data(), 1, namesSize, namesFile);
        std::fclose(namesFile);
    }
}
