#pragma once

#include <QMetaMethod>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestova {

// Receives the client's own links ("kestova://configure?url=…", "kestova://toggle") and keeps
// the last of each kind until someone listens.
class DeeplinkService : public QObject {
    Q_OBJECT
public:
    // Longer links are not read (and are cut short in the log).
    static constexpr qsizetype maxLinkLength = 64 * 1024;

    explicit DeeplinkService(QObject* parent = nullptr);

    // Where the host hands links over: the start link (from the command line) before start(),
    // links that arrive later (a second start's) at any time. Links handed over before start()
    // wait for it.
    void receiveLink(const QString& link);
    // Begins handling links; later calls do nothing.
    void start();
    bool isStarted() const { return m_started; }

    // A configure address that arrived while nobody listened, and whether a toggle did.
    const std::optional<QString>& latestConfigureUrl() const { return m_latestConfigureUrl; }
    bool pendingToggle() const { return m_pendingToggle; }
    // Return the kept value and clear it.
    std::optional<QString> takeLatestConfigureUrl();
    bool takePendingToggle();

    // The subscription address of a configure link: the "url" query value, decoded as a query
    // value (percent escapes, "+" as a space) and trimmed; absent for any other link, or when
    // the value is missing, blank, badly escaped or not UTF-8.
    static std::optional<QString> extractConfigureUrl(const QString& uri);
    static bool isToggleUri(const QString& uri);

signals:
    // The configure stream: each address, to whoever listens at that moment.
    void configureUrlReceived(const QString& url);
    // The toggle stream.
    void toggleRequested();

private:
    void handle(const QString& link);
    bool listens(const QMetaMethod& signal) const;

    bool m_started = false;
    bool m_keepingEarly = false;
    QStringList m_early;  // handed over before start()
    std::optional<QString> m_latestConfigureUrl;
    bool m_pendingToggle = false;
};

}  // namespace kestova
