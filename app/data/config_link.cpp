#include "data/config_link.h"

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
    const auto port = codec::parsePort(portText);
    if (host.isEmpty() || !port) return std::nullopt;
    return HostPort{host.toString(), *port};
}

}  // namespace

LinkScheme LinkScheme::detect(QStringView text) {
    const QString lowered = text.trimmed().toString().toLower();
    for (const Kind& kind : serverKinds) {
        if (lowered.startsWith(kind.prefix)) return kind.scheme;
    }
    if (lowered.startsWith(u"https://") || lowered.startsWith(u"http://")) return subscriptionUrl;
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
    QStringView userInfo) {
    // Shares the share-link parser's reading, so the catalog and the core agree on a password;
    // "+" stays "+" there (user-info is not form-encoded, and base64 keys contain "+").
    if (userInfo.isEmpty()) return std::nullopt;
    return codec::decodeCredentials(userInfo);
}

std::optional<ConfigLink> ConfigLink::parse(QStringView input) {
    const QStringView text = input.trimmed();
    const LinkScheme scheme = LinkScheme::detect(text);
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
        for (const QStringView piece : rest.sliced(question + 1).split(u'&', Qt::SkipEmptyParts)) {
            const qsizetype eq = piece.indexOf(u'=');
            if (eq <= 0) continue;
            const QStringView key = piece.first(eq);
            const QString value = piece.sliced(eq + 1).toString();
            auto seen = std::find_if(link.m_query.begin(), link.m_query.end(),
                                     [&](const auto& entry) { return entry.first == key; });
            if (seen != link.m_query.end()) {
                seen->second = value;  // a repeated key keeps its first position
            } else {
                link.m_query.emplace_back(key.toString(), value);
            }
        }
        rest = rest.first(question);
    }

    const qsizetype at = rest.lastIndexOf(u'@');
    if (at <= 0) return std::nullopt;
    const QStringView userInfo = rest.first(at);
    if (scheme == LinkScheme::shadowsocks) {
        const auto credentials = shadowsocksCredentials(userInfo);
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
    const auto decoded = codec::decodeBase64Text(payload);
    if (!decoded) return std::nullopt;
    const auto parsed = parseExternalJson(decoded->toStdString()).value;
    if (!parsed || !parsed->is_object()) return std::nullopt;

    const auto field = [&](const char* key) {
        const auto it = parsed->find(key);
        if (it == parsed->end()) return QString();
        return jsonValueText(*it).value_or(QString()).trimmed();
    };
    const QString add = field("add");
    const auto port = codec::parsePort(field("port"));
    if (add.isEmpty() || !port) return std::nullopt;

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
    QString out = m_scheme.prefix();
    out.reserve(out.size() + userInfo.size() + m_host.size() + 64);
    out += userInfo;
    out += u'@';
    if (m_host.contains(u':')) {
        out += u'[' + m_host + u']';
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
    const auto text = [](const QString& value) { return jsonText(value); };
    const auto query = [this](QStringView key, const QString& fallback) {
        return jsonText(queryValue(key).value_or(fallback));
    };
    const auto decodedQuery = [this](QStringView key) {
        return jsonText(percentDecode(queryValue(key).value_or(QString())));
    };
    const ordered_json object = {{"v", "2"},
                                 {"ps", text(remark())},
                                 {"add", text(m_host)},
                                 {"port", text(QString::number(m_port))},
                                 {"id", text(m_userInfo)},
                                 {"aid", query(u"aid", QStringLiteral("0"))},
                                 {"scy", query(u"scy", QStringLiteral("auto"))},
                                 {"net", query(u"type", QStringLiteral("tcp"))},
                                 {"type", query(u"headerType", QStringLiteral("none"))},
                                 {"host", decodedQuery(u"host")},
                                 {"path", decodedQuery(u"path")},
                                 {"tls", query(u"security", QString())},
                                 {"sni", query(u"sni", QString())},
                                 {"alpn", decodedQuery(u"alpn")},
                                 {"fp", query(u"fp", QString())}};
    const std::string json = object.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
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
