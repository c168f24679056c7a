#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "child_processes.h"

namespace kestova {
namespace {

using namespace std::chrono_literals;

// Generous bounds: they only matter when something is broken.
constexpr auto outputLimit = 10s;
constexpr auto exitLimit = 10s;

// Reads "key value" lines from the host until both keys are there or the limit passes.
std::map<std::string, pid_t> readPids(int fd, std::chrono::milliseconds limit) {
    std::map<std::string, pid_t> pids;
    std::string buffer;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pids.size() < 2) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
        char chunk[256];
        const ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t end;
        while ((end = buffer.find('\n')) != std::string::npos) {
            std::istringstream line(buffer.substr(0, end));
            buffer.erase(0, end + 1);
            std::string key;
            long value = 0;
            if (line >> key >> value) pids[key] = static_cast<pid_t>(value);
        }
    }
    return pids;
}

// Children of this process with the given command name (the watchdog names itself).
std::vector<pid_t> childrenNamed(const std::string& name) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (const dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto open = text.find('(');
        const auto close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        char state = 0;
        long parent = 0;
        rest >> state >> parent;
        if (parent == getpid() && text.substr(open + 1, close - open - 1) == name) {
            found.push_back(pid);
        }
    }
    closedir(proc);
    return found;
}

// The executable a process runs, as the kernel records it.
std::string executableOf(pid_t pid) {
    char buffer[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t length = readlink(link.c_str(), buffer, sizeof(buffer));
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

struct HostEnd {
    std::string name;
    std::string mode;  // what the helper host does after the assignment
    bool killedByTest;
    int expectedSignal;  // 0: a normal exit with code 0
};

void PrintTo(const HostEnd& c, std::ostream* out) {
    *out << c.name;
}

// Orphans of the helper host (its children and its watchdog) are re-parented to this process,
// so the test can reap them and leaves nothing behind.
class JobLifetime : public testing::TestWithParam<HostEnd> {
protected:
    void SetUp() override { ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
    void TearDown() override { prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

TEST_P(JobLifetime, AssignedChildEndsWithTheHostAndOthersAreLeftAlone) {
    const HostEnd& c = GetParam();
    test::ChildGuard guard;
    int output[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    const pid_t host = guard.add(test::spawnHelper(c.mode, output[1]));
    close(output[1]);
    ASSERT_GT(host, 0);

    const std::map<std::string, pid_t> pids = readPids(output[0], outputLimit);
    close(output[0]);
    ASSERT_TRUE(pids.contains("assigned") && pids.contains("free"))
        << "the helper host did not report its children";
    const pid_t assigned = guard.add(pids.at("assigned"));
    const pid_t free = guard.add(pids.at("free"));
    const std::vector<pid_t> watchdogs = childrenNamed("kestova-watch");
    ASSERT_EQ(watchdogs.size(), 1u) << "one watchdog per host, re-parented here";
    guard.add(watchdogs.front());
    if (c.killedByTest) {
        // A program of its own, not a copy of the host (checked while both still run).
        const std::string watchdogProgram = executableOf(watchdogs.front());
        EXPECT_TRUE(watchdogProgram.ends_with("/kestova-watchdog")) << watchdogProgram;
        EXPECT_NE(watchdogProgram, executableOf(host));
    }

    if (c.killedByTest) {
        ASSERT_EQ(kill(host, SIGKILL), 0);
    }
    const std::optional<int> hostStatus = test::waitForExit(host, exitLimit);
    ASSERT_TRUE(hostStatus) << "the helper host did not end";
    if (c.expectedSignal) {
        EXPECT_TRUE(WIFSIGNALED(*hostStatus) && WTERMSIG(*hostStatus) == c.expectedSignal);
    } else {
        EXPECT_TRUE(WIFEXITED(*hostStatus) && WEXITSTATUS(*hostStatus) == 0);
    }

    const std::optional<int> assignedStatus = test::waitForExit(assigned, exitLimit);
    ASSERT_TRUE(assignedStatus) << "the assigned child outlived its host";
    EXPECT_TRUE(WIFSIGNALED(*assignedStatus) && WTERMSIG(*assignedStatus) == SIGKILL);
    // The watchdog's work is done once the host is gone.
    const std::optional<int> watchdogStatus = test::waitForExit(watchdogs.front(), exitLimit);
    ASSERT_TRUE(watchdogStatus) << "the watchdog outlived its host";
    EXPECT_TRUE(WIFEXITED(*watchdogStatus) && WEXITSTATUS(*watchdogStatus) == 0);

    EXPECT_TRUE(test::isRunning(free)) << "a child that was never assigned was killed";
}

INSTANTIATE_TEST_SUITE_P(Ends, JobLifetime,
                         testing::Values(HostEnd{"killed with SIGKILL", "wait", true, SIGKILL},
                                         HostEnd{"crashed", "abort", false, SIGABRT},
                                         HostEnd{"exited normally", "exit", false, 0}));

}  // namespace
}  // namespace kestova
