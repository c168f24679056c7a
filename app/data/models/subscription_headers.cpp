/*
 * Reads a subscription service's response headers into SubscriptionHeaders without ever failing.
 * read() trims and lower-cases each name, keeps the first of each known header, and passes its
 * value to a small parser; anything unusable is recorded by name in `ignored`. Titles and URLs go
 * through helpers that decode UTF-8 with a Latin-1 fallback and flatten text to one bounded line.
 * The fallbacks are applied after the loop, so "content-disposition" and "profile-web-page-url"
 * only fill fields their preferred headers left empty. The accessors then derive used bytes, the
 * quota and the expiry from the stored fields.
 */
#include "data/models/subscription_headers.h"

#include <QSet>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace kestova {

namespace {

// The last second the stored catalog can hold (9999-12-31T23:59:59Z).
constexpr qint64 lastStorableSecond = 253402300799;
// Titles are for the log: one short line.
constexpr qsizetype maxTitleLength = 200;

// A decimal count without sign that fits in 64 bits.
std::optional<qint64> count(QByteArrayView text) {
    text = text.trimmed();
    // A qint64 has at most 19 digits, and the overflow check before each step catches larger
    // 19-digit values: "9223372036854775807" is accepted, while "9223372036854775808" fails at its
    // last digit. A sign such as "+" or "-" fails the digit test.
    if (text.isEmpty() || text.size() > 19) return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const qint64 digit = c - '0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

QString decodeText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    // Bytes that are not UTF-8 are read as Latin-1, which accepts any byte, so a value always
    // yields some text.
    if (utf8.hasError()) text = QString::fromLatin1(bytes);
    return text;
}

// One line for the log: control characters become blanks, the length is bounded.
std::optional<QString> logLine(QString text) {
    // Control characters and line or paragraph separators become spaces, which simplified() then
    // collapses, so a value cannot start a new log line.
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = u' ';
    }
    // The text is cut after simplifying, so the limit counts visible text; a value made only of
    // blanks yields nothing.
    text = text.simplified().left(maxTitleLength);
    if (text.isEmpty()) return std::nullopt;
    return text;
}

std::optional<QString> profileTitle(const QByteArray& value) {
    const QByteArray trimmed = value.trimmed();
    // A "base64:" value must be strict base64 holding strict UTF-8; unlike plain values, it gets
    // no Latin-1 fallback.
    if (trimmed.startsWith("base64:")) {
        const auto decoded = QByteArray::fromBase64Encoding(
            trimmed.mid(7).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return std::nullopt;
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(decoded.decoded);
        if (utf8.hasError()) return std::nullopt;
        return logLine(text);
    }
    return logLine(decodeText(trimmed));
}

// The file name of a "content-disposition" value: "filename*=UTF-8''…" before "filename=…",
// without any folder part.
std::optional<QString> dispositionFileName(const QByteArray& value) {
    // Example: `attachment; filename="a.txt"; filename*=UTF-8''b%20c.txt` gives "b c.txt",
    // whatever the order of the two items. A repeated item of the same kind overwrites the earlier
    // one.
    std::optional<QString> plain;
    std::optional<QString> extended;
    for (const QByteArray& raw : value.split(';')) {
        const QByteArray item = raw.trimmed();
        const qsizetype eq = item.indexOf('=');
        if (eq <= 0) continue;
        const QByteArray name = item.left(eq).trimmed().toLower();
        QByteArray text = item.mid(eq + 1).trimmed();
        if (name == "filename*") {
            const qsizetype quote = text.indexOf("''");
            // Only the form whose language part is empty, charset''text, is read; a charset other
            // than UTF-8 is read as Latin-1.
            if (quote < 0) continue;
            const QByteArray charset = text.left(quote).toLower();
            const QByteArray decoded = QByteArray::fromPercentEncoding(text.mid(quote + 2));
            extended = charset == "utf-8" ? decodeText(decoded) : QString::fromLatin1(decoded);
        } else if (name == "filename") {
            if (text.size() >= 2 && text.startsWith('"') && text.endsWith('"'))
                text = text.mid(1, text.size() - 2);
            plain = decodeText(text);
        }
    }
    std::optional<QString> name = extended ? extended : plain;
    if (!name) return std::nullopt;
    // Keeps the last path segment under either separator. With neither, the index is -1 and mid(0)
    // keeps the whole name; for example, "dir\sub/list.txt" gives "list.txt".
    const qsizetype slash = std::max(name->lastIndexOf(u'/'), name->lastIndexOf(u'\\'));
    return logLine(name->mid(slash + 1));
}

std::optional<QString> httpsPage(const QByteArray& value) {
    // StrictMode makes a malformed URL invalid instead of repairing it. The URL must then use
    // https and have a host, and it is stored fully percent-encoded.
    const QUrl url(decodeText(value.trimmed()), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty()) return std::nullopt;
    return url.toString(QUrl::FullyEncoded);
}

}  // namespace

