#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "support/run_task.h"

namespace kestova::test {

// Reaps the child `pid` once it ends, running the event loop meanwhile; its wait status, or
// nothing when it still runs after `limit`.
inline std::optional<int> reap(pid_t pid, std::chrono::milliseconds limit) {
    std::optional<int> status;
    waitUntil(
        [&] {
            int value = 0;
            if (!status && ::waitpid(pid, &value, WNOHANG) == pid) status = value;
            return status.has_value();
        },
        limit);
    return status;
}

// The stand-in core copied to `folder` as "xray", as an installation would have it.
inline QString placeCore(const QString& folder) {
    QDir().mkpath(folder);
    const QString core = folder + QStringLiteral("/xray");
    QFile::remove(core);
    if (!QFile::copy(QStringLiteral(KESTOVA_FAKES_DIR "/xray"), core)) return {};
    QFile::setPermissions(core, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return core;
}

// Running stand-in cores; the ones still running at the end are killed.
class Cores {
public:
    Cores() = default;
    Cores(const Cores&) = delete;
    Cores& operator=(const Cores&) = delete;
    ~Cores() {
        for (auto& core : m_cores) {
            if (core->state() != QProcess::NotRunning) {
                core->kill();
                core->waitForFinished(5000);
            }
        }
    }

    // Starts the core at `path`; it waits without listening until it is ended.
    QProcess* start(const QString& path, const QString& profileFolder) {
        const QString profile = profileFolder + QStringLiteral("/config.json");
        QFile file(profile);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(R"({"inbounds":[{"port":1080,"protocol":"socks"}]})");
        }
        auto core = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("FAKE_XRAY_MODE"), QStringLiteral("silent"));
        core->setProcessEnvironment(environment);
        core->setProgram(path);
        core->setArguments({QStringLiteral("run"), QStringLiteral("-c"), profile});
        core->setStandardOutputFile(QProcess::nullDevice());
        core->setStandardErrorFile(QProcess::nullDevice());
        core->start();
        if (!core->waitForStarted(5000)) return nullptr;
        m_cores.push_back(std::move(core));
        return m_cores.back().get();
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_cores;
};

// Whether the core has ended (within `limit`); QProcess may have seen it end already.
inline bool ended(QProcess* core, int limit = 5000) {
    return core->state() == QProcess::NotRunning || core->waitForFinished(limit);
}

// The simulated TUN service of the stand-in service tools, kept in files of one folder.
class FakeService {
public:
    explicit FakeService(const QString& folder) : m_folder(folder) { QDir().mkpath(folder); }

    void write(const QString& name, const QString& text) const {
        QFile file(m_folder + QLatin1Char('/') + name);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(text.toUtf8() + '\n');
    }
    QString read(const QString& name) const {
        QFile file(m_folder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).trimmed();
    }
    QStringList calls() const {
        const QString text = read(QStringLiteral("calls"));
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }
    // Service tool calls whose text starts with `prefix`.
    qsizetype callsStartingWith(const QString& prefix) const {
        qsizetype count = 0;
        for (const QString& call : calls()) count += call.startsWith(prefix) ? 1 : 0;
        return count;
    }
    const QString& folder() const { return m_folder; }

private:
    QString m_folder;
};

}  // namespace kestova::test
