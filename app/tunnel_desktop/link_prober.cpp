/*
 * Measures one link's delay through a throwaway core. probeLink picks a free loopback port and
 * builds a profile whose inbound listens there. It starts the bundled xray with that profile on
 * stdin, waits until the port accepts connections, then times one HTTP GET sent through the port
 * as a proxy. The Probe record is shared by the process's signal handlers, m_probes and probeLink.
 * It collects the first output lines and the exit flag, and lets stopProbes reach cores still
 * running.
 */
#include "tunnel_desktop/link_prober.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>

#include <algorithm>
#include <stdexcept>

#include "core/async/async.h"
#include "core/log/log_service.h"
#include "links/xray_profile.h"
#include "tunnel_desktop/child_process.h"
#include "tunnel_desktop/xray_core_runner.h"

namespace kestova {

namespace {
// Only this many output lines are kept, for the log written when the core exits early.
constexpr int keptOutputLines = 20;
// Any HTTP status below this counts as an answer from the server.
constexpr int failureStatus = 400;
}  // namespace

// QPointer turns null once the QProcess is destroyed, so stopProbes never calls into a deleted
// process.
struct LinkProber::Probe {
    QPointer<QProcess> process;
    bool exited = false;
    QStringList lines;
};

LinkProber::LinkProber(EngineLogSink log, EngineOptions options)
    : m_log(std::move(log)), m_options(std::move(options)) {}

LinkProber::~LinkProber() = default;

void LinkProber::log(const QString& line) const {
    if (m_log) m_log(line);
}

QCoro::Task<int> LinkProber::probeLink(QString link) {
    const std::optional<QString> resources = m_options.resourcesDir();
    // Without a resources folder there is no core binary to start.
    if (!resources) co_return -1;
    // One deadline covers writing the profile, waiting for the port and the request.
    const auto deadline = Clock::now() + m_options.timings.probeDeadline;

    int port = 0;
    QString profile;
    try {
        // Both steps may throw. A failure here ends the probe before any process exists.
        port = _ephemeralPort();
        profile = _probeProfile(link, port);
    } catch (...) {
        log(QStringLiteral("[probe] unusable link: ") + errorText(std::current_exception()));
        co_return -1;
    }

    auto probe = std::make_shared<Probe>();
    // Owned by this call, which kills it before it returns.
    std::unique_ptr<QProcess> owned = std::make_unique<QProcess>();
    QProcess* process = owned.get();
    probe->process = process;
    process->setProgram(*resources + QStringLiteral("/xray"));
    // With "-c stdin:" the core reads its profile from standard input, written below.
    process->setArguments({QStringLiteral("run"), QStringLiteral("-c"), QStringLiteral("stdin:")});
    process->setWorkingDirectory(*resources);
    // Merged channels, so the core's error messages also reach the kept lines.
    process->setProcessChannelMode(QProcess::MergedChannels);

    auto output = std::make_shared<LineSplitter>([probe](const QString& line) {
        if (probe->lines.size() < keptOutputLines) probe->lines << line;
    });
    QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                     [process, output] { output->feed(process->readAllStandardOutput()); });
    // Drains the rest and flushes a partial last line before setting the exit flag. That way the
    // exit log sees every kept line.
    QObject::connect(process, &QProcess::finished, process, [process, output, probe] {
        output->feed(process->readAllStandardOutput());
        output->finish();
        probe->exited = true;
    });
    // Filled by the started handler; read after startChild resumes this coroutine.
    auto pid = std::make_shared<qint64>(0);
    QObject::connect(process, &QProcess::started, process,
                     [process, pid] { *pid = process->processId(); });

    if (!co_await startChild(*process)) {
        log(QStringLiteral("[probe] xray start failed: ") + process->errorString());
        co_return -1;
    }
    // Registered only after a successful start, so stopProbes only sees processes that ran.
    m_probes.push_back(probe);

