#pragma once
// Watches a file for changes. This platform has no watcher: Start only keeps
// the callback, which is never called.

#include <functional>
#include <string>
#include <thread>

namespace file_watcher
{
class FileWatcher
{
public:
    void Start(const std::string& /*path*/, std::function<void()> onChanged)
    {
        callback = std::move(onChanged);
    }

private:
    // Declared first so that the callback goes before the thread object.
    std::thread watchThread;
    std::function<void()> callback;
};
} // namespace file_watcher
