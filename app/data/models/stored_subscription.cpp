/*
 * Reads and writes a stored subscription as JSON. fromJson checks the required members, keeps only
 * supported server links and non-blank node names, and accepts expiry dates in several ISO forms
 * and byte counts as integers, floats or decimal text. toJson writes the expiry in UTC with
 * milliseconds and the node map in sorted key order. The constructor and withExpiresAt both pass
 * the expiry through clampToStorableRange, so every stored date can be written with a four-digit
 * year and read back. The with* methods return changed copies and leave the original as it is.
 */
#include "data/models/stored_subscription.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

#include "data/config_link.h"

namespace kestova {

namespace {
QString text(const nlohmann::json& value) {
    // Throws nlohmann's type_error on a value that is not a string, so callers check is_string
    // first.
    return QString::fromStdString(value.get<std::string>());
}
}  // namespace

QString toJsonName(SubscriptionSource source) {
    // fromJson maps any text other than "subscription" back to manual, so an unknown source is
    // read as manual.
    return source == SubscriptionSource::subscription ? QStringLiteral("subscription")
                                                      : QStringLiteral("manual");
}

QDateTime clampToStorableRange(const QDateTime& time) {
    // The stored text has a four-digit year: a "never expires" date near the end of year 9999
    // given with a western offset, or one near year 1 with an eastern one, lands outside it in
    // UTC and would be written in a form that no reader takes back.
    static const QDateTime first(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    static const QDateTime last(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);
    // An invalid time is returned unchanged, so it stays invalid instead of becoming a boundary
    // date.
    if (!time.isValid()) return time;
    const QDateTime utc = time.toUTC();
    if (utc < first) return first;
    if (utc > last) return last;
    // A time inside the range still comes back converted to UTC.
    return utc;
}

QString utcIsoTimestamp(const QDateTime& time) {
    // QDateTime keeps milliseconds only, so the optional microsecond digits never appear.
    return clampToStorableRange(time).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

QDateTime parseIsoDateTime(const QString& input) {
    const QString trimmed = input.trimmed();
    // A date alone, or a date and time with "T" or a blank between them, optional fraction of
    // any length and an optional "Z" or offset.
    static const QRegularExpression pattern(
        QStringLiteral(
            R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?\s*(Z|[+-]\d{2}(?::?\d{2})?)?)?$)"),
        QRegularExpression::CaseInsensitiveOption);
    // Example: "2025-03-01 10:20:30,5+03" matches with fraction "5" and zone "+03".
    const QRegularExpressionMatch m = pattern.match(trimmed);
    if (!m.hasMatch()) return {};
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid()) return {};
    int ms = 0;
    // The fraction is padded and cut to three digits: "5" becomes 500 ms and "1234567" becomes
    // 123; further digits are dropped, not rounded.
    if (!m.captured(7).isEmpty()) ms = (m.captured(7) + QStringLiteral("00")).left(3).toInt();
    // Missing hour, minute or second captures read as 0, so a date alone means midnight; QTime
    // rejects an hour of 24 or a second of 60.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
    if (!time.isValid()) return {};
    const QString zone = m.captured(8);
    // Without a zone the text is read as local time.
    if (zone.isEmpty()) return QDateTime(date, time, Qt::LocalTime).toUTC();
    if (zone.compare(QStringLiteral("Z"), Qt::CaseInsensitive) == 0)
        return QDateTime(date, time, Qt::UTC);
    QString digits = zone.mid(1);
    digits.remove(u':');
    const int hours = digits.left(2).toInt();
    const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
    // Example: "+0530" or "+05:30" give 5*3600 + 30*60 = 19800 seconds, and "-03" gives -10800.
    const int offset = (zone.startsWith(u'-') ? -1 : 1) * (hours * 3600 + minutes * 60);
    return QDateTime(date, time, Qt::OffsetFromUTC, offset).toUTC();
}

bool isSupportedServerLink(const QString& link) {
    return LinkScheme::detect(link).isServerKind();
}

StoredSubscription::StoredSubscription(QStringList servers, QDateTime expiresAt,
                                       SubscriptionSource source, std::optional<QString> sourceUrl,
                                       std::optional<qint64> trafficLimitBytes,
                                       std::optional<qint64> trafficUsedBytes, Nodes serverNodes)
    : m_servers(std::move(servers)),
      m_expiresAt(clampToStorableRange(expiresAt)),
      m_source(source),
      m_sourceUrl(std::move(sourceUrl)),
      m_trafficLimitBytes(trafficLimitBytes),
      m_trafficUsedBytes(trafficUsedBytes),
      m_serverNodes(std::move(serverNodes)) {}

StoredSubscription StoredSubscription::withServers(QStringList servers,
                                                   std::optional<Nodes> serverNodes) const {
    StoredSubscription copy = *this;
    copy.m_servers = std::move(servers);
    if (serverNodes) copy.m_serverNodes = std::move(*serverNodes);
    return copy;
}

StoredSubscription StoredSubscription::withExpiresAt(QDateTime expiresAt) const {
    StoredSubscription copy = *this;
    copy.m_expiresAt = clampToStorableRange(expiresAt);
    return copy;
}

std::optional<qint64> StoredSubscription::parseOptionalBytes(const nlohmann::json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto v = value.get<std::uint64_t>();
            // An unsigned count above the qint64 maximum cannot be held and counts as absent.
            if (v > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
                return std::nullopt;
            return static_cast<qint64>(v);
        }
        const auto v = value.get<std::int64_t>();
        // A negative count is absent, not an error.
        return v >= 0 ? std::optional<qint64>(v) : std::nullopt;
    }
    if (value.is_number_float()) {
        const double v = std::trunc(value.get<double>());
        // Out-of-range and non-finite numbers carry no usable count.
        if (!(v >= 0) || v >= 9.2e18) return std::nullopt;
        return static_cast<qint64>(v);
    }
    if (value.is_string()) {
        // A decimal integer with an optional sign, after trimming; nothing else.
        bool ok = false;
        // Base 10 only, so "0x10", "1e3" or "12 MB" fail and give nullopt.
        const qint64 v = text(value).trimmed().toLongLong(&ok, 10);
        if (ok && v >= 0) return v;
    }
    return std::nullopt;
}

