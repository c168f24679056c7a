/*
 * Appends lines tagged with the process id to a file named by an environment variable. Links are
 * recorded only as their byte length and SHA-256.
 */
#include "host_events.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>

namespace kestova::host {

void recordHostEvent(const QString& event) {
    // Read once per process, so later changes to the variable are ignored.
    static const QString path = qEnvironmentVariable("KESTOVA_HOST_EVENTS");
    if (path.isEmpty()) return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    file.write(QByteArray::number(QCoreApplication::applicationPid()) + ' ' + event.toUtf8() +
               '\n');
}

QString linkDigest(const QString& link) {
    const QByteArray bytes = link.toUtf8();
    return QString::number(bytes.size()) + QLatin1Char(' ') +
           QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

}  // namespace kestova::host
