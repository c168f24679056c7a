#include "data/config_link.h"

#include <QHash>
#include <QList>

#include <algorithm>

#include "links/json_text.h"
#include "links/link_codec.h"

namespace kestova {

using nlohmann::ordered_json;

namespace {

struct Kind {
    LinkScheme scheme;
    QStringView prefix;
};

constexpr Kind serverKinds[] = {{LinkScheme::vless, u"vless://"},
                                {LinkScheme::vmess, u"vmess://"},
                                {LinkScheme::trojan, u"trojan://"},
                                {LinkScheme::shadowsocks, u"ss://"}};

// Form-style decoding ("+" is a blank) with the undecodable text kept as it is.
QString percentDecode(QStringView text) {
    return codec::percentDecode(text, codec::PlusSign::blank).value_or(text.toString());
}

// Only ASCII letters fold: the prefixes are ASCII, and Unicode folding would let look-alike
// letters through and change lengths.
bool startsWithIgnoringAsciiCase(QStringView text, QStringView prefix) {
    if (text.size() < prefix.size()) return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        char16_t c = text[i].unicode();
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        if (c != prefix[i].unicode()) return false;
    }
    return true;
}

struct HostPort {
    QString host;
    int port;
};

// "host:port" or "[v6]:port"; a path after an unbracketed address is dropped.
std::optional<HostPort> splitHostPort(QStringView address) {
    QStringView host;
    QStringView portText;
    if (address.startsWith(u'[')) {
        const qsizetype close = address.indexOf(u']');
        if (close <= 0) return std::nullopt;
        host = address.sliced(1, close - 1);
        const QStringView rest = address.sliced(close + 1);
        if (!rest.startsWith(u':')) return std::nullopt;
        portText = rest.sliced(1);
    } else {
        if (const qsizetype slash = address.indexOf(u'/'); slash >= 0) {
            address = address.first(slash);
        }
        const qsizetype colon = address.lastIndexOf(u':');
        if (colon <= 0) return std::nullopt;
        host = address.first(colon);
        portText = address.sliced(colon + 1);
    }
    // "[", "]" and "/" never belong to a host; refusing them keeps the written-back form
    // readable (a bracketed "a/b" would be written without brackets and lose "/b").
    if (host.isEmpty() || host.contains(u'[') || host.contains(u']') || host.contains(u'/') ||
        codec::isUnusableHost(host)) {
        return std::nullopt;
    }
    const auto port = codec::parsePort(portText);
    if (!port) return std::nullopt;
    return HostPort{host.toString(), *port};
}

}  // namespace

LinkScheme LinkScheme::detect(const QString& text) {
    const QStringView trimmed = QStringView(text).trimmed();
    for (const Kind& kind : serverKinds) {
        if (startsWithIgnoringAsciiCase(trimmed, kind.prefix)) return kind.scheme;
    }
    if (startsWithIgnoringAsciiCase(trimmed, u"https://") ||
        startsWithIgnoringAsciiCase(trimmed, u"http://")) {
        return subscriptionUrl;
    }
    return unknown;
}

QString LinkScheme::name() const {
    switch (m_value) {
        case vless:
            return QStringLiteral("vless");
        case vmess:
            return QStringLiteral("vmess");
        case trojan:
            return QStringLiteral("trojan");
        case shadowsocks:
            return QStringLiteral("shadowsocks");
        case subscriptionUrl:
            return QStringLiteral("subscriptionUrl");
        case unknown:
            break;
    }
    return QStringLiteral("unknown");
}

QString LinkScheme::toString() const {
    return QStringLiteral("LinkScheme.") + name();
}

QString LinkScheme::prefix() const {
    for (const Kind& kind : serverKinds) {
        if (kind.scheme == m_value) return kind.prefix.toString();
    }
    return {};
}

std::optional<std::pair<QString, QString>> ConfigLink::shadowsocksCredentials(
    const QString& userInfo) {
    // Shares the share-link parser's reading, so the catalog and the core agree on a password;
    // "+" stays "+" there (user-info is not form-encoded, and base64 keys contain "+").
    if (userInfo.isEmpty()) return std::nullopt;
    return codec::decodeCredentials(userInfo);
}