nlohmann::ordered_json StoredSubscription::toJson() const {
    nlohmann::ordered_json doc;
    doc["expires_at"] = utcIsoTimestamp(m_expiresAt).toStdString();
    doc["source"] = toJsonName(m_source).toStdString();
    doc["source_url"] = m_sourceUrl ? nlohmann::ordered_json(m_sourceUrl->toStdString()) : nullptr;
    nlohmann::ordered_json servers = nlohmann::ordered_json::array();
    for (const QString& link : m_servers) servers.push_back(link.toStdString());
    doc["servers"] = std::move(servers);
    doc["traffic_limit_bytes"] =
        m_trafficLimitBytes ? nlohmann::ordered_json(*m_trafficLimitBytes) : nullptr;
    doc["traffic_used_bytes"] =
        m_trafficUsedBytes ? nlohmann::ordered_json(*m_trafficUsedBytes) : nullptr;
    // Members in key order, so equal catalogs are written as equal text. The keys are unique, so
    // they are appended directly: ordered_json's own insertion searches linearly for each key.
    QStringList keys = m_serverNodes.keys();
    // Node names are written as stored; fromJson has already trimmed them and left out blank ones.
    keys.sort();
    nlohmann::ordered_json nodes = nlohmann::ordered_json::object();
    using Members = std::vector<std::pair<const std::string, nlohmann::ordered_json>>;
    // The cast relies on ordered_json's object type being built on a std::vector of key-value
    // pairs.
    auto& members = static_cast<Members&>(nodes.get_ref<nlohmann::ordered_json::object_t&>());
    members.reserve(static_cast<size_t>(keys.size()));
    for (const QString& key : keys)
        members.emplace_back(key.toStdString(), m_serverNodes.value(key).toStdString());
    doc["server_nodes"] = std::move(nodes);
    return doc;
}

StoredSubscription StoredSubscription::fromJson(const nlohmann::json& doc) {
    if (!doc.is_object()) throw SubscriptionFormatError("Subscription root must be an object");
    const auto member = [&doc](const char* key) -> const nlohmann::json& {
        static const nlohmann::json missing;
        const auto it = doc.find(key);
        // An absent key yields a shared null, so the type checks below treat absent and null
        // members alike.
        return it == doc.end() ? missing : *it;
    };
    const nlohmann::json& serverList = member("servers");
    if (!serverList.is_array())
        throw SubscriptionFormatError("Subscription servers must be a list");
    QStringList servers;
    for (const auto& entry : serverList) {
        // Entries that are not strings, and links of unsupported kinds, are dropped silently; only
        // a servers member that is not a list throws.
        if (!entry.is_string()) continue;
        const QString link = text(entry);
        if (isSupportedServerLink(link)) servers.append(link);
    }
    const nlohmann::json& expires = member("expires_at");
    if (!expires.is_string())
        throw SubscriptionFormatError("Subscription expires_at must be a string");
    const QDateTime expiresAt = parseIsoDateTime(text(expires));
    if (!expiresAt.isValid())
        throw SubscriptionFormatError("Subscription expires_at is not a date");
    const nlohmann::json& source = member("source");
    if (!source.is_string()) throw SubscriptionFormatError("Subscription source must be a string");
    const SubscriptionSource kind = text(source) == QStringLiteral("subscription")
                                        ? SubscriptionSource::subscription
                                        : SubscriptionSource::manual;
    std::optional<QString> sourceUrl;
    const nlohmann::json& url = member("source_url");
    // An empty or non-string URL is treated as absent.
    if (url.is_string() && !url.get<std::string>().empty()) sourceUrl = text(url);
    Nodes nodes;
    const nlohmann::json& nodeMap = member("server_nodes");
    if (nodeMap.is_object()) {
        for (auto it = nodeMap.begin(); it != nodeMap.end(); ++it) {
            if (!it.value().is_string()) continue;
            const QString name = text(it.value()).trimmed();
            // Keys are stored as written, not canonicalized, and a later lookup must use the
            // canonical link text.
            if (!name.isEmpty()) nodes.insert(QString::fromStdString(it.key()), name);
        }
    }
    // Traffic counts that cannot be read become nullopt instead of throwing, and the expiry is
    // clamped again by the constructor.
    return StoredSubscription(std::move(servers), expiresAt, kind, std::move(sourceUrl),
                              parseOptionalBytes(member("traffic_limit_bytes")),
                              parseOptionalBytes(member("traffic_used_bytes")), std::move(nodes));
}

}  // namespace kestova
