#include "links/link_uri.h"

#include <QHostAddress>

#include "links/link_codec.h"

namespace kestova {

namespace {

bool isAsciiAlpha(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char16_t c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char16_t c) {
    return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isValidScheme(QStringView scheme) {
    if (scheme.isEmpty() || !isAsciiAlpha(scheme[0].unicode())) return false;
    for (const QChar c : scheme) {
        const char16_t u = c.unicode();
        if (!isAsciiAlpha(u) && !isAsciiDigit(u) && u != '+' && u != '-' && u != '.') return false;
    }
    return true;
}

// reg-name: unreserved / sub-delims / pct-encoded; characters beyond ASCII are taken as an
// internationalised name (RFC 3987) and kept. Letters are lower-cased, escape digits upper-cased.
std::optional<QString> normaliseRegName(QStringView host) {
    QString out;
    out.reserve(host.size());
    for (qsizetype i = 0; i < host.size(); ++i) {
        const char16_t u = host[i].unicode();
        if (u == '%') {
            if (i + 2 >= host.size() || !isHexDigit(host[i + 1].unicode()) ||
                !isHexDigit(host[i + 2].unicode())) {
                return std::nullopt;
            }
            out += u'%';
            out += host[i + 1].toUpper();
            out += host[i + 2].toUpper();
            i += 2;
            continue;
        }
        if (u >= 0x80) {
            out += host[i];
            continue;
        }
        const bool allowed = isAsciiAlpha(u) || isAsciiDigit(u) ||
                             QStringView(u"-._~!$&'()*+,;=").contains(QChar(u));
        if (!allowed) return std::nullopt;
        out += (u >= 'A' && u <= 'Z') ? QChar(u + ('a' - 'A')) : QChar(u);
    }
    return out;
}

std::optional<QString> normaliseIpv6(QStringView literal) {
    if (literal.isEmpty()) return std::nullopt;
    for (const QChar c : literal) {
        const char16_t u = c.unicode();
        if (!isHexDigit(u) && u != ':' && u != '.') return std::nullopt;
    }
    const QString text = literal.toString();
    QHostAddress address;
    if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv6Protocol) {
        return std::nullopt;
    }
    return text.toLower();
}

}  // namespace

std::optional<LinkUri> LinkUri::parse(QStringView text) {
    const qsizetype schemeEnd = text.indexOf(u"://");
    if (schemeEnd < 0 || !isValidScheme(text.first(schemeEnd))) return std::nullopt;

    LinkUri uri;
    uri.scheme = text.first(schemeEnd).toString();
    QStringView rest = text.sliced(schemeEnd + 3);

    if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0) {
        uri.fragment = rest.sliced(hash + 1).toString();
        rest = rest.first(hash);
    }
    if (const qsizetype question = rest.indexOf(u'?'); question >= 0) {
        uri.query = rest.sliced(question + 1).toString();
        rest = rest.first(question);
    }
    const qsizetype slash = rest.indexOf(u'/');
    QStringView authority = slash >= 0 ? rest.first(slash) : rest;
    if (slash >= 0) uri.path = rest.sliced(slash).toString();

    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) {
        uri.userInfo = authority.first(at).toString();
        authority = authority.sliced(at + 1);
    }

    QStringView portText;
    bool hasPortSeparator = false;
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0) return std::nullopt;
        const auto host = normaliseIpv6(authority.sliced(1, close - 1));
        if (!host) return std::nullopt;
        uri.host = *host;
        const QStringView after = authority.sliced(close + 1);
        if (!after.isEmpty()) {
            if (after[0] != u':') return std::nullopt;
            hasPortSeparator = true;
            portText = after.sliced(1);
        }
    } else {
        const qsizetype colon = authority.indexOf(u':');
        const QStringView hostText = colon >= 0 ? authority.first(colon) : authority;
        if (colon >= 0) {
            hasPortSeparator = true;
            portText = authority.sliced(colon + 1);
        }
        const auto host = normaliseRegName(hostText);
        if (!host) return std::nullopt;
        uri.host = *host;
    }
    if (codec::isUnusableHost(uri.host)) return std::nullopt;
    // "host:" with nothing after it is a URI without a port (RFC 3986 allows the empty port).
    if (hasPortSeparator && !portText.isEmpty()) {
        uri.port = codec::parsePort(portText);
        if (!uri.port) return std::nullopt;
    }
    return uri;
}

}  // namespace kestova
