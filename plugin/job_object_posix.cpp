// The Linux counterpart of the Windows job object. Linux has no kernel object that ends a set of
// unrelated processes when their owner dies, so a watchdog process does it: it is forked once,
// holds one end of a socket pair whose other end only the host holds, and receives a process
// file descriptor (pidfd) for every assigned process. When the host ends in any way, including
// SIGKILL, the kernel closes the host's end; the watchdog sees the hang-up, kills every
// process it still holds and exits. Pidfds name the process itself rather than its number, so
// a recycled pid is never hit.
#include "plugin/job_object.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace kestova::kestova_tunnel_desktop {

namespace {

// The most processes the watchdog holds at once; the engine assigns one core and a few probes.
constexpr nfds_t watchdogCapacity = 4096;
// The watchdog's socket lives on this descriptor; everything above it is closed.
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

pid_t forkInChild() {
    // After fork() in a multi-threaded host only async-signal-safe calls are allowed; _Fork
    // is, fork() is not.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    return _Fork();
#else
    return static_cast<pid_t>(syscall(SYS_fork));
#endif
}

// Everything from here to _exit runs in a forked copy of the host and uses system calls only:
// no allocation, no locks, no C++ library.
void prepareWatchdog(int socket) {
    if (socket != watchdogSocket) {
        dup2(socket, watchdogSocket);
        close(socket);
    }
    // Hold none of the host's descriptors: a pipe or socket of the host kept open here would
    // change what its peers see.
    if (syscall(SYS_close_range, watchdogSocket + 1, ~0U, 0) != 0) {
        for (int fd = watchdogSocket + 1; fd < 65536; ++fd) close(fd);
    }
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (null > STDERR_FILENO) close(null);
    }
    if (chdir("/") != 0) {
        // Staying in the host's folder only keeps that folder busy.
    }

    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &action, nullptr);
    // Terminal and polite stop signals reach the whole group; the watchdog must outlive the
    // host to do its work, and leaves by itself once the host is gone.
    action.sa_handler = SIG_IGN;
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) {
        sigaction(signal, &action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setsid();
    prctl(PR_SET_NAME, "kestova-watch", 0, 0, 0);

    rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

// Receives one pidfd; returns 0 and stores it, an errno value for a refused request, or -1
// when the host is gone.
int receiveProcess(int* pidfd) {
    char payload = 0;
    iovec data{&payload, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message;
    std::memset(&message, 0, sizeof(message));
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    ssize_t received;
    do {
        received = recvmsg(watchdogSocket, &message, MSG_CMSG_CLOEXEC);
    } while (received < 0 && errno == EINTR);
    if (received <= 0) return -1;
    if (message.msg_flags & MSG_CTRUNC) return EMFILE;
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (!header || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS ||
        header->cmsg_len != CMSG_LEN(sizeof(int))) {
        return EINVAL;
    }
    std::memcpy(pidfd, CMSG_DATA(header), sizeof(int));
    return 0;
}

[[noreturn]] void runWatchdog(int socket) {
    prepareWatchdog(socket);

    // Static storage: the forked copy must not allocate.
    static pollfd watched[watchdogCapacity + 1];
    watched[0] = {watchdogSocket, POLLIN, 0};
    nfds_t count = 1;
    for (;;) {
        if (poll(watched, count, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // A process that ended needs no watching any more.
        for (nfds_t i = count - 1; i >= 1; --i) {
            if (watched[i].revents != 0) {
                close(watched[i].fd);
                watched[i] = watched[--count];
            }
        }
        const short hostEvents = watched[0].revents;
        if (hostEvents & POLLIN) {
            int pidfd = -1;
            int answer = receiveProcess(&pidfd);
            if (answer < 0) break;
            if (answer == 0) {
                if (count <= watchdogCapacity) {
                    watched[count++] = {pidfd, POLLIN, 0};
                } else {
                    close(pidfd);
                    answer = ENOSPC;
                }
            }
            if (send(watchdogSocket, &answer, sizeof(answer), MSG_NOSIGNAL) < 0) break;
        } else if (hostEvents & (POLLHUP | POLLERR | POLLNVAL)) {
            break;
        }
    }
    // The host is gone.
    for (nfds_t i = 1; i < count; ++i) pidfdSendSignal(watched[i].fd, SIGKILL);
    _exit(0);
}

void createJob() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        g_jobError = errno;
        return;
    }
    // Fork twice so the watchdog is not the host's child: the host never has to reap it, and
    // a host that waits for all its children does not wait for it.
    const pid_t middle = fork();
    if (middle < 0) {
        g_jobError = errno;
        close(ends[0]);
        close(ends[1]);
        return;
    }
    if (middle == 0) {
        close(ends[0]);
        const pid_t watchdog = forkInChild();
        if (watchdog == 0) runWatchdog(ends[1]);
        _exit(watchdog < 0 ? 1 : 0);
    }
    close(ends[1]);
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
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
