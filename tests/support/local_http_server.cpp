/*
 * Serves HTTP/1.1 on the loopback address for tests. start() listens on a port the system picks
 * and hands each new socket to accept(), which counts it as open and feeds its bytes to
 * readFrom(). readFrom() gathers bytes per socket in m_pending until a whole head and its
 * announced body are there, records the request, asks the handler for a response and sends it
 * endlessly, in timed pieces, after a delay or at once. useTls() must run before start(), because
 * start() connects to whichever server m_server holds at that moment.
 */
#include "support/local_http_server.h"

#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace kestova::test {

LocalHttpServer::LocalHttpServer(Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler)), m_server(std::make_unique<QTcpServer>()) {}

LocalHttpServer::~LocalHttpServer() = default;

void LocalHttpServer::useTls(const QSslCertificate& certificate, const QSslKey& key) {
    auto server = std::make_unique<QSslServer>();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(certificate);
    config.setPrivateKey(key);
    // The server asks the client for no certificate; only the server side proves itself.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(config);
    // The plain server made in the constructor is destroyed here, so this swap only works while
    // nothing has been connected to or listened on yet.
    m_server = std::move(server);
    m_tls = true;
}

bool LocalHttpServer::start() {
    // One signal may stand for several waiting connections, so the loop drains them all.
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) accept(socket);
    });
    // Port 0 lets the system pick a free port, which port() reads back; returns false when
    // listening fails.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 LocalHttpServer::port() const {
    return m_server->serverPort();
}

QUrl LocalHttpServer::url(const QString& path) const {
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                    .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(port())
                    .arg(path));
}

void LocalHttpServer::accept(QTcpSocket* socket) {
    // Parenting to the server frees sockets still open when the server goes.
    socket->setParent(this);
    ++m_open;
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        --m_open;
        m_pending.remove(socket);
        socket->deleteLater();
    });
    // Bytes that arrived before the readyRead connection was made would otherwise wait for the
    // next signal.
    if (socket->bytesAvailable() > 0) readFrom(socket);
}

void LocalHttpServer::readFrom(QTcpSocket* socket) {
    // operator[] creates an empty buffer the first time a socket is seen.
    QByteArray& buffer = m_pending[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) return;
    Request request;
    // Splitting on '\n' and trimming each line also drops the '\r' of CRLF endings.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    request.line = lines.value(0).trimmed();
    const QList<QByteArray> first = request.line.split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines without a colon, or starting with one, are skipped as headers.
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(),
                                   line.mid(colon + 1).trimmed());
    }
    // A missing Content-Length counts as 0. E.g. a head ending at offset 100 with length 5 needs
    // 109 buffered bytes before the request is taken.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() < headerEnd + 4 + length) return;
    request.body = buffer.mid(headerEnd + 4, length);
    // Only the consumed bytes are removed, so the start of a following request stays buffered.
    buffer.remove(0, headerEnd + 4 + length);
    m_requests.push_back(request);

    const Response response = m_handler ? m_handler(request) : Response{404, "", "text/plain", 0};
    // The reason phrase is always "Status", whatever the code.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    if (!response.endless) {
        head += "Content-Length: " +
                QByteArray::number(response.announcedLength.value_or(response.body.size())) +
                "\r\n";
    }
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";
    // The guard turns null once the socket is deleted after a disconnect, so deferred writes skip
    // it.
    QPointer<QTcpSocket> target(socket);
    if (response.endless) {
        target->write(head);
        // An empty body is replaced with "x" so the stream still carries bytes.
        const QByteArray piece = response.body.isEmpty() ? QByteArray("x") : response.body;
        if (response.trickleMs > 0) {
            // The timer is a child of the socket and stops with it.
            auto* timer = new QTimer(target);
            connect(timer, &QTimer::timeout, target, [target, piece] { target->write(piece); });
            timer->start(response.trickleMs);
        } else {
            // Keeps a little queued at all times, so the pace is the client's.
            auto refill = [target, piece] {
                // Refilling up to 256 KiB on each bytesWritten keeps the queue bounded while never
                // letting it run dry.
                while (target && target->state() == QAbstractSocket::ConnectedState &&
                       target->bytesToWrite() < 256 * 1024) {
                    target->write(piece);
                }
            };
            connect(target, &QTcpSocket::bytesWritten, target, refill);
            refill();
        }
        return;
    }
    if (response.trickleMs > 0) {
        target->write(head);
        // Piece size is the body size divided by 16, rounded up. E.g. 100 bytes gives 7-byte
        // pieces, 15 of them with the last holding 2, at 1× to 15× trickleMs.
        const qsizetype piece = std::max<qsizetype>(1, (response.body.size() + 15) / 16);
        for (int i = 0; i * piece < response.body.size(); ++i) {
            const QByteArray part = response.body.mid(i * piece, piece);
            const bool last = (i + 1) * piece >= response.body.size();
            QTimer::singleShot((i + 1) * response.trickleMs, this, [target, part, last] {
                if (!target) return;
                target->write(part);
                if (last) target->disconnectFromHost();
            });
        }
        return;
    }
    const QByteArray answer = head + response.body;
    auto send = [target, answer] {
        if (!target) return;
        target->write(answer);
        target->disconnectFromHost();
    };
    // delayMs only affects this whole-answer path, not endless or trickled answers.
    if (response.delayMs > 0) {
        QTimer::singleShot(response.delayMs, this, send);
    } else {
        send();
    }
}

}  // namespace kestova::test
