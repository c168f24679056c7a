#pragma once

#include <QString>

namespace kestova {

// The generic link word the VPN state consumes: "CONNECTED", "DISCONNECTED", "CONNECTING" or
// "INVALID". The desktop path produces only the first two.
struct TunnelStatus {
    QString code;

    static inline const QString connected = QStringLiteral("CONNECTED");
    static inline const QString disconnected = QStringLiteral("DISCONNECTED");
    static inline const QString connecting = QStringLiteral("CONNECTING");
    static inline const QString invalid = QStringLiteral("INVALID");

    bool operator==(const TunnelStatus&) const = default;
};

}  // namespace kestova
