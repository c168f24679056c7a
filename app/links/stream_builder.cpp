#include "links/stream_builder.h"

#include <QList>

#include "links/format_error.h"
#include "links/json_text.h"
#include "links/link_log.h"

namespace kestova {

using nlohmann::ordered_json;

namespace {

bool isBlank(const OptionalText& text) {
    return !text || text->isEmpty();
}

OptionalText nonBlank(const OptionalText& text) {
    return isBlank(text) ? std::nullopt : text;
}

// Pieces of a comma-separated list, kept as written (empty pieces and blanks included).
ordered_json splitList(const QString& text) {
    ordered_json list = ordered_json::array();
    for (const auto& piece : QStringView(text).split(u',')) list.push_back(jsonText(piece));
    return list;
}

QString xhttpMode(const OptionalText& mode) {
    if (isBlank(mode)) return QStringLiteral("auto");
    if (*mode == u"auto" || *mode == u"packet-up" || *mode == u"stream-up" ||
        *mode == u"stream-one") {
        return *mode;
    }
    linkLog(QStringLiteral("xhttp mode \"%1\" is unknown, using auto").arg(*mode));
    return QStringLiteral("auto");
}

ordered_json xhttpExtra(const OptionalText& extra) {
    if (!extra || extra->trimmed().isEmpty()) return nullptr;
    ordered_json value;
    try {
        value = ordered_json::parse(extra->toStdString());
    } catch (const ordered_json::parse_error& e) {
        throw FormatError(
            QStringLiteral("XHTTP extra is not valid JSON: ") + QString::fromUtf8(e.what()),
            *extra);
    }
    if (!value.is_object()) {
        throw FormatError(QStringLiteral("XHTTP extra is not a JSON object"), *extra);
    }
    return value;
}

}  // namespace

StreamBuilder::StreamBuilder() : m_settings{{"network", "raw"}, {"security", "none"}} {}

QString StreamBuilder::network() const {
    return QString::fromStdString(m_settings["network"].get_ref<const std::string&>());
}

QString StreamBuilder::securityMode() const {
    return QString::fromStdString(m_settings["security"].get_ref<const std::string&>());
}

ordered_json StreamBuilder::rawSettings(const OptionalText& headerType, const OptionalText& host,
                                        const OptionalText& path, OptionalText& hostHint) const {
    if (headerType != u"http") {
        hostHint = host;
        return {{"header", {{"type", "none"}}}};
    }
    ordered_json request = nullptr;
    if (host || path) {
        static const ordered_json userAgents = {
            "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/53.0.2785.143 Safari/537.36",
            "Mozilla/5.0 (iPhone; CPU iPhone OS 10_0_2 like Mac OS X) AppleWebKit/601.1 (KHTML, "
            "like Gecko) CriOS/53.0.2785.109 Mobile/14A456 Safari/601.1.46"};
        request = {{"path", path ? splitList(*path) : ordered_json::array({"/"})},
                   {"headers",
                    {{"Host", host ? splitList(*host) : ordered_json("")},
                     {"User-Agent", userAgents},
                     {"Accept-Encoding", ordered_json::array({"gzip, deflate"})},
                     {"Connection", ordered_json::array({"keep-alive"})},
                     {"Pragma", "no-cache"}}},
                   {"version", "1.1"},
                   {"method", "GET"}};
    }
    hostHint = host ? OptionalText(host->section(u',', 0, 0)) : std::nullopt;
    return {{"header", {{"type", "http"}, {"request", std::move(request)}}}};
}

OptionalText StreamBuilder::transport(const QString& network, const OptionalText& headerType,
                                      const OptionalText& hostParam, const OptionalText& mode,
                                      const OptionalText& pathParam, const OptionalText& seed,
                                      const OptionalText& serviceName, const OptionalText& extra) {
    const OptionalText host = nonBlank(hostParam);
    const OptionalText path = nonBlank(pathParam);
    const ordered_json pathOrRoot = path ? jsonText(*path) : ordered_json("/");

    OptionalText hint;
    const char* name = nullptr;
    const char* member = nullptr;
    ordered_json value;
    if (network.isEmpty() || network == u"tcp" || network == u"raw") {
        name = "raw";
        member = "rawSettings";
        value = rawSettings(headerType, host, path, hint);
    } else if (network == u"kcp") {
        name = "kcp";
        member = "kcpSettings";
        value = {{"mtu", 1350},
                 {"tti", 50},
                 {"uplinkCapacity", 12},
                 {"downlinkCapacity", 100},
                 {"congestion", false},
                 {"readBufferSize", 1},
                 {"writeBufferSize", 1},
                 {"header", {{"type", headerType ? jsonText(*headerType) : ordered_json("none")}}},
                 {"seed", jsonText(nonBlank(seed))}};
    } else if (network == u"ws" || network == u"httpupgrade") {
        const bool ws = network == u"ws";
        name = ws ? "ws" : "httpupgrade";
        member = ws ? "wsSettings" : "httpupgradeSettings";
        value = {{"path", pathOrRoot}, {"host", jsonText(host)}};
        hint = host;
    } else if (network == u"xhttp" || network == u"splithttp") {
        name = "xhttp";
        member = "xhttpSettings";
        // Mode before extra: an unknown mode is reported even when the extra then fails.
        const QString xmode = xhttpMode(mode);
        value = {{"path", pathOrRoot},
                 {"host", jsonText(host)},
                 {"mode", jsonText(xmode)},
                 {"extra", xhttpExtra(extra)}};
        hint = host;
    } else if (network == u"grpc") {
        name = "grpc";
        member = "grpcSettings";
        value = {{"serviceName", jsonText(serviceName.value_or(QString()))},
                 {"multiMode", mode == u"multi"}};
        hint = host;
    } else if (network == u"h2" || network == u"http" || network == u"quic") {
        throw FormatError(
            QStringLiteral("Transport \"%1\" was removed from Xray core").arg(network), network);
    } else {
        throw FormatError(QStringLiteral("Unsupported transport"), network);
    }
    m_settings["network"] = name;
    m_settings[member] = std::move(value);
    return hint;
}

void StreamBuilder::security(const OptionalText& modeParam, const OptionalText& alpn,
                             const OptionalText& fingerprintParam, const QString& serverName,
                             const SecurityExtras& extras) {
    const QString mode = isBlank(modeParam) ? QStringLiteral("none") : *modeParam;
    const QString fingerprint =
        isBlank(fingerprintParam) ? QStringLiteral("firefox") : *fingerprintParam;
    if (mode == u"tls") {
        m_settings["tlsSettings"] = {
            {"serverName", jsonText(serverName)},
            {"fingerprint", jsonText(fingerprint)},
            {"alpn", isBlank(alpn) ? ordered_json(nullptr) : splitList(*alpn)},
            {"echConfigList", jsonText(nonBlank(extras.ech))},
            {"pinnedPeerCertSha256", jsonText(nonBlank(extras.pinnedCertSha256))},
            {"verifyPeerCertByName", jsonText(nonBlank(extras.verifyCertByName))}};
    } else if (mode == u"reality") {
        m_settings["realitySettings"] = {
            {"serverName", jsonText(serverName)},
            {"fingerprint", jsonText(fingerprint)},
            {"publicKey", jsonText(extras.publicKey.value_or(QString()))},
            {"shortId", jsonText(extras.shortId.value_or(QString()))},
            {"spiderX", jsonText(nonBlank(extras.spiderX))},
            {"mldsa65Verify", jsonText(nonBlank(extras.mldsa65Verify))}};
    } else if (mode != u"none") {
        throw FormatError(QStringLiteral("Unsupported security"), mode);
    }
    m_settings["security"] = mode.toStdString();
}

}  // namespace kestova
