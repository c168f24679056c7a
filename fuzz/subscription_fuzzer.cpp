// The fetched-body reader and the stored-subscription reader: whatever a subscription service
// sends (its JSON document or a list of links, with any headers), a body that is accepted is
// saved in a form that reads back equal, headers never fail the import and give only figures in
// range, and a stored document that reads is saved again unchanged.
//
// Input: optional header lines ("Name: value"), a line "--", then the body; without a "--" line
// the whole input is the body.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "data/mappers/server_mapper.h"
#include "data/models/stored_subscription.h"
#include "data/models/subscription_headers.h"
#include "data/repositories/subscription_repository.h"
#include "fuzz_support.h"

namespace {

using kestova::StoredSubscription;

// As the repository stores it: the document's JSON text in the preferences.
QString saved(const StoredSubscription& subscription) {
    return QString::fromStdString(subscription.toJson().dump());
}

StoredSubscription readBack(const QString& stored) {
    const QByteArray utf8 = stored.toUtf8();
    try {
        return StoredSubscription::fromJson(nlohmann::json::parse(utf8.begin(), utf8.end()));
    } catch (const std::exception& error) {
        kestova::fuzz::fail(std::string("a saved subscription does not read back: ") +
                            error.what() + " in " + stored.toStdString());
    }
}

void checkSavedReadsBackEqual(const StoredSubscription& subscription) {
    const QString text = saved(subscription);
    const StoredSubscription again = readBack(text);
    FUZZ_CHECK(again == subscription, "a saved subscription reads back different: " +
                                          text.toStdString() + " -> " + saved(again).toStdString());
    (void)kestova::ServerMapper::fromSubscription(again);
}

kestova::SubscriptionHeaders::Fields headerFields(const QByteArray& block) {
    kestova::SubscriptionHeaders::Fields fields;
    for (const QByteArray& line : block.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) fields.append({line.left(colon), line.mid(colon + 1)});
    }
    return fields;
}

void checkHeaders(const kestova::SubscriptionHeaders::Fields& fields) {
    using kestova::SubscriptionHeaders;
    const SubscriptionHeaders headers = SubscriptionHeaders::read(fields);
    FUZZ_CHECK(headers.usedBytes().value_or(0) >= 0, "negative used bytes from a header");
    FUZZ_CHECK(headers.limitBytes().value_or(0) >= 0, "negative quota from a header");
    if (headers.updateIntervalHours) {
        FUZZ_CHECK(*headers.updateIntervalHours >= SubscriptionHeaders::minUpdateIntervalHours &&
                       *headers.updateIntervalHours <= SubscriptionHeaders::maxUpdateIntervalHours,
                   "update interval out of bounds");
    }
    if (const auto expires = headers.expiresAt()) {
        FUZZ_CHECK(expires->isValid() && expires->date().year() <= 9999, "expiry out of range");
    }
    if (headers.supportUrl) {
        FUZZ_CHECK(headers.supportUrl->startsWith(QStringLiteral("https://")),
                   "a support page that is not https: " + headers.supportUrl->toStdString());
    }
    if (headers.title) {
        FUZZ_CHECK(!headers.title->isEmpty() && headers.title->size() <= 200,
                   "title empty or too long");
        for (const QChar c : *headers.title) {
            FUZZ_CHECK(!kestova::fuzz::breaksTheLine(c), "a title that breaks the log line");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QByteArray body = input;
    kestova::SubscriptionHeaders::Fields fields;
    const qsizetype separator = input.startsWith("--\n") ? 0 : input.indexOf("\n--\n");
    if (separator >= 0) {
        fields = headerFields(input.left(separator));
        body = input.mid(separator + (separator == 0 ? 3 : 4));
        checkHeaders(fields);
    }

    const auto fetched = kestova::SubscriptionRepository::parseBody(
        body, QUrl(QStringLiteral("https://sub.example/s/token")), true, fields);
    if (fetched.isSuccess()) {
        for (const QString& link : fetched.subscription->servers()) {
            FUZZ_CHECK(kestova::isSupportedServerLink(link),
                       "an accepted entry of an unsupported kind: " + link.toStdString());
        }
        checkSavedReadsBackEqual(*fetched.subscription);
    }

    // The same bytes as a stored document (what another version, or a damaged file, left).
    const nlohmann::json doc = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!doc.is_discarded()) {
        try {
            checkSavedReadsBackEqual(StoredSubscription::fromJson(doc));
        } catch (const kestova::SubscriptionFormatError&) {
            // An unreadable document is reported as one; only what reads must survive saving.
        }
    }
    kestova::fuzz::checkLogLines();
    return 0;
}
