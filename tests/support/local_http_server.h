#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTcpSocket;

namespace kestova::test {

// A small HTTP/1.1 server on 127.0.0.1 for tests: every request is answered by a handler that
// the test sets; answers can be delayed, and the server can speak TLS.
class LocalHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray line;  // e.g. "GET /generate_204 HTTP/1.1"
        QByteArray method;
        QByteArray target;                      // path and query as sent
        QHash<QByteArray, QByteArray> headers;  // names lower-cased
        QByteArray body;
    };
    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        int delayMs = 0;                                        // answer after this long
        QList<std::pair<QByteArray, QByteArray>> headers = {};  // extra header lines
        // When set, the head goes out at once and the body follows in 16 pieces, one every
        // `trickleMs` (a slow body rather than a slow answer).
        int trickleMs = 0;
        // A body that never ends: `body` is sent again and again (every `trickleMs`, or as fast
        // as the client takes it when that is 0) until the client closes the connection. The
        // head announces no length.
        bool endless = false;
        // A Content-Length to announce instead of the body's true size.
        std::optional<qint64> announcedLength = std::nullopt;
    };
    using Handler = std::function<Response(const Request&)>;

    explicit LocalHttpServer(Handler handler = {}, QObject* parent = nullptr);
    ~LocalHttpServer() override;

    // TLS with the given certificate and key; call before start().
    void useTls(const QSslCertificate& certificate, const QSslKey& key);
    bool start();
    quint16 port() const;
    QUrl url(const QString& path = QStringLiteral("/")) const;
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    int requestCount() const { return static_cast<int>(m_requests.size()); }
    // Connections the client still holds open.
    int openConnections() const { return m_open; }
    const std::vector<Request>& requests() const { return m_requests; }

private:
    void accept(QTcpSocket* socket);
    void readFrom(QTcpSocket* socket);

    Handler m_handler;
    std::unique_ptr<QTcpServer> m_server;
    std::vector<Request> m_requests;
    QHash<QTcpSocket*, QByteArray> m_pending;
    bool m_tls = false;
    int m_open = 0;
};

}  // namespace kestova::test
