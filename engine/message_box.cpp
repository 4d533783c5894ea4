#include "engine/message_box.h"

#include <atomic>
#include <cstdio>

#include "sdk/logger/logger.h"
#include "sdk/text/conversion.h"

namespace
{
// Into the log when logging is on, else to the standard error stream.
void logMessage(const std::wstring& text, const std::wstring& caption, int32_t type)
{
    const char* kind = type == MB_ERROR ? "error" : type == MB_WARNING ? "warning" : "message";
    std::string line = "[";
    line += kind;
    line += "] ";
    if (!caption.empty())
        line += WStringToUtf8(caption) + ": ";
    line += WStringToUtf8(text);
    line += '\n';
    if (zv_logger::is_log_enabled())
        zv_logger::log(line);
    else
        std::fwrite(line.data(), 1, line.size(), stderr);
}

// Function-local, so registrations from other static initialisers can report
// whatever the order of initialisation.
std::atomic<MessageBoxHook>& currentHook()
{
    static std::atomic<MessageBoxHook> hook{&logMessage};
    return hook;
}
} // namespace

MessageBoxHook setMessageBoxHook(MessageBoxHook hook) noexcept
{
    return currentHook().exchange(hook ? hook : &logMessage);
}

void SafeMessagebox(void* /*parent*/, const std::wstring& text, const std::wstring& caption, int32_t type) noexcept
{
    try
    {
        currentHook().load()(text, caption, type);
    }
    catch (...)
    {
        // A message must never stop the work that raised it.
    }
}

void Messagebox(std::wostringstream& text) noexcept
{
    try
    {
        SafeMessagebox(nullptr, text.str(), {}, MB_ERROR);
    }
    catch (...)
    {
    }
}
