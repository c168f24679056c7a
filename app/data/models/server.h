#pragma once

#include <QHashFunctions>
#include <QString>

#include <functional>
#include <optional>

namespace kestova {

// One entry of the server catalog as the rest of the client sees it. Immutable; equality and
// hashing use the identity `id` alone.
class Server {
public:
    // The category of servers whose remark names none. Stored as this fixed text; screens show
    // it under the localized label "regularServers".
    static const QString regularCategory;

    Server() = default;  // an empty entry, for containers that need one
    Server(QString id, std::optional<QString> node, QString countryCode, QString name,
           QString category, QString host, QString configUrl);

    // kind name "|" lower-cased host "|" port, and "|" node when the server has one.
    const QString& id() const { return m_id; }
    // The subscription's node name for this link, trimmed and lower-cased.
    const std::optional<QString>& node() const { return m_node; }
    const QString& countryCode() const { return m_countryCode; }  // two characters or ""
    const QString& name() const { return m_name; }
    const QString& category() const { return m_category; }
    const QString& host() const { return m_host; }            // as written
    const QString& configUrl() const { return m_configUrl; }  // the canonical link

    bool isRegular() const { return m_category == regularCategory; }

    friend bool operator==(const Server& a, const Server& b) { return a.m_id == b.m_id; }

private:
    QString m_id;
    std::optional<QString> m_node;
    QString m_countryCode;
    QString m_name;
    QString m_category;
    QString m_host;
    QString m_configUrl;
};

inline size_t qHash(const Server& server, size_t seed = 0) noexcept {
    return qHash(server.id(), seed);
}

}  // namespace kestova

template <>
struct std::hash<kestova::Server> {
    size_t operator()(const kestova::Server& server) const noexcept { return qHash(server.id()); }
};
