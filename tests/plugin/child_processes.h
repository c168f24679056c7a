#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kestova::test {

// Starts the helper program with `mode`; stdout goes to `stdoutFd` (or /dev/null when -1).
// The helper is exec'd, so descriptors the test process marked close-on-exec stay behind.
inline pid_t spawnHelper(const std::string& mode, int stdoutFd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    std::string program = KESTOVA_PLUGIN_TEST_HOST;
    std::string argument = mode;
    char* args[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// Reaps `pid` once it ends, polling up to `limit`; its wait status, or empty if it still runs.
inline std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return status;
        if (done < 0) return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

inline bool isRunning(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

// Ends and reaps the children a test started, whatever happened to the test.
class ChildGuard {
public:
    ChildGuard() = default;
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;
    ~ChildGuard() {
        // Only a child that is still ours and unreaped is killed: a reaped pid may already
        // name another process.
        for (pid_t pid : m_pids) {
            if (isRunning(pid)) {
                kill(pid, SIGKILL);
                waitForExit(pid, std::chrono::seconds(5));
            }
        }
    }
    pid_t add(pid_t pid) {
        if (pid > 0) m_pids.push_back(pid);
        return pid;
    }

private:
    std::vector<pid_t> m_pids;
};

}  // namespace kestova::test
