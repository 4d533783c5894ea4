#pragma once
// A diagnostic trace any thread may append to, the audio thread included:
// texts go to a fixed in-memory buffer by a lock-free reservation, and the
// buffer is written to the log file once, when the process ends. Logging is
// off until a log file name is set.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zv_logger
{
class Logger
{
public:
    static constexpr std::size_t kCapacity = 500000;

    Logger() = default;
    // Writes what was logged to the file, when a name is set.
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    static Logger& getInstance();

    // Appends the text whole, or drops it whole when it does not fit.
    void log(std::string_view text);
    // Set before any thread logs; a non-empty name turns logging on.
    void setLogFilename(std::string_view path) { fileName_ = path; }
    bool isLogEnabled() const { return !fileName_.empty(); }

    // Bytes reserved so far.
    std::uint64_t writePosition() const { return writePosition_.load(); }
    // What was logged; read it only when no thread is logging.
    std::string_view contents() const;

private:
    // Left uninitialised: only what was reserved is ever read, and the one
    // instance lives in static storage, whose pages stay untouched (and not
    // resident) until something is logged.
    char buffer_[kCapacity];
    std::atomic<std::uint64_t> writePosition_{0};
    std::string fileName_;
};

void log(std::string_view text);
void set_log_filename(std::string_view path);
bool is_log_enabled();
} // namespace zv_logger
