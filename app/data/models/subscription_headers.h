#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace kestova {

// What subscription services put into their answer's headers (names compared without case):
// - "subscription-userinfo": "upload=…; download=…; total=…; expire=…" in bytes and Unix
//   seconds; a total of 0 or none means unlimited, an expiry of 0 or none means no end;
// - "profile-update-interval": hours between refreshes, kept within 1 hour … 7 days;
// - "profile-title" (plain or "base64:…"), else the file name of "content-disposition";
// - "support-url", else "profile-web-page-url": a page for topping up, only when https.
// Malformed values are ignored one by one and named in `ignored`; nothing here fails.
struct SubscriptionHeaders {
    using Fields = QList<std::pair<QByteArray, QByteArray>>;

    static constexpr int minUpdateIntervalHours = 1;
    static constexpr int maxUpdateIntervalHours = 7 * 24;

    std::optional<qint64> uploadBytes;
    std::optional<qint64> downloadBytes;
    std::optional<qint64> totalBytes;
    std::optional<qint64> expireSeconds;
    bool hasUserInfo = false;  // at least one item of "subscription-userinfo" was read
    std::optional<int> updateIntervalHours;
    std::optional<QString> title;
    std::optional<QString> supportUrl;
    // What was ignored, as "<header>" or "<header> <item>"; never the values themselves.
    QStringList ignored;

    static SubscriptionHeaders read(const Fields& fields);

    // Upload plus download; absent without either.
    std::optional<qint64> usedBytes() const;
    // The quota: the total, 0 (unlimited) when the header gave none; absent without the header.
    std::optional<qint64> limitBytes() const;
    // The end of validity; absent when the header gives none (or 0).
    std::optional<QDateTime> expiresAt() const;
};

}  // namespace kestova
