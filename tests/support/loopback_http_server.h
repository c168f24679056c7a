#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QUrl>

#include <optional>

namespace kestova::test {

// A certificate for 127.0.0.1 and localhost, signed by a throw-away CA that tests trust
// explicitly. Made once per test process with the openssl command.
struct TlsIdentity {
    QSslCertificate ca;
    QSslCertificate certificate;
    QSslKey key;
};
const TlsIdentity& testTlsIdentity();

// A small HTTP/1.1 server on 127.0.0.1 (plain, or TLS with the test identity) that answers every
// request with one configurable response and closes the connection.
class LoopbackHttpServer : public QTcpServer {
public:
    explicit LoopbackHttpServer(bool tls = false);

    // Listens on a free port; false when that fails.
    bool start();
    QUrl url(const QString& path) const;

    void respondWith(int status, QByteArray body = {});
    // Request lines seen so far, e.g. "GET /generate_204 HTTP/1.1".
    const QList<QByteArray>& requests() const { return m_requests; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void serve(QTcpSocket* socket);

    bool m_tls;
    int m_status = 204;
    QByteArray m_body;
    QList<QByteArray> m_requests;
};

}  // namespace kestova::test
