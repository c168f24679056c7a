/*
 * Turns proxy share links into the xray core's "proxy" outbound. ShareLink::parse picks a link
 * class by the lower-cased scheme, and each constructor does all the work: it checks the text,
 * throws FormatError on failure, and fills the shared StreamBuilder by calling transport() and
 * then security(). UriLink reads vless, trojan, ss and socks links as URIs and keeps their decoded
 * query in a hash. VmessLink decodes a base64 JSON payload instead. outbound() later only reads
 * this state, joining the subclass's protocolPart() with the stream settings.
 */
#include "links/share_link.h"

#include <algorithm>
#include <vector>

#include <QHash>
#include <QList>

#include "links/format_error.h"
#include "links/json_text.h"
#include "links/link_codec.h"
#include "links/link_log.h"
#include "links/link_uri.h"

namespace kestova {

using nlohmann::ordered_json;

namespace {

// Level written into every user and server entry this file renders.
constexpr int userLevel = 8;
// Port used when a link gives no port or gives 0.
constexpr int defaultPort = 443;

bool isBlank(const OptionalText& text) {
    return !text || text->isEmpty();
}

// Percent-decoding of link components: "+" stays "+", and text that does not decode is kept.
QString decodeComponent(QStringView text) {
    // When percentDecode returns nullopt, the component is kept exactly as written, so an escape
    // that does not decode never rejects the link.
    return codec::percentDecode(text, codec::PlusSign::literal).value_or(text.toString());
}

// {"vnext": [{"address", "port", "users": [user]}]}
ordered_json vnext(ordered_json address, int port, ordered_json user) {
    // Shape used by vless and vmess: the single server and its single user are each wrapped in a
    // one-element list.
    return JsonObject(1)
        .add("vnext", jsonList(JsonObject(3)
                                   .add("address", std::move(address))
                                   .add("port", port)
                                   .add("users", jsonList(std::move(user)))
                                   .take()))
        .take();
}

// {"servers": [server]}
ordered_json servers(ordered_json server) {
    // Shape used by trojan, shadowsocks and socks, whose server entry carries its own credentials.
    return JsonObject(1).add("servers", jsonList(std::move(server))).take();
}

// vless, trojan, ss and socks: the link read as a URI, with its query decoded into a map.
class UriLink : public ShareLink {
protected:
    UriLink(const QString& text, const QString& scheme) : ShareLink(text) {
        if (!text.startsWith(scheme + QStringLiteral("://"))) {
            throw FormatError(QStringLiteral("Not a %1 link").arg(scheme), text);
        }
        // LinkUri::parse enforces the host and port rules; any failure there becomes one error
        // that names the scheme.
        auto uri = LinkUri::parse(text);
        if (!uri) throw FormatError(QStringLiteral("Malformed %1 link").arg(scheme), text);
        m_uri = std::move(*uri);
        m_serverHost = m_uri.host;
        m_port = m_uri.port.value_or(0) == 0 ? defaultPort : *m_uri.port;
        // An empty query string adds no keys, because readQuery skips empty pieces.
        if (m_uri.query) readQuery(*m_uri.query);
    }

    OptionalText query(QStringView key) const {
        // Keys are stored decoded, so callers look up the decoded name. nullopt means the key is
        // absent, while "key=" or a bare key gives an empty string.
        const auto it = m_query.constFind(key.toString());
        return it == m_query.constEnd() ? std::nullopt : OptionalText(it.value());
    }

