/*
 * Builds the product defaults of EngineOptions from the platform helpers and the build settings.
 * It also provides the system DNS lookup that serves as the default host resolver, bounded by a
 * time limit.
 */
#include "tunnel_desktop/engine_options.h"

#include <QHostInfo>
#include <QNetworkInterface>

#include <stdexcept>

#include "core/async/async.h"
#include "core/build_settings.h"
#include "tunnel_desktop/runtime_dirs.h"

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace kestova {

namespace {
std::optional<QString> platformTunInterfaceName() {
#ifdef Q_OS_WIN
    // Without a name, the template's device name is kept; elsewhere the effective user id is used,
    // e.g. uid 1000 gives "kvpn-1000".
    return std::nullopt;
#else
    // Device names have at most 15 characters: room for any user id.
    return QStringLiteral("kvpn-%1").arg(::geteuid());
#endif
}
}  // namespace

// tlsConfiguration is left empty, so the probe request's TLS configuration is not adjusted.
EngineOptions::EngineOptions()
    : resourcesDir(&bundledResourcesDirNow),
      writableDir(&windowsWritableDir),
      serviceControl(platformServiceControl()),
      tools(ServiceTools::platformDefaults()),
      serviceUser(currentUserName()),
      tunInterfaceName(platformTunInterfaceName()),
      connectivityUrl(settings::connectivityUrl()),
      interfaceAddresses([] { return QNetworkInterface::allAddresses(); }),
      hostLookup(&systemHostLookup) {}

// Qt delivers the answer to the callback, which fires the latch. A wait that runs out aborts the
// lookup and throws a timeout, and a resolver error is thrown with Qt's text.
QCoro::Task<QList<QHostAddress>> systemHostLookup(QString host, std::chrono::milliseconds limit) {
    async::Latch latch;
    QHostInfo info;
    const int id = QHostInfo::lookupHost(host, &latch, [&](const QHostInfo& answer) {
        info = answer;
        latch.fire();
    });
    if (!co_await latch.wait(limit)) {
        QHostInfo::abortHostLookup(id);
        throw std::runtime_error(
            QStringLiteral("timed out after %1 ms").arg(limit.count()).toStdString());
    }
    if (info.error() != QHostInfo::NoError)
        throw std::runtime_error(info.errorString().toStdString());
    co_return info.addresses();
}

}  // namespace kestova
