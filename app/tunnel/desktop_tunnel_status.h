#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>

namespace kestova {

// Link state of the desktop tunnel.
enum class DesktopConnectionState { disconnected, connected };

// "DesktopConnectionState.<name>".
QString toString(DesktopConnectionState state);

// What the desktop engine reports through its status sink. The engine measures neither time nor
// traffic, so it only ever reports the two constant values below.
struct DesktopTunnelStatus {
    std::chrono::microseconds duration{0};
    DesktopConnectionState state = DesktopConnectionState::disconnected;
    qint64 download = 0;
    qint64 upload = 0;
    qint64 totalDownload = 0;
    qint64 totalUpload = 0;

    static DesktopTunnelStatus disconnectedStatus() { return {}; }
    static DesktopTunnelStatus connectedStatus() {
        DesktopTunnelStatus status;
        status.state = DesktopConnectionState::connected;
        return status;
    }

    // The text form written to the application log, e.g. "DesktopTunnelStatus(duration:
    // 0:00:00.000000, state: DesktopConnectionState.connected, download: 0, …)".
    QString toString() const;

    bool operator==(const DesktopTunnelStatus&) const = default;
};

// A duration as hours (not zero-filled), minutes, seconds and microseconds: "0:00:00.000000".
QString durationText(std::chrono::microseconds duration);

}  // namespace kestova