    void applyStream(const QString& defaultSecurity) {
        // The network defaults to tcp when "type" is absent. The returned host hint feeds the
        // server-name choice below, so this must run before security().
        const OptionalText hint = m_stream.transport(
            query(u"type").value_or(QStringLiteral("tcp")), query(u"headerType"), query(u"host"),
            query(u"mode"), query(u"path"), query(u"seed"), query(u"serviceName"), query(u"extra"));

        // Both spellings are only reported and never applied. Values other than "1" or "true" pass
        // without a report.
        for (const QStringView key : {QStringView(u"allowInsecure"), QStringView(u"insecure")}) {
            const OptionalText value = query(key);
            // Comparing nullopt with a string yields false, so *value is dereferenced only when a
            // value is present.
            if (value == u"1" || value == u"true") {
                linkLog(key.toString() + u'=' + *value + QStringLiteral(" ignored for ") +
                        m_uri.host + QStringLiteral(": removed from Xray core, use pcs/vcn"));
            }
        }

        const OptionalText securityParam = query(u"security");
        // A blank security falls back to the link type's default: "none" for vless and ss, "tls"
        // for trojan.
        const QString security = isBlank(securityParam) ? defaultSecurity : *securityParam;
        QString serverName;
        // Server name precedence is a non-blank sni, then the transport hint, then the URI host.
        // For example, with no sni and a ws link with host=a.b, the server name is a.b.
        for (const OptionalText& candidate : {query(u"sni"), hint, OptionalText(m_uri.host)}) {
            if (!isBlank(candidate)) {
                serverName = *candidate;
                break;
            }
        }
        // Short query keys map to the named extras. security() uses them only for tls or reality.
        m_stream.security(security, query(u"alpn"), query(u"fp"), serverName,
                          {.publicKey = query(u"pbk"),
                           .shortId = query(u"sid"),
                           .spiderX = query(u"spx"),
                           .ech = query(u"ech"),
                           .pinnedCertSha256 = query(u"pcs"),
                           .verifyCertByName = query(u"vcn"),
                           .mldsa65Verify = query(u"pqv")});
    }

    LinkUri m_uri;
    // Final port after the missing-or-zero rule. m_uri.port still holds the value as written.
    int m_port = defaultPort;

private:
    void readQuery(QStringView raw) {
        codec::forEachPiece(raw, u'&', [&](QStringView piece) {
            // Pieces left by "&&" or a trailing "&" are skipped.
            if (piece.isEmpty()) return;
            const qsizetype eq = piece.indexOf(u'=');
            const QStringView key = eq >= 0 ? piece.first(eq) : piece;
            const QStringView value = eq >= 0 ? piece.sliced(eq + 1) : QStringView();
            // "a=1&a=2" stores a=2. A piece with no "=" stores its key with an empty value.
            m_query.insert(decodeComponent(key), decodeComponent(value));  // the last one wins
        });
    }