std::optional<ConfigLink> ConfigLink::parse(const QString& input) {
    if (input.size() > codec::maxLinkLength) return std::nullopt;
    const QStringView text = QStringView(input).trimmed();
    const LinkScheme scheme = LinkScheme::detect(input);
    if (!scheme.isServerKind()) return std::nullopt;

    QStringView rest = text.sliced(serverKinds[scheme].prefix.size());
    std::optional<QString> remark;
    if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0) {
        remark = rest.sliced(hash + 1).toString();
        rest = rest.first(hash);
    }
    if (scheme == LinkScheme::vmess && !rest.contains(u'@')) {
        return parseVmessJson(rest, std::move(remark));
    }

    ConfigLink link;
    link.m_scheme = scheme;
    if (const qsizetype question = rest.indexOf(u'?'); question >= 0) {
        // Position of each key in the list, so a link with many keys reads in linear time.
        QHash<QString, qsizetype> positions;
        codec::forEachPiece(rest.sliced(question + 1), u'&', [&](QStringView piece) {
            const qsizetype eq = piece.indexOf(u'=');
            if (eq <= 0) return;  // also skips empty pieces
            // Blanks around a key or value are not part of it (a link's own blanks would be
            // percent-encoded); left in, a value could end the written link with a blank that
            // the next reading trims away.
            const QStringView key = piece.first(eq).trimmed();
            const QString value = piece.sliced(eq + 1).trimmed().toString();
            if (key.isEmpty()) return;
            const QString name = key.toString();
            const auto seen = positions.constFind(name);
            if (seen != positions.constEnd()) {
                link.m_query[size_t(*seen)].second = value;  // a repeated key keeps its position
            } else {
                positions.insert(name, qsizetype(link.m_query.size()));
                link.m_query.emplace_back(name, value);
            }
        });
        rest = rest.first(question);
    }

    const qsizetype at = rest.lastIndexOf(u'@');
    if (at <= 0) return std::nullopt;
    const QStringView userInfo = rest.first(at);
    if (scheme == LinkScheme::shadowsocks) {
        const auto credentials = shadowsocksCredentials(userInfo.toString());
        if (!credentials) return std::nullopt;
        link.m_userInfo = credentials->first + u':' + credentials->second;
    } else {
        link.m_userInfo = userInfo.toString();
    }

    const auto hostPort = splitHostPort(rest.sliced(at + 1));
    if (!hostPort) return std::nullopt;
    link.m_host = hostPort->host;
    link.m_port = hostPort->port;
    if (remark && !remark->isEmpty()) link.m_rawRemark = std::move(remark);
    return link;
}

std::optional<ConfigLink> ConfigLink::parseVmessJson(QStringView payload,
                                                     std::optional<QString> remark) {
    if (payload.isEmpty()) return std::nullopt;
    const auto decoded = codec::decodeBase64(payload);
    if (!decoded || !codec::isStrictUtf8(*decoded)) return std::nullopt;
    const auto fields =
        readJsonObjectFields(std::string_view(decoded->constData(), size_t(decoded->size())));
    if (!fields) return std::nullopt;

    const auto field = [&](const char* key) {
        const std::optional<QString>* value = findField(*fields, key);
        return value && *value ? (*value)->trimmed() : QString();
    };
    const QString add = field("add");
    const auto port = codec::parsePort(field("port"));
    if (add.isEmpty() || !port) return std::nullopt;
    // Judged as written: trimming would hide a line break that the core's reader refuses.
    if (const std::optional<QString>* raw = findField(*fields, "add");
        raw && *raw && codec::isUnusableHost(**raw)) {
        return std::nullopt;
    }

    ConfigLink link;
    link.m_scheme = LinkScheme::vmess;
    struct Mapping {
        const char* field;
        const char16_t* key;
        const char16_t* skipped;  // the default that is left out, or nullptr
    };
    static constexpr Mapping mappings[] = {
        {"net", u"type", u"tcp"},         {"tls", u"security", nullptr}, {"sni", u"sni", nullptr},
        {"fp", u"fp", nullptr},           {"host", u"host", nullptr},    {"path", u"path", nullptr},
        {"type", u"headerType", u"none"}, {"alpn", u"alpn", nullptr},    {"aid", u"aid", u"0"},
        {"scy", u"scy", u"auto"}};
    for (const Mapping& m : mappings) {
        const QString value = field(m.field);
        if (value.isEmpty() || (m.skipped && value == QStringView(m.skipped))) continue;
        link.m_query.emplace_back(QString::fromUtf16(m.key), codec::percentEncode(value));
    }
    // The link's own "#" decides when there is one, even an empty one; "ps" only without it.
    if (!remark) remark = codec::percentEncode(field("ps"));
    if (!remark->isEmpty()) link.m_rawRemark = std::move(remark);
    link.m_userInfo = field("id");
    link.m_host = add;
    link.m_port = *port;
    return link;
}

