/*
 * Keeps one running instance per user. The first start takes a lock file and listens on a local
 * socket or pipe. A later start connects, sends its link as a length-prefixed message and reads a
 * one-byte answer. start repeats taking the lock and forwarding until it wins the lock, the link
 * is accepted, the peer belongs to another user, or the handover deadline passes. On the listening
 * side, each connection gets a LinkReceiver, which collects one message and passes it to answer;
 * answer checks the peer's user, then emits activated or replies that the instance is closing.
 */
#include "single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include "core/log/log_service.h"
#include "instance_endpoint.h"
#include "startup_checks.h"
#include "tunnel_desktop/runtime_dirs.h"

namespace kestova::host {

namespace {

constexpr char acceptedAnswer = 'A';
constexpr char closingAnswer = 'C';
constexpr qsizetype headerSize = 4;

int msec(std::chrono::milliseconds duration) {
    // Negative durations clamp to 0, so a deadline already 30 ms past gives a zero timeout rather
    // than a negative one.
    return static_cast<int>(std::max<qint64>(0, duration.count()));
}

}  // namespace

std::optional<InstanceEndpoint> userInstanceEndpoint() {
#ifdef Q_OS_WIN
    const QString tag = QString::fromStdWString(userSessionTag());
    if (tag.isEmpty()) return std::nullopt;
    const QString name = QStringLiteral("KestovaVPS-") + tag;
    return InstanceEndpoint{name,
                            QDir::tempPath() + QLatin1Char('/') + name + QStringLiteral(".lock")};
#else
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The runtime folder is used only when it is set and private. Otherwise the data folder must
    // pass the same check, or there is no endpoint at all.
    if (folder.isEmpty() || !isPrivateFolder(QFile::encodeName(folder).toStdString())) {
        folder = windowsWritableDir();
        if (!isPrivateFolder(QFile::encodeName(folder).toStdString())) return std::nullopt;
    }
    return InstanceEndpoint{folder + QStringLiteral("/kestova-vps.sock"),
                            folder + QStringLiteral("/kestova-vps.lock")};
#endif
}

// Collects one message from a later start, within the receive limit.
class LinkReceiver : public QObject {
public:
    LinkReceiver(QLocalSocket* socket, SingleInstance* owner, std::chrono::milliseconds limit)
        : QObject(socket), m_socket(socket), m_owner(owner) {
        connect(socket, &QLocalSocket::readyRead, this, &LinkReceiver::read);
        // If no complete message arrives within limit, the connection is aborted without an
        // answer.
        QTimer::singleShot(limit, this, [this] { drop(); });
        // Bytes may already be waiting before any readyRead fires, so the first read happens right
        // away.
        read();
    }

private:
    void read() {
        if (m_done) return;
        // Reads at most one byte past the largest allowed message, which is enough to detect an
        // oversized sender without draining it.
        const qsizetype room = headerSize + maxLinkBytes + 1 - m_buffer.size();
        m_buffer += m_socket->read(room);
        if (m_buffer.size() < headerSize) return;
        const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
        if (length > quint32(maxLinkBytes)) return drop();
        const qsizetype total = headerSize + qsizetype(length);
        // A length of 20 gives a total of 24. A 25th byte, or any byte still pending, means extra
        // data, and the connection is dropped.
        if (m_buffer.size() > total || m_socket->bytesAvailable() > 0) return drop();
        if (m_buffer.size() < total) return;
        // m_done keeps later readyRead signals and the timer from acting; from here on, answer
        // owns the reply.
        m_done = true;
        m_owner->answer(m_socket, m_buffer.mid(headerSize));
    }

    void drop() {
        // After a message was handed on or already dropped, a late timeout does nothing.
        if (m_done) return;
        m_done = true;
        m_socket->abort();
        m_socket->deleteLater();
    }

