#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace kestova::host {

// Where this user's first instance listens and keeps its lock.
struct InstanceEndpoint {
    QString serverName;  // the socket's path (Linux) or the pipe's name (Windows)
    QString lockPath;
};

// Linux: in $XDG_RUNTIME_DIR when it is a private folder of this user, else in the data
// folder, which must be private too; never in a folder another user could plant a socket in.
// Windows: a pipe named after the user and the session, the lock in the user's temp folder.
// Nothing when no such place exists.
std::optional<InstanceEndpoint> userInstanceEndpoint();

struct SingleInstanceTimings {
    std::chrono::milliseconds connect{1000};  // reaching the running instance
    std::chrono::milliseconds answer{5000};   // its acknowledgement
    // How long a later start keeps trying while the running instance is still starting
    // or busy closing (its teardown and exit cleanup take up to about 25 s).
    std::chrono::milliseconds handover{30000};
    std::chrono::milliseconds retryPause{100};
    std::chrono::milliseconds receive{2000};  // one incoming message, first instance side
};

// One running instance per user and session. The first start takes the lock and listens; a
// later start hands its link to it and ends.
//
// A message is the link's UTF-8 length as 4 bytes (big-endian) followed by the link (length 0:
// a start without a link); the first instance answers one byte once the link is delivered:
// 'A' (accepted), or 'C' when it is already closing. Anything longer than a link may be, or
// not complete within Timings::receive, is dropped unanswered.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    using Timings = SingleInstanceTimings;

    enum class Role {
        first,       // this process runs the window (its link, if any, is the start link)
        forwarded,   // the running instance took the link
        unanswered,  // an instance holds the lock but never took the link
    };

    explicit SingleInstance(InstanceEndpoint endpoint, Timings timings = {},
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // Blocks (no event loop needed) until this process is the first instance or the link was
    // handed over. While the running instance is starting or closing, it retries until
    // Timings::handover; an instance that closed meanwhile leaves the lock free, and this
    // process becomes the first with its own link.
    Role start(const std::optional<QString>& link);

    bool isListening() const;

    // Stops taking links: later starts wait for this instance to end, then run the window
    // themselves.
    void setClosing();

    static QByteArray encodeMessage(const std::optional<QString>& link);

signals:
    // A later start handed over its link (empty: it had none).
    void activated(const QString& link);

private:
    enum class Answer { accepted, closing, none, foreign };

    void becomeFirst();
    Answer forward(const QByteArray& message);
    void onNewConnection();
    void answer(QLocalSocket* socket, const QByteArray& link);

    friend class LinkReceiver;

    InstanceEndpoint m_endpoint;
    Timings m_timings;
    QLockFile m_lock;
    QLocalServer* m_server = nullptr;
    bool m_closing = false;
};

}  // namespace kestova::host
