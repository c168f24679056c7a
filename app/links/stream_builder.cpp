/*
 * Builds the xray streamSettings object step by step. The constructor starts from network raw and
 * security none. transport() then sets the network and adds its settings member, and security()
 * sets the mode and adds its tls or reality member. Unknown or removed transports and unknown
 * security modes throw FormatError, while an unknown xhttp mode is only reported. transport()
 * returns a host hint that callers use as a fallback server name, so they call it before
 * security().
 */
#include "links/stream_builder.h"

#include <QList>

#include "links/format_error.h"
#include "links/json_text.h"
#include "links/link_codec.h"
#include "links/link_log.h"

namespace kestova {

using nlohmann::ordered_json;

namespace {

bool isBlank(const OptionalText& text) {
    return !text || text->isEmpty();
}

// Turns an empty string into nullopt, so "key=" is treated like a missing key.
OptionalText nonBlank(const OptionalText& text) {
    return isBlank(text) ? std::nullopt : text;
}

// Pieces of a comma-separated list, kept as written (empty pieces and blanks included).
ordered_json splitList(const QString& text) {
    // For example, "h2,,http/1.1" gives ["h2","","http/1.1"].
    ordered_json list = ordered_json::array();
    codec::forEachPiece(text, u',', [&](QStringView piece) { list.push_back(jsonText(piece)); });
    return list;
}

QString xhttpMode(const OptionalText& mode) {
    // A missing or empty mode becomes auto without a report.
    if (isBlank(mode)) return QStringLiteral("auto");
    if (*mode == u"auto" || *mode == u"packet-up" || *mode == u"stream-up" ||
        *mode == u"stream-one") {
        return *mode;
    }
    // An unrecognised mode is reported and replaced by auto, and parsing continues.
    linkLog(QStringLiteral("xhttp mode \"%1\" is unknown, using auto").arg(*mode));
    return QStringLiteral("auto");
}

ordered_json xhttpExtra(const OptionalText& extra) {
    // An extra that is missing or only white space renders as JSON null.
    if (!extra || extra->trimmed().isEmpty()) return nullptr;
    auto parsed = parseExternalJson(extra->toStdString());
    if (!parsed.value) {
        // The parser's error text is appended to the message, and the raw extra is the error
        // context.
        throw FormatError(QStringLiteral("XHTTP extra is not valid JSON: ") + parsed.error, *extra);
    }
    ordered_json value = std::move(*parsed.value);
    // Valid JSON that is an array or a scalar is still rejected.
    if (!value.is_object()) {
        throw FormatError(QStringLiteral("XHTTP extra is not a JSON object"), *extra);
    }
    return value;
}

}  // namespace

// Both keys exist from the start, so network() and securityMode() can always read them as strings.
StreamBuilder::StreamBuilder()
    : m_settings(JsonObject(4).add("network", "raw").add("security", "none").take()) {}

QString StreamBuilder::network() const {
    return QString::fromStdString(m_settings["network"].get_ref<const std::string&>());
}

QString StreamBuilder::securityMode() const {
    return QString::fromStdString(m_settings["security"].get_ref<const std::string&>());
}

ordered_json StreamBuilder::rawSettings(const OptionalText& headerType, const OptionalText& host,
                                        const OptionalText& path, OptionalText& hostHint) const {
    // Any header type other than "http", including an absent one, gives header none and passes the
    // host through unchanged as the hint.
    if (headerType != u"http") {
        hostHint = host;
        return JsonObject(1).add("header", JsonObject(1).add("type", "none").take()).take();
    }
    ordered_json request = nullptr;
    // With neither host nor path, the http header has a null request.
    if (host || path) {
        static const ordered_json userAgents = {
            "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/53.0.2785.143 Safari/537.36",
            "Mozilla/5.0 (iPhone; CPU iPhone OS 10_0_2 like Mac OS X) AppleWebKit/601.1 (KHTML, "
            "like Gecko) CriOS/53.0.2785.109 Mobile/14A456 Safari/601.1.46"};
        // Path and Host may list several values separated by commas. A missing path gives ["/"],
        // and a missing host gives "".
        request = JsonObject(4)
                      .add("path", path ? splitList(*path) : jsonList("/"))
                      .add("headers", JsonObject(5)
                                          .add("Host", host ? splitList(*host) : ordered_json(""))
                                          .add("User-Agent", userAgents)
                                          .add("Accept-Encoding", jsonList("gzip, deflate"))
                                          .add("Connection", jsonList("keep-alive"))
                                          .add("Pragma", "no-cache")
                                          .take())
                      .add("version", "1.1")
                      .add("method", "GET")
                      .take();
    }
    // The hint is the first host in the list: "a.b,c.d" gives a.b.
    hostHint = host ? OptionalText(host->section(u',', 0, 0)) : std::nullopt;
    return JsonObject(1)
        .add("header", JsonObject(2).add("type", "http").add("request", std::move(request)).take())
        .take();
}

OptionalText StreamBuilder::transport(const QString& network, const OptionalText& headerType,
                                      const OptionalText& hostParam, const OptionalText& mode,
                                      const OptionalText& pathParam, const OptionalText& seed,
                                      const OptionalText& serviceName, const OptionalText& extra) {
    const OptionalText host = nonBlank(hostParam);
    const OptionalText path = nonBlank(pathParam);
    // "/" is the default path for ws, httpupgrade and xhttp.
    const ordered_json pathOrRoot = path ? jsonText(*path) : ordered_json("/");

    OptionalText hint;
    const char* name = nullptr;
    const char* member = nullptr;
    ordered_json value;
    // An empty network, "tcp" and "raw" all select raw.
    if (network.isEmpty() || network == u"tcp" || network == u"raw") {
        name = "raw";
        member = "rawSettings";
        value = rawSettings(headerType, host, path, hint);
    } else if (network == u"kcp") {
        name = "kcp";
        member = "kcpSettings";
        // The kcp tuning values are fixed. The header type is used as given, so "headerType="
        // writes "", and a blank seed renders as null.
        value = JsonObject(9)
                    .add("mtu", 1350)
                    .add("tti", 50)
                    .add("uplinkCapacity", 12)
                    .add("downlinkCapacity", 100)
                    .add("congestion", false)
                    .add("readBufferSize", 1)
                    .add("writeBufferSize", 1)
                    .add("header",
                         JsonObject(1)
                             .add("type", headerType ? jsonText(*headerType) : ordered_json("none"))
                             .take())
                    .add("seed", jsonText(nonBlank(seed)))
                    .take();
    } else if (network == u"ws" || network == u"httpupgrade") {
        const bool ws = network == u"ws";
        name = ws ? "ws" : "httpupgrade";
        member = ws ? "wsSettings" : "httpupgradeSettings";
        value = JsonObject(2).add("path", pathOrRoot).add("host", jsonText(host)).take();
        // For ws, httpupgrade, xhttp and grpc, the host parameter itself is the hint.
        hint = host;
    } else if (network == u"xhttp" || network == u"splithttp") {
        name = "xhttp";
        member = "xhttpSettings";
        // Mode before extra: an unknown mode is reported even when the extra then fails.
        const QString xmode = xhttpMode(mode);
        value = JsonObject(4)
                    .add("path", pathOrRoot)
                    .add("host", jsonText(host))
                    .add("mode", jsonText(xmode))
                    .add("extra", xhttpExtra(extra))
                    .take();
        hint = host;
    } else if (network == u"grpc") {
        name = "grpc";
        member = "grpcSettings";
        // An absent serviceName renders as "". multiMode is true only when mode is exactly
        // "multi".
        value = JsonObject(2)
                    .add("serviceName", jsonText(serviceName.value_or(QString())))
                    .add("multiMode", mode == u"multi")
                    .take();
        hint = host;
    } else if (network == u"h2" || network == u"http" || network == u"quic") {
        // These names get their own message so they are told apart from unknown transports.
        throw FormatError(
            QStringLiteral("Transport \"%1\" was removed from Xray core").arg(network), network);
    } else {
        throw FormatError(QStringLiteral("Unsupported transport"), network);
    }
    m_settings["network"] = name;
    // The member sits next to network and security. Each link constructor calls transport() once.
    m_settings.get_ref<ordered_json::object_t&>().emplace(member, std::move(value));
    return hint;
}

void StreamBuilder::security(const OptionalText& modeParam, const OptionalText& alpn,
                             const OptionalText& fingerprintParam, const QString& serverName,
                             const SecurityExtras& extras) {
    // A blank mode means none, which adds no extra member.
    const QString mode = isBlank(modeParam) ? QStringLiteral("none") : *modeParam;
    // A blank fingerprint defaults to firefox for both tls and reality.
    const QString fingerprint =
        isBlank(fingerprintParam) ? QStringLiteral("firefox") : *fingerprintParam;
    if (mode == u"tls") {
        m_settings["tlsSettings"] =
            JsonObject(6)
                .add("serverName", jsonText(serverName))
                .add("fingerprint", jsonText(fingerprint))
                .add("alpn", isBlank(alpn) ? ordered_json(nullptr) : splitList(*alpn))
                .add("echConfigList", jsonText(nonBlank(extras.ech)))
                .add("pinnedPeerCertSha256", jsonText(nonBlank(extras.pinnedCertSha256)))
                .add("verifyPeerCertByName", jsonText(nonBlank(extras.verifyCertByName)))
                .take();
    } else if (mode == u"reality") {
        m_settings["realitySettings"] =
            JsonObject(6)
                .add("serverName", jsonText(serverName))
                .add("fingerprint", jsonText(fingerprint))
                .add("publicKey", jsonText(extras.publicKey.value_or(QString())))
                .add("shortId", jsonText(extras.shortId.value_or(QString())))
                .add("spiderX", jsonText(nonBlank(extras.spiderX)))
                .add("mldsa65Verify", jsonText(nonBlank(extras.mldsa65Verify)))
                .take();
    } else if (mode != u"none") {
        // This throws before "security" is written, so an unsupported mode never reaches the
        // settings.
        throw FormatError(QStringLiteral("Unsupported security"), mode);
    }
    // Written last, so securityMode() reports the mode only once its member has been built.
    m_settings["security"] = mode.toStdString();
}

}  // namespace kestova
