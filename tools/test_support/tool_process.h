#pragma once
// A command-line tool run in a process of its own, as a user runs it: its
// exit code, its standard output and its standard error; or started and left
// running, to be signalled; and a piece of a test run in a child process as
// another user.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/test_support/scoped_environment.h"

namespace vt_test
{
struct ToolRun
{
    int exitCode = -1; // -1: did not start or did not exit normally
    std::string out;
    std::string err;
};

// `text` as one word for /bin/sh.
inline std::string shellQuoted(const std::string& text)
{
    std::string q = "'";
    for (const char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline ToolRun runTool(const std::string& executable, const std::vector<std::string>& args)
{
    const TemporaryFolder folder;
    std::string command = shellQuoted(executable);
    for (const auto& a : args)
        command += " " + shellQuoted(a);
    command += " 2>" + shellQuoted(folder.file("err.txt"));
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = fileText(folder.file("err.txt"));
    return run;
}

// A tool started with its output discarded and every signal at its default,
// whatever the test's own process ignores; killed if still running when it
// goes.
class StartedTool
{
public:
    StartedTool(const std::string& executable, const std::vector<std::string>& args)
    {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(executable.c_str()));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0)
        {
            for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
                ::signal(s, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            // Only async-signal-safe calls between fork and exec.
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execv(executable.c_str(), argv.data());
            ::_exit(127);
        }
    }
    StartedTool(const StartedTool&) = delete;
    StartedTool& operator=(const StartedTool&) = delete;
    ~StartedTool()
    {
        if (pid_ > 0)
        {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }

    bool started() const { return pid_ > 0; }
    void signal(int signalNumber) const
    {
        if (pid_ > 0)
            ::kill(pid_, signalNumber);
    }
    // Its wait status (sys/wait.h); -1 when it was not started.
    int wait()
    {
        if (pid_ <= 0)
            return -1;
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR)
        {
        }
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
};

// Runs `piece` in a child process as the user and group `uid`/`gid` (the
// test must be root to change them) and returns what it returns (0 to
// 254); -1 when the child could not be made or become that user. From a
// test process that runs no other threads: the child runs `piece` as it is.
inline int runAsUser(uid_t uid, gid_t gid, const std::function<int()>& piece)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
    {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(255);
        int result = 255;
        try
        {
            result = piece();
        }
        catch (...)
        {
        }
        ::_exit(result);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) : -1;
}
} // namespace vt_test
