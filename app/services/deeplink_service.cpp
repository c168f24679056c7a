#include "services/deeplink_service.h"

#include <QMetaMethod>
#include <QStringDecoder>
#include <QUrl>

#include <utility>

#include "core/log/log_service.h"

namespace kestova {

namespace {

// How much of an ignored link the log shows.
constexpr qsizetype shownLinkLength = 512;

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Every "%" starts a two-digit hex escape.
bool escapesAreWellFormed(const QByteArray& text) {
    // Each valid escape makes the loop skip its two digits. "%4" fails because i + 2 reaches the
    // size, and "%41%" fails on its trailing percent.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
            return false;
        i += 2;
    }
    return true;
}

// Parses one of our links; absent for anything too long, badly escaped or of another scheme.
std::optional<QUrl> parseOwnLink(const QString& uri) {
    // The size limit is checked on the untrimmed text, before any UTF-8 conversion or URL parsing.
    if (uri.size() > DeeplinkService::maxLinkLength) return std::nullopt;
    // Escapes are checked before QUrl sees the text, so a stray percent sign refuses the link
    // instead of being handed to the parser.
    if (!escapesAreWellFormed(uri.toUtf8())) return std::nullopt;
    QUrl url(uri.trimmed());
    if (!url.isValid() || url.scheme() != QStringLiteral("kestova")) return std::nullopt;
    return url;
}

// A query component as a form decoder reads it: "+" is a space, escapes must be well formed
// and decode to UTF-8.
std::optional<QString> decodeQueryComponent(const QString& encoded) {
    QByteArray bytes = encoded.toUtf8();
    // Plus signs become spaces before decoding, so only a literal "+" turns into a space:
    // "a+b%2Bc" decodes to "a b+c".
    bytes.replace('+', ' ');
    if (!escapesAreWellFormed(bytes)) return std::nullopt;
    const QByteArray decoded = QByteArray::fromPercentEncoding(bytes);
    // A stateless decoder keeps no partial sequence, so hasError reports any invalid byte, such as
    // one from "%FF", and the component is refused.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(decoded);
    if (utf8.hasError()) return std::nullopt;
    return text;
}

QString shownLink(const QString& link) {
    if (link.size() <= shownLinkLength) return link;
    // For a 600-character link, the log gets the first 512 characters followed by "… (600
    // characters)".
    return link.left(shownLinkLength) + QStringLiteral("… (%1 characters)").arg(link.size());
}

}  // namespace

DeeplinkService::DeeplinkService(QObject* parent) : QObject(parent) {}

void DeeplinkService::receiveLink(const QString& link) {
    // Before start() the link is only queued, in arrival order, so the replay handles links as
    // they came.
    if (!m_started) {
        m_early.append(link);
        return;
    }
    try {
        handle(link);
    } catch (...) {
        logger().error(QStringLiteral("Deeplink stream failed"),
                       errorText(std::current_exception()));
    }
}

void DeeplinkService::start() {
    if (m_started) return;
    m_started = true;
    // Links handed over before the start are kept as if nobody listened, so that the newest
    // configure address wins even when the screens already listen; what is kept then goes to
    // the listeners once.
    m_keepingEarly = true;
    const QStringList early = std::exchange(m_early, {});
    for (qsizetype i = 0; i < early.size(); ++i) {
        try {
            handle(early[i]);
        } catch (...) {
            // The first queued link is logged as the initial one, and any later ones as part of
            // the stream.
            logger().error(i == 0 ? QStringLiteral("Failed to read initial deeplink")
                                  : QStringLiteral("Deeplink stream failed"),
                           errorText(std::current_exception()));
        }
    }
    m_keepingEarly = false;
    // After the replay, a kept address or toggle goes out only if a listener is connected.
    // Otherwise it stays for takeLatestConfigureUrl or takePendingToggle.
    if (m_latestConfigureUrl &&
        listens(QMetaMethod::fromSignal(&DeeplinkService::configureUrlReceived)))
        emit configureUrlReceived(*takeLatestConfigureUrl());
    if (m_pendingToggle && listens(QMetaMethod::fromSignal(&DeeplinkService::toggleRequested))) {
        m_pendingToggle = false;
        emit toggleRequested();
    }
}

bool DeeplinkService::listens(const QMetaMethod& signal) const {
    // While early links are replayed this reports no listener, so handle stores values instead of
    // emitting them.
    return !m_keepingEarly && isSignalConnected(signal);
}

std::optional<QString> DeeplinkService::takeLatestConfigureUrl() {
    return std::exchange(m_latestConfigureUrl, std::nullopt);
}

bool DeeplinkService::takePendingToggle() {
    return std::exchange(m_pendingToggle, false);
}

std::optional<QString> DeeplinkService::extractConfigureUrl(const QString& uri) {
    const std::optional<QUrl> url = parseOwnLink(uri);
    if (!url || url->host() != QStringLiteral("configure")) return std::nullopt;
    std::optional<QString> value;
    // The query is split while still encoded, so an escaped "&" or "=" inside a value does not
    // split its pair.
    const QStringList pairs = url->query(QUrl::FullyEncoded).split(u'&');
    for (const QString& pair : pairs) {
        const qsizetype equals = pair.indexOf(u'=');
        const std::optional<QString> key =
            decodeQueryComponent(equals < 0 ? pair : pair.left(equals));
        if (key != QStringLiteral("url")) continue;
        // For example, "url=a&url=b" leaves "b". A bare "url" without "=" leaves an empty value,
        // which is later refused as blank.
        value = equals < 0 ? QString() : pair.mid(equals + 1);  // the last one counts
    }
    if (!value) return std::nullopt;
    const std::optional<QString> decoded = decodeQueryComponent(*value);
    if (!decoded) return std::nullopt;
    const QString address = decoded->trimmed();
    if (address.isEmpty()) return std::nullopt;
    return address;
}

bool DeeplinkService::isToggleUri(const QString& uri) {
    const std::optional<QUrl> url = parseOwnLink(uri);
    return url && url->host() == QStringLiteral("toggle");
}

void DeeplinkService::handle(const QString& link) {
    // A link is tested as a toggle first and is handled as at most one kind; anything else is only
    // logged.
    if (isToggleUri(link)) {
        logger().info(QStringLiteral("[Deeplink] Toggle requested from widget"));
        if (listens(QMetaMethod::fromSignal(&DeeplinkService::toggleRequested))) {
            m_pendingToggle = false;
            emit toggleRequested();
        } else {
            m_pendingToggle = true;
        }
        return;
    }
    if (const std::optional<QString> address = extractConfigureUrl(link)) {
        logger().info(QStringLiteral("[Deeplink] Configure URL received"));
        if (listens(QMetaMethod::fromSignal(&DeeplinkService::configureUrlReceived))) {
            // Emitting clears any kept address, so a listener never gets an older one later.
            // Without a listener, a newer address overwrites the kept one.
            m_latestConfigureUrl.reset();
            emit configureUrlReceived(*address);
        } else {
            m_latestConfigureUrl = *address;
        }
        return;
    }
    logger().info(QStringLiteral("[Deeplink] Ignored URI: ") + shownLink(link));
}

}  // namespace kestova
