#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <memory>

#include "links/stream_builder.h"

namespace kestova {

// A proxy share link (vless, vmess, trojan, ss, socks) parsed for the xray core: it knows the
// server, its credentials and its stream settings, and renders the core's "proxy" outbound.
// Immutable once parsed.
class ShareLink {
public:
    virtual ~ShareLink() = default;

    // Picks the link type by its scheme and parses it. Throws FormatError; dropped or ignored
    // parameters are reported through linkLog() instead.
    static std::shared_ptr<const ShareLink> parse(const QString& text);

    // The "proxy" outbound: "tag", "protocol", "settings", "streamSettings", "mux". Absent values
    // are JSON null; compact() removes them.
    nlohmann::ordered_json outbound() const;

    // The address the link points at: the URI host, or the vmess "add" field ("" when missing).
    QString serverHost() const { return m_serverHost; }

    const QString& text() const { return m_text; }
    const StreamBuilder& stream() const { return m_stream; }

protected:
    struct ProtocolPart {
        const char* protocol;
        nlohmann::ordered_json settings;
    };

    explicit ShareLink(QString text) : m_text(std::move(text)) {}
    virtual ProtocolPart protocolPart() const = 0;

    QString m_text;
    QString m_serverHost;
    StreamBuilder m_stream;
};

}  // namespace kestova
