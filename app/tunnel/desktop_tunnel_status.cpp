/*
 * Formats the desktop tunnel's link state and its status record as the text written to the
 * application log.
 */
#include "tunnel/desktop_tunnel_status.h"

namespace kestova {

QString toString(DesktopConnectionState state) {
    switch (state) {
        case DesktopConnectionState::connected:
            return QStringLiteral("DesktopConnectionState.connected");
        case DesktopConnectionState::disconnected:
            // Any value other than connected ends up as "disconnected".
            break;
    }
    return QStringLiteral("DesktopConnectionState.disconnected");
}

QString durationText(std::chrono::microseconds duration) {
    const bool negative = duration.count() < 0;
    // Work on the magnitude (unsigned negation also holds the most negative value).
    const quint64 raw = quint64(duration.count());
    const quint64 total = negative ? quint64(0) - raw : raw;
    // Example: 3,723,000,001 µs gives 1 µs, 3723 % 60 = 3 s, 62 % 60 = 2 min and 1 h, which is
    // "1:02:03.000001". For -1,500,000 µs the result is "-0:00:01.500000".
    const quint64 micros = total % 1000000;
    const quint64 seconds = (total / 1000000) % 60;
    const quint64 minutes = (total / 60000000) % 60;
    const quint64 hours = total / 3600000000ULL;
    return QStringLiteral("%1%2:%3:%4.%5")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(micros, 6, 10, QLatin1Char('0'));
}

QString DesktopTunnelStatus::toString() const {
    return QStringLiteral(
               "DesktopTunnelStatus(duration: %1, state: %2, download: %3, upload: %4, "
               "totalDownload: %5, totalUpload: %6)")
        .arg(durationText(duration), kestova::toString(state))
        .arg(download)
        .arg(upload)
        .arg(totalDownload)
        .arg(totalUpload);
}

}  // namespace kestova
