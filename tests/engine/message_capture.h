/*
 * Installs a recording hook for the lifetime of a MessageCapture object and hands out copies of
 * what it received. The hook is a plain function without an object, so the messages and their
 * mutex are static and shared by all instances: use one at a time, as destroying an inner one
 * would empty the outer one's record.
 */
#pragma once
// Collects what the engine hands to its message box while a test runs.

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/message_box.h"

struct CapturedMessage
{
    std::wstring text;
    std::wstring caption;
    int32_t type;
};

class MessageCapture
{
public:
    MessageCapture() { previous_ = setMessageBoxHook(&record); }
    ~MessageCapture()
    {
        // The old hook goes back first, so that later messages are not recorded after the clear.
        setMessageBoxHook(previous_);
        clear();
    }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    std::vector<CapturedMessage> messages() const
    {
        std::lock_guard<std::mutex> guard(lock());
        return store();
    }
    std::vector<std::wstring> texts() const
    {
        std::vector<std::wstring> out;
        // messages() takes the lock itself; holding it here too would deadlock on the
        // non-recursive mutex.
        for (const auto& m : messages())
            out.push_back(m.text);
        return out;
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(lock());
        store().clear();
    }

private:
    static std::mutex& lock()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<CapturedMessage>& store()
    {
        static std::vector<CapturedMessage> s;
        return s;
    }
    static void record(const std::wstring& text, const std::wstring& caption, int32_t type)
    {
        std::lock_guard<std::mutex> guard(lock());
        store().push_back({text, caption, type});
    }

    MessageBoxHook previous_ = nullptr;
};
