/*
 * Builds the xray core's configuration document for one share link and renders it as text.
 * buildDocument wraps the link's proxy outbound in fixed fragments that are built once in a static
 * Fragments, then prunes null values with pruneAbsent; compact runs the same pruning on a copy.
 * encode does not dump the fixed parts each time: makeFrame dumps a document whose outbound is a
 * marker string and splits the text at that marker. encodedFrame caches one frame per statsApi
 * value, and encode inserts only the dumped and re-indented outbound. probeProfile starts from
 * toJson and replaces the inbounds after pruning.
 */
#include "links/xray_profile.h"

#include "links/json_text.h"

#include <string>
#include <string_view>

namespace kestova {

using nlohmann::ordered_json;

namespace {

// Prunes in place; true when the value itself is absent afterwards.
bool pruneAbsent(ordered_json& value) {
    // Members are pruned before the object is judged, so an emptied child goes too:
    // {"a":{"b":null}} loses "b", then "a", and reports itself absent.
    if (value.is_object()) {
        auto& members = value.get_ref<ordered_json::object_t&>();
        for (auto it = members.begin(); it != members.end();) {
            // erase returns the following member, so the loop advances without skipping one.
            it = pruneAbsent(it->second) ? members.erase(it) : it + 1;
        }
        return members.empty();
    }
    if (value.is_array()) {
        auto& elements = value.get_ref<ordered_json::array_t&>();
        // The predicate prunes each element in place and removes it when the element is left
        // absent.
        std::erase_if(elements, [](ordered_json& element) { return pruneAbsent(element); });
        return elements.empty();
    }
    // Among scalars only null and discarded count as absent; "", false and 0 stay.
    return value.is_null() || value.is_discarded();
}

}  // namespace

std::optional<ordered_json> compact(const ordered_json& value) {
    // Pruning works in place, so a copy keeps the caller's value unchanged.
    ordered_json copy = value;
    if (pruneAbsent(copy)) return std::nullopt;
    return copy;
}

XrayProfile::XrayProfile(std::shared_ptr<const ShareLink> link, bool statsApi)
    : m_link(std::move(link)), m_statsApi(statsApi) {}

// A connection document, so statsApi is true.
QString XrayProfile::fromLink(const QString& link) {
    return XrayProfile(ShareLink::parse(link), true).encode();
}

QString XrayProfile::probeProfile(const QString& link, int port) {
    // statsApi is false, so the API inbound, rule and statistics sections are never added; the
    // inbounds list is then replaced wholesale.
    ordered_json document = XrayProfile(ShareLink::parse(link), false).toJson();
    // Added after pruning on purpose: the empty "settings" object must stay.
    document["inbounds"] = ordered_json::array({{{"tag", "in_probe"},
                                                 {"listen", "127.0.0.1"},
                                                 {"port", port},
                                                 {"protocol", "http"},
                                                 {"settings", ordered_json::object()}}});
    return writeJson(document);
}

namespace {

// The parts of the document that are the same for every link, built once.
struct Fragments {
    ordered_json log = JsonObject(4)
                           .add("access", "")
                           .add("error", "")
                           .add("loglevel", "error")
                           .add("dnsLog", false)
                           .take();
    ordered_json socksInbound =
        JsonObject(6)
            .add("tag", "in_proxy")
            .add("port", XrayProfile::socksPort)
            .add("protocol", "socks")
            .add("listen", "127.0.0.1")
            .add("settings",
                 JsonObject(3).add("auth", "noauth").add("udp", true).add("userLevel", 8).take())
            .add("sniffing", JsonObject(1).add("enabled", false).take())
            .take();
    ordered_json apiInbound = JsonObject(5)
                                  .add("tag", "api")
                                  .add("port", XrayProfile::apiPort)
                                  .add("listen", "127.0.0.1")
                                  .add("protocol", "dokodemo-door")
                                  .add("settings", JsonObject(3)
                                                       .add("address", "127.0.0.1")
                                                       .add("port", XrayProfile::apiPort)
                                                       .add("network", "tcp")
                                                       .take())
                                  .take();
    ordered_json direct =
        JsonObject(3)
            .add("tag", "direct")
            .add("protocol", "freedom")
            .add("streamSettings",
                 JsonObject(1)
                     .add("sockopt", JsonObject(1).add("domainStrategy", "UseIP").take())
                     .take())
            .take();
    ordered_json blackhole =
        JsonObject(2).add("tag", "blackhole").add("protocol", "blackhole").take();
    ordered_json dns =
        JsonObject(1).add("servers", ordered_json::array({"8.8.8.8", "8.8.4.4"})).take();
    ordered_json apiRule = JsonObject(3)
                               .add("type", "field")
                               .add("inboundTag", jsonList("api"))
                               .add("outboundTag", "api")
                               .take();
    ordered_json stats = JsonObject(1).add("enabled", true).take();
    ordered_json api = JsonObject(3)
                           .add("tag", "api")
                           .add("services", jsonList("StatsService"))
                           .add("accepts", jsonList("0.0.0.0"))
                           .take();
    ordered_json policy = JsonObject(2)
                              .add("levels", JsonObject(1)
                                                 .add("0", JsonObject(2)
                                                               .add("statsUserUplink", true)
                                                               .add("statsUserDownlink", true)
                                                               .take())
                                                 .take())
                              .add("system", JsonObject(4)
                                                 .add("statsInboundUplink", true)
                                                 .add("statsInboundDownlink", true)
                                                 .add("statsOutboundUplink", true)
                                                 .add("statsOutboundDownlink", true)
                                                 .take())
                              .take();
};

const Fragments& fragments() {
    // A function-local static, so the fragments are built on first use and shared by every later
    // document.
    static const Fragments instance;
    return instance;
}

// The whole document around a given proxy outbound, pruned.
ordered_json buildDocument(ordered_json proxy, bool statsApi) {
    const Fragments& f = fragments();
    ordered_json inbounds = ordered_json::array();
    inbounds.push_back(f.socksInbound);
    // The API inbound, its routing rule and the stats, api and policy sections are added together
    // under statsApi.
    if (statsApi) inbounds.push_back(f.apiInbound);

    ordered_json outbounds = ordered_json::array();
    outbounds.push_back(std::move(proxy));
    outbounds.push_back(f.direct);
    outbounds.push_back(f.blackhole);

    ordered_json rules = ordered_json::array();
    if (statsApi) rules.push_back(f.apiRule);

    JsonObject document(8);
    document.add("log", f.log)
        .add("inbounds", std::move(inbounds))
        .add("outbounds", std::move(outbounds))
        .add("dns", f.dns)
        .add("routing",
             JsonObject(2).add("domainStrategy", "AsIs").add("rules", std::move(rules)).take());
    if (statsApi) document.add("stats", f.stats).add("api", f.api).add("policy", f.policy);
    ordered_json result = document.take();
    // Without statsApi, "rules" is an empty array, so it is removed and "routing" keeps only
    // "domainStrategy".
    pruneAbsent(result);  // the document itself never ends up empty
    return result;
}

// The encoded document is the same text around the proxy outbound for every link, so encode()
// renders only the outbound and places it into this frame, rendered once per variant from the
// same document a placeholder outbound gives.
struct EncodedFrame {
    std::string head;
    std::string tail;
};

// The proxy outbound is the first element of "outbounds", two levels deep.
constexpr size_t proxyIndent = 4;

EncodedFrame makeFrame(bool statsApi) {
    static constexpr std::string_view marker = "\"\\u0001proxy\"";
    const std::string text = buildDocument(ordered_json("\x01proxy"), statsApi).dump(2);
    const size_t at = text.find(marker);
    // head ends where the outbound would start, already indented; tail runs from just after the
    // placeholder to the end.
    return {text.substr(0, at), text.substr(at + marker.size())};
}

const EncodedFrame& encodedFrame(bool statsApi) {
    // Both variants are rendered on the first call, whichever is asked for.
    static const EncodedFrame withApi = makeFrame(true);
    static const EncodedFrame withoutApi = makeFrame(false);
    return statsApi ? withApi : withoutApi;
}

}  // namespace

ordered_json XrayProfile::toJson() const {
    // Here the outbound is pruned as part of the whole document.
    return buildDocument(m_link->outbound(), m_statsApi);
}

QString XrayProfile::encode() const {
    const EncodedFrame& frame = encodedFrame(m_statsApi);
    ordered_json proxy = m_link->outbound();
    // The frame holds only a placeholder, so the outbound's nulls are pruned here on their own.
    pruneAbsent(proxy);
    // Invalid UTF-8 becomes U+FFFD instead of throwing, and non-ASCII text is kept as UTF-8 rather
    // than escaped.
    const std::string body = proxy.dump(2, ' ', false, ordered_json::error_handler_t::replace);

    std::string text;
    // The extra quarter of the body is an estimate of the indentation spaces added below.
    text.reserve(frame.head.size() + body.size() + body.size() / 4 + frame.tail.size());
    text += frame.head;
    size_t from = 0;
    // Each line after the first gets proxyIndent more spaces, so a member at 2 spaces in the body
    // lands at 6, inside the outbound's brace at depth 4; the first line needs none because head
    // already ends with its indent.
    for (size_t newline = body.find('\n'); newline != std::string::npos;
         newline = body.find('\n', from)) {
        text.append(body, from, newline + 1 - from);
        text.append(proxyIndent, ' ');
        from = newline + 1;
    }
    // The text after the last newline, the closing brace, gets no added indent after it, because
    // tail continues the line.
    text.append(body, from, std::string::npos);
    text += frame.tail;
    // The size is passed explicitly, so the whole buffer is converted.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

}  // namespace kestova