    // Hashed: a link may carry any number of keys, and each must cost the same.
    QHash<QString, QString> m_query;
};

// A vless link keeps "flow" only on raw transport with tls or reality security. Otherwise the flow
// is reported and dropped, and the link still parses.
class VlessLink final : public UriLink {
public:
    explicit VlessLink(const QString& text) : UriLink(text, QStringLiteral("vless")) {
        applyStream(QStringLiteral("none"));
        const OptionalText flow = query(u"flow");
        if (isBlank(flow)) return;
        // These read the settings that applyStream just wrote, so this check has to come after
        // that call.
        const QString network = m_stream.network();
        const QString security = m_stream.securityMode();
        if (network == u"raw" && (security == u"tls" || security == u"reality")) {
            m_flow = flow;
        } else {
            linkLog(QStringLiteral("flow ") + *flow + QStringLiteral(" dropped for ") + m_uri.host +
                    QStringLiteral(": needs raw transport with tls/reality, got ") + network +
                    u'/' + security);
        }
    }

protected:
    ProtocolPart protocolPart() const override {
        // A missing encryption renders as "none", while "encryption=" keeps the empty string.
        const OptionalText encryption = query(u"encryption");
        ordered_json user =
            JsonObject(4)
                .add("id", jsonText(decodeComponent(m_uri.userInfo)))
                .add("level", userLevel)
                .add("encryption", encryption ? jsonText(*encryption) : ordered_json("none"))
                .add("flow", jsonText(m_flow))
                .take();
        return {"vless", vnext(jsonText(m_uri.host), m_port, std::move(user))};
    }

private:
    OptionalText m_flow;
};

class TrojanLink final : public UriLink {
public:
    explicit TrojanLink(const QString& text) : UriLink(text, QStringLiteral("trojan")) {
        // Trojan defaults to tls when the link gives no security.
        applyStream(QStringLiteral("tls"));
    }

protected:
    ProtocolPart protocolPart() const override {
        return {"trojan", servers(JsonObject(4)
                                      .add("address", jsonText(m_uri.host))
                                      .add("port", m_port)
                                      .add("password", jsonText(decodeComponent(m_uri.userInfo)))
                                      .add("level", userLevel)
                                      .take())};
    }
};

class ShadowsocksLink final : public UriLink {
public:
    explicit ShadowsocksLink(const QString& text) : UriLink(text, QStringLiteral("ss")) {
        // With no user-info, the method stays "none" and the password stays empty. Unreadable
        // credentials throw here, whereas socks ignores them.
        if (!m_uri.userInfo.isEmpty()) {
            const auto credentials = codec::decodeCredentials(m_uri.userInfo);
            if (!credentials) {
                throw FormatError(QStringLiteral("Unreadable shadowsocks credentials"), text);
            }
            m_method = credentials->first;
            m_password = credentials->second;
        }
        // Stream settings are read only after the credentials have been accepted.
        applyStream(QStringLiteral("none"));
    }

protected:
    ProtocolPart protocolPart() const override {
        return {"shadowsocks", servers(JsonObject(6)
                                           .add("address", jsonText(m_uri.host))
                                           .add("method", jsonText(m_method))
                                           .add("ota", false)
                                           .add("password", jsonText(m_password))
                                           .add("port", m_port)
                                           .add("level", userLevel)
                                           .take())};
    }

private:
    QString m_method = QStringLiteral("none");
    QString m_password;
};

class SocksLink final : public UriLink {
public:
    // The query is ignored and no stream parameters are read: raw transport, no security.
    explicit SocksLink(const QString& text) : UriLink(text, QStringLiteral("socks")) {
        // With no user-info, or with credentials that do not decode, user and pass stay absent and
        // render as JSON null.
        if (m_uri.userInfo.isEmpty()) return;
        if (const auto credentials = codec::decodeCredentials(m_uri.userInfo)) {
            m_user = credentials->first;
            m_pass = credentials->second;
        }
    }

protected:
    ProtocolPart protocolPart() const override {
        // The credentials go into the users entry. method, ota and password are fixed values.
        ordered_json user = JsonObject(3)
                                .add("level", userLevel)
                                .add("user", jsonText(m_user))
                                .add("pass", jsonText(m_pass))
                                .take();
        return {"socks", servers(JsonObject(7)
                                     .add("address", jsonText(m_uri.host))
                                     .add("level", userLevel)
                                     .add("method", "chacha20-poly1305")
                                     .add("ota", false)
                                     .add("password", "")
                                     .add("port", m_port)
                                     .add("users", jsonList(std::move(user)))
                                     .take())};
    }

private:
    OptionalText m_user;
    OptionalText m_pass;
};

class VmessLink final : public ShareLink {
public:
    explicit VmessLink(const QString& text) : ShareLink(text) {
        static const QString prefix = QStringLiteral("vmess://");
        if (!text.startsWith(prefix)) throw FormatError(QStringLiteral("Not a vmess link"), text);
        const auto payload = codec::decodeBase64(QStringView(text).sliced(prefix.size()));
        auto fields = payload && codec::isStrictUtf8(*payload)
                          ? readJsonObjectFields(
                                std::string_view(payload->constData(), size_t(payload->size())))
                          : std::nullopt;
        if (!fields) throw FormatError(QStringLiteral("Unreadable vmess payload"), text);
        m_fields = std::move(*fields);
        // A missing "add" is treated as the empty string and then goes through the same host
        // check.
        m_serverHost = field("add").value_or(QString());
        if (codec::isUnusableHost(m_serverHost))
            throw FormatError(QStringLiteral("Unusable vmess host"), text);

        const OptionalText type = field("type");
        const OptionalText path = field("path");
        // vmess has one "type" and one "path" field. type serves as both header type and mode,
        // path also serves as seed and serviceName (so a grpc link's path is its service name),
        // and extra is never passed.
        const OptionalText hint =
            m_stream.transport(field("net").value_or(QStringLiteral("tcp")), type, field("host"),
                               type, path, path, path, std::nullopt);
        // Precedence differs from URI links: a trimmed non-blank sni comes first, then the
        // transport hint, and the "add" host is the fallback.
        QString serverName = m_serverHost;
        for (const OptionalText& candidate : {nonBlankField("sni"), hint}) {
            if (!isBlank(candidate)) {
                serverName = *candidate;
                break;
            }
        }
        // "tls" is passed as written; a blank value means security none.
        m_stream.security(field("tls"), field("alpn"), nonBlankField("fp"), serverName);

        // Only a port number a socket can use counts; anything else (and 0) means 443.
        const auto port = codec::parsePort(field("port").value_or(QString()));
        // For example, "port":"0" or "port":"x" both give 443.
        m_port = port.value_or(0) == 0 ? defaultPort : *port;
        // An "aid" that does not read as an integer counts as 0.
        m_alterId = codec::parseInteger(field("aid").value_or(QString())).value_or(0);
    }

protected:
    ProtocolPart protocolPart() const override {
        // A blank or white-space "scy" renders as "auto".
        ordered_json user =
            JsonObject(6)
                .add("id", jsonText(field("id").value_or(QString())))
                .add("alterId", m_alterId)
                .add("security", jsonText(nonBlankField("scy").value_or(QStringLiteral("auto"))))
                .add("level", userLevel)
                .add("encryption", "")
                .add("flow", "")
                .take();
        return {"vmess", vnext(jsonText(m_serverHost), m_port, std::move(user))};
    }

private:
    OptionalText field(const char* key) const {
        // findField returns null when the key is absent from the payload object.
        const OptionalText* value = findField(m_fields, key);
        return value ? *value : std::nullopt;
    }

