// The Linux counterpart of the Windows job object. Linux has no kernel object that ends a set of
// unrelated processes when their owner dies, so a watchdog process does it: the program
// "kestova-watchdog" beside this library, started once (a program of its own rather than a fork,
// which would keep a copy of the host's memory for the host's whole life). It holds one end of a
// socket pair whose other end only the host holds, and receives a process file descriptor
// (pidfd) for every assigned process. When the host ends in any way, including
// SIGKILL, the kernel closes the host's end; the watchdog sees the hang-up, kills every
// process it still holds and exits. Pidfds name the process itself rather than its number, so
// a recycled pid is never hit.
#include "plugin/job_object.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

namespace kestova::kestova_tunnel_desktop {

namespace {

// The descriptor on which the watchdog program expects its end of the socket pair.
constexpr int watchdogSocket = 3;

pthread_once_t g_jobOnce = PTHREAD_ONCE_INIT;
int g_job = -1;         // the host's end of the socket pair; never closed
int g_jobError = 0;     // why the job could not be created
std::mutex g_jobMutex;  // one request and its answer at a time

int pidfdOpen(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSendSignal(int pidfd, int signal) {
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// The watchdog program, installed beside this library.
std::string watchdogProgram() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&assignProcessToJob), &info) == 0 || !info.dli_fname) {
        return {};
    }
    std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    path = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    return path + "/kestova-watchdog";
}

void createJob() {
    const std::string program = watchdogProgram();
    if (program.empty()) {
        g_jobError = ENOENT;
        return;
    }
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        g_jobError = errno;
        return;
    }
    // The watchdog's end goes to descriptor 3 of the program; keep it off 3 here, where the
    // duplication onto itself would leave it close-on-exec.
    if (ends[1] <= watchdogSocket) {
        const int moved = fcntl(ends[1], F_DUPFD_CLOEXEC, watchdogSocket + 1);
        close(ends[1]);
        if (moved < 0) {
            g_jobError = errno;
            close(ends[0]);
            return;
        }
        ends[1] = moved;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], watchdogSocket);
    char name[] = "kestova-watchdog";
    char* arguments[] = {name, nullptr};
    char* environment[] = {nullptr};
    pid_t starter = -1;
    const int spawned =
        posix_spawn(&starter, program.c_str(), &actions, nullptr, arguments, environment);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (spawned != 0) {
        g_jobError = spawned;
        close(ends[0]);
        return;
    }
    // The program hands the watchdog to a child of its own and ends at once.
    int status = 0;
    while (waitpid(starter, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        g_jobError = EAGAIN;
        close(ends[0]);
        return;
    }
    g_job = ends[0];
}

std::uint32_t handToWatchdog(int pidfd) {
    const std::lock_guard lock(g_jobMutex);
    char payload = 'A';
    iovec data{&payload, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    std::memset(control, 0, sizeof(control));
    msghdr message;
    std::memset(&message, 0, sizeof(message));
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &pidfd, sizeof(int));

    ssize_t sent;
    do {
        sent = sendmsg(g_job, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return static_cast<std::uint32_t>(errno);

    int answer = 0;
    ssize_t received;
    do {
        received = recv(g_job, &answer, sizeof(answer), 0);
    } while (received < 0 && errno == EINTR);
    if (received < 0) return static_cast<std::uint32_t>(errno);
    if (received != sizeof(answer)) return EPIPE;  // the watchdog is gone
    return static_cast<std::uint32_t>(answer);
}

}  // namespace

std::uint32_t assignProcessToJob(std::int32_t pid) {
    pthread_once(&g_jobOnce, createJob);
    if (g_job < 0) return static_cast<std::uint32_t>(g_jobError != 0 ? g_jobError : EBADF);
    const int pidfd = pidfdOpen(pid);
    if (pidfd < 0) return static_cast<std::uint32_t>(errno);
    std::uint32_t error = 0;
    // Take only processes we are allowed to end, as the Windows job asks for terminate rights.
    if (pidfdSendSignal(pidfd, 0) != 0) {
        error = static_cast<std::uint32_t>(errno);
    } else {
        error = handToWatchdog(pidfd);
    }
    close(pidfd);
    return error;
}

}  // namespace kestova::kestova_tunnel_desktop
