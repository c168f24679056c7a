#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestova {

// Where the desktop host leaves the links it is given: the one on its own command line (the
// start link) and those a second start forwards while the program runs. The deep-link service
// reads them from here.
//
// A link stays pending until someone takes it, so a reader that starts late misses none: take
// what is pending, then connect `linkArrived` to a slot that takes again. The signal carries
// the link for observers that only watch. Links can carry a subscription address: nothing here
// logs them.
class HostLinkInbox : public QObject {
    Q_OBJECT
public:
    // The most links kept for a reader that has not come yet; older ones give way.
    static constexpr qsizetype pendingLimit = 16;

    static HostLinkInbox& instance();

    void setStartLink(const QString& link);
    // The start link, once: later calls answer nothing.
    std::optional<QString> takeStartLink();

    void deliver(const QString& link);
    // The forwarded links not yet taken, oldest first; the inbox is empty afterwards.
    QStringList takePending();

    // Back to the state at process start (tests).
    void reset();

signals:
    void linkArrived(const QString& link);

private:
    std::optional<QString> m_startLink;
    QStringList m_pending;
};

}  // namespace kestova
