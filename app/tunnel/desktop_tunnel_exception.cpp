/*
 * Gives each desktop tunnel failure its text name and builds the exception's message from the
 * failure and an optional detail.
 */
#include "tunnel/desktop_tunnel_exception.h"

namespace kestova {

QString failureName(DesktopTunnelFailure failure) {
    switch (failure) {
        case DesktopTunnelFailure::serviceNotInstalled:
            return QStringLiteral("serviceNotInstalled");
        case DesktopTunnelFailure::serviceStartFailed:
            return QStringLiteral("serviceStartFailed");
        case DesktopTunnelFailure::serviceExited:
            return QStringLiteral("serviceExited");
        case DesktopTunnelFailure::xrayNotReady:
            // xrayNotReady and any value outside the enum both reach the final return, so a name
            // is always returned.
            break;
    }
    return QStringLiteral("xrayNotReady");
}

QString toString(DesktopTunnelFailure failure) {
    return QStringLiteral("DesktopTunnelFailure.") + failureName(failure);
}

DesktopTunnelException::DesktopTunnelException(DesktopTunnelFailure failure,
                                               std::optional<QString> detail)
    : m_failure(failure), m_detail(std::move(detail)), m_what(toString().toUtf8()) {}

QString DesktopTunnelException::toString() const {
    QString text = QStringLiteral("DesktopTunnelException(%1)").arg(failureName(m_failure));
    // An empty detail is treated like no detail.
    if (m_detail && !m_detail->isEmpty()) text += QLatin1Char('\n') + *m_detail;
    return text;
}

}  // namespace kestova
