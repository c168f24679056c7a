/*
 * Holds a subscription's traffic quota as a value: a kind saying whether the limit is unknown,
 * capped or absent, plus the used and limit byte counts. The factories in the .cpp pick the kind.
 * The derived figures and labels are computed from these three fields on each call.
 */
#pragma once

#include <QString>

#include <optional>

namespace kestova {

class StoredSubscription;

enum class TrafficQuotaKind { unknown, limited, unlimited };

// The subscription's traffic quota as the home screen shows it.
class TrafficQuota {
public:
    static constexpr qint64 bytesPerGiB = 1073741824;
    static constexpr qint64 exhaustedBelowBytes = 5368709;  // 0.005 GiB

    TrafficQuota() = default;
    TrafficQuota(TrafficQuotaKind kind, qint64 usedBytes, qint64 limitBytes)
        : m_kind(kind), m_usedBytes(usedBytes), m_limitBytes(limitBytes) {}

    // A default-made quota: kind unknown and both counts 0. Under operator== it therefore equals
    // every unknown result of fromBytes.
    static TrafficQuota unknown() { return {}; }
    static TrafficQuota fromBytes(std::optional<qint64> limit, std::optional<qint64> used);
    static TrafficQuota fromSubscription(const std::optional<StoredSubscription>& subscription);

    TrafficQuotaKind kind() const { return m_kind; }
    qint64 usedBytes() const { return m_usedBytes; }
    qint64 limitBytes() const { return m_limitBytes; }

    qint64 remainingBytes() const;
    QString usedLabel() const { return formatGiB(m_usedBytes); }
    QString limitLabel() const { return formatGiB(m_limitBytes); }
    QString remainingLabel() const { return formatGiB(remainingBytes()); }
    double usedFraction() const;
    bool isRunningLow() const;
    bool isExhausted() const;

    // "1.50 GiB": bytes in GiB with two decimals; 0 for a count of zero or less.
    static QString formatGiB(qint64 bytes);

    // Compares the kind and both counts, so two unlimited quotas with different used counts are
    // unequal.
    bool operator==(const TrafficQuota&) const = default;

private:
    TrafficQuotaKind m_kind = TrafficQuotaKind::unknown;
    qint64 m_usedBytes = 0;
    qint64 m_limitBytes = 0;
};

}  // namespace kestova
