#include "support/loopback_http_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslSocket>
#include <QTemporaryDir>

#include <stdexcept>

namespace kestova::test {

namespace {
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
    static const TlsIdentity identity = [] {
        QTemporaryDir dir;
        if (!dir.isValid()) throw std::runtime_error("no temporary folder for the test CA");
        const QString path = dir.path();
        const QStringList ec{
            QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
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
        openssl(
            {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
             QStringLiteral("leaf.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
             QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
             QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
             QStringLiteral("leaf.ext"), QStringLiteral("-out"), QStringLiteral("leaf.pem")},
            path);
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

LoopbackHttpServer::LoopbackHttpServer(bool tls) : m_tls(tls) {}

bool LoopbackHttpServer::start() {
    return listen(QHostAddress::LocalHost, 0);
}

QUrl LoopbackHttpServer::url(const QString& path) const {
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                    .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(serverPort())
                    .arg(path));
}

void LoopbackHttpServer::respondWith(int status, QByteArray body) {
    m_status = status;
    m_body = std::move(body);
}

void LoopbackHttpServer::incomingConnection(qintptr descriptor) {
    if (!m_tls) {
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        serve(socket);
        return;
    }
    auto* socket = new QSslSocket(this);
    socket->setSocketDescriptor(descriptor);
    const TlsIdentity& identity = testTlsIdentity();
    socket->setLocalCertificate(identity.certificate);
    socket->setPrivateKey(identity.key);
    serve(socket);
    socket->startServerEncryption();
}

void LoopbackHttpServer::serve(QTcpSocket* socket) {
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        *buffer += socket->readAll();
        if (!buffer->contains("\r\n\r\n")) return;
        m_requests << buffer->left(buffer->indexOf("\r\n"));
        buffer->clear();
        QByteArray response = "HTTP/1.1 " + QByteArray::number(m_status) + ' ' + reason(m_status) +
                              "\r\nContent-Length: " + QByteArray::number(m_body.size()) +
                              "\r\nConnection: close\r\n\r\n" + m_body;
        socket->write(response);
        socket->disconnectFromHost();
    });
}

}  // namespace kestova::test
