#include "links/xray_profile.h"

namespace kestova {

using nlohmann::ordered_json;

std::optional<ordered_json> compact(const ordered_json& value) {
    if (value.is_object()) {
        ordered_json out = ordered_json::object();
        for (const auto& [key, member] : value.items()) {
            if (auto kept = compact(member)) out[key] = std::move(*kept);
        }
        if (out.empty()) return std::nullopt;
        return out;
    }
    if (value.is_array()) {
        ordered_json out = ordered_json::array();
        for (const auto& element : value) {
            if (auto kept = compact(element)) out.push_back(std::move(*kept));
        }
        if (out.empty()) return std::nullopt;
        return out;
    }
    if (value.is_null() || value.is_discarded()) return std::nullopt;
    return value;
}

XrayProfile::XrayProfile(std::shared_ptr<const ShareLink> link, bool statsApi)
    : m_link(std::move(link)), m_statsApi(statsApi) {}

QString XrayProfile::fromLink(const QString& link) {
    return XrayProfile(ShareLink::parse(link), true).encode();
}

QString XrayProfile::probeProfile(const QString& link, int port) {
    ordered_json document = XrayProfile(ShareLink::parse(link), false).toJson();
    // Added after pruning on purpose: the empty "settings" object must stay.
    document["inbounds"] = ordered_json::array({{{"tag", "in_probe"},
                                                 {"listen", "127.0.0.1"},
                                                 {"port", port},
                                                 {"protocol", "http"},
                                                 {"settings", ordered_json::object()}}});
    return QString::fromStdString(
        document.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
}

ordered_json XrayProfile::toJson() const {
    ordered_json inbounds = ordered_json::array();
    inbounds.push_back({{"tag", "in_proxy"},
                        {"port", socksPort},
                        {"protocol", "socks"},
                        {"listen", "127.0.0.1"},
                        {"settings", {{"auth", "noauth"}, {"udp", true}, {"userLevel", 8}}},
                        {"sniffing", {{"enabled", false}}}});
    if (m_statsApi) {
        inbounds.push_back(
            {{"tag", "api"},
             {"port", apiPort},
             {"listen", "127.0.0.1"},
             {"protocol", "dokodemo-door"},
             {"settings", {{"address", "127.0.0.1"}, {"port", apiPort}, {"network", "tcp"}}}});
    }

    ordered_json outbounds = ordered_json::array();
    outbounds.push_back(m_link->outbound());
    outbounds.push_back({{"tag", "direct"},
                         {"protocol", "freedom"},
                         {"streamSettings", {{"sockopt", {{"domainStrategy", "UseIP"}}}}}});
    outbounds.push_back({{"tag", "blackhole"}, {"protocol", "blackhole"}});

    ordered_json rules = ordered_json::array();
    if (m_statsApi) {
        rules.push_back({{"type", "field"},
                         {"inboundTag", ordered_json::array({"api"})},
                         {"outboundTag", "api"}});
    }

    ordered_json document = {
        {"log", {{"access", ""}, {"error", ""}, {"loglevel", "error"}, {"dnsLog", false}}},
        {"inbounds", std::move(inbounds)},
        {"outbounds", std::move(outbounds)},
        {"dns", {{"servers", ordered_json::array({"8.8.8.8", "8.8.4.4"})}}},
        {"routing", {{"domainStrategy", "AsIs"}, {"rules", std::move(rules)}}}};
    if (m_statsApi) {
        document["stats"] = {{"enabled", true}};
        document["api"] = {{"tag", "api"},
                           {"services", ordered_json::array({"StatsService"})},
                           {"accepts", ordered_json::array({"0.0.0.0"})}};
        document["policy"] = {
            {"levels", {{"0", {{"statsUserUplink", true}, {"statsUserDownlink", true}}}}},
            {"system",
             {{"statsInboundUplink", true},
              {"statsInboundDownlink", true},
              {"statsOutboundUplink", true},
              {"statsOutboundDownlink", true}}}};
    }
    return compact(document).value_or(ordered_json::object());
}

QString XrayProfile::encode() const {
    return QString::fromStdString(
        toJson().dump(2, ' ', false, ordered_json::error_handler_t::replace));
}

}  // namespace kestova
