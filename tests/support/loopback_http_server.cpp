/*
 * Makes a throw-away TLS identity for tests with the openssl command, and a LocalHttpServer that
 * answers every request with one fixed response. testTlsIdentity() creates a CA and a leaf
 * certificate in a temporary folder on its first call and keeps them in a function-local static,
 * so later calls and each TLS LoopbackHttpServer share them. Any openssl failure, unreadable file
 * or unloadable certificate throws.
 */
#include "support/loopback_http_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslSocket>
#include <QTemporaryDir>

#include <stdexcept>

namespace kestova::test {

namespace {
// Output is merged so the error message includes what openssl wrote to stderr; a run that is still
// going after 30 seconds, or exits non-zero, throws.
void openssl(const QStringList& arguments, const QString& workDir) {
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        throw std::runtime_error("openssl " + arguments.join(' ').toStdString() +
                                 " failed: " + process.readAll().toStdString());
    }
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

QByteArray reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 404:
            return "Not Found";
        case 502:
            return "Bad Gateway";
        default:
            return "Status";
    }
}
}  // namespace

const TlsIdentity& testTlsIdentity() {
    // If the lambda throws, the static is not initialised and the next call tries again.
    static const TlsIdentity identity = [] {
        QTemporaryDir dir;
        if (!dir.isValid()) throw std::runtime_error("no temporary folder for the test CA");
        const QString path = dir.path();
        // P-256 EC keys; -nodes leaves the key unencrypted so QSslKey can load it without a
        // passphrase.
        const QStringList ec{
            QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        // A self-signed CA, valid for two days.
        openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                    QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"),
                                QStringLiteral("-out"), QStringLiteral("ca.pem"),
                                QStringLiteral("-days"), QStringLiteral("2"),
                                QStringLiteral("-subj"), QStringLiteral("/CN=Kestova test CA")},
                path);
        openssl(QStringList{QStringLiteral("req")} + ec +
                    QStringList{QStringLiteral("-keyout"), QStringLiteral("leaf.key"),
                                QStringLiteral("-out"), QStringLiteral("leaf.csr"),
                                QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")},
                path);
        QFile extensions(path + QStringLiteral("/leaf.ext"));
        extensions.open(QIODevice::WriteOnly);
        extensions.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n");
        extensions.close();
        // -CAcreateserial writes its serial file into the temporary folder too.
        openssl(
            {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
             QStringLiteral("leaf.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
             QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
             QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
             QStringLiteral("leaf.ext"), QStringLiteral("-out"), QStringLiteral("leaf.pem")},
            path);
        // Everything is read into memory before the QTemporaryDir removes the folder on return.
        TlsIdentity made;
        made.ca = QSslCertificate(readFile(path + QStringLiteral("/ca.pem")));
        made.certificate = QSslCertificate(readFile(path + QStringLiteral("/leaf.pem")));
        made.key = QSslKey(readFile(path + QStringLiteral("/leaf.key")), QSsl::Ec);
        if (made.ca.isNull() || made.certificate.isNull() || made.key.isNull()) {
            throw std::runtime_error("the test certificate could not be loaded");
        }
        return made;
    }();
    return identity;
}

LoopbackHttpServer::LoopbackHttpServer(bool tls) {
    // The TLS switch happens before anything can call start().
    if (tls) useTls(testTlsIdentity().certificate, testTlsIdentity().key);
    respondWith(204);
}

void LoopbackHttpServer::respondWith(int status, QByteArray body) {
    // Fields not listed keep their defaults: no delay, trickle or extra headers.
    setHandler([status, body](const Request&) { return Response{status, body, "text/plain"}; });
}

QList<QByteArray> LoopbackHttpServer::requestLines() const {
    QList<QByteArray> lines;
    // Lines come in arrival order, one per parsed request.
    for (const Request& request : requests()) lines.append(request.line);
    return lines;
}

}  // namespace kestova::test