    QLocalSocket* m_socket;
    SingleInstance* m_owner;
    QByteArray m_buffer;
    bool m_done = false;
};

SingleInstance::SingleInstance(InstanceEndpoint endpoint, Timings timings, QObject* parent)
    : QObject(parent),
      m_endpoint(std::move(endpoint)),
      m_timings(timings),
      m_lock(m_endpoint.lockPath) {
    // Held for the whole life of the first instance; only a dead holder makes it stale.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
    if (m_server) m_server->close();
}

QByteArray SingleInstance::encodeMessage(const std::optional<QString>& link) {
    // No link encodes as length 0; the link "ab" becomes 00 00 00 02 'a' 'b'.
    const QByteArray bytes = link ? link->toUtf8() : QByteArray();
    QByteArray message(headerSize, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(bytes.size()), message.data());
    return message + bytes;
}

SingleInstance::Role SingleInstance::start(const std::optional<QString>& link) {
    const QByteArray message = encodeMessage(link);
    // One deadline covers the whole loop, including every connect and answer wait inside forward.
    const auto deadline = std::chrono::steady_clock::now() + m_timings.handover;
    for (;;) {
        // tryLock(0) does not wait. A process that wins the lock becomes first, even after earlier
        // forward attempts failed.
        if (m_lock.tryLock(0)) {
            becomeFirst();
            return Role::first;
        }
        const Answer answer = forward(message);
        if (answer == Answer::accepted) return Role::forwarded;
        if (answer == Answer::foreign) return Role::unanswered;
        // Reaching this point means no answer or a closing answer. Retrying is only useful while
        // another process actually holds the lock.
        if (m_lock.error() != QLockFile::LockFailedError) {
            // No lock can be taken in this folder at all: nothing to coordinate with.
            logger().warning(
                QStringLiteral("[Host] Single-instance lock unavailable; starting "
                               "without it"));
            return Role::first;
        }
        if (std::chrono::steady_clock::now() >= deadline) return Role::unanswered;
        // start runs before any event loop exists, so it sleeps with a blocking call.
        QThread::msleep(static_cast<unsigned long>(msec(m_timings.retryPause)));
    }
}

bool SingleInstance::isListening() const {
    return m_server && m_server->isListening();
}

void SingleInstance::setClosing() {
    m_closing = true;
    // Later starts find no endpoint and wait for the lock to come free; one that got through
    // just before is told that this instance is closing.
    if (m_server) m_server->close();
}

void SingleInstance::becomeFirst() {
    // With the lock held, a socket left behind can only be a crashed instance's.
    QLocalServer::removeServer(m_endpoint.serverName);
    m_server = new QLocalServer(this);
    // UserAccessOption limits the endpoint to this user; the peer checks in forward and answer
    // apply on top of it.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_endpoint.serverName)) {
        logger().warning(QStringLiteral("[Host] Later starts cannot reach this instance"),
                         m_server->errorString());
        // Without a server the instance still runs the window; isListening then reports false.
        delete m_server;
        m_server = nullptr;
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

SingleInstance::Answer SingleInstance::forward(const QByteArray& message) {
    QLocalSocket socket;
    socket.connectToServer(m_endpoint.serverName);
    // Answer::none lets start retry until its deadline.
    if (!socket.waitForConnected(msec(m_timings.connect))) return Answer::none;
    // The link may carry a subscription address: it goes to no one but this user's instance.
    if (!peerIsCurrentUser(socket.socketDescriptor(), true)) {
        logger().warning(
            QStringLiteral("[Host] The instance endpoint belongs to another user; "
                           "the link is not handed over"));
        return Answer::foreign;
    }
#ifdef Q_OS_WIN
    // This is granted before the message is sent, so the running instance may raise its window
    // when it is activated.
    letPeerTakeForeground(socket.socketDescriptor());
#endif
    const auto deadline = std::chrono::steady_clock::now() + m_timings.answer;
    // left() turns the shared deadline into the milliseconds that remain, and gives 0 once it has
    // passed; writing and reading share this one budget.
    auto left = [&] {
        return msec(std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()));
    };
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (left() <= 0 || !socket.waitForBytesWritten(left())) return Answer::none;
    }
    while (socket.bytesAvailable() < 1) {
        if (left() <= 0 || !socket.waitForReadyRead(left())) return Answer::none;
    }
    char reply = 0;
    socket.getChar(&reply);
    // Only the first reply byte is read; any value other than 'A' or 'C' counts as no answer.
    if (reply == acceptedAnswer) return Answer::accepted;
    if (reply == closingAnswer) return Answer::closing;
    return Answer::none;
}

void SingleInstance::onNewConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // Each socket deletes itself when the peer disconnects, which also deletes its
        // LinkReceiver child.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        new LinkReceiver(socket, this, m_timings.receive);
    }
}

void SingleInstance::answer(QLocalSocket* socket, const QByteArray& link) {
    // false selects the client end of the pipe, which is the later start.
    if (!peerIsCurrentUser(socket->socketDescriptor(), false)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (m_closing) {
        socket->putChar(closingAnswer);
    } else {
        // Invalid UTF-8 counts as no link; the start still brings the window up.
        emit activated(decodeArgument(link));
        socket->putChar(acceptedAnswer);
    }
    socket->flush();
    // The flushed byte goes out before the disconnect; the disconnected connection then deletes
    // the socket.
    socket->disconnectFromServer();
}

}  // namespace kestova::host
