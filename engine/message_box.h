#pragma once
// The engine's message box. Module registration and module XML report their
// problems here and carry on; what becomes of a message is up to the hook:
// by default it goes to the log when logging is on, else to the standard
// error stream.

#include <cstdint>
#include <sstream>
#include <string>

// Type codes, as message-box styles: plain, error icon, warning icon.
enum MessageBoxType : int32_t
{
    MB_PLAIN = 0,
    MB_ERROR = 16,
    MB_WARNING = 48,
};

// Must neither block for long nor throw; it may be called from any thread.
using MessageBoxHook = void (*)(const std::wstring& text, const std::wstring& caption, int32_t type);

// Installs a hook (null restores the default) and returns the one it replaces.
MessageBoxHook setMessageBoxHook(MessageBoxHook hook) noexcept;

// Hands the message to the hook. The parent window is not used.
void SafeMessagebox(void* parent, const std::wstring& text, const std::wstring& caption = {},
                    int32_t type = MB_PLAIN) noexcept;

// The stream's text as an error message without a caption.
void Messagebox(std::wostringstream& text) noexcept;
