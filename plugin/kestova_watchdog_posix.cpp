// kestova-watchdog: the watchdog of the desktop plugin's job on Linux (see job_object_posix.cpp).
// The plugin starts it with one end of a socket pair on descriptor 3; the other end only the host
// holds. It receives a process file descriptor (pidfd) for every process the host assigns,
// answers each with 0 or an errno value, and when the host's end closes (the host ended in any
// way, SIGKILL included) it kills every process it still holds and exits. A program of its own,
// so that it holds nothing of the host's memory.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace {

// The most processes the watchdog holds at once; the engine assigns one core and a few probes.
constexpr nfds_t watchdogCapacity = 4096;
// The descriptor of the socket the host hands over; everything above it is closed.
constexpr int watchdogSocket = 3;

int pidfdSendSignal(int pidfd, int signal) {
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

void prepareWatchdog() {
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

[[noreturn]] void runWatchdog() {
    prepareWatchdog();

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

}  // namespace

int main() {
    struct stat socketInfo;
    if (fstat(watchdogSocket, &socketInfo) != 0 || !S_ISSOCK(socketInfo.st_mode)) return 2;
    // The host waits for this first process; the watchdog goes on in a child of it, so that it
    // is not the host's child (the host never reaps it, and a host that waits for all its
    // children does not wait for it).
    const pid_t watchdog = fork();
    if (watchdog < 0) return 1;
    if (watchdog > 0) return 0;
    runWatchdog();
}
