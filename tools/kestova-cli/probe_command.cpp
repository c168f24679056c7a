#include "probe_command.h"

#include <QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QtGlobal>

#include <cstdio>

#include "channel/binary_messenger.h"
#include "channel/host_plugin_registrar.h"
#include "core/platform/platform_channels.h"
#include "links/format_error.h"
#include "links/link_log.h"
#include "plugin/kestova_tunnel_desktop_plugin_c_api.h"
#include "tunnel_desktop/desktop_tunnel.h"
#include "tunnel_desktop/tun_service.h"

using namespace kestova;

namespace {

void writeLine(const QString& text) {
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

int probe(const QString& link) {
    // The program has checked the link and written its warnings already.
    const ScopedLinkLog quiet({});
    // The desktop channel as the host has it: every probe core is bound to this process, so
    // that it ends with it however it ends (an interrupted probe leaves no core behind).
    channel::BinaryMessenger messenger;
    channel::HostPluginRegistrar desktopPlugin(messenger, "KestovaTunnelDesktopPluginCApi");
    KestovaTunnelDesktopPluginCApiRegisterWithRegistrar(desktopPlugin.handle());
    setPlatformMessenger(&messenger);
    DesktopTunnel engine([](const QString& line) { writeLine(QStringLiteral("warning: ") + line); },
                         {});
    // The channel goes before the engine and the messenger do, whichever way this ends.
    struct Unset {
        ~Unset() { setPlatformMessenger(nullptr); }
    } unset;
    const int delay = QCoro::waitFor(engine.probeLink(link));
    return delay >= 0 ? delay : kestovaCliProbeUnreachable;
}

int tunJson(const QString& templatePath, int socksPort, const QString& link,
            const QStringList& bypass, bool ipv6) {
    QFile file(templatePath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(QStringLiteral("cannot read %1: %2")
                                     .arg(templatePath, file.errorString())
                                     .toStdString());
    }
    nlohmann::ordered_json document = nlohmann::ordered_json::parse(file.readAll().toStdString());
    // The engine's own options: this user's data folder, TUN device name and service kind.
    EngineOptions options;
    TunService service({}, options);
    const QString resources = QFileInfo(templatePath).absolutePath();
    TunJsonPatch::Result patched = QCoro::waitFor(service.patchDocument(
        std::move(document), resources, options.writableDir(), socksPort, link, bypass, ipv6));
    if (!patched.document) {
        throw std::runtime_error(patched.log.isEmpty()
                                     ? std::string("the template cannot be patched")
                                     : patched.log.last().toStdString());
    }
    const std::string text = patched.document->dump(2) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

}  // namespace

extern "C" Q_DECL_EXPORT int kestovaCliTunJson(const char* templatePath, int socksPort,
                                               const char* link, const char* bypass, int ipv6) {
    try {
        const QString tags = QString::fromUtf8(bypass);
        return tunJson(QString::fromUtf8(templatePath), socksPort, QString::fromUtf8(link),
                       tags.split(QLatin1Char(','), Qt::SkipEmptyParts), ipv6 != 0);
    } catch (const std::exception& e) {
        writeLine(QStringLiteral("error: ") + QString::fromUtf8(e.what()));
        return kestovaCliProbeFailed;
    } catch (...) {
        writeLine(QStringLiteral("error: tun-json failed"));
        return kestovaCliProbeFailed;
    }
}

extern "C" Q_DECL_EXPORT int kestovaCliProbe(const char* link) {
    // Nothing is thrown across the module's C boundary.
    try {
        return probe(QString::fromUtf8(link));
    } catch (const FormatError& e) {
        writeLine(QStringLiteral("error: ") + e.message());
        return kestovaCliProbeRejected;
    } catch (const std::exception& e) {
        writeLine(QStringLiteral("error: ") + QString::fromUtf8(e.what()));
        return kestovaCliProbeFailed;
    } catch (...) {
        writeLine(QStringLiteral("error: probe failed"));
        return kestovaCliProbeFailed;
    }
}