    // Trimmed (Unicode white space, as QString::trimmed defines it); nullopt when empty.
    OptionalText nonBlankField(const char* key) const {
        OptionalText text = field(key);
        // Trimming happens before the blank test, so "  " counts as absent.
        if (text) *text = text->trimmed();
        return isBlank(text) ? std::nullopt : text;
    }

    JsonFields m_fields;
    int m_port = defaultPort;
    int m_alterId = 0;
};

}  // namespace

std::shared_ptr<const ShareLink> ShareLink::parse(const QString& text) {
    const qsizetype separator = text.indexOf(u"://");
    // Length is checked before the scheme is read. The error context is at most the first 16
    // characters before "://", and it is empty when there is no separator.
    if (text.size() > codec::maxLinkLength) {
        throw FormatError(
            QStringLiteral("Link too long"),
            separator >= 0 ? text.first(std::min<qsizetype>(separator, 16)) : QString());
    }
    // Without "://" the whole text is taken as the scheme, so it ends in "Unsupported link scheme"
    // with the lower-cased text as context.
    const QString scheme = (separator >= 0 ? text.first(separator) : text).toLower();
    if (scheme == u"vless") return std::make_shared<VlessLink>(text);
    if (scheme == u"vmess") return std::make_shared<VmessLink>(text);
    if (scheme == u"trojan") return std::make_shared<TrojanLink>(text);
    if (scheme == u"ss") return std::make_shared<ShadowsocksLink>(text);
    if (scheme == u"socks") return std::make_shared<SocksLink>(text);
    throw FormatError(QStringLiteral("Unsupported link scheme"), scheme);
}

ordered_json ShareLink::outbound() const {
    // protocolPart() is the only per-type piece. The stream settings and mux come from shared
    // code, so every type renders the same five keys.
    ProtocolPart part = protocolPart();
    // Mux is always written as disabled, with concurrency 8.
    return JsonObject(5)
        .add("tag", "proxy")
        .add("protocol", part.protocol)
        .add("settings", std::move(part.settings))
        .add("streamSettings", m_stream.settings())
        .add("mux", JsonObject(2).add("enabled", false).add("concurrency", 8).take())
        .take();
}

}  // namespace kestova
