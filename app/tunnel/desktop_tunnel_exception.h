#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace kestova {

// Why the desktop engine's connect failed; the tunnel service maps each to a user message.
enum class DesktopTunnelFailure {
    serviceNotInstalled,
    serviceStartFailed,
    serviceExited,
    xrayNotReady
};

// The bare value name, e.g. "xrayNotReady".
QString failureName(DesktopTunnelFailure failure);
// "DesktopTunnelFailure.<name>".
QString toString(DesktopTunnelFailure failure);

// The error DesktopTunnel::connect fails with.
class DesktopTunnelException : public std::exception {
public:
    explicit DesktopTunnelException(DesktopTunnelFailure failure,
                                    std::optional<QString> detail = std::nullopt);

    DesktopTunnelFailure failure() const { return m_failure; }
    const std::optional<QString>& detail() const { return m_detail; }

    // "DesktopTunnelException(<name>)", then "\n" and the detail when there is a non-empty one.
    QString toString() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    DesktopTunnelFailure m_failure;
    std::optional<QString> m_detail;
    QByteArray m_what;
};

}  // namespace kestova
