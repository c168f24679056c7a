#include "links/link_uri.h"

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

// A dotted IPv4 address as the last 32 bits of an IPv6 literal: four decimal parts of at most
// 255, no leading zeros (they would read as octal elsewhere).
bool isEmbeddedIpv4(QStringView text) {
    int parts = 0;
    qsizetype i = 0;
    while (true) {
        const qsizetype start = i;
        int value = 0;
        while (i < text.size() && isAsciiDigit(text[i].unicode()) && i - start < 3) {
            value = value * 10 + (text[i].unicode() - '0');
            ++i;
        }
        const qsizetype digits = i - start;
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == u'0')) return false;
        if (++parts == 4) return i == text.size();
        if (i >= text.size() || text[i] != u'.') return false;
        ++i;
    }
}

// The textual IPv6 forms: eight groups of one to four hex digits, one "::" standing for one or
// more zero groups, and the last two groups optionally written as a dotted IPv4 address. Eight
// groups followed by a "::" have always been read as those eight groups, so that stays. Checked
// here rather than with the network module's address parser, so that reading a link needs
// nothing beyond Qt Core.
bool isIpv6Literal(QStringView text) {
    const qsizetype compression = text.indexOf(u"::");
    if (compression >= 0 && text.indexOf(u"::", compression + 1) >= 0) return false;

    // Groups on each side of the "::" (or the whole text without one); returns the number of
    // 16-bit groups, or -1 when a side is malformed.
    const auto countGroups = [](QStringView side, bool mayEndInIpv4) -> int {
        if (side.isEmpty()) return 0;
        int groups = 0;
        qsizetype start = 0;
        while (true) {
            const qsizetype colon = side.indexOf(u':', start);
            const QStringView group =
                colon < 0 ? side.sliced(start) : side.sliced(start, colon - start);
            if (colon < 0 && mayEndInIpv4 && group.contains(u'.')) {
                return isEmbeddedIpv4(group) ? groups + 2 : -1;
            }
            if (group.isEmpty() || group.size() > 4) return -1;
            for (const QChar c : group) {
                if (!isHexDigit(c.unicode())) return -1;
            }
            ++groups;
            if (colon < 0) return groups;
            start = colon + 1;
        }
    };

    if (compression < 0) return countGroups(text, true) == 8;
    const int before = countGroups(text.first(compression), false);
    const int after = countGroups(text.sliced(compression + 2), true);
    if (before < 0 || after < 0) return false;
    return before + after <= 7 || (before == 8 && compression + 2 == text.size());
}

std::optional<QString> normaliseIpv6(QStringView literal) {
    if (!isIpv6Literal(literal)) return std::nullopt;
    return literal.toString().toLower();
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
