#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace kestova {

// Bounds on what a fetched body may hold. A body beyond them is refused whole: parsing it would
// cost memory out of all proportion to its size.
struct SubscriptionBodyLimits {
    int maxDepth = 64;              // nesting of JSON arrays and objects
    qsizetype maxServers = 100000;  // entries of "servers", or links of a list
};

// A subscription service's answer body, read without building a tree of it. Two kinds are read:
// - the vendor document, a JSON object with "expires_at", "servers" and optional "server_nodes"
//   and traffic members (whatever content type it came with);
// - a list of share links, one per line, as plain text or base64 of it (standard or URL-safe
//   alphabet, padded or not, line breaks allowed). Blank lines and lines starting with "#" or
//   "//" are skipped; each other line must look like a link ("scheme://…"). Links of kinds the
//   catalog keeps are the entries; links of other kinds are only counted.
// Anything else is `invalid`. Reading logs nothing, so it may run off the UI thread.
class SubscriptionBody {
public:
    enum class Kind { invalid, vendor, list };
    // Why a body is invalid, for the log (never the body's own text).
    enum class Refusal { none, unreadable, tooDeep, tooManyServers };

    static SubscriptionBody read(const QByteArray& body, const SubscriptionBodyLimits& limits = {});

    Kind kind() const { return m_kind; }
    Refusal refusal() const { return m_refusal; }
    bool isValid() const { return m_kind != Kind::invalid; }

    // The entries in order: for the vendor document every member of "servers" (absent for a
    // member that is not a string); for a list the links of the kept kinds.
    const QList<std::optional<QString>>& entries() const { return m_entries; }
    // Vendor document: "server_nodes" by position (absent where not a string).
    const QList<std::optional<QString>>& nodeNames() const { return m_nodeNames; }
    // Vendor document: the validity; invalid for a list.
    const QDateTime& expiresAt() const { return m_expiresAt; }
    // Vendor document: the traffic members through StoredSubscription::parseOptionalBytes.
    std::optional<qint64> trafficLimitBytes() const { return m_trafficLimit; }
    std::optional<qint64> trafficUsedBytes() const { return m_trafficUsed; }
    // List: links of kinds the catalog does not keep (hysteria2, tuic, socks, …).
    qsizetype unsupportedLinks() const { return m_unsupportedLinks; }

private:
    friend class VendorDocumentReader;
    void readList(const QByteArray& body, const SubscriptionBodyLimits& limits);
    bool readListText(QStringView text, const SubscriptionBodyLimits& limits);

    Kind m_kind = Kind::invalid;
    Refusal m_refusal = Refusal::none;
    QList<std::optional<QString>> m_entries;
    QList<std::optional<QString>> m_nodeNames;
    QDateTime m_expiresAt;
    std::optional<qint64> m_trafficLimit;
    std::optional<qint64> m_trafficUsed;
    qsizetype m_unsupportedLinks = 0;
};

QString toString(SubscriptionBody::Refusal refusal);

}  // namespace kestova
