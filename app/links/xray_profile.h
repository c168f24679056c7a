#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

#include "links/share_link.h"

namespace kestova {

// Pruning of "absent" values. The links subsystem writes an absent value as JSON null; compact
// drops null members and elements and every object or list left without any (recursively, so
// a container emptied by the pruning goes too). Empty texts, false and 0 stay. Returns nullopt
// when the value itself is absent (null, or an object or list left empty). The input is not
// changed.
std::optional<nlohmann::ordered_json> compact(const nlohmann::ordered_json& value);

// The xray core's configuration document for one share link: the local SOCKS entry point, the
// link's proxy outbound, the fixed direct and blackhole outbounds, DNS, routing and (for a
// connection) the statistics API.
class XrayProfile {
public:
    static constexpr int socksPort = 10808;
    static constexpr int apiPort = 10085;

    XrayProfile(std::shared_ptr<const ShareLink> link, bool statsApi);

    // Parses the link (FormatError passes through) and encodes its connection document.
    static QString fromLink(const QString& link);
    // The probe variant: no statistics API, one HTTP inbound "in_probe" on the given port
    // instead of the SOCKS one, as compact JSON. FormatError passes through.
    static QString probeProfile(const QString& link, int port);

    // The document, already compacted.
    nlohmann::ordered_json toJson() const;
    // toJson() indented by two spaces, ": " between key and value, UTF-8 text.
    QString encode() const;

    const ShareLink& link() const { return *m_link; }
    bool statsApi() const { return m_statsApi; }

private:
    std::shared_ptr<const ShareLink> m_link;
    bool m_statsApi;
};

}  // namespace kestova
