/*
 * Works out three folders: the writable runtime directory, the per-user data folder, and where the
 * bundled resources live. On Windows the runtime directory comes from windowsWritableDirFor and is
 * created with mkpath. Elsewhere it comes from an environment override or the data location, and
 * ensurePrivateDir makes it owner-only; userDataDir returns that same folder there.
 * bundledResourcesDir only wraps bundledResourcesDirNow in a task.
 */
#include "tunnel_desktop/runtime_dirs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace kestova {

namespace {
const QString folderName = QStringLiteral("Kestova VPS");

#ifndef Q_OS_WIN
// Creates the folder owner-only, and takes group and other access away from an existing one
// of ours: the profile written there carries the server's credentials.
void ensurePrivateDir(const QString& path) {
    QDir dir(path);
    if (!dir.exists()) {
        const QFileInfo info(path);
        // Parents come from mkpath with default rights. The last folder is created owner-only from
        // the start.
        QDir().mkpath(info.absolutePath());
        QDir(info.absolutePath())
            .mkdir(info.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return;
    }
    const QFileInfo info(path);
    const auto open = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                      QFile::WriteOther | QFile::ExeOther;
    // Rights are narrowed only on a folder the effective user owns that has some group or other
    // bit set. For example 0755 becomes 0700, while a folder owned by another user is left as it
    // is.
    if (info.ownerId() == uint(::geteuid()) && (info.permissions() & open)) {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}
#endif
}  // namespace

QString windowsWritableDirFor(const std::optional<QString>& programData) {
    // An empty value counts as unset; either way the result is "C:\ProgramData\Kestova VPS".
    const QString base =
        programData && !programData->isEmpty() ? *programData : QStringLiteral("C:\\ProgramData");
    return base + QLatin1Char('\\') + folderName;
}

QString windowsWritableDir() {
#ifdef Q_OS_WIN
    std::optional<QString> programData;
    if (qEnvironmentVariableIsSet("ProgramData")) programData = qEnvironmentVariable("ProgramData");
    const QString path = windowsWritableDirFor(programData);
    QDir().mkpath(path);
    return path;
#else
    QString path = qEnvironmentVariable("KESTOVA_DATA_DIR");
    if (path.isEmpty()) {
        path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        // Used when the platform reports no data location.
        if (path.isEmpty()) path = QDir::homePath() + QStringLiteral("/.local/share");
        path += QLatin1Char('/') + folderName;
    }
    ensurePrivateDir(path);
    return path;
#endif
}

QString userDataDir() {
#ifdef Q_OS_WIN
    // %LOCALAPPDATA%: the user's profile, closed to other users, and not roamed.
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QLatin1Char('/') + folderName;
    QDir().mkpath(path);
    return path;
#else
    return windowsWritableDir();
#endif
}

std::optional<QString> bundledResourcesDirNow() {
#ifndef Q_OS_WIN
    const QString overridden = qEnvironmentVariable("KESTOVA_RESOURCES_DIR");
    // The override is made absolute but its links are not resolved.
    if (!overridden.isEmpty()) return QFileInfo(overridden).absoluteFilePath();
#endif
    if (!QCoreApplication::instance()) return std::nullopt;
    const QString dir = QCoreApplication::applicationDirPath();
    if (dir.isEmpty()) return std::nullopt;
    // Resolves links. When that fails the result is empty, and the unresolved folder is returned
    // instead.
    const QString resolved = QFileInfo(dir).canonicalFilePath();
    return resolved.isEmpty() ? dir : resolved;
}

QCoro::Task<std::optional<QString>> bundledResourcesDir() {
    co_return bundledResourcesDirNow();
}

}  // namespace kestova
