#include "probe_command.h"

#include <QCoroTask>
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

}  // namespace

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
