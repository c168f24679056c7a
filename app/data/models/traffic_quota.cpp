/*
 * Builds a TrafficQuota from a subscription's byte counts and derives the remaining bytes, the
 * used share, two warning states and GiB labels from it. fromSubscription feeds fromBytes, which
 * picks the kind. Every other method reads only that kind and the two counts.
 */
#include "data/models/traffic_quota.h"

#include <algorithm>
#include <cmath>

namespace kestova {

TrafficQuota TrafficQuota::fromBytes(std::optional<qint64> limit, std::optional<qint64> used) {
    if (!limit) return unknown();
    // A missing or negative used count becomes 0.
    const qint64 usedCount = used && *used >= 0 ? *used : 0;
    // A limit of exactly 0 means no cap; the used count is still kept for its label.
    if (*limit == 0) return {TrafficQuotaKind::unlimited, usedCount, 0};
    if (*limit > 0) return {TrafficQuotaKind::limited, usedCount, *limit};
    // A negative limit never comes out of the subscription parser; treat it as no information.
    return unknown();
}

qint64 TrafficQuota::remainingBytes() const {
    if (m_kind != TrafficQuotaKind::limited) return 0;
    // Clamped at 0, so usage past the limit reads as nothing left: 12 GiB used of 10 gives 0, not
    // a negative count.
    return std::max<qint64>(0, m_limitBytes - m_usedBytes);
}

double TrafficQuota::usedFraction() const {
    switch (m_kind) {
        case TrafficQuotaKind::unlimited:
            return 1.0;
        case TrafficQuotaKind::unknown:
            return 0.0;
        case TrafficQuotaKind::limited:
            break;
    }
    const double fraction = static_cast<double>(m_usedBytes) / static_cast<double>(m_limitBytes);
    // A limited quota made directly with a zero limit gives 0/0; that case reads as nothing used.
    if (std::isnan(fraction)) return 0.0;
    return std::clamp(fraction, 0.0, 1.0);
}

bool TrafficQuota::isExhausted() const {
    return m_kind == TrafficQuotaKind::limited && remainingBytes() < exhaustedBelowBytes;
}

bool TrafficQuota::isRunningLow() const {
    const qint64 remaining = remainingBytes();
    // Both checks share the exhaustedBelowBytes boundary, so at most one is true. With 0.5 GiB
    // left the quota is running low; with 1 MiB left it is exhausted.
    return m_kind == TrafficQuotaKind::limited && remaining >= exhaustedBelowBytes &&
           remaining < bytesPerGiB;
}

QString TrafficQuota::formatGiB(qint64 bytes) {
    // 1610612736 bytes / bytesPerGiB = 1.5, which prints as "1.50 GiB".
    const double gib =
        bytes <= 0 ? 0.0 : static_cast<double>(bytes) / static_cast<double>(bytesPerGiB);
    return QString::number(gib, 'f', 2) + QStringLiteral(" GiB");
}

}  // namespace kestova

#include "data/models/stored_subscription.h"

namespace kestova {

TrafficQuota TrafficQuota::fromSubscription(const std::optional<StoredSubscription>& subscription) {
    if (!subscription) return unknown();
    return fromBytes(subscription->trafficLimitBytes(), subscription->trafficUsedBytes());
}

}  // namespace kestova
