#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "data/models/server.h"
#include "tunnel/desktop_tunnel_status.h"

namespace kestova {

class DesktopTunnel;
class VpnRepository;

// Every timer of the tunnel service; the defaults are the product's.
struct TunnelServiceTimings {
    // Busy fallbacks: connect while resolving the server, then while the tunnel starts;
    // disconnect while tearing down, then once the teardown returned.
    std::chrono::milliseconds connectResolveFallback{20000};
    std::chrono::milliseconds connectStartFallback{60000};
    std::chrono::milliseconds disconnectFallback{5000};
    std::chrono::milliseconds disconnectedFallback{1000};
    std::chrono::milliseconds durationTick{1000};
    // Longest a server delay check may take before it counts as failed.
    std::chrono::milliseconds probeCap{11000};
};

// Turns "connect" and "disconnect" into work: picks the target server, builds its profile,
// drives the one desktop engine, turns its status into VPN state events, keeps the connection
// timer, and guards every operation with a fallback so that the screens never stay busy.
// Nothing fails outward: failures end in a log entry, a snack message and a finishing event.
class TunnelService : public QObject {
    Q_OBJECT
    // The connection timer the home screen shows, "00:00:00" while not connected.
    Q_PROPERTY(QString durationText READ durationText NOTIFY durationTextChanged)

public:
    using Timings = TunnelServiceTimings;
    // The wall clock the connection timer reads.
    using Clock = std::function<QDateTime()>;

    // Installs the status sink on the engine (and removes it again when destroyed); the engine's
    // log sink is the one it was built with. Starts _initialize() without waiting for it.
    TunnelService(std::shared_ptr<DesktopTunnel> engine, std::shared_ptr<VpnRepository> settings,
                  Timings timings = {}, Clock clock = {}, QObject* parent = nullptr);
    ~TunnelService() override;

    // The engine with the log sink the app runs it with: "[Tunnel Desktop] " + line, info level.
    static std::shared_ptr<DesktopTunnel> makeDesktopTunnel();

    // The caller sends ConnectingStarted / DisconnectingStarted first (the shutdown flow
    // disconnects without it).
    QCoro::Task<> connect();
    QCoro::Task<> disconnect();
    // Milliseconds of one request through the server of the canonical link, or -1 (failure,
    // or slower than the probe cap).
    QCoro::Task<int> probeConfigUrl(QString link);
    void stopProbes();
    // Re-synchronises the status with the engine; the desktop engine reports every change
    // itself, so there is nothing to do.
    QCoro::Task<> syncStatus();

    QString durationText() const { return m_durationText; }
    DesktopTunnel& desktopTunnel() const { return *m_engine; }
    const Timings& timings() const { return m_timings; }

    // Hours (not wrapped at a day), minutes and seconds, each at least two digits: "03:04:05".
    static QString formatConnectionDuration(std::chrono::seconds duration);
    // The rule-set tags whose traffic bypasses the VPN for one routing category.
    static QStringList singboxRuleSetTagsForCategory(const QString& category);
    // The union over the categories, in first-seen order without repeats.
    static QStringList ruleSetTagsForCategories(const QStringList& categories);
    // The user message for a failed connect, in the current language.
    static QString _connectFailureMessage(std::exception_ptr error);

signals:
    void durationTextChanged();

private:
    QCoro::Task<> _initialize();
    QCoro::Task<std::optional<Server>> _resolveTargetServer();
    void _onDesktopStatusChanged(const DesktopTunnelStatus& status);
    void _scheduleBusyFallback(std::function<bool()> condition, std::function<void()> action,
                               int opId, std::chrono::milliseconds delay);
    void _cancelOpFallback();
    void _startDesktopDurationTicker();
    void _stopDesktopDurationTicker();
    static void _showSnackBar(const QString& text);
    void setDurationText(const QString& text);
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }

    std::shared_ptr<DesktopTunnel> m_engine;
    std::shared_ptr<VpnRepository> m_settings;
    Timings m_timings;
    Clock m_clock;
    int m_operation = 0;
    QTimer m_busyFallback;
    std::function<void()> m_fallbackFired;
    QString m_durationText = QStringLiteral("00:00:00");
    QTimer m_durationTicker;
    std::optional<QDateTime> m_connectedSince;
};

}  // namespace kestova
