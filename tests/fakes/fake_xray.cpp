// Stand-in for the xray core in tests and benchmarks. It honours the core's command lines
// ("run -c <file>" and "run -c stdin:"), serves the profile's first inbound on 127.0.0.1 (SOCKS5
// for "socks", an HTTP proxy with CONNECT and absolute-URI requests for "http") and forwards
// straight to the requested target instead of through the profile's outbounds.
//
// Environment:
//   FAKE_XRAY_MODE      "" (serve), "exit" (error line, exit 23 at once), "silent" (never
//                       listen), "late" (listen after FAKE_XRAY_DELAY_MS, default 500),
//                       "exit0" (exit with code 0 before listening)
//   FAKE_XRAY_IGNORE_TERM  set: SIGTERM is ignored, so only a hard kill ends the core
//   FAKE_XRAY_RECORD    a file that gets one line per start: arguments, working directory and
//                       the profile text, as JSON
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <iostream>

namespace {

// Flushes right after each line, so a parent reading the pipe sees every line as it is written,
// even if the process exits or is killed soon after.
void errLine(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

// Copies bytes both ways between two connected sockets until either side closes.
void relay(QTcpSocket* a, QTcpSocket* b) {
    // Wires one direction: each readyRead forwards what arrived, and on disconnect the rest is
    // flushed before the other side is closed, so bytes that came just before the close still get
    // through.
    auto pump = [](QTcpSocket* from, QTcpSocket* to) {
        QObject::connect(from, &QTcpSocket::readyRead, to,
                         [from, to] { to->write(from->readAll()); });
        QObject::connect(from, &QTcpSocket::disconnected, to, [from, to] {
            to->write(from->readAll());
            to->disconnectFromHost();
        });
    };
    pump(a, b);
    pump(b, a);
    // Each socket deletes itself once disconnected; the pump lambdas use the peer as their context
    // object, so those connections are dropped when the peer is deleted.
    QObject::connect(a, &QTcpSocket::disconnected, a, &QObject::deleteLater);
    QObject::connect(b, &QTcpSocket::disconnected, b, &QObject::deleteLater);
    // Bytes that were already waiting when the relay was wired will raise no new readyRead, so
    // they are forwarded here by hand.
    if (a->bytesAvailable()) b->write(a->readAll());
    if (b->bytesAvailable()) a->write(b->readAll());
}

// Opens the upstream connection; calls back with the socket, or nullptr on failure.
void dial(QObject* owner, const QString& host, quint16 port,
          std::function<void(QTcpSocket*)> done) {
    // The socket is parented to owner rather than to the session that asked for it, so it outlives
    // that session.
    auto* upstream = new QTcpSocket(owner);
    // The flag is shared by every copy of finish, so done runs at most once even if both connected
    // and errorOccurred fire.
    auto called = std::make_shared<bool>(false);
    auto finish = [upstream, done, called](bool ok) {
        if (*called) return;
        *called = true;
        // Dropping all of upstream's connections before handing it on keeps a later error from
        // reaching finish and leaves the socket free for relay to wire.
        QObject::disconnect(upstream, nullptr, nullptr, nullptr);
        if (!ok) {
            upstream->deleteLater();
            done(nullptr);
        } else {
            done(upstream);
        }
    };
    QObject::connect(upstream, &QTcpSocket::connected, upstream, [finish] { finish(true); });
    QObject::connect(upstream, &QTcpSocket::errorOccurred, upstream,
                     [finish](QAbstractSocket::SocketError) { finish(false); });
    upstream->connectToHost(host, port);
}

// Serves one SOCKS5 client. Stage 0 reads the greeting and answers with method 0 (no
// authentication), stage 1 reads the request and hands it to dial, and stage 2 means this object
// no longer reads. It is a child of the client socket, so it is destroyed with it.
class Socks5Session : public QObject {
public:
    explicit Socks5Session(QTcpSocket* client) : QObject(client), m_client(client) {
        connect(client, &QTcpSocket::readyRead, this, &Socks5Session::onData);
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }

private:
    // Input is gathered in m_buffer because a message may arrive split across reads; each stage
    // returns early until its bytes are complete, and one read may carry both the greeting and the
    // request.
    void onData() {
        m_buffer += m_client->readAll();
        if (m_stage == 0) {
            // The greeting is version, method count n, then n method bytes, so 05 01 00 needs 3
            // bytes; the offered methods themselves are not checked.
            if (m_buffer.size() < 2 || m_buffer.size() < 2 + uchar(m_buffer[1])) return;
            if (m_buffer[0] != 5) return m_client->abort();
            m_buffer.remove(0, 2 + uchar(m_buffer[1]));
            m_client->write(QByteArray("\x05\x00", 2));
            m_stage = 1;
        }
        if (m_stage == 1) {
            // The request is VER CMD RSV ATYP, then the address, then two port bytes; five bytes
            // is enough to read ATYP and a domain's length byte at index 4. CMD is not checked, so
            // every request is dialled as a connect.
            if (m_buffer.size() < 5) return;
            const uchar type = uchar(m_buffer[3]);
            // Type 1 is 4 address bytes, type 4 is 16, and any other type is a length byte plus
            // that many bytes; for a domain of 11 characters that is 12, so the full request needs
            // 4+12+2 = 18 bytes.
            qsizetype addressLength = type == 1 ? 4 : type == 4 ? 16 : 1 + uchar(m_buffer[4]);
            if (m_buffer.size() < 4 + addressLength + 2) return;
            QString host;
            if (type == 1) {
                host = QStringLiteral("%1.%2.%3.%4")
                           .arg(uchar(m_buffer[4]))
                           .arg(uchar(m_buffer[5]))
                           .arg(uchar(m_buffer[6]))
                           .arg(uchar(m_buffer[7]));
            } else if (type == 3) {
                host = QString::fromUtf8(m_buffer.mid(5, uchar(m_buffer[4])));
            } else {
                Q_IPV6ADDR raw;
                for (int i = 0; i < 16; ++i) raw[i] = quint8(m_buffer[4 + i]);
                host = QHostAddress(raw).toString();
            }
            const qsizetype at = 4 + addressLength;
            // The port is big-endian right after the address; bytes 0x1F 0x90 give 8080.
            const quint16 port = quint16((uchar(m_buffer[at]) << 8) | uchar(m_buffer[at + 1]));
            m_buffer.remove(0, at + 2);
            m_stage = 2;
            // From here on, bytes the client sends stay in the socket until relay picks them up
            // through bytesAvailable.
            disconnect(m_client, &QTcpSocket::readyRead, this, nullptr);
            // The QPointer turns null if the client is deleted while the dial is in progress,
            // which the callback checks first.
            QPointer<QTcpSocket> client = m_client;
            dial(m_client->parent(), host, port, [client](QTcpSocket* upstream) {
                if (!client) {
                    if (upstream) upstream->deleteLater();
                    return;
                }
                if (!upstream) {
                    // Reply code 5 (connection refused) with an all-zero IPv4 bound address, then
                    // close.
                    client->write(QByteArray("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10));
                    client->disconnectFromHost();
                    return;
                }
                // The success reply always carries a zero bound address rather than the real local
                // one.
                client->write(QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10));
                relay(client, upstream);
            });
        }
    }

    QTcpSocket* m_client;
    QByteArray m_buffer;
    int m_stage = 0;
};

// Serves one HTTP proxy client. It waits for the full header block, then either tunnels a CONNECT
// or rewrites an absolute-URI request into origin form and sends it upstream, with a relay
// carrying everything after.
class HttpProxySession : public QObject {
public:
    explicit HttpProxySession(QTcpSocket* client) : QObject(client), m_client(client) {
        connect(client, &QTcpSocket::readyRead, this, &HttpProxySession::onData);
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }

private:
    // Only the first request's header is parsed; readyRead is then disconnected, so later bytes
    // pass through the relay unparsed.
    void onData() {
        m_buffer += m_client->readAll();
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0) return;
        disconnect(m_client, &QTcpSocket::readyRead, this, nullptr);
        const QByteArray head = m_buffer.left(end);
        // Body bytes that arrived together with the header; they are sent upstream once the
        // connection is open.
        const QByteArray rest = m_buffer.mid(end + 4);
        QList<QByteArray> lines = head.split('\n');
        for (QByteArray& line : lines) line = line.trimmed();
        const QList<QByteArray> requestLine = lines.value(0).split(' ');
        if (requestLine.size() < 3) return fail("400 Bad Request");
        const QByteArray method = requestLine[0];
        QPointer<QTcpSocket> client = m_client;

        if (method == "CONNECT") {
            const QByteArray authority = requestLine[1];
            // Splitting at the last colon handles bracketed IPv6: "[::1]:443" gives host "[::1]",
            // which is then stripped to "::1", and port 443.
            const qsizetype colon = authority.lastIndexOf(':');
            QString host = QString::fromUtf8(authority.left(colon));
            if (host.startsWith('[')) host = host.mid(1, host.size() - 2);
            const quint16 port = quint16(authority.mid(colon + 1).toUInt());
            dial(m_client->parent(), host, port, [client, rest](QTcpSocket* upstream) {
                if (!client) return;
                if (!upstream) {
                    client->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
                    client->disconnectFromHost();
                    return;
                }
                client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                // Bytes the client sent before the tunnel opened go upstream first, so their order
                // is kept.
                if (!rest.isEmpty()) upstream->write(rest);
                relay(client, upstream);
            });
            return;
        }

        const QUrl url(QString::fromUtf8(requestLine[1]));
        if (!url.isValid() || url.host().isEmpty()) return fail("400 Bad Request");
        QByteArray target = url.path(QUrl::FullyEncoded).toUtf8();
        if (target.isEmpty()) target = "/";
        if (url.hasQuery()) target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
        QByteArray forwarded = method + ' ' + target + ' ' + requestLine[2] + "\r\n";
        // Every header is copied except Connection and Proxy-Connection, and "Connection: close"
        // is added, so the upstream ends its response by closing, which the relay then passes on
        // to the client.
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray lower = lines[i].toLower();
            if (lower.startsWith("proxy-connection:") || lower.startsWith("connection:")) continue;
            forwarded += lines[i] + "\r\n";
        }
        forwarded += "Connection: close\r\n\r\n" + rest;
        // When the URL gives no port, https defaults to 443 and any other scheme to 80.
        const quint16 port = quint16(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
        dial(m_client->parent(), url.host(), port, [client, forwarded](QTcpSocket* upstream) {
            if (!client) return;
            if (!upstream) {
                client->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            upstream->write(forwarded);
            relay(client, upstream);
        });
    }

    // Sends a status with an empty body and closes; onData has already stopped reading by then.
    void fail(const char* status) {
        m_client->write(QByteArray("HTTP/1.1 ") + status + "\r\nContent-Length: 0\r\n\r\n");
        m_client->disconnectFromHost();
    }

    QTcpSocket* m_client;
    QByteArray m_buffer;
};

// Prints the core's start-failure line and returns 23, the exit code used for failures.
int fatal(const QString& message) {
    errLine(QStringLiteral("Failed to start: main: ") + message);
    return 23;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Only the exact form "run -c <source>", with three arguments, is accepted.
    const QStringList args = app.arguments().mid(1);
    const QByteArray mode = qgetenv("FAKE_XRAY_MODE");

    if (args.size() != 3 || args[0] != QLatin1String("run") || args[1] != QLatin1String("-c")) {
        return fatal(QStringLiteral("unexpected arguments: ") + args.join(' '));
    }
    QByteArray profile;
    // "stdin:" reads the profile until end of file, so the caller must close its end of the pipe
    // before the core goes on.
    if (args[2] == QLatin1String("stdin:")) {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly)) return fatal(QStringLiteral("cannot read stdin"));
        profile = in.readAll();
    } else {
        QFile file(args[2]);
        if (!file.open(QIODevice::ReadOnly)) {
            return fatal(QStringLiteral("failed to read config file: %1").arg(args[2]));
        }
        profile = file.readAll();
    }

    // Appends one compact JSON line per start, so several starts accumulate in the file; if the
    // file cannot be opened, nothing is recorded and the start goes on.
    if (const QByteArray record = qgetenv("FAKE_XRAY_RECORD"); !record.isEmpty()) {
        QFile file(QString::fromLocal8Bit(record));
        if (file.open(QIODevice::Append)) {
            QJsonObject line{{"args", QJsonArray::fromStringList(args)},
                             {"cwd", QDir::currentPath()},
                             {"profile", QString::fromUtf8(profile)}};
            file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
        }
    }

    errLine(QStringLiteral("Xray 26.10.29 (Kestova stand-in) Custom (go1.22 linux/amd64)"));
    errLine(QStringLiteral("A unified platform for anti-censorship."));

    // The exit and exit0 modes return after the record and the banner but before the profile is
    // parsed, so they behave the same with an invalid profile.
    if (mode == "exit") {
        errLine(QStringLiteral("[Error] core: simulated failure before start"));
        return fatal(QStringLiteral("simulated failure"));
    }
    if (mode == "exit0") {
        errLine(QStringLiteral("[Warning] core: nothing to serve, leaving"));
        return 0;
    }

    // Anything that does not parse to a JSON object, empty input included, fails here with the
    // parser's message.
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(profile, &parseError);
    if (!document.isObject()) {
        return fatal(QStringLiteral("failed to load config files: [%1] > infra/conf/serial: "
                                    "failed to parse json config: %2")
                         .arg(args[2], parseError.errorString()));
    }
    // Missing inbounds or an empty array yield an empty object, which then fails the port check
    // below.
    const QJsonObject inbound = document.object().value("inbounds").toArray().at(0).toObject();
    const int port = inbound.value("port").toInt(-1);
    const QString protocol = inbound.value("protocol").toString();
    if (port <= 0 || (protocol != QLatin1String("socks") && protocol != QLatin1String("http"))) {
        return fatal(QStringLiteral("failed to load config files: no usable first inbound"));
    }

    // With SIGTERM ignored, only SIGKILL ends the process.
    if (qEnvironmentVariableIsSet("FAKE_XRAY_IGNORE_TERM")) std::signal(SIGTERM, SIG_IGN);

    QTcpServer server;
    // Captures server and port by reference, which is sound because app.exec runs in this scope.
    // On failure it asks the event loop to exit with 23, which matters when called from the timer,
    // and returns false for the direct call, where main returns 23 itself.
    auto listen = [&]() -> bool {
        if (!server.listen(QHostAddress::LocalHost, quint16(port))) {
            errLine(QStringLiteral("Failed to start: main: failed to listen TCP on 127.0.0.1:%1 > "
                                   "%2")
                        .arg(port)
                        .arg(server.errorString()));
            QCoreApplication::exit(23);
            return false;
        }
        errLine(QStringLiteral("[Warning] core: Xray 26.10.29 started"));
        return true;
    };
    // Drains every pending connection per signal; each session is parented to its client socket
    // and dies with it.
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket* client = server.nextPendingConnection()) {
            if (protocol == QLatin1String("socks")) {
                new Socks5Session(client);
            } else {
                new HttpProxySession(client);
            }
        }
    });

    // In silent mode nothing listens; the process idles in the event loop until it is killed.
    if (mode == "silent") {
        errLine(QStringLiteral("[Info] core: waiting"));
    } else if (mode == "late") {
        const int delay = qEnvironmentVariableIntValue("FAKE_XRAY_DELAY_MS");
        // An unset or non-positive delay falls back to 500 ms; the "started" line appears only
        // when the listen succeeds, so a caller can wait for it.
        QTimer::singleShot(delay > 0 ? delay : 500, &app, [&] { listen(); });
    } else if (!listen()) {
        return 23;
    }
    return app.exec();
}
