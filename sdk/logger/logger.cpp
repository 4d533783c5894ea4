/*
 * Collects log texts in one fixed buffer and writes them to the file in a single go when the
 * static instance is destroyed. A log() call first reserves its byte range by moving the shared
 * position on and then copies into it, so no two threads write the same bytes. The free functions
 * forward to that one instance.
 */
#include "sdk/logger/logger.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace zv_logger
{
Logger::~Logger()
{
    const std::uint64_t used = writePosition_.load();
    // With nothing logged the file is not opened, so an existing one keeps its content.
    if (used == 0 || fileName_.empty())
        return;
    const std::filesystem::path path(
        std::u8string_view(reinterpret_cast<const char8_t*>(fileName_.data()), fileName_.size()));
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file)
        file.write(buffer_, static_cast<std::streamsize>(used));
}

Logger& Logger::getInstance()
{
    // Created on first use, so usable from any static initialiser.
    static Logger instance;
    return instance;
}

void Logger::log(std::string_view text)
{
    if (fileName_.empty())
        return;
    const std::uint64_t n = text.size();
    if (n == 0)
        return;
    // The position never passes kCapacity, so the subtraction below cannot wrap: at 499990 a text
    // of 10 bytes still fits, one of 11 is dropped.
    std::uint64_t p = writePosition_.load();
    do
    {
        // Never cut a text: a later, shorter one may still fit.
        if (n > kCapacity - p)
            return;
    } while (!writePosition_.compare_exchange_weak(p, p + n));
    std::memcpy(buffer_ + p, text.data(), n);
}

std::string_view Logger::contents() const
{
    return {buffer_, static_cast<std::size_t>(writePosition_.load())};
}

void log(std::string_view text)
{
    Logger::getInstance().log(text);
}

void set_log_filename(std::string_view path)
{
    Logger::getInstance().setLogFilename(path);
}

bool is_log_enabled()
{
    return Logger::getInstance().isLogEnabled();
}
} // namespace zv_logger
