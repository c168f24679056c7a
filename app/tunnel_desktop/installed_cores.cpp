/*
 * Finds and force-kills the running cores of one installation, on Linux only. killInstalledCores
 * walks /proc and turns each numeric entry into a pid with pidOf. It opens a pidfd for that pid
 * before reading the executable link with executableOf, then sends SIGKILL through that same
 * pidfd. It can optionally poll the pidfd until the process is gone. On Windows it is a stub that
 * ends nothing and returns 0.
 */
#include "tunnel_desktop/installed_cores.h"

#ifndef _WIN32
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#endif

namespace kestova {

#ifndef _WIN32
namespace {

// Returns a descriptor tied to this exact process, or -1 when the process is gone or cannot be
// opened.
int pidfdOpen(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSendSignal(int pidfd, int signal) {
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// The executable as the kernel recorded it (the /proc/<pid>/exe link text, never resolved
// further).
std::string executableOf(pid_t pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buffer[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), buffer, sizeof(buffer));
    // A failed or empty read, or a link text that fills the whole buffer, yields an empty string.
    // readlink neither terminates nor reports a cut-off text, and an empty string matches no core
    // path.
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof(buffer))) return {};
    return std::string(buffer, static_cast<std::size_t>(length));
}

pid_t pidOf(const char* name) {
    // Names not starting with 1 to 9 are rejected, such as ".", "self" or zero-padded ones. For
    // example "1234" gives 1234, while "12a" gives 0 through the end check.
    if (*name < '1' || *name > '9') return 0;
    char* end = nullptr;
    const long value = std::strtol(name, &end, 10);
    if (*end != '\0' || value <= 0 || value > INT_MAX) return 0;
    return static_cast<pid_t>(value);
}

}  // namespace

int killInstalledCores(const std::string& folder, int waitMs) {
    if (folder.empty()) return 0;
    // The kernel records the path with the folders' links resolved.
    char resolved[PATH_MAX];
    // When the folder cannot be resolved (for example it does not exist), nothing is killed and 0
    // is returned.
    if (!realpath(folder.c_str(), resolved)) return 0;
    const std::string core = std::string(resolved) + "/xray";
    // A core whose file was replaced (an update) while it ran is still ours.
    const std::string replacedCore = core + " (deleted)";

    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    const pid_t self = getpid();
    int ended = 0;
    while (const dirent* entry = readdir(proc)) {
        const pid_t pid = pidOf(entry->d_name);
        if (pid <= 0 || pid == self) continue;
        const int pidfd = pidfdOpen(pid);
        if (pidfd < 0) continue;
        const std::string executable = executableOf(pid);
        // The signal can fail, for example without permission. Such processes are not counted and
        // not waited for.
        if ((executable == core || executable == replacedCore) &&
            pidfdSendSignal(pidfd, SIGKILL) == 0) {
            ++ended;
            if (waitMs > 0) {
                // A pidfd becomes readable once its process has exited, so this waits for that
                // exit for up to waitMs. poll is retried when a signal interrupts it.
                pollfd gone{pidfd, POLLIN, 0};
                int ready;
                do {
                    ready = poll(&gone, 1, waitMs);
                } while (ready < 0 && errno == EINTR);
            }
        }
        close(pidfd);
    }
    closedir(proc);
    return ended;
}
#else
int killInstalledCores(const std::string&, int) {
    return 0;
}
#endif

}  // namespace kestova
