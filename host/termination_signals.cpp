/*
 * Turns termination signals into a Qt signal through a self-pipe. The C handler writes the signal
 * number as one byte into a global socket pair. A QSocketNotifier on the read end emits
 * terminationRequested on the event loop. The destructor restores the default actions and closes
 * both ends.
 */
#include "termination_signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kestova::host {

namespace {

int g_pipe[2] = {-1, -1};
constexpr int handled[] = {SIGTERM, SIGHUP, SIGINT};

// Async-signal-safe: only write(2).
void onSignal(int signal) {
    // errno is restored so that code interrupted by the signal still sees its own value after
    // write.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &number, 1);
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    // If the pair cannot be made, no handlers are installed and the signals keep their default
    // action.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char number = 0;
        while (read(g_pipe[0], &number, 1) == 1) emit terminationRequested(number);
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : handled) sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal : handled) sigaction(signal, &action, nullptr);
    if (g_pipe[0] >= 0) close(g_pipe[0]);
    if (g_pipe[1] >= 0) close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace kestova::host