    int result = -1;
    try {
        co_await XrayCoreRunner::_assignPidToJob(m_log, *pid);

        process->write(profile.toUtf8());
        process->closeWriteChannel();
        // Closing the write channel gives the core end-of-file after the profile.
        co_await waitForInputWritten(*process, deadline - Clock::now());

        // Named, not a temporary inside the co_await expression (g++ 12 mishandles those).
        const std::function<bool()> exited = [probe] { return probe->exited; };
        // Ends when the port accepts a connection, the core exits or the deadline passes. Only an
        // early exit is logged; running out of time stays silent.
        if (co_await _waitForProbePort(port, deadline, exited)) {
            result = co_await _httpDelayVia(port, deadline);
        } else if (probe->exited) {
            log(QStringLiteral("[probe] xray exited: ") + probe->lines.join(QStringLiteral(" | ")));
        }
    } catch (...) {
        // Any exception from these steps becomes -1, and the cleanup below still runs.
        result = -1;
    }

    // Deregistered on every path after a start. A core still running is killed and given up to 2
    // seconds to exit before owned destroys the QProcess.
    m_probes.erase(std::remove(m_probes.begin(), m_probes.end(), probe), m_probes.end());
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        co_await waitForExit(*process, std::chrono::seconds(2));
    }
    co_return result;
}

void LinkProber::stopProbes() {
    // A copy is iterated, so changes to m_probes during the loop do not disturb it. Each probeLink
    // later erases its own entry, which is then a no-op.
    const auto running = m_probes;
    for (const auto& probe : running) {
        if (!probe->exited && probe->process && probe->process->state() != QProcess::NotRunning) {
            probe->process->kill();
        }
    }
    m_probes.clear();
}

int LinkProber::_ephemeralPort() {
    QTcpServer server;
    // Port 0 lets the system choose. The server closes on return, so the port is only known to be
    // free at that moment.
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error(
            QStringLiteral("no free local port: %1").arg(server.errorString()).toStdString());
    }
    const int port = server.serverPort();
    server.close();
    return port;
}

QString LinkProber::_probeProfile(const QString& link, int port) {
    return XrayProfile::probeProfile(link, port);
}

QCoro::Task<bool> LinkProber::_waitForProbePort(int port, Clock::time_point deadline,
                                                std::function<bool()> exited) {
    for (;;) {
        // Checked before each attempt, so an exited core or a passed deadline ends the wait
        // without another connection.
        if (Clock::now() >= deadline || exited()) co_return false;
        ConnectionAttempt attempt(port, m_options.timings.probeAttempt);
        if (co_await attempt) co_return true;
        co_await async::sleep(m_options.timings.probePause);
    }
}

QCoro::Task<int> LinkProber::_httpDelayVia(int port, Clock::time_point deadline) {
    const auto remaining =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    // Under a microsecond left leaves no time for a request.
    if (remaining < std::chrono::microseconds(1)) co_return -1;
    // Rounded up and at least 1 ms, so the limit is never 0. For example 1500 µs left gives 2 ms
    // and 300 µs gives 1 ms.
    const auto limit = std::max(std::chrono::milliseconds(1),
                                std::chrono::ceil<std::chrono::milliseconds>(remaining));

    auto manager = std::make_unique<QNetworkAccessManager>();
    manager->setProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(port)));
    // Any status is an answer; a redirect is not followed.
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager->setTransferTimeout(int(limit.count()));

    QNetworkRequest request{QUrl(m_options.connectivityUrl)};
    if (m_options.tlsConfiguration) {
        QSslConfiguration tls = request.sslConfiguration();
        m_options.tlsConfiguration(tls);
        request.setSslConfiguration(tls);
    }

    int result = -1;
    QElapsedTimer stopwatch;
    stopwatch.start();
    QNetworkReply* reply = manager->get(request);
    // Reading data as it arrives keeps the reply's buffer from growing; the body is discarded.
    QObject::connect(reply, &QIODevice::readyRead, reply, [reply] { reply->readAll(); });
    async::Latch finished;
    QObject::connect(reply, &QNetworkReply::finished, &finished, [&finished] { finished.fire(); });
    // The latch fires on finished or the wait times out at the limit. On a timeout the reply is
    // aborted and the result stays -1.
    if (co_await finished.wait(limit)) {
        reply->readAll();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A 204 with no network error yields the elapsed milliseconds. A 404, or any reply error,
        // leaves -1.
        if (reply->error() == QNetworkReply::NoError && status.isValid() &&
            status.toInt() < failureStatus) {
            result = int(stopwatch.elapsed());
        }
    } else {
        reply->abort();
    }
    // Dropping the manager (and the reply with it) closes whatever connection it still holds.
    manager.reset();
    co_return result;
}

}  // namespace kestova
