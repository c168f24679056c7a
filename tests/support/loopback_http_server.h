#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QUrl>

#include <optional>

#include "support/local_http_server.h"

namespace kestova::test {

// A certificate for 127.0.0.1 and localhost, signed by a throw-away CA that tests trust
// explicitly. Made once per test process with the openssl command.
struct TlsIdentity {
    QSslCertificate ca;
    QSslCertificate certificate;
    QSslKey key;
};
const TlsIdentity& testTlsIdentity();

// A local server that answers every request with one configurable response (204 until told
// otherwise), plain or TLS with the test identity.
class LoopbackHttpServer : public LocalHttpServer {
public:
    explicit LoopbackHttpServer(bool tls = false);

    void respondWith(int status, QByteArray body = {});
    // Request lines seen so far, e.g. "GET /generate_204 HTTP/1.1".
    QList<QByteArray> requestLines() const;
};

}  // namespace kestova::test
