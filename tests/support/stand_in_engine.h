#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QString>

namespace kestova::test {

// Lets the whole app (not only the engine) run its tunnel on the stand-ins of tests/fakes:
// the stand-in core in a resources folder with the TUN template, an installed and stopped
// simulated service in the data folder, and the fake service tools first on PATH. Restores
// the environment when it ends. Needs KESTOVA_FAKES_DIR and KESTOVA_RUNTIME_DIR from the build.
class StandInEngine {
public:
    explicit StandInEngine(const QString& root)
        : m_ports(QDir::tempPath() + QStringLiteral("/kestova-engine-default-ports.lock")),
          m_path(qgetenv("PATH")) {
        // The engine listens on its default ports; engine tests take the same lock.
        m_locked = m_ports.tryLock(60000);
        const QString resources = root + QStringLiteral("/resources");
        const QString data = root + QStringLiteral("/data");
        QDir().mkpath(resources);
        QDir().mkpath(data);
        const QString core = resources + QStringLiteral("/xray");
        m_ready =
            m_locked && QFile::copy(QStringLiteral(KESTOVA_FAKES_DIR "/xray"), core) &&
            QFile::setPermissions(core, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) &&
            QFile::copy(QStringLiteral(KESTOVA_RUNTIME_DIR "/tun.template.json"),
                        resources + QStringLiteral("/tun.template.json"));
        QFile state(data + QStringLiteral("/state"));
        m_ready = m_ready && state.open(QIODevice::WriteOnly) && state.write("1\n") == 2;
        qputenv("PATH", QByteArray(KESTOVA_FAKES_DIR ":") + m_path);
        qputenv("KESTOVA_RESOURCES_DIR", resources.toUtf8());
        qputenv("KESTOVA_DATA_DIR", data.toUtf8());
        qputenv("FAKE_SERVICE_DIR", data.toUtf8());
    }
    ~StandInEngine() {
        qputenv("PATH", m_path);
        qunsetenv("KESTOVA_RESOURCES_DIR");
        qunsetenv("KESTOVA_DATA_DIR");
        qunsetenv("FAKE_SERVICE_DIR");
    }
    StandInEngine(const StandInEngine&) = delete;
    StandInEngine& operator=(const StandInEngine&) = delete;

    bool ready() const { return m_ready; }

private:
    QLockFile m_ports;
    QByteArray m_path;
    bool m_locked = false;
    bool m_ready = false;
};

}  // namespace kestova::test
