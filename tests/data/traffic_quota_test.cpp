/*
 * Checks how TrafficQuota derives its kind, remaining label, used fraction and running-low and
 * exhausted flags from an optional byte limit and an optional used count. A parameterised table
 * drives most of it: each row goes through fromBytes, and every derived value is compared with the
 * row. A separate test covers the GiB formatter, the used and limit labels, and equality of the
 * unknown quota.
 */
#include <gtest/gtest.h>

#include "data/models/traffic_quota.h"

namespace kestova {
namespace {

// Rows are written in whole GiB using the model's own constant, so the table follows any change to
// it.
constexpr qint64 GiB = TrafficQuota::bytesPerGiB;

struct QuotaCase {
    const char* name;
    std::optional<qint64> limit;
    std::optional<qint64> used;
    TrafficQuotaKind kind;
    const char* remaining;
    double fraction;
    bool low;
    bool exhausted;
};
// Names each parameterised run after its row in gtest output instead of printing a byte dump of
// the struct.
void PrintTo(const QuotaCase& c, std::ostream* os) {
    *os << c.name;
}

class QuotaTable : public ::testing::TestWithParam<QuotaCase> {};

TEST_P(QuotaTable, DerivedValues) {
    const auto& c = GetParam();
    const TrafficQuota quota = TrafficQuota::fromBytes(c.limit, c.used);
    EXPECT_EQ(quota.kind(), c.kind);
    EXPECT_EQ(quota.remainingLabel(), QString::fromLatin1(c.remaining));
    EXPECT_DOUBLE_EQ(quota.usedFraction(), c.fraction);
    EXPECT_EQ(quota.isRunningLow(), c.low);
    EXPECT_EQ(quota.isExhausted(), c.exhausted);
}

// A zero limit reads as unlimited with fraction 1.0 whatever the use. An absent limit reads as
// unknown with fraction 0.0. Use one byte past the limit is exhausted. A negative or absent use
// counts as zero. In the edge row, 5368709 bytes is just under 0.005 GiB, so the remaining label
// rounds to 0.00 GiB while the row expects running low but not exhausted.
INSTANTIATE_TEST_SUITE_P(
    Traffic, QuotaTable,
    ::testing::Values(QuotaCase{"unlimited_with_use", 0, 123, TrafficQuotaKind::unlimited,
                                "0.00 GiB", 1.0, false, false},
                      QuotaCase{"unlimited_zero", 0, 0, TrafficQuotaKind::unlimited, "0.00 GiB",
                                1.0, false, false},
                      QuotaCase{"unknown", std::nullopt, 5, TrafficQuotaKind::unknown, "0.00 GiB",
                                0.0, false, false},
                      QuotaCase{"over_limit", 10 * GiB, 10 * GiB + 1, TrafficQuotaKind::limited,
                                "0.00 GiB", 1.0, false, true},
                      QuotaCase{"remaining_at_exhaustion_edge", 10 * GiB, 10 * GiB - 5368709,
                                TrafficQuotaKind::limited, "0.00 GiB",
                                (10.0 * GiB - 5368709) / (10.0 * GiB), true, false},
                      QuotaCase{"remaining_exactly_one_gib", 10 * GiB, 9 * GiB,
                                TrafficQuotaKind::limited, "1.00 GiB", 0.9, false, false},
                      QuotaCase{"negative_used_is_zero", 2 * GiB, -7, TrafficQuotaKind::limited,
                                "2.00 GiB", 0.0, false, false},
                      QuotaCase{"used_absent", 3 * GiB, std::nullopt, TrafficQuotaKind::limited,
                                "3.00 GiB", 0.0, false, false}));

TEST(TrafficQuota, FormatsGiBWithTwoDecimals) {
    // A negative byte count formats as 0.00 GiB, the same as zero, rather than showing a sign.
    EXPECT_EQ(TrafficQuota::formatGiB(1610612736), QStringLiteral("1.50 GiB"));
    EXPECT_EQ(TrafficQuota::formatGiB(0), QStringLiteral("0.00 GiB"));
    EXPECT_EQ(TrafficQuota::formatGiB(-1), QStringLiteral("0.00 GiB"));
    const TrafficQuota quota = TrafficQuota::fromBytes(2 * GiB, GiB / 2);
    EXPECT_EQ(quota.usedLabel(), QStringLiteral("0.50 GiB"));
    EXPECT_EQ(quota.limitLabel(), QStringLiteral("2.00 GiB"));
    // unknown() must equal a quota built directly with the unknown kind and zero limit and use,
    // which relies on TrafficQuota's equality operator.
    EXPECT_EQ(TrafficQuota::unknown(), TrafficQuota(TrafficQuotaKind::unknown, 0, 0));
}

}  // namespace
}  // namespace kestova