SubscriptionHeaders SubscriptionHeaders::read(const Fields& fields) {
    SubscriptionHeaders out;
    QSet<QByteArray> seen;
    std::optional<QString> dispositionTitle;
    std::optional<QString> webPage;
    for (const auto& [rawName, value] : fields) {
        // Trimming and lower-casing make "Profile-Title" and "profile-title" the same header, so
        // the second one counts as a repeat.
        const QByteArray name = rawName.trimmed().toLower();
        const bool known = name == "subscription-userinfo" || name == "profile-update-interval" ||
                           name == "profile-title" || name == "content-disposition" ||
                           name == "support-url" || name == "profile-web-page-url";
        if (!known) continue;
        if (seen.contains(name)) {
            // A repeated header is ambiguous: the first one counts.
            out.ignored.append(QString::fromLatin1(name));
            continue;
        }
        seen.insert(name);
        if (name == "subscription-userinfo") {
            // The keys already read within this header.
            QSet<QByteArray> keys;
            for (const QByteArray& raw : value.split(';')) {
                const QByteArray item = raw.trimmed();
                if (item.isEmpty()) continue;
                const qsizetype eq = item.indexOf('=');
                const QByteArray key = (eq < 0 ? item : item.left(eq)).trimmed();
                const QByteArray lower = key.toLower();
                const auto ignore = [&] {
                    out.ignored.append(QStringLiteral("subscription-userinfo ") +
                                       QString::fromLatin1(lower.left(32)));
                };
                // Unknown keys get a null target. Since they never enter `keys`, they are named in
                // `ignored` only when they lack "=", and are otherwise skipped silently.
                std::optional<qint64>* target = lower == "upload"     ? &out.uploadBytes
                                                : lower == "download" ? &out.downloadBytes
                                                : lower == "total"    ? &out.totalBytes
                                                : lower == "expire"   ? &out.expireSeconds
                                                                      : nullptr;
                if (eq < 0 || keys.contains(lower)) {
                    ignore();
                    continue;
                }
                if (!target) continue;  // an item this client has no use for
                const std::optional<qint64> number = count(item.mid(eq + 1));
                // An expiry past the last storable second is dropped rather than clamped; for
                // example, expire=253402300800 is ignored and named.
                if (!number || (target == &out.expireSeconds && *number > lastStorableSecond)) {
                    ignore();
                    continue;
                }
                // Only a readable item makes a later one with the same key a repeat.
                keys.insert(lower);
                *target = number;
                // Only a readable known item sets this, so a header holding only unknown items
                // leaves limitBytes() absent.
                out.hasUserInfo = true;
            }
        } else if (name == "profile-update-interval") {
            const std::optional<qint64> hours = count(value);
            if (!hours) {
                out.ignored.append(QString::fromLatin1(name));
                continue;
            }
            // count() has already refused negatives and non-digits. Example: 0 becomes 1 and 720
            // becomes 168.
            out.updateIntervalHours = static_cast<int>(
                std::clamp<qint64>(*hours, minUpdateIntervalHours, maxUpdateIntervalHours));
        } else if (name == "profile-title") {
            out.title = profileTitle(value);
            if (!out.title) out.ignored.append(QString::fromLatin1(name));
        } else if (name == "content-disposition") {
            // The disposition only backs up the title, so it is never named in `ignored`, even
            // when it yields no name.
            dispositionTitle = dispositionFileName(value);
        } else {
            // Both page headers are checked the same way; only "support-url" fills the field
            // directly.
            std::optional<QString> page = httpsPage(value);
            if (!page) {
                out.ignored.append(QString::fromLatin1(name));
            } else if (name == "support-url") {
                out.supportUrl = std::move(page);
            } else {
                webPage = std::move(page);
            }
        }
    }
    // Applied after the loop, so the preference holds whatever order the headers arrived in.
    if (!out.title) out.title = dispositionTitle;
    if (!out.supportUrl) out.supportUrl = webPage;
    // Upload and download that overflow together tell nothing.
    if (out.uploadBytes && out.downloadBytes &&
        *out.uploadBytes > std::numeric_limits<qint64>::max() - *out.downloadBytes) {
        // Example: an upload and a download of 2^62 each sum to 2^63, past the largest qint64, so
        // both are dropped and usedBytes() is absent.
        out.uploadBytes.reset();
        out.downloadBytes.reset();
        out.ignored.append(QStringLiteral("subscription-userinfo upload+download"));
    }
    return out;
}

std::optional<qint64> SubscriptionHeaders::usedBytes() const {
    if (!uploadBytes && !downloadBytes) return std::nullopt;
    // read() ensures the sum fits, and a missing side counts as 0.
    return uploadBytes.value_or(0) + downloadBytes.value_or(0);
}

std::optional<qint64> SubscriptionHeaders::limitBytes() const {
    if (!hasUserInfo) return std::nullopt;
    // A header carrying only, say, "expire" gives 0 here, which stands for unlimited.
    return totalBytes.value_or(0);
}

std::optional<QDateTime> SubscriptionHeaders::expiresAt() const {
    // An expiry of 0 means no end. read() has already refused values past the last storable
    // second.
    if (!expireSeconds || *expireSeconds == 0) return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(*expireSeconds, Qt::UTC);
}

}  // namespace kestova
