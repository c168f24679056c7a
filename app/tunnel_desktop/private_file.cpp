/*
 * Writes credential files per platform. On Windows writeOwnerOnlyFile replaces the file under an
 * owner-only access list; elsewhere a truncating QFile write is used. Every failure is turned by
 * cannotWrite into a std::runtime_error naming the path and the reason.
 */
#include "tunnel_desktop/private_file.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

#ifdef Q_OS_WIN
#include "tunnel_desktop/owner_only_file.h"
#endif

namespace kestova {

namespace {
[[noreturn]] void cannotWrite(const QString& path, const QString& reason) {
    throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(path, reason).toStdString());
}
}  // namespace

void writePrivateFile(const QString& path, const QByteArray& bytes) {
#ifdef Q_OS_WIN
    const std::uint32_t error =
        writeOwnerOnlyFile(QDir::toNativeSeparators(path).toStdWString(), bytes.toStdString());
    if (error != 0) cannotWrite(path, qt_error_string(static_cast<int>(error)));
#else
    QFile file(path);
    // Opening, writing and flushing must each succeed, otherwise the file's error text is
    // reported.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) < 0 ||
        !file.flush()) {
        cannotWrite(path, file.errorString());
    }
#endif
}

}  // namespace kestova