std::optional<QString> ConfigLink::queryValue(QStringView key) const {
    for (const auto& [k, v] : m_query) {
        if (k == key) return v;
    }
    return std::nullopt;
}

QString ConfigLink::build(const QString& userInfo) const {
    qsizetype size = 16 + userInfo.size() + m_host.size() + (m_rawRemark ? m_rawRemark->size() : 0);
    for (const auto& [key, value] : m_query) size += key.size() + value.size() + 2;
    QString out;
    out.reserve(size);
    out += m_scheme.prefix();
    out += userInfo;
    out += u'@';
    if (m_host.contains(u':')) {
        out += u'[';
        out += m_host;
        out += u']';
    } else {
        out += m_host;
    }
    out += u':';
    out += QString::number(m_port);
    for (qsizetype i = 0; i < qsizetype(m_query.size()); ++i) {
        out += i == 0 ? u'?' : u'&';
        out += m_query[i].first;
        out += u'=';
        out += m_query[i].second;
    }
    if (m_rawRemark) {
        out += u'#';
        out += *m_rawRemark;
    }
    return out;
}

QString ConfigLink::vmessJsonLink() const {
    // Every query value is decoded, not only "host", "path" and "alpn": the JSON form is read
    // back with all its fields percent-encoded into the query, so a value written as stored
    // would come back encoded once more on every round (and a non-ASCII "sni" would reach the
    // core encoded). Texts are trimmed as the JSON reader trims them, which keeps the canonical
    // form a fixed point.
    // Written directly rather than through a JSON tree: the catalog canonicalises every stored
    // link on each refresh. The text is what nlohmann's compact dump of these texts gives.
    std::string json;
    json.reserve(256);
    bool first = true;
    const auto member = [&](const char* key, const QString& value) {
        json += first ? "{\"" : ",\"";
        first = false;
        json += key;
        json += "\":";
        appendJsonString(json, value.trimmed());
    };
    // An empty value counts as missing, as it does when the JSON form is read.
    const auto query = [&](const char* key, QStringView queryKey, const QString& fallback) {
        const auto value = queryValue(queryKey);
        const QString decoded = value ? percentDecode(*value).trimmed() : QString();
        member(key, decoded.isEmpty() ? fallback : decoded);
    };
    member("v", QStringLiteral("2"));
    member("ps", remark());
    member("add", m_host);
    member("port", QString::number(m_port));
    member("id", m_userInfo);
    query("aid", u"aid", QStringLiteral("0"));
    query("scy", u"scy", QStringLiteral("auto"));
    query("net", u"type", QStringLiteral("tcp"));
    query("type", u"headerType", QStringLiteral("none"));
    query("host", u"host", QString());
    query("path", u"path", QString());
    query("tls", u"security", QString());
    query("sni", u"sni", QString());
    query("alpn", u"alpn", QString());
    query("fp", u"fp", QString());
    json += '}';
    return QStringLiteral("vmess://") +
           QString::fromLatin1(
               QByteArray::fromRawData(json.data(), qsizetype(json.size())).toBase64());
}

QString ConfigLink::toRawLink() const {
    switch (m_scheme) {
        case LinkScheme::vmess:
            return vmessJsonLink();
        case LinkScheme::shadowsocks:
            if (m_userInfo.startsWith(u"2022-")) return build(codec::percentEncode(m_userInfo));
            return build(QString::fromLatin1(m_userInfo.toUtf8().toBase64(
                QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
        default:
            return build(m_userInfo);
    }
}

QString ConfigLink::format() const {
    if (m_scheme != LinkScheme::shadowsocks) return build(m_userInfo);
    QString shown = m_userInfo;
    shown.replace(u'%', QStringLiteral("%25"))
        .replace(u'#', QStringLiteral("%23"))
        .replace(u'?', QStringLiteral("%3F"))
        .replace(u'@', QStringLiteral("%40"))
        .replace(u'/', QStringLiteral("%2F"));
    return build(shown);
}

QString ConfigLink::remark() const {
    return m_rawRemark ? percentDecode(*m_rawRemark) : QString();
}

ConfigLink ConfigLink::withRemark(const QString& text) const {
    ConfigLink copy = *this;
    copy.m_rawRemark = text.isEmpty() ? std::nullopt : std::optional(codec::percentEncode(text));
    return copy;
}

}  // namespace kestova
