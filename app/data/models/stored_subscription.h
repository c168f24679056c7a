#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

namespace kestova {

enum class SubscriptionSource { manual, subscription };
QString toJsonName(SubscriptionSource source);  // "manual" / "subscription"

// A stored document that cannot be read; the message names what is wrong.
class SubscriptionFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one server catalog: share links in catalog order, validity, traffic and node names.
class StoredSubscription {
public:
    using Nodes = QHash<QString, QString>;  // canonical link → node name

    StoredSubscription(QStringList servers, QDateTime expiresAt, SubscriptionSource source,
                       std::optional<QString> sourceUrl = std::nullopt,
                       std::optional<qint64> trafficLimitBytes = std::nullopt,
                       std::optional<qint64> trafficUsedBytes = std::nullopt,
                       Nodes serverNodes = {});

    const QStringList& servers() const { return m_servers; }
    const QDateTime& expiresAt() const { return m_expiresAt; }  // UTC
    SubscriptionSource source() const { return m_source; }
    const std::optional<QString>& sourceUrl() const { return m_sourceUrl; }
    std::optional<qint64> trafficLimitBytes() const { return m_trafficLimitBytes; }
    std::optional<qint64> trafficUsedBytes() const { return m_trafficUsedBytes; }
    const Nodes& serverNodes() const { return m_serverNodes; }
    bool hasSourceUrl() const { return m_sourceUrl && !m_sourceUrl->isEmpty(); }

    // An expiry exactly now counts as expired.
    bool isExpired(const QDateTime& nowUtc = QDateTime::currentDateTimeUtc()) const {
        return m_expiresAt <= nowUtc;
    }
    StoredSubscription withServers(QStringList servers,
                                   std::optional<Nodes> serverNodes = std::nullopt) const;
    StoredSubscription withExpiresAt(QDateTime expiresAt) const;

    nlohmann::ordered_json toJson() const;
    // Throws SubscriptionFormatError with the reason.
    static StoredSubscription fromJson(const nlohmann::json& document);

    // A non-negative byte count from a JSON integer, number or decimal text; absent otherwise.
    static std::optional<qint64> parseOptionalBytes(const nlohmann::json& value);

    bool operator==(const StoredSubscription&) const = default;

private:
    QStringList m_servers;
    QDateTime m_expiresAt;
    SubscriptionSource m_source;
    std::optional<QString> m_sourceUrl;
    std::optional<qint64> m_trafficLimitBytes;
    std::optional<qint64> m_trafficUsedBytes;
    Nodes m_serverNodes;
};

// ISO 8601 text with milliseconds and "Z", e.g. 2026-01-31T00:00:00.000Z.
QString utcIsoTimestamp(const QDateTime& time);
// The time in UTC, moved into years 1 to 9999 (the range the stored form can hold).
QDateTime clampToStorableRange(const QDateTime& time);
// An ISO 8601 date or date-time in UTC (no zone designator means local time); invalid when the
// text is not one.
QDateTime parseIsoDateTime(const QString& text);

// Whether a catalog keeps this text: a vless, vmess, trojan or shadowsocks link.
bool isSupportedServerLink(const QString& text);

}  // namespace kestova
